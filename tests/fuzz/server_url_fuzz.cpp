// Which node the wallet talks to and the URL a request goes to. The input's lines are the server field followed
// by the command line (program name first). Checked are properties of the result, not the rules that make it:
// - the node is the field when the field holds anything, never an empty text;
// - the client's base is the chosen text without its trailing slashes;
// - a request URL is ASCII http(s) without spaces or controls, that libcurl takes, ends in the path asked
//   for, has the host and port of the base read alone, and reads back as itself;
// - anything refused is refused with the builder error.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/api_client.h"
#include "api_client/url_rule.h"
#include "main/core/rules.h"

namespace {

constexpr std::string_view status_path = "/api/v1/status";

void check(bool holds) {
    if (!holds) std::abort();
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct HostAndPort {
    std::string host;
    std::string port;
};

std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
    std::string copy(text);
    curl_free(text);
    return copy;
}

// How libcurl reads the URL's host and port; nothing when it does not take the URL.
std::optional<HostAndPort> libcurl_reading(const std::string& url) {
    const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return HostAndPort{part(handle.get(), CURLUPART_HOST), part(handle.get(), CURLUPART_PORT)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = input.find('\n', start);
        lines.emplace_back(input.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string field = lines.front();
    const std::vector<std::string> command_line(lines.begin() + 1, lines.end());

    const std::string chosen = ostrova::core::choose_server_url(field, command_line);
    check(!chosen.empty() || (command_line.size() > 1 && command_line[1].empty()));
    if (!field.empty()) check(chosen == field);

    const ostrova::ApiClient client(chosen, nullptr);
    const std::string& base = client.base_url();
    check(base.empty() || base.back() != '/');
    check(chosen.starts_with(base) && chosen.find_first_not_of('/', base.size()) == std::string::npos);

    const auto url = ostrova::checked_request_url(ostrova::request_url(base, status_path));
    if (!url) {
        check(url.error().starts_with(ostrova::builder_error_text));
        return 0;
    }
    check(url->starts_with("http://") || url->starts_with("https://"));
    for (const unsigned char c : *url) check(c > 0x20 && c < 0x7f);
    check(url->ends_with(status_path));
    check(ostrova::checked_request_url(*url) == url);

    const auto request = libcurl_reading(*url);
    check(request.has_value() && !request->host.empty());
    // The path never moves the request to another host or port than the base's own.
    if (const auto alone = ostrova::checked_request_url(ostrova::request_url(base, ""))) {
        const auto base_reading = libcurl_reading(*alone);
        check(base_reading.has_value() && base_reading->host == request->host && base_reading->port == request->port);
    }
    return 0;
}
