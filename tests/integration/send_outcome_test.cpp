// What a send ended in when the node's answer is lost, and how a second try repeats the same transaction instead of
// paying again: the window's send flow and ostrova-cli against local nodes that lose answers in each way.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_client/api_client.h"
#include "main/core/send_flow.h"
#include "models/json.h"
#include "support/devnode_process.h"
#include "support/refusing_port.h"
#include "support/run_process.h"
#include "support/wallets.h"
#include "wallet/transaction.h"

namespace ostrova {
namespace {

using namespace std::chrono_literals;
using core::SendOutcome;

// How the local node treats a transaction.
enum class Play {
    accept,            // answers at once: taken
    refuse,            // answers at once: the node's error
    gateway_gave_up,   // reads it all, then a gateway's 504
    stall_after_body,  // reads it all, then says nothing
    close_after_body,  // reads it all, then hangs up
    stall_mid_body,    // reads the start of the body, then neither reads nor answers
    raw,               // reads it all, writes the given bytes and hangs up (or resets the connection)
};

// The bytes a raw play writes after the whole body, and whether it then resets the connection instead of closing.
struct RawAnswer {
    std::string bytes;
    bool reset = false;
};

// Bytes of the body the mid-body staller reads before it stops reading.
constexpr std::size_t partial_body_bytes = 1024;
// How long a stalled connection is held when nobody ends the test.
constexpr auto stall_limit = 30s;

// A node on a raw socket, so that it can stop reading in the middle of a body. Each connection has its own thread;
// every body (or the part of it that was read) is recorded in order.
class ScriptedNode {
public:
    explicit ScriptedNode(Play play, RawAnswer raw = {})
        : play_(play), raw_(std::move(raw)), listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // A small window: a large body cannot all sit in kernel buffers while the node stops reading.
        const int small = 4096;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("scripted node: cannot listen");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~ScriptedNode() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        acceptor_.join();
        for (auto& connection : connections_) connection.join();
        ::close(listener_);
    }
    ScriptedNode(const ScriptedNode&) = delete;
    ScriptedNode& operator=(const ScriptedNode&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd >= 0) connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads into `into` until it holds `size` bytes, the peer goes or the test ends.
    bool read_until(int fd, std::string& into, std::size_t size) {
        char buffer[65536];
        while (into.size() < size) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) {
                std::lock_guard lock(mutex_);
                if (stopping_) return false;
                continue;
            }
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - into.size()));
            if (n <= 0) return false;
            into.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    void stall() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, stall_limit, [this] { return stopping_; });
    }

    void answer(int fd, int status, std::string_view reason, std::string_view body) {
        const std::string message =
            "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + std::string(body);
        (void)!::write(fd, message.data(), message.size());
    }

    void serve(int fd) {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!read_until(fd, head, head.size() + 1)) return (void)::close(fd);
        }
        // A send first looks at what the history holds: an empty one.
        if (head.starts_with("GET ")) {
            answer(fd, 200, "OK", R"({"success":true,"data":[],"error":null})");
            return (void)::close(fd);
        }
        std::string lower;
        for (const char c : head) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        const auto at = lower.find("content-length: ");
        const std::size_t declared = at == std::string::npos ? 0 : std::stoull(lower.substr(at + 16));
        const std::size_t wanted = play_ == Play::stall_mid_body ? partial_body_bytes : declared;
        std::string body;
        const bool read = read_until(fd, body, wanted);
        {
            std::lock_guard lock(mutex_);
            bodies_.push_back(body);
        }
        if (read) {
            switch (play_) {
                case Play::accept:
                    answer(fd, 200, "OK", R"({"success":true,"data":{"tx_id":"t1"},"error":null})");
                    break;
                case Play::refuse:
                    answer(fd, 200, "OK", R"({"success":false,"data":null,"error":"insufficient funds"})");
                    break;
                case Play::gateway_gave_up:
                    answer(fd, 504, "Gateway Timeout", "upstream timed out");
                    break;
                case Play::stall_after_body:
                case Play::stall_mid_body:
                    stall();
                    break;
                case Play::close_after_body:
                    break;
                case Play::raw:
                    (void)!::write(fd, raw_.bytes.data(), raw_.bytes.size());
                    if (raw_.reset) {
                        const linger abort{1, 0};
                        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                    }
                    break;
            }
        }
        ::close(fd);
    }

    const Play play_;
    const RawAnswer raw_;
    int listener_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::string> bodies_;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor only until it has been joined
};

