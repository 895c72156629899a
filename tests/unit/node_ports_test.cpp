#include "api_client/node_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace ostrova {
namespace {

constexpr const char* proxy_variables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

struct Case {
    std::string url;
    std::vector<std::pair<const char*, const char*>> environment;
    std::vector<std::uint16_t> ports;
};

// The ports a sandboxed ostrova-cli lets connections go to: a port missing here is a request that fails.
TEST(NodeTcpPorts, NodePortAndProxyPorts) {
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080", {}, {8080}},
        {" http://127.0.0.1:8080/ ", {}, {8080}},
        {"https://node.ostrova.network", {}, {443}},
        {"http://node.example", {}, {80}},
        {"https://node.example:8443/base", {}, {8443}},
        {"http://[::1]:18777", {}, {18777}},
        // The proxy the environment names for the scheme, with libcurl's defaults when it names no port.
        {"https://node.example", {{"https_proxy", "proxy.lan:3128"}}, {443, 3128}},
        {"https://node.example", {{"HTTPS_PROXY", "http://proxy.lan"}}, {443, 1080}},
        {"https://node.example", {{"https_proxy", "https://proxy.lan"}}, {443}},
        {"http://node.example:8080", {{"all_proxy", "socks5h://tor:9050"}}, {8080, 9050}},
        {"http://node.example:8080", {{"ALL_PROXY", "socks5://proxy.lan"}}, {1080, 8080}},
        {"http://node.example:8080", {{"http_proxy", "proxy.lan:8118"}}, {8080, 8118}},
        // libcurl reads neither HTTP_PROXY nor the other scheme's proxy.
        {"http://node.example:8080", {{"HTTP_PROXY", "proxy.lan:8118"}, {"https_proxy", "p:3128"}}, {8080}},
        {"https://node.example", {{"http_proxy", "proxy.lan:8118"}}, {443}},
        // No request is made at all.
        {"127.0.0.1:8080", {}, {}},
        {"ftp://node.example", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        for (const char* name : proxy_variables) ::unsetenv(name);
        for (const auto& [name, value] : c.environment) ::setenv(name, value, 1);
        EXPECT_EQ(node_tcp_ports(c.url), c.ports) << "'" << c.url << "'";
    }
    for (const char* name : proxy_variables) ::unsetenv(name);
}

// Looked up before the sandbox takes name look-ups away: the node's host and its proxy's, each with the port
// it is reached on; an address needs no look-up. "localhost" is in every /etc/hosts.
TEST(NodeHostAddresses, TheNodeAndItsProxyLookedUpOnce) {
    for (const char* name : proxy_variables) ::unsetenv(name);
    const auto node = node_host_addresses("https://localhost:8443/base");
    ASSERT_EQ(node.size(), 1u);
    EXPECT_TRUE(node[0].starts_with("localhost:8443:")) << node[0];
    EXPECT_TRUE(node[0].contains("127.0.0.1")) << node[0];

    ::setenv("https_proxy", "localhost:3128", 1);
    const auto proxied = node_host_addresses("https://localhost");
    ASSERT_EQ(proxied.size(), 2u);
    EXPECT_TRUE(proxied[0].starts_with("localhost:443:")) << proxied[0];
    EXPECT_TRUE(proxied[1].starts_with("localhost:3128:")) << proxied[1];
    ::unsetenv("https_proxy");

    for (const char* url : {"http://127.0.0.1:8080", "http://[::1]:18777", "ftp://localhost", ""}) {
        EXPECT_EQ(node_host_addresses(url), std::vector<std::string>{}) << url;
    }
}

}  // namespace
}  // namespace ostrova
