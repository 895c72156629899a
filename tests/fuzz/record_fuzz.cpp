// One node answer read as the envelope of the record type this target is built for (OSTROVA_FUZZ_RECORD).
// Besides "no crash, no sanitizer report", the streaming record reader is held against two other readers:
// - whatever reads as a record also reads as an envelope of any value, with the same error text and data;
// - an envelope of any value is valid JSON to nlohmann's own tree parser, no deeper than the limit, with the
//   same error text and data, and a tree without repeated keys reads as one;
// - a record that decodes holds the values the tree reader sees in the same body, key by key, defaults for
//   the keys left out;
// - a body without repeated keys whose data has every listed key of the right type (and every required
//   one) decodes, and one whose data has a listed key of the wrong type does not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "models/json.h"
#include "models/records.h"

#ifndef OSTROVA_FUZZ_RECORD
#error "OSTROVA_FUZZ_RECORD names the record type of this target"
#endif

namespace {

namespace models = ostrova::models;
using models::Json;
using Record = models::OSTROVA_FUZZ_RECORD;

void check(bool holds) {
    if (!holds) std::abort();
}

// Nesting of arrays and objects; the fuzzer's inputs are short enough for recursion here.
std::size_t depth(const Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) deepest = std::max(deepest, depth(element));
        return deepest + 1;
    }
    return 0;
}

// The envelope as a tree reads it: its three keys of the right types.
bool tree_is_envelope(const Json& tree) {
    if (!tree.is_object()) return false;
    if (const auto it = tree.find("success"); it != tree.end() && !it->is_boolean() && !it->is_null()) return false;
    if (const auto it = tree.find("error"); it != tree.end() && !it->is_string() && !it->is_null()) return false;
    return true;
}

std::string tree_error(const Json& tree) {
    const auto it = tree.find("error");
    return it != tree.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool tree_has_data(const Json& tree) {
    const auto it = tree.find("data");
    return it != tree.end() && !it->is_null();
}

// The tree reader for tools takes at least what the strict tree parser takes as an envelope, with the same data.
template <class T>
void check_tree_reader(const std::optional<models::Envelope<T>>& record, const std::optional<Json>& strict,
                       bool strict_envelope) {
    if constexpr (std::is_same_v<T, Json>) {
        if (strict_envelope) {
            check(record.has_value());
            check(record->data.has_value() == tree_has_data(*strict));
            if (record->data) check(*record->data == strict->at("data"));
        }
    }
}

// --- The records as a tree reads them ---------------------------------------------------------------------------

// Each reader leaves the field at its default when the key is absent, and says false when the key has another type.
bool read(const Json& object, const char* key, std::uint64_t& field) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (it->is_number_unsigned()) {
        field = it->get<std::uint64_t>();
        return true;
    }
    // "-0" is the one signed integer the tree keeps that is not below 0.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0) return false;
    field = static_cast<std::uint64_t>(it->get<std::int64_t>());
    return true;
}

bool read(const Json& object, const char* key, std::uint32_t& field) {
    std::uint64_t wide = field;
    if (!read(object, key, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
    field = static_cast<std::uint32_t>(wide);
    return true;
}

bool read(const Json& object, const char* key, double& field) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number()) return false;
    field = it->get<double>();
    return true;
}

bool read(const Json& object, const char* key, std::string& field) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    field = it->get<std::string>();
    return true;
}

[[maybe_unused]] std::optional<models::StatusResponse> from_tree(const Json& data, models::StatusResponse record) {
    if (!data.is_object() || !read(data, "current_height", record.current_height) ||
        !read(data, "highest_network_height", record.highest_network_height) ||
        !read(data, "peer_count", record.peer_count) || !read(data, "status", record.status)) {
        return std::nullopt;
    }
    return record;
}

[[maybe_unused]] std::optional<models::BalanceResponse> from_tree(const Json& data, models::BalanceResponse record) {
    if (!data.is_object() || !read(data, "balance_osv", record.balance_osv)) return std::nullopt;
    return record;
}

[[maybe_unused]] std::optional<models::MultiTokenBalanceResponse> from_tree(const Json& data, models::MultiTokenBalanceResponse record) {
    if (!data.is_object()) return std::nullopt;
    const auto tokens = data.find("tokens");
    if (tokens == data.end()) return record;
    if (!tokens->is_array()) return std::nullopt;
    for (const auto& token : *tokens) {
        models::TokenBalance row;
        if (!token.is_object() || !read(token, "token_address", row.token_address) || !read(token, "name", row.name) ||
            !read(token, "symbol", row.symbol) || !read(token, "balance", row.balance) ||
            !read(token, "decimals", row.decimals) || !read(token, "price_usd", row.price_usd)) {
            return std::nullopt;
        }
        record.tokens.push_back(std::move(row));
    }
    return record;
}