const std::string recipient = "osv" + std::string(64, 'b');
// Room for a small body; a stalled one runs into it.
constexpr auto send_timeout = 3s;

// A clock one millisecond further on at each reading: every new signature has a nonce of its own.
UtcClock stepping_clock() {
    auto now = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    return [now] { return *now += 1ms; };
}

// The window's send flow without the window: what the handler and the send job do for one press.
struct Press {
    core::PressAction action = core::PressAction::sign;
    TransactionRequest request;
    core::SendReport report;
    bool resent = false;
    std::string status;
};

class SendFlow {
public:
    explicit SendFlow(const std::string& url, std::shared_ptr<const Wallet> wallet = testing::test_wallet())
        : client_(url, std::move(wallet), send_timeout) {}

    Press press(const core::SendFields& fields) {
        Press press;
        auto plan = book_.plan(fields, client_.wallet()->address());
        press.action = plan.action;
        if (plan.action == core::PressAction::confirm) {
            press.status = plan.text;
            return press;
        }
        auto done = core::run_press(client_, fields, std::move(plan.request), clock_);
        press.status =
            book_.settle(fields, done.request, done.resent, done.report, done.signed_at, done.ids_before).text;
        press.request = std::move(done.request);
        press.report = std::move(done.report);
        press.resent = done.resent;
        return press;
    }
    // One look into the node's history for what is pending, as the refresh tick makes it.
    std::string look() {
        const auto history = client_.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
        const auto found = history ? core::seen_in_history(book_.lookups(), *history) : std::vector<std::uint64_t>{};
        return book_.seen(found, history.has_value()).text;
    }
    core::SendBook& book() { return book_; }
    const ApiClient& client() const { return client_; }

private:
    ApiClient client_;
    core::SendBook book_;
    UtcClock clock_ = stepping_clock();
};

struct Case {
    const char* name;
    std::optional<Play> play;  // none: nothing listens
    SendOutcome outcome;
    std::string cause;  // the start of the client's own text
    std::size_t memo_bytes = 5;
};

const Case cases[] = {
    {"accepted at once", Play::accept, SendOutcome::sent, ""},
    {"refused at once", Play::refuse, SendOutcome::refused, "API error: insufficient funds"},
    {"never reachable", std::nullopt, SendOutcome::refused, "Request failed: error sending request for url ("},
    {"whole body read, then a stall past the timeout", Play::stall_after_body, SendOutcome::unknown,
     "Request failed: error sending request for url ("},
    {"whole body read, then the connection closed", Play::close_after_body, SendOutcome::unknown,
     "Request failed: error sending request for url ("},
    {"a gateway gave up waiting", Play::gateway_gave_up, SendOutcome::unknown,
     "HTTP 504 Gateway Timeout: upstream timed out"},
    // More than the kernel buffers on both ends hold, so the client is still sending when the node stops reading.
    {"part of the body read, then a stall", Play::stall_mid_body, SendOutcome::refused,
     "Request failed: error sending request for url (", 32u << 20},
};

