// ostrova-cli with a terminal in front of it: a pseudo-terminal on its standard input, output and error, typed into
// as a user types.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main/core/rules.h"
#include "support/fixed_answer_node.h"
#include "support/run_process.h"

using namespace std::chrono_literals;
using ostrova::test::envelope;
using ostrova::test::FixedAnswerNode;

namespace {

const std::string alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::string alice = "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb";

// ostrova-cli in a session of its own whose controlling terminal is a fresh pseudo-terminal.
class TerminalCli {
public:
    explicit TerminalCli(std::vector<std::string> args) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
        const std::string terminal = ptsname(master_);
        // Kept open here to read the terminal's settings, during the run and after it.
        terminal_ = open(terminal.c_str(), O_RDWR | O_NOCTTY);
        if (terminal_ < 0) throw std::runtime_error("cannot open " + terminal);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A new session first: the terminal opened next becomes its controlling terminal, so Ctrl-C reaches it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, master_);
        posix_spawn_file_actions_addclose(&actions, terminal_);
        args.insert(args.begin(), OSTROVA_CLI_PATH);
        pid_ = ostrova::testing::spawn_program(args, actions, &attributes);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (pid_ <= 0) throw std::runtime_error("cannot start ostrova-cli");
    }
    TerminalCli(const TerminalCli&) = delete;
    TerminalCli& operator=(const TerminalCli&) = delete;
    ~TerminalCli() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(terminal_);
        close(master_);
    }

    // Settings that cannot be read are a fault of their own, never taken for echo off: that would let the typing
    // start before the program hides it, and call a terminal it left echoing silent.
    bool echoes() const {
        termios settings{};
        if (tcgetattr(terminal_, &settings) != 0) {
            throw std::runtime_error(std::string("cannot read the terminal's settings: ") + strerror(errno));
        }
        return (settings.c_lflag & ECHO) != 0;
    }
    bool wait_for_echo(bool on) const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (echoes() != on) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void type(std::string_view keys) const {
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
            throw std::runtime_error("typing failed");
        }
    }
    // Everything the terminal showed until the program ended, with its wait status; -1 when it did not end.
    std::pair<int, std::string> finish() {
        std::string shown;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        int status = -1;
        for (bool ended = false; !ended;) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (ended) pid_ = 0;
            pollfd p{master_, POLLIN, 0};
            while (poll(&p, 1, ended ? 0 : 20) > 0 && (p.revents & POLLIN) != 0) {
                char buffer[4096];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n <= 0) break;
                shown.append(buffer, static_cast<std::size_t>(n));
            }
            if (!ended && std::chrono::steady_clock::now() > deadline) return {-1, shown};
        }
        return {status, shown};
    }

private:
    int master_ = -1;
    int terminal_ = -1;
    pid_t pid_ = 0;
};

