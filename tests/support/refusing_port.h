/*
 * Reserves a kernel-chosen port by keeping its socket open from construction to destruction, so
 * the number from port() stays taken while the object lives.
 */
#pragma once
// A loopback port bound to a socket that never listens: connecting to it is refused.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ostrova::testing {

class RefusingPort {
public:
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is still zero, so bind picks a free one; getsockname must follow, to
        // write that choice back into address.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("refusing port: cannot bind");
        }
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

}  // namespace ostrova::testing