TEST(SendOutcome, APressAfterAnUnknownOutcomeResendsTheSameBytesAndAnythingElseSignsAnew) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScriptedNode> node;
        std::optional<testing::RefusingPort> nobody;
        if (c.play) {
            node.emplace(*c.play);
        } else {
            nobody.emplace();
        }
        const std::string url = node ? node->url() : "http://127.0.0.1:" + std::to_string(nobody->port());
        SendFlow flow(url);
        const core::SendFields fields{recipient, "1.5", std::string(c.memo_bytes, 'm')};

        const Press first = flow.press(fields);
        EXPECT_FALSE(first.resent);
        EXPECT_EQ(first.report.outcome, c.outcome);
        EXPECT_TRUE(first.report.error.starts_with(c.cause)) << first.report.error;
        const std::string status = core::send_status_text(first.report);
        switch (c.outcome) {
            case SendOutcome::sent:
                EXPECT_EQ(status, "Transaction sent!");
                break;
            case SendOutcome::refused:  // today's text, unchanged
                EXPECT_EQ(status, "Error: " + first.report.error);
                break;
            case SendOutcome::unknown:
                EXPECT_EQ(status,
                          "Error: The node may have received the transaction, but no complete answer came "
                          "back (" +
                              first.report.error +
                              "). Pressing Send again resends the same "
                              "transaction, which cannot be paid twice.");
                EXPECT_EQ(status.find('\n'), std::string::npos);
                break;
        }

        const Press second = flow.press(fields);
        if (c.outcome == SendOutcome::unknown) {
            EXPECT_TRUE(second.resent);
            EXPECT_EQ(second.request.nonce, first.request.nonce);
            EXPECT_EQ(second.request.signature, first.request.signature);
            EXPECT_EQ(second.request.timestamp, first.request.timestamp);
            const auto bodies = node->bodies();
            ASSERT_EQ(bodies.size(), 2u);
            EXPECT_EQ(bodies[1], bodies[0]);  // byte for byte
            EXPECT_EQ(nlohmann::json::parse(bodies[0])["nonce"], first.request.nonce);

            // The same payment written otherwise, or with another memo, is still the pending one; another
            // recipient is another payment and asks first.
            const Press again = flow.press(core::SendFields{fields.to, "1.50", ""});
            EXPECT_TRUE(again.resent);
            EXPECT_EQ(again.request.nonce, first.request.nonce);
            const core::SendFields other{"osv" + std::string(64, 'c'), "1.5", fields.memo};
            EXPECT_EQ(flow.press(other).action, core::PressAction::confirm);
            const Press fresh = flow.press(other);
            EXPECT_FALSE(fresh.resent);
            EXPECT_NE(fresh.request.nonce, first.request.nonce);
        } else if (c.outcome == SendOutcome::sent) {
            // Right after a send was taken, the same payment again asks first.
            EXPECT_EQ(second.action, core::PressAction::confirm);
            EXPECT_EQ(node->bodies().size(), 1u);
        } else {
            EXPECT_FALSE(second.resent);
            EXPECT_NE(second.request.nonce, first.request.nonce);
            EXPECT_NE(second.request.signature, first.request.signature);
        }
    }
}

// Payments from the test wallet that the node holds.
std::size_t payments_held(const ApiClient& client) {
    const auto history = client.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
    if (!history) throw std::runtime_error("no history: " + history.error());
    return static_cast<std::size_t>(
        std::ranges::count_if(*history, [&](const auto& record) { return record.from == client.wallet()->address(); }));
}

