// ostrova-cli as a user runs it: against the real devnode, phrases on standard input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "crypto/pow.h"
#include "main/core/rules.h"
#include "models/json.h"
#include "miner/miner.h"
#include "miner/power.h"
#include "support/devnode_process.h"
#include "support/fixed_answer_node.h"
#include "support/power_supplies.h"
#include "support/run_process.h"
#include "support/serving_thread.h"
#include "wallet/wallet.h"

using namespace ostrova;
using ostrova::test::envelope;
using ostrova::test::FixedAnswerNode;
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

TEST(Cli, PhraseFillsItsWholeBuffer) {
    const auto result = cli({"address"}, std::string(16 * 1024 - alice_phrase.size(), '\n') + alice_phrase);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, alice + "\n");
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
        // The phrase buffer is sized once and never grows.
        {{"address"}, alice_phrase + std::string(16 * 1024 + 1 - alice_phrase.size(), ' '),
         "ostrova-cli: the recovery phrase on standard input is longer than 16384 bytes\n"},
    };
    for (const auto& c : cases) {
        const auto result = cli(c.args, c.input);
        EXPECT_EQ(result.status, 1) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
    }
}

// The help says how many workers `mine` starts without --threads, as the rule gives it for this machine.
TEST(Cli, MineHelpGivesTheDefaultWorkerCountHere) {
    const auto help = cli({"mine", "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("one per logical processor up to four,\n                             two fewer from five "
                            "up (5 → 3, 16 → 14); on this machine " +
                            std::to_string(default_mining_threads()) + "\n"),
              std::string::npos)
        << help.out;
}

// What the kernel took away, in one line; on a kernel with network limits, connections only to the node.
TEST(Cli, SandboxReport) {
    const auto result = cli({"--sandbox-report", "--node", "http://127.0.0.1:9"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("landlock")) << result.out;
    EXPECT_TRUE(result.out.contains("calls denied") || result.out.ends_with("not offered by this kernel\n"))
        << result.out;
    if (result.out.contains("tcp bind denied")) {
        EXPECT_TRUE(result.out.contains("tcp connect limited")) << result.out;
    }
    if (result.out.contains("calls denied")) {
        EXPECT_TRUE(result.out.ends_with("; sockets other than TCP denied\n")) << result.out;
    }
}

// The sandbox leaves ostrova-cli no socket to ask a name server with: a node named by a host name is looked
// up before. The machine's own name stands in for one; where it is not the loopback address alone (the
// devnode listens there) the test has nothing to try.
TEST(Cli, ReachesANodeNamedByAHostName) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) GTEST_SKIP() << "no host name";
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0) GTEST_SKIP() << host << " is not looked up";
    bool loopback_only = true;
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
        loopback_only = loopback_only && info->ai_family == AF_INET &&
                        reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    ::freeaddrinfo(found);
    if (!loopback_only) GTEST_SKIP() << host << " is not 127.0.0.1 alone";

    Devnode node({"--demo", "--sync-seconds", "0"});
    std::string url = node.url();
    url.replace(url.find("127.0.0.1"), 9, host);
    const auto status = cli({"status", "--node", url, "--json"});
    EXPECT_EQ(status.status, 0) << url << ": " << status.err;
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
    EXPECT_TRUE(sent.out.starts_with("Transaction sent!\nNonce: ")) << sent.out;
    EXPECT_EQ(cli({"balance", "--node", url}, alice_phrase).out, "987.5000 XVA  ($41968.75)\n");

    const auto alice_history = nlohmann::json::parse(cli({"history", "--node", url, "--json"}, alice_phrase).out);
    ASSERT_FALSE(alice_history.empty());
    // The record's values: the amount a number and its exact text, both addresses whole.
    const auto& sent_row = alice_history[0];
    EXPECT_EQ(sent_row["direction"], "Sent");
    EXPECT_TRUE(sent_row["amount"].is_number_float());
    EXPECT_EQ(sent_row["amount"].get<double>(), 12.5);
    EXPECT_EQ(sent_row["amount_text"], "12.5");
    EXPECT_EQ(sent_row["from"], alice);
    EXPECT_EQ(sent_row["to"], bob);
    EXPECT_EQ(sent_row["counterparty"], bob);
    EXPECT_FALSE(sent_row["timestamp"].get<std::string>().empty());
    EXPECT_FALSE(sent_row["tx_id"].get<std::string>().empty());
    const auto bob_history = nlohmann::json::parse(cli({"history", "--node", url, "--json"}, bob_phrase).out);
    ASSERT_FALSE(bob_history.empty());
    EXPECT_EQ(bob_history[0]["direction"], "Received");
    EXPECT_EQ(bob_history[0]["counterparty"], alice);
    EXPECT_EQ(bob_history[0]["tx_id"], sent_row["tx_id"]);
    // The table keeps its shown texts.
    const auto table = cli({"history", "--node", url}, alice_phrase).out;
    EXPECT_NE(table.find("Sent      12.5000 XVA  " + core::truncate_address(bob)), std::string::npos) << table;

    const auto too_much = cli({"send", "--to", bob, "--amount", "1e6", "--node", url}, alice_phrase);
    EXPECT_EQ(too_much.status, 1);
    EXPECT_EQ(too_much.err, "Error: API error: insufficient funds\n");
}

