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
    });
}

// Hosts are mapped as a browser maps them (UTS #46, non-transitional) before anything checks them, so the
// checks see the host that is connected to and libcurl is given ASCII. The comment after a case is where
// a browser goes for the base alone.
TEST(RequestUrl, HostsAsABrowserMapsThem) {
    check({
        // Full-width digits, letters and dots: an IPv4 address once mapped (http://192.168.0.1/).
        {"http://\uFF10\uFF38\uFF43\uFF10\uFF0E\uFF10\uFF12\uFF15\uFF10\uFF0E\uFF10\uFF11",
         "http://192.168.0.1/api/v1/status"},
        {"http://\uFF11\uFF12\uFF17\uFF0E\uFF10\uFF0E\uFF10\uFF0E\uFF11:8080",
         "http://127.0.0.1:8080/api/v1/status"},
        {"http://\uFF27\uFF4F.com", "http://go.com/api/v1/status"},                    // http://go.com/
        {"http://www.foo\u3002bar.com", "http://www.foo.bar.com/api/v1/status"},         // ideographic full stop
        // A full-width "%41" is "%41" once mapped, and no host holds a "%" (a browser: failure).
        {"http://\uFF05\uFF14\uFF11.com", "error: builder error"},
        {"http://%41.com", "error: builder error"},  // a browser decodes it to a.com; we take no "%"
        // No-break and ideographic spaces map to spaces (a browser: failure).
        {"http://GOO\u00A0\u3000goo.com", "error: builder error"},
        // Other scripts go to Punycode; "ß" stays itself (non-transitional), so is encoded too.
        {"http://B\u00FCcher.example", "http://xn--bcher-kva.example/api/v1/status"},
        {"http://\u4F60\u597D\u4F60\u597D", "http://xn--6qqa088eba/api/v1/status"},
        {"https://fa\u00DF.ExAmPlE/", "https://xn--fa-hia.example/api/v1/status"},
        {"http://XN--BCHER-KVA.example", "http://xn--bcher-kva.example/api/v1/status"},
        // A soft hyphen is dropped; a host of nothing else is none.
        {"http://a\u00ADb", "http://ab/api/v1/status"},
        {"http://\u00AD", "error: builder error"},
        // Hyphens and empty labels are not checked, as in a browser.
        {"http://-x.example", "http://-x.example/api/v1/status"},
        {"http://ab--c.example", "http://ab--c.example/api/v1/status"},
        {"http://a..b", "http://a..b/api/v1/status"},
        // Failures in a browser too: a noncharacter, Punycode that decodes to nothing valid, full-width
        // forms of characters no host may hold, bytes that are not UTF-8.
        {"http://\uFDD0zyx.com", "error: builder error"},
        {"http://a.b.c.xn--pokxncvks", "error: builder error"},
        {"http://10.0.0.xn--pokxncvks", "error: builder error"},
        {"http://a\uFF0Fb", "error: builder error"},
        {"http://a\uFF20b", "error: builder error"},
        {"http://\uFF3B::1\uFF3D", "error: builder error"},
        {"http://a\xff.example", "error: builder error"},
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
        // The backslash ends the host, so "@good.example" is the path, as in a browser.
        {"http://evil.example\\@good.example", "http://evil.example/@good.example/api/v1/status"},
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

// The path loses its dot segments, also percent-encoded ones, and in http(s) a backslash is a slash. The
// request is the base followed by the path, read as a browser reads it; the comment after a case is where
// a browser goes for the base alone.
TEST(RequestUrl, PathsAsABrowserResolvesThem) {
    check({
        {"http://example.com/foo/%2e", "http://example.com/foo/api/v1/status"},  // http://example.com/foo/
        {"https://example.com/aaa/bbb/%2e%2e?query",
         "https://example.com/aaa/?query/api/v1/status"},  // https://example.com/aaa/?query
        {"http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2/api/v1/status"},  // not a dot segment
        {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar",
         "http://example.com/%2e.bar/api/v1/status"},  // http://example.com/%2e.bar
        {"http://h/a/%2E%2E", "http://h/api/v1/status"},        // http://h/
        {"http://h/a/.%2E/b", "http://h/b/api/v1/status"},      // http://h/b
        {"http://h/a/./b", "http://h/a/b/api/v1/status"},       // http://h/a/b
        {"http://h/..", "http://h/api/v1/status"},              // http://h/
        {"http://h/a/b/..#x", "http://h/a/#x/api/v1/status"},  // http://h/a/#x
        // An encoded slash is no separator.
        {"http://h/%2e%2e%2fx", "http://h/%2e%2e%2fx/api/v1/status"},
        // Empty segments stay: the request reads "http://example.com////../../api/v1/status".
        {"http://example.com////../..", "http://example.com//api/v1/status"},
        {"http://foo.com/a\\b", "http://foo.com/a/b/api/v1/status"},     // http://foo.com/a/b
        {"http:\\\\foo.com\\", "http://foo.com/api/v1/status"},       // http://foo.com/
        {"http://h\\a\\..\\b", "http://h/b/api/v1/status"},           // http://h/b
        // After "?" a backslash is the query's own.
        {"http://h/a?b\\c", "http://h/a?b\\c/api/v1/status"},
        // Only http-like URLs read a backslash as a slash; dot segments go in any path that starts with "/".
        {"foo://h/a\\b", "error: builder error for url (foo://h/a\\b/api/v1/status)"},
        {"foo:/a/../b", "error: builder error for url (foo:/b/api/v1/status)"},
    });
}

}  // namespace
}  // namespace ostrova
