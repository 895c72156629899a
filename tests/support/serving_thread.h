#pragma once
// A cpp-httplib server playing the node, served from its own thread on a free loopback port.
#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace ostrova::test {

// Starts serving at construction and stops at destruction. Declare it as the last member of its owner, so that
// it stops before anything the handlers use is destroyed; the handlers must be in place before it starts.
class ServingThread {
public:
    explicit ServingThread(httplib::Server& server) : server_(server), port_(server.bind_to_any_port("127.0.0.1")) {
        if (port_ <= 0) throw std::runtime_error("local node: no port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ServingThread() {
        server_.stop();
        thread_.join();
    }
    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server& server_;
    int port_;
    std::thread thread_;
};

}  // namespace ostrova::test
