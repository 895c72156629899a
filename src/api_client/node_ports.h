#pragma once
// Where requests to the node open TCP connections, for a sandbox that lets connections go nowhere else and
// takes name look-ups away.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrova {

// The node's port (the scheme's own when the URL names none) and the port of every proxy the environment
// names for the URL's scheme as libcurl reads it (http_proxy, https_proxy or HTTPS_PROXY, all_proxy,
// ALL_PROXY; 1080 or, for an https:// proxy, 443 when it names none). Nothing for a URL no request is made to.
std::vector<std::uint16_t> node_tcp_ports(const std::string& url);

// The addresses of the node's host and of those proxies' hosts, looked up now, as pin_host_addresses() takes
// them ("host:port:address,address"): a program that may not look names up later looks them up first. None
// for a host given as an address, or one that cannot be looked up now (its requests then fail as before).
std::vector<std::string> node_host_addresses(const std::string& url);

}  // namespace ostrova
