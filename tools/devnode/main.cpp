// ostrova-devnode: the node API over HTTP, for trying the wallet offline and for end-to-end tests.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "devnode/node.h"
#include "devnode/options.h"

namespace {

using namespace ostrova::devnode;

// Lets sleeping and hanging request handlers end when the node stops, so that the server can join its threads.
class StopFlag {
public:
    void trigger() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    [[nodiscard]] bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    // False when the node began stopping before the time was up.
    [[nodiscard]] bool sleep_for(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, duration, [this] { return stopped_; });
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

void log_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// What became of a request, read back from the envelope: "ok" or the error text. Never the request's own data.
std::string outcome_of(const httplib::Response& res) {
    const auto envelope = nlohmann::json::parse(res.body, nullptr, false);
    if (envelope.is_object()) {
        const auto success = envelope.find("success");
        if (success != envelope.end() && *success == true) return "ok";
        const auto error = envelope.find("error");
        if (error != envelope.end() && error->is_string()) return error->get<std::string>();
    }
    return res.body.empty() ? "no body" : "non-envelope body";
}

// A decoded path can hold line breaks and terminal escapes; one request stays one plain line.
std::string printable(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return text;
}

void set_envelope(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

std::string http_error_text(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 413:
            return "request body too large";
        case 414:
            return "request path too long";
        default:
            return "HTTP error " + std::to_string(status);
    }
}

// The socket of a request's connection, found by its peer's address and port; -1 when none matches.
int connection_socket(const httplib::Request& req) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        const std::string name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        char host[INET6_ADDRSTRLEN] = {};
        int port = 0;
        if (peer.ss_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
            ::inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
            port = ntohs(in.sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
            ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
            port = ntohs(in6.sin6_port);
        } else {
            continue;
        }
        if (port == req.remote_port && req.remote_addr == host) return fd;
    }
    return -1;
}

// Requests each open connection has served, by its socket's inode, for --drop-kept-send.
class ConnectionCounts {
public:
    // How many requests came on this request's connection before it; -1 when the connection is not found.
    long long before(const httplib::Request& req, int* fd_out) {
        const int fd = connection_socket(req);
        *fd_out = fd;
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) return -1;
        std::lock_guard lock(mutex_);
        return static_cast<long long>(served_[status.st_ino]++);
    }

private:
    std::mutex mutex_;
    std::map<ino_t, std::uint64_t> served_;
};

std::string url_host(const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = parse_options(args);
    if (!parsed) {
        std::cerr << "ostrova-devnode: " << parsed.error() << "\nTry 'ostrova-devnode --help'.\n";
        return 2;
    }
    const Options& options = *parsed;
    if (options.help) {
        std::cout << usage_text;
        return 0;
    }

    // Every thread started from here on inherits the mask, so the signals reach only the sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A client that hangs up mid-answer must not take the node down with it.
    signal(SIGPIPE, SIG_IGN);

    Node node(options.node);
    StopFlag stop;
    std::atomic<std::uint64_t> request_count{0};
    ConnectionCounts connections;
    std::atomic<bool> kept_send_dropped{false};

    httplib::Server server;
    // Hung and kept-alive connections each hold a thread; leave plenty for the rest.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_payload_max_length(64 * 1024);
    server.set_tcp_nodelay(true);  // small answers go out at once instead of waiting on delayed ACKs
    server.set_keep_alive_timeout(1);  // bounds how long an idle connection delays shutdown
    // The library's default adds SO_REUSEPORT, which would let a second node share the port silently.
    server.set_socket_options([](socket_t sock) {
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });

    const auto serve = [&](const httplib::Request& req, httplib::Response& res) {
        const std::uint64_t n = ++request_count;
        int connection = -1;
        const long long served_before = options.drop_kept_send ? connections.before(req, &connection) : -1;
        if (options.delay_ms > 0 && !stop.sleep_for(std::chrono::milliseconds(options.delay_ms))) {
            return set_envelope(res, 503, error_envelope("node stopping"));
        }
        if (std::ranges::find(options.hang_paths, req.path) != options.hang_paths.end()) {
            stop.wait();
            return set_envelope(res, 503, error_envelope("node stopping"));
        }
        if (options.fail_every > 0 && n % options.fail_every == 0) {
            return set_envelope(res, 500, error_envelope("injected failure"));
        }

        Request request{req.method, req.path, std::nullopt, req.body};
        if (req.has_header("X-Wallet-Auth")) request.auth = req.get_header_value("X-Wallet-Auth");
        const Response answer = node.handle(request);
        if (served_before > 0 && req.method == "POST" && req.path == "/api/v1/transactions" &&
            !kept_send_dropped.exchange(true)) {
            log_line("POST /api/v1/transactions on a kept-alive connection " +
                     std::string(answer.error.empty() && answer.status == 200 ? "accepted" : "refused") +
                     ", connection closed without an answer\n");
            ::shutdown(connection, SHUT_RDWR);
            return;
        }
        if (options.withhold_sends && answer.error.empty() && answer.status == 200 && req.method == "POST" &&
            req.path == "/api/v1/transactions") {
            log_line("POST /api/v1/transactions accepted, answer withheld\n");
            stop.wait();
            return set_envelope(res, 503, error_envelope("node stopping"));
        }
        set_envelope(res, answer.status, answer.body);
        if (!answer.allow.empty()) res.set_header("Allow", answer.allow);
    };
    // Every method and path reaches the node, which tells unknown paths (404) from wrong methods (405).
    const std::string any_path = R"([\s\S]*)";  // "." would miss a decoded line break
    server.Get(any_path, serve);
    server.Post(any_path, serve);
    server.Put(any_path, serve);
    server.Patch(any_path, serve);
    server.Delete(any_path, serve);
    server.Options(any_path, serve);

    // Errors raised by the HTTP layer itself (unparsable request, body too large) still get an envelope.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        set_envelope(res, res.status, error_envelope(http_error_text(res.status)));
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        log_line(printable(req.method) + ' ' + printable(req.path) + ' ' + std::to_string(res.status) + ' ' +
                 printable(outcome_of(res)) + '\n');
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.bind);
    } else if (!server.bind_to_port(options.bind, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "ostrova-devnode: cannot listen on " << options.bind << ':' << options.port << '\n';
        return 1;
    }
    std::cout << "ostrova-devnode listening on http://" << url_host(options.bind) << ':' << port << std::endl;

    std::atomic<bool> listener_done{false};
    std::atomic<bool> listener_failed{false};
    std::thread listener([&] {
        server.listen_after_bind();
        listener_done = true;
        // Stopped on its own, not by a signal: wake the main thread.
        if (!stop.stopped()) {
            listener_failed = true;
            kill(getpid(), SIGTERM);
        }
    });

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    log_line("ostrova-devnode stopping\n");
    stop.trigger();
    // stop() is a no-op until the listener is running, so a signal right at start must wait for it.
    while (!listener_done && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    listener.join();
    if (listener_failed) {
        std::cerr << "ostrova-devnode: the server stopped unexpectedly\n";
        return 1;
    }
    return 0;
}
