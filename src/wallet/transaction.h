#pragma once
// Building and signing the body of a send.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/records.h"
#include "wallet/wallet.h"

namespace ostrova {

using models::TransactionRequest;

// from ":" to ":" amount ":" nonce — the text whose BLAKE3 hash is signed.
std::string transaction_message(std::string_view from, std::string_view to, std::string_view amount,
                                std::uint64_t nonce);

// RFC 3339 in UTC with "+00:00"; fraction none, 3, 6 or 9 digits, whichever is exact.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// Reads the clock twice: the first reading gives the nonce (milliseconds), the second the timestamp.
// An empty memo is no memo.
TransactionRequest build_signed_transaction(const Wallet& wallet, std::string to, std::string amount,
                                            std::string memo, const UtcClock& clock = system_utc_now);
// The same with a nonce chosen by the caller; the clock gives only the timestamp. The same wallet, recipient, amount
// and nonce always give the same signature, which is what lets a send be repeated without paying twice.
TransactionRequest build_signed_transaction(const Wallet& wallet, std::string to, std::string amount, std::string memo,
                                            std::uint64_t nonce, const UtcClock& clock = system_utc_now);

}  // namespace ostrova