// Presses as a user makes them against the real node, which takes every send but, withholding, answers none: after
// each scenario the node holds exactly the payments the user confirmed.
TEST(SendOutcome, EveryPaymentTheUserConfirmedIsPaidOnceAndNoOtherIs) {
    using core::PressAction;
    const core::SendFields rent{recipient, "3", "rent"};
    const core::SendFields rent_edited{recipient, "3", "rent."};
    const core::SendFields other_amount{recipient, "4", "rent"};
    struct Scenario {
        const char* name;
        bool withhold;
        std::vector<core::SendFields> presses;
        std::vector<PressAction> actions;
        std::size_t payments;
        const char* last_status_part;
    };
    const Scenario scenarios[] = {
        {"lost answer, then two presses of the same",
         true,
         {rent, rent, rent},
         {PressAction::sign, PressAction::resend, PressAction::resend},
         1,
         "may refuse a repeat because it already holds the first send"},
        {"lost answer, then the memo edited",
         true,
         {rent, rent_edited},
         {PressAction::sign, PressAction::resend},
         1,
         "It went out with its first memo \"rent\""},
        {"lost answer, then another amount, asked and confirmed",
         true,
         {rent, other_amount, other_amount},
         {PressAction::sign, PressAction::confirm, PressAction::sign},
         2,
         "may have received"},
        {"sent, then the same again, asked and confirmed",
         false,
         {rent, rent, rent},
         {PressAction::sign, PressAction::confirm, PressAction::sign},
         2,
         "Transaction sent!"},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::vector<std::string> args = {
            "--fund", testing::test_wallet()->address() + "=100", "--sync-seconds", "0", "--block-seconds", "0"};
        if (scenario.withhold) args.push_back("--withhold-sends");
        testing::Devnode node(args);
        SendFlow flow(node.url());
        std::string status;
        for (std::size_t i = 0; i < scenario.presses.size(); ++i) {
            const Press press = flow.press(scenario.presses[i]);
            EXPECT_EQ(press.action, scenario.actions[i]) << "press " << i + 1 << ": " << press.status;
            status = press.status;
        }
        EXPECT_NE(status.find(scenario.last_status_part), std::string::npos) << status;
        EXPECT_EQ(payments_held(flow.client()), scenario.payments);
        if (!scenario.withhold) continue;
        // The node's history shows what was pending; a look ends it with no further press.
        EXPECT_TRUE(flow.book().has_pending());
        EXPECT_EQ(flow.look(), "Transaction sent!");
        EXPECT_FALSE(flow.book().has_pending());
        EXPECT_EQ(payments_held(flow.client()), scenario.payments);
    }
}

// ostrova-cli alike: its own exit status for an unknown outcome, the nonce it used, and --nonce to repeat the send.
ostrova::testing::ProcessResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), OSTROVA_CLI_PATH);
    return ostrova::testing::run_process(std::move(args), std::string(testing::zero_phrase) + "\n");
}

TEST(SendOutcome, TheCliReportsTheOutcomeAndRepeatsASendByItsNonce) {
    struct CliCase {
        const char* name;
        Play play;
        int status;
        const char* outcome;
    };
    const CliCase cli_cases[] = {
        {"accepted", Play::accept, 0, "sent"},
        {"refused", Play::refuse, 1, "refused"},  // and refused again: that repeat's outcome is open
        {"hung up after the body", Play::close_after_body, 75, "unknown"},
        {"a gateway gave up waiting", Play::gateway_gave_up, 75, "unknown"},
    };
    for (const auto& c : cli_cases) {
        SCOPED_TRACE(c.name);
        ScriptedNode node(c.play);
        const std::vector<std::string> send = {"send", "--to", recipient, "--amount", "3", "--node", node.url()};

        const auto first = cli(send);
        EXPECT_EQ(first.status, c.status) << first.err;
        const auto nonce_at = first.out.find("Nonce: ");
        ASSERT_NE(nonce_at, std::string::npos) << first.out;
        const std::string nonce = first.out.substr(nonce_at + 7, first.out.find('\n', nonce_at) - nonce_at - 7);
        if (c.status == 0) {
            EXPECT_EQ(first.out, "Transaction sent!\nNonce: " + nonce + "\n");
            EXPECT_EQ(first.err, "");
        } else if (c.status == 75) {
            EXPECT_TRUE(first.err.starts_with("Error: The node may have received the transaction")) << first.err;
            EXPECT_NE(first.err.find("with --nonce " + nonce + " resends the same transaction"), std::string::npos)
                << first.err;
        } else {
            EXPECT_EQ(first.err, "Error: API error: insufficient funds\n");
        }

        auto again = send;
        again.insert(again.end(), {"--nonce", nonce, "--json"});
        const auto second = cli(again);
        EXPECT_EQ(second.status, c.status == 1 ? 75 : c.status) << second.err;
        if (c.status == 1) {
            EXPECT_NE(second.err.find("may refuse a repeat because it already holds the first"), std::string::npos)
                << second.err;
            EXPECT_NE(second.err.find("ostrova-cli find-sent --to " + recipient + " --amount 3 --since 20"),
                      std::string::npos)
                << second.err;
        }
        const auto shown = nlohmann::ordered_json::parse(second.out);
        EXPECT_EQ(shown["outcome"], c.outcome);
        EXPECT_EQ(std::to_string(shown["nonce"].get<std::uint64_t>()), nonce);

        const auto bodies = node.bodies();
        ASSERT_EQ(bodies.size(), 2u);
        const auto sent_first = nlohmann::json::parse(bodies[0]);
        const auto sent_again = nlohmann::json::parse(bodies[1]);
        EXPECT_EQ(std::to_string(sent_first["nonce"].get<std::uint64_t>()), nonce);
        EXPECT_EQ(sent_again["nonce"], sent_first["nonce"]);
        EXPECT_EQ(sent_again["signature"], sent_first["signature"]);
    }
}