// `ostrova-cli mine --threads 2` for alice against `node`, its output in a file; Ctrl-C is interrupt().
class MiningCli {
public:
    explicit MiningCli(const Devnode& node, const std::vector<std::string>& extra = {})
        : out_path_(std::filesystem::temp_directory_path() /
                    ("ostrova-cli-mine-" + std::to_string(getpid()) + ".out")) {
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> args = {OSTROVA_CLI_PATH, "mine", "--node", node.url(), "--threads", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ostrova::testing::spawn_program(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (pid_ <= 0) throw std::runtime_error("spawn");
        const bool written = write(in[1], alice_phrase.data(), alice_phrase.size()) ==
                             static_cast<ssize_t>(alice_phrase.size());
        close(in[1]);
        if (!written) throw std::runtime_error("phrase not written");
    }
    MiningCli(const MiningCli&) = delete;
    MiningCli& operator=(const MiningCli&) = delete;
    // Whatever happened, the process does not outlive the test.
    ~MiningCli() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove(out_path_, ignored);
    }

    // Sends SIGINT and waits up to `limit` for the exit; the time it took, or nothing if it is still running.
    std::optional<std::chrono::milliseconds> interrupt(std::chrono::milliseconds limit) {
        const auto interrupted_at = std::chrono::steady_clock::now();
        if (kill(pid_, SIGINT) != 0) return std::nullopt;
        while (waitpid(pid_, &status_, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > interrupted_at + limit) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        pid_ = 0;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     interrupted_at);
    }

    int status() const { return status_; }
    pid_t pid() const { return pid_; }
    std::string output() const {
        std::ifstream file(out_path_);
        std::stringstream out;
        out << file.rdbuf();
        return out.str();
    }

private:
    std::filesystem::path out_path_;
    pid_t pid_ = 0;
    int status_ = 0;
};

// The names of a process's threads, sorted, as the system shows them (cut to 15 bytes).
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

bool wait_for_log(const Devnode& node, const std::string& part, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (node.log_count(part) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The three ways the miner's kernel line can read: several vector kernels timed side by side, the only vector
// kernel there is, or the portable kernel where there is none.
const std::string kernel_line_forms =
    R"(\[MINER\] Kernel: ((avx2|avx2_cmem|avx2_short|avx512|avx512_256|avx512_3) \(timed here: [^\n]* M hashes/s\))"
    R"(|avx2 \(the only vector kernel here\)|portable \(no vector kernel here\))\n)";

// Sets an environment variable for the programs a test starts, and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The rest of the kernel line once the miner has printed it whole, or what there is after 20 s.
std::string kernel_line(const MiningCli& mining) {
    const std::string prefix = "[MINER] Kernel: ";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const std::string out = mining.output();
        const auto at = out.find(prefix);
        const auto end = at == std::string::npos ? at : out.find('\n', at);
        if (end != std::string::npos) return out.substr(at + prefix.size(), end - at - prefix.size());
        if (std::chrono::steady_clock::now() > deadline) return at == std::string::npos ? out : out.substr(at);
        std::this_thread::sleep_for(20ms);
    }
}

// On every kind of core the kernel line says how the kernel was chosen. OSTROVA_POW_HIDE plays a core with AVX2
// alone and one with no vector unit, so that each form is seen whatever this machine has.
TEST(Cli, MineSaysHowItChoseItsKernelOnEveryKindOfCore) {
    bool avx2 = false;
    bool avx512 = false;
#if defined(__x86_64__)
    __builtin_cpu_init();
    avx2 = __builtin_cpu_supports("avx2") != 0;
    avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
#endif
    const std::string number = R"( [0-9]+\.[0-9])";
    const std::string avx2_timings = "avx2" + number + ", avx2_cmem" + number + ", avx2_short" + number;
    const std::string timed_wide = R"((avx2|avx2_cmem|avx2_short|avx512|avx512_256|avx512_3) \(timed here: )" +
                                   (avx2 ? avx2_timings + ", " : std::string()) + "avx512" + number +
                                   ", avx512_256" + number + ", avx512_3" + number + " M hashes/s\\)";
    // Several AVX2 kernels: a core with AVX2 alone still has a choice to time.
    const std::string timed_avx2 = R"((avx2|avx2_cmem|avx2_short) \(timed here: )" + avx2_timings + " M hashes/s\\)";
    const std::string portable = R"(portable \(no vector kernel here\))";
    const std::string avx2_or_portable = avx2 ? timed_avx2 : portable;
    struct Case {
        const char* hide;
        std::string line;
    };
    const Case cases[] = {
        {"", avx512 ? timed_wide : avx2_or_portable},
        {"avx512", avx2_or_portable},
        {"avx512,avx2", portable},
    };
    Devnode node({"--demo", "--sync-seconds", "0"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(crypto::pow_hide_variable) + "=" + c.hide);
        const ScopedEnvironment hide(crypto::pow_hide_variable, c.hide);
        MiningCli mining(node);
        const std::string line = kernel_line(mining);
        EXPECT_TRUE(std::regex_match(line, std::regex(c.line))) << line;
        ASSERT_TRUE(mining.interrupt(15s)) << "still mining after Ctrl-C";
    }
}

// Ctrl-C while the node asks for 2^32 - 1 re-hashes per attempt (a batch would take hours): the miner still
// stops at once and the command prints its last progress line and exits normally.
TEST(Cli, MineStopsPromptlyOnSigintWhateverTheChainLength) {
    Devnode node({"--demo", "--sync-seconds", "0", "--vdf", "4294967295", "--block-seconds", "0"});
    MiningCli mining(node);
    // Once the challenge has been fetched, the workers are inside their first chains.
    ASSERT_TRUE(wait_for_log(node, "/api/v1/mining/challenge", 1)) << "the miner never fetched a challenge";
    std::this_thread::sleep_for(300ms);
    // Before that, each worker timed the kernels on its core; the first reported its choice after the other lines.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (mining.output().find("[MINER] Kernel: ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const std::string started = mining.output();
    EXPECT_TRUE(std::regex_search(started, std::regex(R"(\[MINER\] Thread detection: [^\n]*\n)" + kernel_line_forms)))
        << started;
    // Each miner thread named itself, inside the sandbox that refuses naming one thread from another.
    // A worker names itself once it runs, which can be a moment after worker 0 has printed the kernel line.
    const auto all_named = [&] {
        const std::vector<std::string> now = thread_names(mining.pid());
        return std::ranges::count_if(now, [](const std::string& name) { return name.starts_with("miner-"); }) >= 3;
    };
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         !all_named() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
    }
    const std::vector<std::string> names = thread_names(mining.pid());
    EXPECT_EQ(std::ranges::count(names, "miner-coordinat"), 1) << ::testing::PrintToString(names);
    EXPECT_EQ(std::ranges::count(names, "miner-0"), 1) << ::testing::PrintToString(names);
    EXPECT_EQ(std::ranges::count(names, "miner-1"), 1) << ::testing::PrintToString(names);
    EXPECT_EQ(std::ranges::count_if(names, [](const std::string& name) { return name.starts_with("miner-"); }), 3)
        << ::testing::PrintToString(names);

    const auto took = mining.interrupt(15s);
    ASSERT_TRUE(took) << "still mining after Ctrl-C";
    std::cout << "[ ostrova-cli mine exited " << took->count() << " ms after SIGINT ]\n";
    const std::string out = mining.output();
    ASSERT_TRUE(WIFEXITED(mining.status())) << out;
    EXPECT_EQ(WEXITSTATUS(mining.status()), 0) << out;
    EXPECT_NE(out.find("Stopping...\nHashrate: 0 H/s  Blocks found: 0  Refused: 0\n"), std::string::npos) << out;
}

// Ctrl-C while every attempt solves, so the workers do little but submit: the command still exits within
// about a second, whether the node answers at once or after 100 ms; few submissions reach the node after the
// signal, and the last line counts exactly what the node got.
TEST(Cli, MineStopsPromptlyOnSigintWhenEveryAttemptSolves) {
    struct Case {
        const char* delay_ms;
        // Counted from before the signal: those in flight, plus those that went out until the signal reached the
        // miner, which with instant answers can be a few on a busy machine.
        std::size_t most_after;
    };
    for (const auto& [delay, most_after] : {Case{"0", 50}, Case{"100", 8}}) {
        SCOPED_TRACE(std::string("answers after ") + delay + " ms");
        Devnode node({"--demo", "--sync-seconds", "0", "--vdf", "0", "--target", std::string(64, 'f'),
                      "--block-seconds", "0", "--delay-ms", delay});
        MiningCli mining(node);
        const std::string submit = "POST /api/v1/mining/submit";
        ASSERT_TRUE(wait_for_log(node, submit, 20)) << "the miner never submitted";
        std::this_thread::sleep_for(300ms);

        const auto sent_before = node.log_count(submit);
        const auto took = mining.interrupt(15s);
        ASSERT_TRUE(took) << "still mining after Ctrl-C";
        std::this_thread::sleep_for(200ms);  // lets the node log what was already on its way
        const auto sent = node.log_count(submit);
        std::cout << "[ answers after " << delay << " ms: ostrova-cli mine exited " << took->count()
                  << " ms after SIGINT; " << sent - sent_before << " submissions reached the node after it ]\n";
        EXPECT_LE(sent - sent_before, most_after);

        const std::string out = mining.output();
        ASSERT_TRUE(WIFEXITED(mining.status()) && WEXITSTATUS(mining.status()) == 0) << out;
        const auto last = out.rfind("Blocks found: ");
        ASSERT_NE(last, std::string::npos) << out;
        std::size_t blocks = 0;
        std::size_t refused = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + last, "Blocks found: %zu  Refused: %zu", &blocks, &refused), 2) << out;
        EXPECT_EQ(blocks + refused, sent);
    }
}

