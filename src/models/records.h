/*
 * Plain value records that carry data between the JSON code and the rest of the program. Answers
 * are decoded into the responses, the history and the challenge, while the request and the
 * submission are encoded as bodies to send. Numeric fields start at a set value, and no struct
 * checks what it holds.
 */
#pragma once
// The JSON records exchanged with the node; fields are named exactly as their JSON keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrova::models {

struct StatusResponse {
    std::uint64_t current_height = 0;
    std::uint64_t highest_network_height = 0;
    std::uint64_t peer_count = 0;
    std::string status;
};

struct BalanceResponse {
    double balance_osv = 0.0;
};

struct TokenBalance {
    std::string token_address;
    std::string name;
    std::string symbol;
    std::string balance;
    std::uint32_t decimals = 0;
    double price_usd = 0.0;
};

struct MultiTokenBalanceResponse {
    std::vector<TokenBalance> tokens;
};

struct TransactionRecord {
    std::string id;
    std::string from;
    std::string to;
    double amount = 0.0;
    double fee = 0.0;
    std::string timestamp;
    std::string tx_type;
};

using TransactionHistory = std::vector<TransactionRecord>;

struct MiningChallenge {
    std::string challenge_hash;
    std::string difficulty_target;
    std::uint64_t block_height = 0;
    std::uint32_t vdf_iterations = 100;
    double block_reward = 0.0;
};

// The body of a send; the wallet builds and signs it.
struct TransactionRequest {
    std::string from;
    std::string to;
    // Enters the signed message character for character, so rewriting "1.0" as "1" after signing
    // would leave a signature for different text.
    std::string amount;
    std::string fee;
    std::uint64_t nonce = 0;
    std::string signature;
    std::string timestamp;
    // Left as nullopt by build_signed_transaction when the memo is empty.
    std::optional<std::string> memo;
};

struct MiningSubmission {
    std::string miner_address;
    std::uint64_t nonce = 0;
    std::string hash;
    std::string difficulty_target;
    std::string challenge_hash;
    double hash_rate = 0.0;
};

}  // namespace ostrova::models