// Asked for at a prompt, the phrase ends with Enter once words were typed, or with Ctrl-D; it is never shown.
TEST(CliTerminal, ThePhraseIsAskedForNotEchoedAndItsWordsAreCounted) {
    const struct {
        const char* name;
        std::string keys;
    } cases[] = {
        {"Enter", alice_phrase + "\n"},
        {"Enter before the words", "\n  \n" + alice_phrase + "\n"},
        {"Ctrl-D after the words", alice_phrase + "\x04\x04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalCli cli({"address"});
        ASSERT_TRUE(cli.wait_for_echo(false));
        cli.type(c.keys);
        const auto [status, shown] = cli.finish();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << shown;
        EXPECT_TRUE(shown.starts_with("Recovery phrase (not shown): \r\nostrova-cli: read 12 words\r\n")) << shown;
        EXPECT_EQ(shown.find("abandon"), std::string::npos) << shown;
        EXPECT_NE(shown.find(alice + "\r\n"), std::string::npos) << shown;
        EXPECT_TRUE(cli.echoes()) << shown;
    }
}

// The keys that end a program from its terminal end it while the phrase is typed, and the echo is back after.
TEST(CliTerminal, EchoComesBackWhenTheTypingIsInterrupted) {
    const struct {
        const char* key;
        int signal;
    } cases[] = {{"\x03", SIGINT}, {"\x1c", SIGQUIT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TerminalCli cli({"balance", "--node", "http://127.0.0.1:9"});
        ASSERT_TRUE(cli.wait_for_echo(false));
        cli.type("abandon aband");
        cli.type(c.key);
        const auto [status, shown] = cli.finish();
        ASSERT_TRUE(WIFSIGNALED(status)) << status << shown;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_NE(shown.find("Recovery phrase (not shown): "), std::string::npos) << shown;
        EXPECT_EQ(shown.find("aband"), std::string::npos) << shown;
        EXPECT_TRUE(cli.echoes()) << shown;
    }
}

// A phrase from a pipe or a file shows nothing anyway: no count, standard error stays as it was.
TEST(CliTerminal, APipedPhraseIsNotCounted) {
    const auto result = ostrova::testing::run_process({OSTROVA_CLI_PATH, "address"}, alice_phrase);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, alice + "\n");
    EXPECT_EQ(result.err, "");
}

// DEL, the C1 controls (the 8-bit CSI among them) and the bidirectional overrides and isolates from a node reach
// the terminal as JSON escapes; the JSON reads back as the node's text, cut like every node string.
TEST(CliTerminal, JsonEscapesEveryControlATerminalActsOn) {
    const std::string hostile =
        "del\x7f csi\xC2\x9B"
        "31m nel\xC2\x85 st\xC2\x9C rlo\xE2\x80\xAE lri\xE2\x81\xA6 pdi\xE2\x81\xA9";
    const std::string escaped[] = {"\\u007f", "\\u009b", "\\u0085", "\\u009c", "\\u202e", "\\u2066", "\\u2069"};
    const std::string raw[] = {"\x7f",         "\xC2\x9B",     "\xC2\x85",    "\xC2\x9C",
                               "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9"};
    const std::string long_text = hostile + std::string(1000, 'x');
    const std::string cut = ostrova::core::shown_text(long_text);
    ASSERT_LT(cut.size(), long_text.size());

    FixedAnswerNode status_node(200, envelope(R"({"status":)" + nlohmann::json(long_text).dump() + "}"));
    TerminalCli status_cli({"status", "--json", "--node", status_node.url()});
    auto [status, shown] = status_cli.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << shown;
    for (const auto& part : escaped) EXPECT_NE(shown.find(part), std::string::npos) << part;
    for (const auto& part : raw) EXPECT_EQ(shown.find(part), std::string::npos);
    std::erase(shown, '\r');  // the terminal's own line ends
    EXPECT_EQ(nlohmann::json::parse(shown)["status"], cut);

    // The answer to a send: its strings and keys alike.
    const std::string answer = R"({"tx_id":)" + nlohmann::json(long_text).dump() + R"(,"list":[)" +
                               nlohmann::json(hostile).dump() + "]," + nlohmann::json(long_text).dump() + ":1}";
    FixedAnswerNode send_node(200, envelope(answer));
    const auto sent = ostrova::testing::run_process(
        {OSTROVA_CLI_PATH, "send", "--to", alice, "--amount", "1", "--json", "--node", send_node.url()}, alice_phrase);
    ASSERT_EQ(sent.status, 0) << sent.err;
    for (const auto& part : escaped) EXPECT_NE(sent.out.find(part), std::string::npos) << part;
    for (const auto& part : raw) EXPECT_EQ(sent.out.find(part), std::string::npos);
    const auto response = nlohmann::json::parse(sent.out)["response"];
    EXPECT_EQ(response["tx_id"], cut);
    EXPECT_EQ(response["list"][0], hostile);
    EXPECT_EQ(response[cut], 1);
}

}  // namespace
