#include "api_client/node_ports.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "api_client/url_rule.h"

namespace ostrova {
namespace {

// A resolver whose answer does not fit in a datagram asks again over TCP.
constexpr std::uint16_t dns_port = 53;
// libcurl's own defaults for a proxy that names no port.
constexpr std::uint16_t default_proxy_port = 1080;
constexpr std::uint16_t default_https_proxy_port = 443;

struct UrlParts {
    std::string scheme;
    std::optional<std::uint16_t> port;
};

std::optional<UrlParts> url_parts(const std::string& url, unsigned int port_flags) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &text, 0) == CURLUE_OK) parts.scheme = text;
    curl_free(text);
    text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PORT, &text, port_flags) == CURLUE_OK) {
        const std::string_view digits = text;
        std::uint16_t port = 0;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ec == std::errc{}) parts.port = port;
    }
    curl_free(text);
    return parts;
}

std::optional<std::uint16_t> proxy_port(std::string proxy) {
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    const auto parts = url_parts(proxy, 0);
    if (!parts) return std::nullopt;
    if (parts->port) return parts->port;
    return parts->scheme == "https" ? default_https_proxy_port : default_proxy_port;
}

}  // namespace

std::vector<std::uint16_t> node_tcp_ports(const std::string& url) {
    // Read as every request reads it: the base with a path after it.
    const auto checked = checked_request_url(request_url(url, "/"));
    if (!checked) return {};
    const auto node = url_parts(*checked, CURLU_DEFAULT_PORT);
    if (!node || !node->port) return {};
    std::vector<std::uint16_t> ports = {*node->port, dns_port};
    // libcurl ignores HTTP_PROXY in capitals: a web server's CGI environment sets it from a request header.
    std::vector<const char*> names = {"all_proxy", "ALL_PROXY"};
    if (node->scheme == "https") names.insert(names.end(), {"https_proxy", "HTTPS_PROXY"});
    if (node->scheme == "http") names.push_back("http_proxy");
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        if (const auto port = proxy_port(value)) ports.push_back(*port);
    }
    std::ranges::sort(ports);
    const auto [first, last] = std::ranges::unique(ports);
    ports.erase(first, last);
    return ports;
}

}  // namespace ostrova