// find-sent tells whether a send arrived: this wallet's payments to the recipient of the amount, from a time on.
TEST(SendOutcome, TheCliFindsASentPaymentInTheHistory) {
    testing::Devnode node({"--fund", testing::test_wallet()->address() + "=100", "--sync-seconds", "0",
                           "--block-seconds", "0"});
    ASSERT_EQ(cli({"send", "--to", recipient, "--amount", "3", "--node", node.url()}).status, 0);
    struct Look {
        std::vector<std::string> args;
        int status;
    };
    const Look looks[] = {
        {{"--to", recipient, "--amount", "3"}, 0},
        {{"--to", recipient, "--amount", "3.0", "--since", "2000-01-01T00:00:00Z"}, 0},
        {{"--to", recipient, "--amount", "3", "--since", "2200-01-01T00:00:00Z"}, 3},
        {{"--to", recipient, "--amount", "4"}, 3},
        {{"--to", "osv" + std::string(64, 'c'), "--amount", "3"}, 3},
        {{"--to", recipient, "--amount", "3", "--since", "yesterday"}, 1},
        {{"--to", recipient}, 1},
    };
    for (const auto& look : looks) {
        auto args = look.args;
        args.insert(args.begin(), "find-sent");
        args.insert(args.end(), {"--node", node.url()});
        const auto result = cli(args);
        EXPECT_EQ(result.status, look.status) << result.out << result.err;
        if (look.status == 0) {
            EXPECT_TRUE(result.out.starts_with("Found  ")) << result.out;
        } else if (look.status == 3) {
            EXPECT_TRUE(result.out.starts_with("Not in the history: ")) << result.out;
        }
    }
}

