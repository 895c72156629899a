#include "api_client/url_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrova {
namespace {

constexpr std::string_view path = "/api/v1/status";

// The URL requested for a base typed in the server field, or the error text after "Request failed: ".
std::string outcome(std::string_view base) {
    const auto url = checked_request_url(request_url(base, path));
    return url ? *url : "error: " + url.error();
}

struct Case {
    std::string base;
    std::string expected;  // the URL requested, or "error: " and the builder error
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome(c.base), c.expected) << "base '" << c.base << "'";
}

TEST(RequestUrl, SpacesAndControlsAroundTheBase) {
    check({
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1/status"},
        {"  http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1/status"},
        {"http://127.0.0.1:8080 \t\r\n", "http://127.0.0.1:8080/api/v1/status"},
        {std::string("\0\x1f http://h", 11), "http://h/api/v1/status"},
        // Trailing slashes go after the spaces, however the two are mixed.
        {" http://h/ ", "http://h/api/v1/status"},
        {"http://h// \t/ ", "http://h/api/v1/status"},
        // Tabs and line breaks inside are dropped; a space inside is not.
        {"http://12\t7.0.0.1:80\n80", "http://127.0.0.1:8080/api/v1/status"},
        {"http://exa mple.com", "error: builder error"},
        {"http://h/my node", "http://h/my%20node/api/v1/status"},
        {"", "error: builder error"},
        {"   ", "error: builder error"},
    });
}

TEST(RequestUrl, SchemeAndHost) {
    check({
        {"HTTPS://Node.Example.COM", "https://node.example.com/api/v1/status"},
        // A letter before the first ":" makes a scheme; without one nothing parses.
        {"localhost:18777", "error: builder error for url (localhost:18777/api/v1/status)"},
        {"127.0.0.1:8080", "error: builder error"},
        {"node.example", "error: builder error"},
        {"not a url", "error: builder error"},
        // No slash is added or skipped to find a host.
        {"http://", "error: builder error"},
        {"http:", "error: builder error"},
        {"http:node.example", "error: builder error"},
        {"http:///node.example", "error: builder error"},
        {"ftp://127.0.0.1", "error: builder error for url (ftp://127.0.0.1/api/v1/status)"},
        {"file:///tmp", "error: builder error for url (file:///tmp/api/v1/status)"},
        {"ws://h:80", "error: builder error for url (ws://h/api/v1/status)"},
        {"http://bad^host", "error: builder error"},
        {"http://100%25.example", "error: builder error"},
        // Parses as a URL, but libcurl takes no host with these characters.
        {"http://a+b.example", "error: builder error for url (http://a+b.example/api/v1/status)"},
        // Numeric hosts are IPv4 addresses in every form a browser reads them.
        {"http://127.1", "http://127.0.0.1/api/v1/status"},
        {"http://0x7f.0.0.1", "http://127.0.0.1/api/v1/status"},
        {"http://2130706433", "http://127.0.0.1/api/v1/status"},
        {"http://1.2.3.256", "error: builder error"},
        {"http://1.2.3.4.5", "error: builder error"},
        {"http://1.2.3.08", "error: builder error"},
        {"http://4294967296", "error: builder error"},
        {"http://node.example.7x", "http://node.example.7x/api/v1/status"},
        {"http://B\xc3\xbc"
         "cher.example",
         "http://b\xc3\xbc"
         "cher.example/api/v1/status"},
    });
}

TEST(RequestUrl, Ipv6Literals) {
    check({
        {"http://[::1]:8080", "http://[::1]:8080/api/v1/status"},
        {"http://[0:0:0:0:0:0:0:1]", "http://[::1]/api/v1/status"},
        {"http://[2001:DB8:0:0:1:0:0:1]", "http://[2001:db8::1:0:0:1]/api/v1/status"},
        {"http://[::ffff:192.168.0.1]", "http://[::ffff:c0a8:1]/api/v1/status"},
        {"http://[::]", "http://[::]/api/v1/status"},
        {"http://[::1", "error: builder error"},
        {"http://[::g]", "error: builder error"},
        {"http://[1:2:3:4:5:6:7:8:9]", "error: builder error"},
        {"http://[1::2::3]", "error: builder error"},
        {"http://[::1.2.3.04]", "error: builder error"},
        {"http://[fe80::1%25eth0]", "error: builder error"},
        {"http://::1:8080", "error: builder error"},
    });
}

TEST(RequestUrl, UserInfoAndPort) {
    check({
        {"http://user:pass@127.0.0.1:8080", "http://user:pass@127.0.0.1:8080/api/v1/status"},
        {"http://user@h", "http://user@h/api/v1/status"},
        {"http://@h", "http://h/api/v1/status"},
        // The host follows the last "@"; one before it belongs to the user info.
        {"http://a@b@h", "http://a%40b@h/api/v1/status"},
        {"http://us er:p:w@h", "http://us%20er:p%3Aw@h/api/v1/status"},
        {"http://user@", "error: builder error"},
        // A browser would take "evil.example" for the host here.
        {"http://evil.example\\@good.example", "error: builder error"},
        {"http://user@:80", "error: builder error"},
        {"http://h:65535", "http://h:65535/api/v1/status"},
        {"http://h:65536", "error: builder error"},
        {"http://h:99999999999999999999999", "error: builder error"},
        {"http://h:8o", "error: builder error"},
        {"http://h:-1", "error: builder error"},
        {"http://h:", "http://h/api/v1/status"},
        {"http://h:080", "http://h/api/v1/status"},
        {"https://h:443", "https://h/api/v1/status"},
        {"https://h:80", "https://h:80/api/v1/status"},
        {"ftp://h:99999", "error: builder error"},
    });
}

TEST(RequestUrl, PathQueryAndFragmentOfTheBase) {
    check({
        {"http://h/node", "http://h/node/api/v1/status"},
        {"http://h/n\xc3\xb6\"de", "http://h/n%C3%B6%22de/api/v1/status"},
        {"http://h?x", "http://h/?x/api/v1/status"},
        {"http://h#x", "http://h/#x/api/v1/status"},
    });
}

}  // namespace
}  // namespace ostrova
