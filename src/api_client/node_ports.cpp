/*
 * Works out which TCP endpoints a client of the given node URL may connect to: the node itself and
 * the proxies named in the environment. The URL is first put through the same check as a request,
 * then split by libcurl's own URL parser, so both sides agree on host and port. From that one list
 * come two results: the bare port numbers, and host names already resolved into libcurl's resolve
 * entries. A URL that fails the check gives an empty result in both cases. Nothing is kept between
 * calls, so each call reads the environment again.
 */
#include "api_client/node_ports.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "api_client/url_rule.h"

namespace ostrova {
namespace {

// libcurl's own defaults for a proxy that names no port.
constexpr std::uint16_t default_proxy_port = 1080;
constexpr std::uint16_t default_https_proxy_port = 443;

struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
};

// `port_flags` decides what a URL without a port gives: with CURLU_DEFAULT_PORT an https URL
// yields 443, with 0 the port stays empty and the caller chooses.
std::optional<UrlParts> url_parts(const std::string& url, unsigned int port_flags) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    // CURLU_NON_SUPPORT_SCHEME lets proxy schemes such as socks5 through, which the parser would
    // otherwise reject.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &text, 0) == CURLUE_OK) parts.scheme = text;
    curl_free(text);
    // Cleared after each free, so that a failed get cannot lead to the same string being freed
    // twice.
    text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &text, 0) == CURLUE_OK) parts.host = text;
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

struct Endpoint {
    std::string host;
    std::uint16_t port;
};

std::optional<Endpoint> proxy_endpoint(std::string proxy) {
    if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
    const auto parts = url_parts(proxy, 0);
    if (!parts) return std::nullopt;
    if (parts->port) return Endpoint{parts->host, *parts->port};
    return Endpoint{parts->host, parts->scheme == "https" ? default_https_proxy_port : default_proxy_port};
}

// The node first, then its proxies as the environment names them.
std::vector<Endpoint> node_endpoints(const std::string& url) {
    // Read as every request reads it: the base with a path after it.
    const auto checked = checked_request_url(request_url(url, "/"));
    if (!checked) return {};
    const auto node = url_parts(*checked, CURLU_DEFAULT_PORT);
    if (!node || !node->port) return {};
    std::vector<Endpoint> endpoints = {{node->host, *node->port}};
    // libcurl ignores HTTP_PROXY in capitals: a web server's CGI environment sets it from a request header.
    std::vector<const char*> names = {"all_proxy", "ALL_PROXY"};
    if (node->scheme == "https") names.insert(names.end(), {"https_proxy", "HTTPS_PROXY"});
    if (node->scheme == "http") names.push_back("http_proxy");
    // Each variable that is set adds its endpoint, not just the one libcurl would prefer; an empty
    // value counts as unset.
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        if (auto endpoint = proxy_endpoint(value)) endpoints.push_back(std::move(*endpoint));
    }
    return endpoints;
}

struct AddressInfoDeleter {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// "host:port:address,address", IPv6 addresses in brackets; nothing for an address or a name not found.
std::optional<std::string> looked_up(const Endpoint& endpoint) {
    // CURLUPART_HOST gives an IPv6 address in brackets.
    if (endpoint.host.empty() || endpoint.host.front() == '[') return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    // With AI_NUMERICHOST this succeeds only for a literal address and sends no query; such a host
    // needs no entry.
    if (::getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &found) == 0) {
        ::freeaddrinfo(found);
        return std::nullopt;
    }
    hints.ai_flags = AI_ADDRCONFIG;
    if (::getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    // freeaddrinfo releases the whole linked list, so owning its head is enough for every return
    // below.
    const std::unique_ptr<addrinfo, AddressInfoDeleter> owner(found);
    std::string entry = endpoint.host + ":" + std::to_string(endpoint.port) + ":";
    std::vector<std::string> addresses;
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (info->ai_family == AF_INET) address = &reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr;
        if (info->ai_family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6*>(info->ai_addr)->sin6_addr;
        if (address == nullptr || ::inet_ntop(info->ai_family, address, text, sizeof text) == nullptr) continue;
        std::string shown = info->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
        // Repeats are dropped while the resolver's order of preference is kept.
        if (std::ranges::find(addresses, shown) == addresses.end()) addresses.push_back(std::move(shown));
    }
    if (addresses.empty()) return std::nullopt;
    for (std::size_t i = 0; i < addresses.size(); ++i) entry += (i == 0 ? "" : ",") + addresses[i];
    return entry;
}

}  // namespace

std::vector<std::uint16_t> node_tcp_ports(const std::string& url) {
    std::vector<std::uint16_t> ports;
    for (const Endpoint& endpoint : node_endpoints(url)) ports.push_back(endpoint.port);
    std::ranges::sort(ports);
    // unique removes only neighbours that are equal, hence the sort before it: 443, 1080, 443 ends
    // as 443, 1080.
    const auto [first, last] = std::ranges::unique(ports);
    ports.erase(first, last);
    return ports;
}

// Blocks while names are resolved. A name that cannot be resolved is left out without affecting
// the others.
std::vector<std::string> node_host_addresses(const std::string& url) {
    std::vector<std::string> entries;
    for (const Endpoint& endpoint : node_endpoints(url)) {
        auto entry = looked_up(endpoint);
        // Two variables often name the same proxy; identical entries are kept once.
        if (entry && std::ranges::find(entries, *entry) == entries.end()) entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace ostrova