// Once the whole body went out, only a complete answer the node wrote decides: its record with a 2xx is sent, its
// error envelope is refused; anything a network or a proxy can make of it instead leaves the outcome open.
TEST(SendOutcome, OnlyTheNodesOwnCompleteAnswerDecidesASend) {
    const auto head = [](std::string_view status, std::string_view extra) {
        return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) + "Connection: close\r\n\r\n";
    };
    const std::string refusal = R"({"success":false,"data":null,"error":"insufficient funds"})";
    const std::string taken = R"({"success":true,"data":{"tx_id":"t1"},"error":null})";
    const std::string mixed = R"({"success":true,"data":{"tx_id":"t1"},"error":"slow mempool"})";
    const std::string bare_error = R"({"error":"insufficient funds"})";
    struct Classified {
        const char* name;
        RawAnswer raw;
        int status;
        const char* outcome;
    };
    const Classified table[] = {
        {"502 from a proxy", {head("502 Bad Gateway", "Content-Length: 11\r\n") + "Bad Gateway"}, 75, "unknown"},
        {"500 with the node's envelope",
         {head("500 Internal Server Error", "Content-Length: " + std::to_string(refusal.size()) + "\r\n") + refusal},
         75,
         "unknown"},
        {"500 cut", {head("500 Internal Server Error", "Content-Length: 100\r\n") + R"({"success":fa)"}, 75, "unknown"},
        {"503", {head("503 Service Unavailable", "Content-Length: 4\r\n") + "busy"}, 75, "unknown"},
        {"200 with an HTML page",
         {head("200 OK", "Content-Type: text/html\r\nContent-Length: 13\r\n") + "<html></html>"},
         75,
         "unknown"},
        {"200 with no data",
         {head("200 OK", "Content-Length: 41\r\n") + R"({"success":true,"data":null,"error":null})"},
         75,
         "unknown"},
        {"200 cut by the close, no length", {head("200 OK", "") + R"({"success":true,"data":{"tx)"}, 75, "unknown"},
        {"200 cut by a reset", {head("200 OK", "Content-Length: 60\r\n") + R"({"success":true,)", true}, 75, "unknown"},
        {"100 then a close", {"HTTP/1.1 100 Continue\r\n\r\n"}, 75, "unknown"},
        {"403 page of a proxy", {head("403 Forbidden", "Content-Length: 9\r\n") + "forbidden"}, 75, "unknown"},
        {"the node's refusal with a 200",
         {head("200 OK", "Content-Length: " + std::to_string(refusal.size()) + "\r\n") + refusal},
         1,
         "refused"},
        {"the node's refusal with a 400",
         {head("400 Bad Request", "Content-Length: " + std::to_string(refusal.size()) + "\r\n") + refusal},
         1,
         "refused"},
        {"a record that also names an error",
         {head("200 OK", "Content-Length: " + std::to_string(mixed.size()) + "\r\n") + mixed},
         75,
         "unknown"},
        {"an error without success false",
         {head("400 Bad Request", "Content-Length: " + std::to_string(bare_error.size()) + "\r\n") + bare_error},
         75,
         "unknown"},
        {"the node's record",
         {head("200 OK", "Content-Length: " + std::to_string(taken.size()) + "\r\n") + taken},
         0,
         "sent"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ScriptedNode node(Play::raw, c.raw);
        const auto result = cli({"send", "--to", recipient, "--amount", "3", "--json", "--node", node.url()});
        EXPECT_EQ(result.status, c.status) << result.err;
        const auto shown = nlohmann::json::parse(result.out, nullptr, false);
        ASSERT_TRUE(shown.is_object()) << result.out;
        EXPECT_EQ(shown["outcome"], c.outcome);
        EXPECT_EQ(node.bodies().size(), 1u);  // one attempt, never repeated by the HTTP library
    }
}

TEST(SendOutcome, TheCliRefusesANonceThatIsNotAWholeNumber) {
    for (const std::string bad : {"", "-1", "1.5", "18446744073709551616", "12a", " 1"}) {
        const auto result =
            cli({"send", "--to", recipient, "--amount", "1", "--nonce", bad, "--node", "http://127.0.0.1:9"});
        EXPECT_EQ(result.status, 1) << bad;
        EXPECT_EQ(result.err, "ostrova-cli send: --nonce must be a whole number from 0 to 18446744073709551615\n")
            << bad;
    }
    const auto misplaced = cli({"balance", "--nonce", "5", "--node", "http://127.0.0.1:9"});
    EXPECT_EQ(misplaced.status, 1);
    EXPECT_EQ(misplaced.err, "ostrova-cli balance: --to, --amount, --memo and --nonce belong to send\n");
}

}  // namespace
}  // namespace ostrova