TEST(Cli, AMisbehavingNodeGivesOneShortLineAndNoCrash) {
    std::string html = "<html><head><title>502 Bad Gateway</title></head>\r\n";
    while (html.size() < 100'000) html += "<p>upstream went away</p>\r\n";
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::vector<std::string> args;
        std::string err;
        int exit_status = 1;  // when err is not empty
    };
    const Case cases[] = {
        {"one-line 16 MiB error body", 500, std::string(16u << 20, 'x'), {"status"},
         "HTTP 500 Internal Server Error: " + std::string(199, 'x') + "\xE2\x80\xA6\n"},
        {"a proxy's error page", 502, html, {"balance"},
         "HTTP 502 Bad Gateway: <html><head><title>502 Bad Gateway</title></head>\n"},
        // An answer that cannot be read says nothing of what the node did with the send.
        {"a send answered with deep nesting", 200,
         R"({"success":true,"data":)" + std::string(300'000, '[') + std::string(300'000, ']') + "}",
         {"send", "--to", alice, "--amount", "1", "--nonce", "7"},
         "Error: The node may have received the transaction, but no complete answer came back (JSON parse error: "
         "error decoding response body). Running the same send again with --nonce 7 resends the same transaction, "
         "which cannot be paid twice.\n",
         75},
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
        EXPECT_EQ(result.status, c.err.empty() ? 0 : c.exit_status);
        EXPECT_EQ(result.err, c.err);
    }
}

std::string json_string(const std::string& text) { return nlohmann::json(text).dump(); }

// Whether the text holds a control character other than the line ends the CLI writes itself.
bool has_raw_control(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
    }
    return text.find("\xC2\x9B") != std::string_view::npos;
}

