// ostrova-cli as a user runs it: against the real devnode, phrases on standard input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "main/core/rules.h"
#include "support/devnode_process.h"
#include "support/run_process.h"
#include "support/serving_thread.h"
#include "wallet/wallet.h"

using namespace ostrova;
using ostrova::testing::Devnode;
using ostrova::testing::ProcessResult;
using namespace std::chrono_literals;

namespace {

const std::string alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about\n";
const std::string bob_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string alice = "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb";

ProcessResult cli(std::vector<std::string> args, const std::string& phrase = "") {
    args.insert(args.begin(), OSTROVA_CLI_PATH);
    return ostrova::testing::run_process(std::move(args), phrase);
}

std::string address_of(const std::string& phrase) { return Wallet::from_mnemonic(phrase).value().address(); }

TEST(Cli, NewPhraseGivesItsAddressBack) {
    const auto created = cli({"new", "--json"});
    ASSERT_EQ(created.status, 0) << created.err;
    const auto json = nlohmann::json::parse(created.out);
    const std::string phrase = json["mnemonic"];
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
    const auto address = cli({"address"}, phrase);
    EXPECT_EQ(address.status, 0);
    EXPECT_EQ(address.out, json["address"].get<std::string>() + "\n");
}

TEST(Cli, ErrorsAreOneLineOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        std::string input, err;
    };
    const Case cases[] = {
        {{"address"}, "abandon", "Invalid mnemonic: mnemonic has an invalid word count: 1. Word count must be 12, 15, 18, 21, or 24\n"},
        {{"balance", "--node", "http://127.0.0.1:9"}, "", "Invalid mnemonic: mnemonic has an invalid word count: 0. Word count must be 12, 15, 18, 21, or 24\n"},
        {{"status", "--node", "http://127.0.0.1:9/"}, "", "Request failed: error sending request for url (http://127.0.0.1:9/api/v1/status)\n"},
        {{"status", "--node", "not a url"}, "", "Request failed: builder error\n"},
        {{"send", "--to", "osv123", "--amount", "1", "--node", "http://127.0.0.1:9"}, alice_phrase,
         "Invalid address (must start with osv, 67 chars)\n"},
        {{"send", "--to", alice, "--amount", "1 ", "--node", "http://127.0.0.1:9"}, alice_phrase, "Invalid amount\n"},
        {{"send", "--to", alice}, alice_phrase, "ostrova-cli send: --to and --amount are required\n"},
        {{"frobnicate"}, "", "ostrova-cli: unknown command 'frobnicate' (see ostrova-cli --help)\n"},
    };
    for (const auto& c : cases) {
        const auto result = cli(c.args, c.input);
        EXPECT_EQ(result.status, 1) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
    }
}

TEST(Cli, AccountCommandsAgainstTheDevnode) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    const std::string& url = node.url();
    const std::string bob = address_of(bob_phrase);

    const auto status = cli({"status", "--node", url, "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto status_json = nlohmann::json::parse(status.out);
    EXPECT_EQ(status_json["current_height"], status_json["network_height"]);
    EXPECT_EQ(status_json["sync_percent"], 100.0);

    const auto balance = cli({"balance", "--node", url}, alice_phrase);
    ASSERT_EQ(balance.status, 0) << balance.err;
    EXPECT_EQ(balance.out, "1000.0000 XVA  ($42500.00)\n");

    const auto tokens = cli({"tokens", "--node", url, "--json"}, alice_phrase);
    ASSERT_EQ(tokens.status, 0) << tokens.err;
    const auto token_rows = nlohmann::json::parse(tokens.out);
    ASSERT_EQ(token_rows.size(), 2u);
    EXPECT_EQ(token_rows[0]["symbol"], "OUSD");
    EXPECT_EQ(token_rows[0]["balance"], "1500.0000");

    const auto sent = cli({"send", "--to", bob, "--amount", "12.50", "--memo", "lunch", "--node", url}, alice_phrase);
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "Transaction sent!\n");
    EXPECT_EQ(cli({"balance", "--node", url}, alice_phrase).out, "987.5000 XVA  ($41968.75)\n");

    const auto alice_history = nlohmann::json::parse(cli({"history", "--node", url, "--json"}, alice_phrase).out);
    ASSERT_FALSE(alice_history.empty());
    EXPECT_EQ(alice_history[0]["direction"], "Sent");
    EXPECT_EQ(alice_history[0]["amount"], "12.5000 XVA");
    EXPECT_EQ(alice_history[0]["counterparty"], core::truncate_address(bob));
    const auto bob_history = nlohmann::json::parse(cli({"history", "--node", url, "--json"}, bob_phrase).out);
    ASSERT_FALSE(bob_history.empty());
    EXPECT_EQ(bob_history[0]["direction"], "Received");
    EXPECT_EQ(bob_history[0]["counterparty"], core::truncate_address(alice));

    const auto too_much = cli({"send", "--to", bob, "--amount", "1e6", "--node", url}, alice_phrase);
    EXPECT_EQ(too_much.status, 1);
    EXPECT_EQ(too_much.err, "Error: API error: insufficient funds\n");
}

