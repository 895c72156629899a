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
};

// Bytes of the body the mid-body staller reads before it stops reading.
constexpr std::size_t partial_body_bytes = 1024;
// How long a stalled connection is held when nobody ends the test.
constexpr auto stall_limit = 30s;

// A node on a raw socket, so that it can stop reading in the middle of a body. Each connection has its own thread;
// every body (or the part of it that was read) is recorded in order.
class ScriptedNode {
public:
    explicit ScriptedNode(Play play) : play_(play), listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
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
            }
        }
        ::close(fd);
    }

    const Play play_;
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
    TransactionRequest request;
    core::SendReport report;
    bool resent = false;
};

class SendFlow {
public:
    explicit SendFlow(const std::string& url) : client_(url, testing::test_wallet(), send_timeout) {}

    Press press(const core::SendFields& fields) {
        Press press;
        auto again = kept_.for_press(fields, client_.wallet()->address());
        press.resent = again.has_value();
        press.request =
            again ? std::move(*again)
                  : build_signed_transaction(*client_.wallet(), fields.to, fields.amount, fields.memo, clock_);
        press.report = core::submit(client_, press.request);
        kept_.settle(fields, press.request, press.report.outcome);
        return press;
    }

private:
    ApiClient client_;
    core::KeptSend kept_;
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

            // Any change of a field signs anew, and the first request is gone for good once it has.
            for (const core::SendFields& changed : {core::SendFields{fields.to, "1.50", fields.memo},
                                                    core::SendFields{"osv" + std::string(64, 'c'), "1.5", fields.memo},
                                                    core::SendFields{fields.to, "1.5", ""}, fields}) {
                const Press fresh = flow.press(changed);
                EXPECT_FALSE(fresh.resent);
                EXPECT_NE(fresh.request.nonce, first.request.nonce);
            }
        } else {
            EXPECT_FALSE(second.resent);
            EXPECT_NE(second.request.nonce, first.request.nonce);
            EXPECT_NE(second.request.signature, first.request.signature);
        }
    }
}

TEST(SendOutcome, AKnownAnswerOrAnotherWalletForgetsTheKeptRequest) {
    const auto wallet = testing::test_wallet();
    const core::SendFields fields{recipient, "2", ""};
    const auto request = build_signed_transaction(*wallet, fields.to, fields.amount, fields.memo);

    for (const SendOutcome known : {SendOutcome::sent, SendOutcome::refused}) {
        core::KeptSend kept;
        kept.settle(fields, request, SendOutcome::unknown);
        ASSERT_TRUE(kept.holds_request());
        kept.settle(fields, request, known);
        EXPECT_FALSE(kept.holds_request());
        EXPECT_FALSE(kept.for_press(fields, wallet->address()));
    }

    core::KeptSend kept;
    kept.settle(fields, request, SendOutcome::unknown);
    EXPECT_FALSE(kept.for_press(fields, "osv" + std::string(64, 'd')));
    EXPECT_FALSE(kept.holds_request());  // a later press of the first wallet signs anew as well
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
        {"refused", Play::refuse, 1, "refused"},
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
        EXPECT_EQ(second.status, c.status) << second.err;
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