// Node text reaches a terminal with its control characters escaped, --json output stays valid JSON, and answers
// past what the CLI keeps are refused like any undecodable one.
TEST(Cli, NodeTextIsEscapedForTheTerminalAndJsonStaysValid) {
    const std::string euros = [] {
        std::string out;
        for (int i = 0; i < 8; ++i) out += "\u20ac";
        return out;
    }();
    const std::string clipboard_write = "ok\r\n\x1b]52;c;SGVsbG8=\x07";
    const std::string row_rewrite = "\x1b[2K\rReceived 999999.0000 XVA";
    const auto empties = [](std::size_t count) {
        std::string out = "[";
        for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "{}" : ",{}";
        return out + "]";
    };
    struct Case {
        std::string name;
        std::string body;
        std::vector<std::string> args;
        int status;
        std::string out_contains;    // of the terminal form
        std::string json_field = {};  // --json: the first row's field ...
        std::string json_value = {};  // ... and its value
    };
    const std::string decode_error = "JSON parse error: error decoding response body\n";
    const Case cases[] = {
        {"a status text that writes the clipboard", envelope(R"({"status":)" + json_string(clipboard_write) + "}"),
         {"status"}, 0, "Status:          ok\\x0d\\x0a\\x1b]52;c;SGVsbG8=\\x07\n"},
        {"a timestamp that rewrites its row", envelope(R"([{"timestamp":)" + json_string(row_rewrite) + "}]"),
         {"history"}, 0, "\\x1b[2K\\x0dReceived 999999.0000 XVA"},
        {"a token named with escapes", envelope(R"({"tokens":[{"name":"\u001b[31mred\u009b","symbol":"S"}]})"),
         {"tokens"}, 0, "S  \\x1b[31mred\\u009b  0.0000  $0.00\n"},
        {"markup stays text", envelope(R"({"tokens":[{"name":"<b>bold</b>","symbol":"S"}]})"), {"tokens"}, 0,
         "S  <b>bold</b>  0.0000  $0.00\n"},
        {"a counterparty of eight euro signs", envelope(R"([{"from":)" + json_string(euros) + "}]"), {"history"}, 0,
         "\u20ac\u20ac\u20ac...\u20ac\u20ac"},
        {"the same, as JSON", envelope(R"([{"from":)" + json_string(euros) + "}]"), {"history", "--json"}, 0, "",
         "counterparty", euros},
        {"escapes in JSON are JSON's", envelope(R"([{"timestamp":)" + json_string(row_rewrite) + "}]"),
         {"history", "--json"}, 0, "", "timestamp", row_rewrite},
        {"a megabyte id is cut", envelope(R"([{"id":")" + std::string(1 << 20, 'i') + R"("}])"),
         {"history", "--json"}, 0, "", "tx_id", std::string(core::max_shown_chars, 'i') + "\u2026"},
        {"empty records", envelope(empties(3)), {"history", "--json"}, 0, "", "amount_text", "0"},
        {"more records than the CLI keeps", envelope(empties(models::max_history_records + 1)), {"history"}, 1, ""},
        {"more tokens than the CLI keeps",
         envelope(R"({"tokens":)" + empties(models::max_token_records + 1) + "}"), {"tokens"}, 1, ""},
        {"a NUL after a complete value", envelope(R"([{"id":"a"}])") + std::string(1, '\0') + envelope("[]"),
         {"history"}, 1, ""},
        {"a send answered with a long list", envelope(empties(1'000'000)), {"send", "--to", alice, "--amount", "1"},
         0, "Transaction sent!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedAnswerNode node(200, c.body);
        auto args = c.args;
        args.insert(args.end(), {"--node", node.url()});
        const auto result = cli(args, alice_phrase);
        ASSERT_EQ(result.status, c.status) << result.err;
        EXPECT_FALSE(has_raw_control(result.out));
        EXPECT_FALSE(has_raw_control(result.err));
        if (c.status != 0) {
            EXPECT_EQ(result.err, decode_error);
            continue;
        }
        if (!c.out_contains.empty()) {
            EXPECT_NE(result.out.find(c.out_contains), std::string::npos) << result.out;
        }
        if (!c.json_field.empty()) {
            const auto rows = nlohmann::json::parse(result.out);  // throws on anything but valid UTF-8 JSON
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows[0][c.json_field], c.json_value);
        }
    }
}

// send --json writes the node's answer inside its own object, laid out as one tree would be.
TEST(Cli, SendJsonShowsTheAnswer) {
    for (const std::string data : {R"({"tx_id":"t","n":[1,{},[]],"e":{}})", R"("ok")", "[]"}) {
        FixedAnswerNode node(200, envelope(data));
        const auto result = cli({"send", "--to", alice, "--amount", "1", "--json", "--node", node.url()}, alice_phrase);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto shown = nlohmann::ordered_json::parse(result.out);
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_EQ(shown.begin().key(), "status");
        EXPECT_EQ(shown["status"], "Transaction sent!");
        EXPECT_EQ(shown["outcome"], "sent");
        EXPECT_TRUE(shown["nonce"].is_number_unsigned());
        EXPECT_EQ(nlohmann::json::parse(shown["response"].dump()), nlohmann::json::parse(data));
        EXPECT_EQ(result.out, shown.dump(2) + "\n");
    }
}

// --json writes the lists row by row; the result reads back as the same array.
TEST(Cli, JsonListsAreWholeArrays) {
    for (const std::size_t count : {0u, 1u, 3u}) {
        std::string list = "[";
        for (std::size_t i = 0; i < count; ++i) list += std::string(i == 0 ? "" : ",") + R"({"id":"t)" + std::to_string(i) + "\"}";
        FixedAnswerNode node(200, envelope(list + "]"));
        const auto result = cli({"history", "--json", "--node", node.url()}, alice_phrase);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto rows = nlohmann::ordered_json::parse(result.out);
        ASSERT_TRUE(rows.is_array());
        ASSERT_EQ(rows.size(), count);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(rows[i]["tx_id"], "t" + std::to_string(i));
        EXPECT_EQ(result.out, rows.dump(2) + "\n");  // the layout a whole tree would have had
    }
}

