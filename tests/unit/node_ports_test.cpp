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
TEST(NodeTcpPorts, NodePortProxyPortsAndTcpLookUps) {
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080", {}, {53, 8080}},
        {" http://127.0.0.1:8080/ ", {}, {53, 8080}},
        {"https://node.ostrova.network", {}, {53, 443}},
        {"http://node.example", {}, {53, 80}},
        {"https://node.example:8443/base", {}, {53, 8443}},
        {"http://[::1]:18777", {}, {53, 18777}},
        // The proxy the environment names for the scheme, with libcurl's defaults when it names no port.
        {"https://node.example", {{"https_proxy", "proxy.lan:3128"}}, {53, 443, 3128}},
        {"https://node.example", {{"HTTPS_PROXY", "http://proxy.lan"}}, {53, 443, 1080}},
        {"https://node.example", {{"https_proxy", "https://proxy.lan"}}, {53, 443}},
        {"http://node.example:8080", {{"all_proxy", "socks5h://tor:9050"}}, {53, 8080, 9050}},
        {"http://node.example:8080", {{"ALL_PROXY", "socks5://proxy.lan"}}, {53, 1080, 8080}},
        {"http://node.example:8080", {{"http_proxy", "proxy.lan:8118"}}, {53, 8080, 8118}},
        // libcurl reads neither HTTP_PROXY nor the other scheme's proxy.
        {"http://node.example:8080", {{"HTTP_PROXY", "proxy.lan:8118"}, {"https_proxy", "p:3128"}}, {53, 8080}},
        {"https://node.example", {{"http_proxy", "proxy.lan:8118"}}, {53, 443}},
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

}  // namespace
}  // namespace ostrova
