#pragma once
// Strict reading and exact writing of the node's JSON.
//
// Answers are read by a streaming reader straight into the records: no document tree is built for them, nothing
// recurses as deep as a body nests, and nesting past `max_json_depth` is refused outright.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "models/records.h"

namespace ostrova::models {

using Json = nlohmann::json;

// Deepest nesting of arrays and objects accepted anywhere in a body. The records go four levels deep; the rest is
// room for whatever a node adds in places the wallet does not read.
inline constexpr std::size_t max_json_depth = 256;

// Most records a list of the node may hold. A record and the row made of it take a few hundred bytes however little
// of the body they came from (an empty history record is three bytes: "{},"), so the count is capped where the
// memory they take stays well below a gigabyte; real answers within the body caps stay well below the caps.
inline constexpr std::size_t max_history_records = 500'000;
inline constexpr std::size_t max_token_records = 200'000;

// The payload of the two POSTs: any JSON value except null. Its content is never used, so it is checked and dropped.
struct AnyValue {};

// The envelope {"success", "data", "error"} of every answer, with "data" read as T.
template <class T>
struct Envelope {
    std::optional<T> data;         // absent or null: no data
    std::string error;             // the node's "error" text; absent, null and "" all leave it empty
    std::optional<bool> success;   // absent or null: none
};

// Reads a whole body as the envelope of T: a StatusResponse, BalanceResponse, MultiTokenBalanceResponse,
// TransactionHistory, MiningChallenge or AnyValue; or Json, a tree of any value but null for tools that show or
// inspect a payload, read as leniently as AnyValue (of a key repeated inside it the tree keeps the last). Empty when
// the body does not decode: not JSON (a leading byte-order mark included), text after the value, nesting past
// max_json_depth, a listed key given twice in a record or the envelope, a value of the wrong type, a negative,
// fractional or out-of-range unsigned, a missing required key. Unlisted keys, and anything inside a value the wallet
// does not read, may repeat and nest freely.
// A NUL byte anywhere makes a body undecodable, and so does a list longer than its cap below. `should_stop`, when
// given, is asked now and then; once it says yes the decoding gives up and the body counts as undecodable.
using StopCheck = bool (*)();
template <class T>
std::optional<Envelope<T>> decode_envelope(std::string_view body, StopCheck should_stop = nullptr);

extern template std::optional<Envelope<StatusResponse>> decode_envelope(std::string_view, StopCheck);
extern template std::optional<Envelope<BalanceResponse>> decode_envelope(std::string_view, StopCheck);
extern template std::optional<Envelope<MultiTokenBalanceResponse>> decode_envelope(std::string_view, StopCheck);
extern template std::optional<Envelope<TransactionHistory>> decode_envelope(std::string_view, StopCheck);
extern template std::optional<Envelope<MiningChallenge>> decode_envelope(std::string_view, StopCheck);
extern template std::optional<Envelope<AnyValue>> decode_envelope(std::string_view, StopCheck);
template <>
std::optional<Envelope<Json>> decode_envelope(std::string_view body, StopCheck should_stop);

// One JSON value as a tree, for tools that need one (the development node): nesting past max_json_depth, a
// duplicated object key anywhere, trailing text, a byte-order mark or malformed input give nullopt.
std::optional<Json> parse_strict(std::string_view text);

// Compact JSON, keys in the fixed order of each record.
std::string encode(const TransactionRequest& request);
std::string encode(const MiningSubmission& submission);

// Building blocks of the writers, exposed for tests.
void append_json_string(std::string& out, std::string_view text);
// Shortest round-trip form, always with a fraction or exponent (1234.0, 0.5, 1e21); null if not finite.
void append_json_number(std::string& out, double value);

}  // namespace ostrova::models