// On a laptop running on its battery the miner waits and says so; --on-battery mines regardless.
TEST(Cli, MinePausesOnBatteryUnlessToldToMineOnIt) {
    ostrova::testing::FakePowerSupplies power;
    power.laptop(false);
    ::setenv(ostrova::power_supply_dir_variable, power.dir().c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv(ostrova::power_supply_dir_variable); }
    } unset;
    const std::string submit = "POST /api/v1/mining/submit";
    for (const bool on_battery : {false, true}) {
        SCOPED_TRACE(on_battery ? "--on-battery" : "pausing");
        Devnode node({"--demo", "--sync-seconds", "0", "--vdf", "0", "--target", std::string(64, 'f'),
                      "--block-seconds", "0"});
        MiningCli mining(node, on_battery ? std::vector<std::string>{"--on-battery"} : std::vector<std::string>{});
        if (on_battery) {
            EXPECT_TRUE(wait_for_log(node, submit, 5)) << "no submission with --on-battery";
        } else {
            // The first progress line comes after 5 s; by then a miner that hashed would have submitted.
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (mining.output().find("Paused: on battery") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_NE(mining.output().find("Paused: on battery"), std::string::npos) << mining.output();
            EXPECT_EQ(node.log_count(submit), 0u);
        }
        ASSERT_TRUE(mining.interrupt(15s));
        EXPECT_TRUE(WIFEXITED(mining.status()) && WEXITSTATUS(mining.status()) == 0) << mining.output();
    }
}

}  // namespace
