#pragma once
// The rules the node applies to what wallets send it, as pure functions: no clock, no ledger, no network.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "models/records.h"

namespace ostrova::devnode {

using crypto::Hash32;
using models::TransactionRequest;

// "osv" followed by 64 lower-case hex digits; gives the public key it names.
[[nodiscard]] std::optional<crypto::Ed25519PublicKey> parse_address(std::string_view address);

// Optional sign, digits with an optional point and fraction, optional exponent. Gives the value when it is finite;
// the sign is not judged here.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM) with fields in range.
[[nodiscard]] bool is_rfc3339(std::string_view text);

// The keys of a JSON object in the order they appear in the text; nullopt when the text is not one object.
[[nodiscard]] std::optional<std::vector<std::string>> object_keys_in_order(std::string_view text);

// --- X-Wallet-Auth -------------------------------------------------------------------------------------------------

struct AuthToken {
    std::string address;
    crypto::Ed25519PublicKey public_key{};
    std::int64_t timestamp = 0;
};

// The bytes whose SHA3-256 digest the token signs: public key, timestamp (i64 little-endian), request path.
[[nodiscard]] crypto::Bytes auth_signed_bytes(const crypto::Ed25519PublicKey& public_key, std::int64_t timestamp,
                                              std::string_view path);

// Checks a header value (nullopt: the header was absent) for `path` at `now_seconds`, accepting a timestamp at most
// `window_seconds` away from now in either direction. The error is the text the node answers with.
[[nodiscard]] std::expected<AuthToken, std::string> verify_auth(const std::optional<std::string>& header,
                                                                std::string_view path, std::int64_t now_seconds,
                                                                std::int64_t window_seconds);

// --- Transactions --------------------------------------------------------------------------------------------------

struct CheckedTransaction {
    TransactionRequest request;
    double amount = 0.0;
};

// Everything about a transfer body that does not depend on the ledger: exact key order, field formats, that the
// sender is the authenticated wallet, and the sender's signature over BLAKE3(from:to:amount:nonce).
[[nodiscard]] std::expected<CheckedTransaction, std::string> check_transaction(std::string_view body,
                                                                               std::string_view auth_address);

// --- Proof of work -------------------------------------------------------------------------------------------------

// h = BLAKE3(challenge ‖ nonce as u64 little-endian), then h = BLAKE3(h) vdf_iterations times.
[[nodiscard]] Hash32 pow_hash(const Hash32& challenge, std::uint64_t nonce, std::uint32_t vdf_iterations);

// A hash solves the block when, read as a big-endian number, it is at most the target.
[[nodiscard]] bool meets_target(const Hash32& hash, const Hash32& target);

// The target with `bits` leading zero bits and ones after them (bits 0..256).
[[nodiscard]] Hash32 target_for_leading_zero_bits(unsigned bits);

// A mining submission in its exact key order and formats, the miner being the authenticated wallet. Whether it
// solves the current block is the node's business.
[[nodiscard]] std::expected<models::MiningSubmission, std::string> parse_submission(std::string_view body,
                                                                                    std::string_view auth_address);

// 64 hex digits, either case.
[[nodiscard]] std::optional<Hash32> parse_hash32(std::string_view hex);

}  // namespace ostrova::devnode
