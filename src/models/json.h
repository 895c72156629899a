#pragma once
// Strict reading and exact writing of the node's JSON.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "models/records.h"

namespace ostrova::models {

using Json = nlohmann::json;

// Parses one JSON value; a duplicated object key, trailing text or malformed input gives nullopt.
std::optional<Json> parse_strict(std::string_view text);

// Decoders: apply the defaults of absent keys; a present key of the wrong type, null, a negative or
// fractional unsigned, or an out-of-range 32-bit value makes the whole record fail (nullopt).
template <class T>
std::optional<T> decode(const Json& value);

template <> std::optional<StatusResponse> decode<StatusResponse>(const Json& value);
template <> std::optional<BalanceResponse> decode<BalanceResponse>(const Json& value);
template <> std::optional<TokenBalance> decode<TokenBalance>(const Json& value);
template <> std::optional<MultiTokenBalanceResponse> decode<MultiTokenBalanceResponse>(const Json& value);
template <> std::optional<TransactionRecord> decode<TransactionRecord>(const Json& value);
template <> std::optional<TransactionHistory> decode<TransactionHistory>(const Json& value);
template <> std::optional<MiningChallenge> decode<MiningChallenge>(const Json& value);
// Any JSON value (the payload of the two POSTs); null is no payload.
template <> std::optional<Json> decode<Json>(const Json& value);

// Compact JSON, keys in the fixed order of each record.
std::string encode(const TransactionRequest& request);
std::string encode(const MiningSubmission& submission);

// Building blocks of the writers, exposed for tests.
void append_json_string(std::string& out, std::string_view text);
// Shortest round-trip form, always with a fraction or exponent (1234.0, 0.5, 1e21); null if not finite.
void append_json_number(std::string& out, double value);

}  // namespace ostrova::models
