#pragma once
// Where requests to the node open TCP connections, for a sandbox that lets connections go nowhere else.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrova {

// The node's port (the scheme's own when the URL names none), the port of every proxy the environment names
// for the URL's scheme as libcurl reads it (http_proxy, https_proxy or HTTPS_PROXY, all_proxy, ALL_PROXY;
// 1080 or, for an https:// proxy, 443 when it names none), and 53 for name look-ups that fall back to TCP.
// Nothing for a URL no request is made to.
std::vector<std::uint16_t> node_tcp_ports(const std::string& url);

}  // namespace ostrova