[[maybe_unused]] std::optional<models::TransactionHistory> from_tree(const Json& data, models::TransactionHistory record) {
    if (!data.is_array()) return std::nullopt;
    for (const auto& element : data) {
        models::TransactionRecord row;
        if (!element.is_object() || !read(element, "id", row.id) || !read(element, "from", row.from) ||
            !read(element, "to", row.to) || !read(element, "amount", row.amount) || !read(element, "fee", row.fee) ||
            !read(element, "timestamp", row.timestamp) || !read(element, "tx_type", row.tx_type)) {
            return std::nullopt;
        }
        record.push_back(std::move(row));
    }
    return record;
}

[[maybe_unused]] std::optional<models::MiningChallenge> from_tree(const Json& data, models::MiningChallenge record) {
    if (!data.is_object() || !data.contains("challenge_hash") || !data.contains("difficulty_target") ||
        !data.contains("block_height")) {
        return std::nullopt;
    }
    if (!read(data, "challenge_hash", record.challenge_hash) ||
        !read(data, "difficulty_target", record.difficulty_target) ||
        !read(data, "block_height", record.block_height) || !read(data, "vdf_iterations", record.vdf_iterations) ||
        !read(data, "block_reward", record.block_reward)) {
        return std::nullopt;
    }
    return record;
}

[[maybe_unused]] bool same(const models::StatusResponse& a, const models::StatusResponse& b) {
    return a.current_height == b.current_height && a.highest_network_height == b.highest_network_height &&
           a.peer_count == b.peer_count && a.status == b.status;
}

[[maybe_unused]] bool same(const models::BalanceResponse& a, const models::BalanceResponse& b) {
    return a.balance_osv == b.balance_osv;
}

[[maybe_unused]] bool same(const models::TokenBalance& a, const models::TokenBalance& b) {
    return a.token_address == b.token_address && a.name == b.name && a.symbol == b.symbol && a.balance == b.balance &&
           a.decimals == b.decimals && a.price_usd == b.price_usd;
}

[[maybe_unused]] bool same(const models::MultiTokenBalanceResponse& a, const models::MultiTokenBalanceResponse& b) {
    return std::ranges::equal(a.tokens, b.tokens, [](const auto& x, const auto& y) { return same(x, y); });
}

[[maybe_unused]] bool same(const models::TransactionRecord& a, const models::TransactionRecord& b) {
    return a.id == b.id && a.from == b.from && a.to == b.to && a.amount == b.amount && a.fee == b.fee &&
           a.timestamp == b.timestamp && a.tx_type == b.tx_type;
}

[[maybe_unused]] bool same(const models::TransactionHistory& a, const models::TransactionHistory& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return same(x, y); });
}

[[maybe_unused]] bool same(const models::MiningChallenge& a, const models::MiningChallenge& b) {
    return a.challenge_hash == b.challenge_hash && a.difficulty_target == b.difficulty_target &&
           a.block_height == b.block_height && a.vdf_iterations == b.vdf_iterations && a.block_reward == b.block_reward;
}

template <class T>
constexpr bool has_fields = !std::is_same_v<T, models::AnyValue> && !std::is_same_v<T, Json>;

// The record against the tree readers' view of the same body.
template <class T>
void check_record_values(std::string_view body, const std::optional<models::Envelope<T>>& record,
                         const std::optional<Json>& strict, bool strict_envelope) {
    if constexpr (has_fields<T>) {
        if (record && record->data) {
            const auto tree = models::decode_envelope<Json>(body);
            check(tree.has_value() && tree->data.has_value());
            const auto expected = from_tree(*tree->data, T{});
            check(expected.has_value() && same(*expected, *record->data));
        }
        if (strict_envelope) {
            const auto data = strict->find("data");
            if (data == strict->end() || data->is_null()) {
                check(record.has_value() && !record->data);
                return;
            }
            const auto expected = from_tree(*data, T{});
            check(record.has_value() == expected.has_value());
            if (expected) check(record->data.has_value() && same(*expected, *record->data));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    const auto record = models::decode_envelope<Record>(body);
    const auto any = models::decode_envelope<models::AnyValue>(body);
    if (record) {
        check(any.has_value());
        check(record->error == any->error);
        check(record->data.has_value() == any->data.has_value());
    }

    const auto strict = models::parse_strict(body);
    const bool strict_envelope = strict && tree_is_envelope(*strict);
    if (strict_envelope) check(any.has_value());
    check_tree_reader(record, strict, strict_envelope);
    check_record_values(body, record, strict, strict_envelope);

    if (any) {
        const auto plain = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
        check(!plain.is_discarded() && tree_is_envelope(plain));
        check(depth(plain) <= models::max_json_depth);
        check(any->error == tree_error(plain));
        check(any->data.has_value() == tree_has_data(plain));
    }
    return 0;
}
