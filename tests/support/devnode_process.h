/*
 * Constructing the class spawns the node with its stdout on a pipe and its stderr in a log file,
 * then blocks until the node's first stdout line gives the address it listens on. Tests then talk
 * to that address and can search the log while the object lives. Stopping by hand and destruction
 * share one path, so the child is reaped once and its exit status is kept.
 */
#pragma once
// Runs the real ostrova-devnode for the length of a test.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace ostrova::testing {

using namespace std::chrono_literals;

// One node process for the length of a test: started on a free port, stopped (and reaped) however the test ends.
class Devnode {
public:
    explicit Devnode(std::vector<std::string> args) {
        // The process id separates test programs running at once, and the counter separates nodes
        // within one program.
        log_path_ = std::filesystem::temp_directory_path() /
                    ("ostrova-devnode-test-" + std::to_string(getpid()) + "-" + std::to_string(++instances_) + ".log");
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        read_fd_ = out[0];

        args.insert(args.begin(), {OSTROVA_DEVNODE_PATH, "--port", "0"});

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplication must come before the two closes, since the child's stdout is made from
        // out[1].
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_ = spawn_program(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held this write end, the pipe could not reach end-of-file when the node
        // exits.
        close(out[1]);
        if (pid_ < 0) {
            close(read_fd_);
            throw std::runtime_error("cannot start " + std::string(OSTROVA_DEVNODE_PATH));
        }

        const std::string line = ostrova::testing::read_line(read_fd_, 10s);
        const std::string prefix = "ostrova-devnode listening on ";
        if (!line.starts_with(prefix)) {
            cleanup();  // no destructor runs for a half-built object
            throw std::runtime_error("unexpected first line: " + line);
        }
        url_ = line.substr(prefix.size());
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    }

    ~Devnode() { cleanup(); }
    Devnode(const Devnode&) = delete;
    Devnode& operator=(const Devnode&) = delete;

    const std::string& url() const { return url_; }

    // SIGTERM, then the exit status; SIGKILL if it has not gone within five seconds (and the result is -1).
    int stop() {
        // A repeated call, such as the destructor's after a test's own, returns the stored status
        // and signals nothing.
        if (pid_ <= 0) return exit_status_;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = 0;
                return exit_status_ = -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = 0;
        // Death by a signal also gives -1, as there is no exit code to report.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_status_;
    }

    std::string log() const {
        std::ifstream in(log_path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // How many times `part` occurs in the log (a request line, say).
    std::size_t log_count(const std::string& part) const {
        const std::string text = log();
        std::size_t count = 0;
        // The search resumes past each match, so overlaps are not counted: "aa" occurs twice in
        // "aaaa".
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }

    httplib::Client raw() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(5, 0);
        return client;
    }

private:
    void cleanup() {
        // The node must be gone before the read end closes, or a late write to its stdout would
        // raise SIGPIPE.
        stop();
        close(read_fd_);
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::filesystem::remove(log_path_, ignored);
    }

    static inline int instances_ = 0;
    // Zero means no child is left to signal or reap; a reaped id may be reused by another process.
    pid_t pid_ = 0;
    int read_fd_ = -1;
    int exit_status_ = -1;
    std::filesystem::path log_path_;
    std::string url_;
    int port_ = 0;
};

}  // namespace ostrova::testing