// Ctrl-C while the node asks for 2^32 - 1 re-hashes per attempt (a batch would take hours): the miner still
// stops at once and the command prints its last progress line and exits normally.
TEST(Cli, MineStopsPromptlyOnSigintWhateverTheChainLength) {
    Devnode node({"--demo", "--sync-seconds", "0", "--vdf", "4294967295", "--block-seconds", "0"});
    const std::filesystem::path out_path =
        std::filesystem::temp_directory_path() / ("ostrova-cli-mine-" + std::to_string(getpid()) + ".out");
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } cleanup{out_path};

    int in[2];
    ASSERT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {OSTROVA_CLI_PATH, "mine", "--node", node.url(), "--threads", "2"};
    pid_t pid = ostrova::testing::spawn_program(args, actions);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(write(in[1], alice_phrase.data(), alice_phrase.size()), static_cast<ssize_t>(alice_phrase.size()));
    close(in[1]);
    // Whatever happens below, the process does not outlive the test.
    struct Reap {
        pid_t& pid;
        ~Reap() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{pid};

    // Once the challenge has been fetched, the workers are inside their first chains.
    const auto fetched_by = std::chrono::steady_clock::now() + 20s;
    while (node.log().find("/api/v1/mining/challenge") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), fetched_by) << "the miner never fetched a challenge";
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);

    const auto interrupted_at = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), interrupted_at + 15s) << "still mining after Ctrl-C";
        std::this_thread::sleep_for(10ms);
    }
    pid = 0;
    std::cout << "[ ostrova-cli mine exited "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       interrupted_at)
                     .count()
              << " ms after SIGINT ]\n";

    std::ifstream out_file(out_path);
    std::stringstream out;
    out << out_file.rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << out.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << out.str();
    EXPECT_NE(out.str().find("Stopping...\nHashrate: 0 H/s  Blocks found: 0  Refused: 0\n"), std::string::npos)
        << out.str();
}

// A node that gives every request the same answer.
class FixedAnswerNode {
public:
    FixedAnswerNode(int status, std::string body) {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& r) { answer(r); });
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& r) { answer(r); });
        serving_.emplace(server_);
        status_ = status;
        body_ = std::move(body);
    }
    std::string url() const { return serving_->url(); }

private:
    void answer(httplib::Response& response) const {
        response.status = status_;
        response.set_content(body_, "text/html");
    }
    httplib::Server server_;
    int status_ = 200;
    std::string body_;
    std::optional<test::ServingThread> serving_;  // last: stops first
};

TEST(Cli, AMisbehavingNodeGivesOneShortLineAndNoCrash) {
    std::string html = "<html><head><title>502 Bad Gateway</title></head>\r\n";
    while (html.size() < 100'000) html += "<p>upstream went away</p>\r\n";
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"one-line 16 MiB error body", 500, std::string(16u << 20, 'x'), {"status"},
         "HTTP 500 Internal Server Error: " + std::string(199, 'x') + "\xE2\x80\xA6\n"},
        {"a proxy's error page", 502, html, {"balance"},
         "HTTP 502 Bad Gateway: <html><head><title>502 Bad Gateway</title></head>\n"},
        {"a send answered with deep nesting", 200,
         R"({"success":true,"data":)" + std::string(300'000, '[') + std::string(300'000, ']') + "}",
         {"send", "--to", alice, "--amount", "1"}, "Error: JSON parse error: error decoding response body\n"},
        {"an accepted send repeating a key nobody reads", 200,
         R"({"success":true,"data":{"tx_id":"t"},"error":null,"note":1,"note":2})",
         {"send", "--to", alice, "--amount", "1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedAnswerNode node(c.status, c.body);
        auto args = c.args;
        args.insert(args.end(), {"--node", node.url()});
        const auto result = cli(args, alice_phrase);
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
