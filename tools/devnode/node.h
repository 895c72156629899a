#pragma once
// The node behind the HTTP server: routes one request at a time to the ledger and the chain, answering in the
// {"success","data","error"} envelope. Thread-safe; signature and proof-of-work checks run outside the lock.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devnode/checks.h"
#include "devnode/ledger.h"
#include "wallet/wallet.h"

namespace ostrova::devnode {

// A random hash meets the default target (22 leading zero bits) about once in 2^22 = 4.2 million tries: with
// the wallet's vector kernels (about a million attempts per second per core at 100 VDF iterations) that is a
// block every few seconds for a two-core laptop, not a flood of solutions that arrive after the block moved on.
inline constexpr unsigned default_difficulty_bits = 22;

struct NodeConfig {
    std::vector<std::pair<std::string, double>> funds;  // --fund ADDR=AMOUNT
    bool demo = false;
    std::int64_t auth_window_seconds = 300;
    Hash32 target = target_for_leading_zero_bits(default_difficulty_bits);
    std::uint32_t vdf_iterations = 100;
    double block_reward = 50.0;
    std::uint32_t block_seconds = 30;     // a block every so often without mining; 0: only mined blocks
    std::uint64_t network_height = 1000;  // highest_network_height at start
    double sync_seconds = 10.0;           // time for current_height to climb from 60 % to the network height
    std::uint64_t peer_count = 8;
};

struct Request {
    std::string method;
    std::string path;
    std::optional<std::string> auth;  // X-Wallet-Auth, when sent
    std::string body;
};

struct Response {
    int status = 200;
    std::string body;   // always an envelope
    std::string allow;  // the Allow header of a 405
    // Why it failed, for the log; empty on success.
    std::string error;
};

// Compact {"success":false,"data":null,"error":message}.
[[nodiscard]] std::string error_envelope(std::string_view message);

class Node {
public:
    explicit Node(NodeConfig config, UtcClock clock = system_utc_now);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    [[nodiscard]] Response handle(const Request& request);

private:
    struct Chain {
        std::uint64_t blocks = 0;  // found since start, mined or timed
        Hash32 challenge{};
        std::chrono::system_clock::time_point next_timed_block;
    };

    using Clock = std::chrono::system_clock;

    Response status();
    Response balance(const AuthToken& auth);
    Response tokens(const AuthToken& auth);
    Response history(const AuthToken& auth);
    Response transaction(const AuthToken& auth, const std::string& body);
    Response challenge();
    Response submit(const AuthToken& auth, const std::string& body);

    // Holding the lock: the timed blocks due by `now`.
    void catch_up(Clock::time_point now);
    // Holding the lock: starts the next block.
    void next_block(Clock::time_point now, std::uint64_t count = 1);
    [[nodiscard]] std::uint64_t network_height() const { return config_.network_height + chain_.blocks; }

    const NodeConfig config_;
    const UtcClock clock_;
    const Clock::time_point started_;

    std::mutex mutex_;
    Ledger ledger_;
    Chain chain_;
};

}  // namespace ostrova::devnode
