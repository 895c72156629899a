// Strict parsing and the record decoders. The node's answers drive balances and mining, so a record that is not
// exactly what we expect is refused as a whole rather than half-read.
#include "models/json.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <set>
#include <vector>

namespace ostrova::models {

std::optional<Json> parse_strict(std::string_view text) {
    try {
        // nlohmann keeps the last of two equal keys without a word; a stack of the keys seen in each open
        // object lets us notice instead. Keys only ever belong to the innermost open object.
        std::vector<std::set<std::string, std::less<>>> open_objects;
        bool duplicate = false;
        const Json::parser_callback_t watch_keys = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
            switch (event) {
                case Json::parse_event_t::object_start:
                    open_objects.emplace_back();
                    break;
                case Json::parse_event_t::object_end:
                    if (!open_objects.empty()) open_objects.pop_back();
                    break;
                case Json::parse_event_t::key:
                    if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
                        duplicate = true;
                    }
                    break;
                default:
                    break;
            }
            return true;
        };
        Json value = Json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
        if (duplicate || value.is_discarded()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// Each `read` refuses a value of the wrong JSON type; null is never a value of any field.

[[nodiscard]] bool read(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get_ref<const std::string&>();
    return true;
}

// A float such as 12.0 or 1e3 is refused even when it is whole: the node writes counters as integers, and
// anything else means it is not talking about what we think it is.
[[nodiscard]] bool read(const Json& value, std::uint64_t& out) {
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        const auto signed_value = value.get<std::int64_t>();
        if (signed_value < 0) return false;
        out = static_cast<std::uint64_t>(signed_value);
        return true;
    }
    return false;
}

[[nodiscard]] bool read(const Json& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (!read(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
}

[[nodiscard]] bool read(const Json& value, double& out) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

template <class T>
[[nodiscard]] std::optional<std::vector<T>> decode_array(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<T> items;
    items.reserve(value.size());
    for (const Json& element : value) {
        auto item = decode<T>(element);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

template <class T>
[[nodiscard]] bool read(const Json& value, std::vector<T>& out) {
    auto items = decode_array<T>(value);
    if (!items) return false;
    out = std::move(*items);
    return true;
}

// An absent key leaves `out` at the record's default.
template <class T>
[[nodiscard]] bool optional_field(const Json& object, const char* key, T& out) {
    const auto it = object.find(key);
    return it == object.end() || read(*it, out);
}

template <class T>
[[nodiscard]] bool required_field(const Json& object, const char* key, T& out) {
    const auto it = object.find(key);
    return it != object.end() && read(*it, out);
}

}  // namespace

template <>
std::optional<StatusResponse> decode<StatusResponse>(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    StatusResponse r;
    if (optional_field(value, "current_height", r.current_height) &&
        optional_field(value, "highest_network_height", r.highest_network_height) &&
        optional_field(value, "peer_count", r.peer_count) && optional_field(value, "status", r.status)) {
        return r;
    }
    return std::nullopt;
}

template <>
std::optional<BalanceResponse> decode<BalanceResponse>(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    BalanceResponse r;
    if (optional_field(value, "balance_osv", r.balance_osv)) return r;
    return std::nullopt;
}

template <>
std::optional<TokenBalance> decode<TokenBalance>(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TokenBalance r;
    if (optional_field(value, "token_address", r.token_address) && optional_field(value, "name", r.name) &&
        optional_field(value, "symbol", r.symbol) && optional_field(value, "balance", r.balance) &&
        optional_field(value, "decimals", r.decimals) && optional_field(value, "price_usd", r.price_usd)) {
        return r;
    }
    return std::nullopt;
}

template <>
std::optional<MultiTokenBalanceResponse> decode<MultiTokenBalanceResponse>(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    MultiTokenBalanceResponse r;
    if (optional_field(value, "tokens", r.tokens)) return r;
    return std::nullopt;
}

template <>
std::optional<TransactionRecord> decode<TransactionRecord>(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    TransactionRecord r;
    if (optional_field(value, "id", r.id) && optional_field(value, "from", r.from) &&
        optional_field(value, "to", r.to) && optional_field(value, "amount", r.amount) &&
        optional_field(value, "fee", r.fee) && optional_field(value, "timestamp", r.timestamp) &&
        optional_field(value, "tx_type", r.tx_type)) {
        return r;
    }
    return std::nullopt;
}

template <>
std::optional<TransactionHistory> decode<TransactionHistory>(const Json& value) {
    return decode_array<TransactionRecord>(value);
}

template <>
std::optional<MiningChallenge> decode<MiningChallenge>(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    MiningChallenge r;
    if (required_field(value, "challenge_hash", r.challenge_hash) &&
        required_field(value, "difficulty_target", r.difficulty_target) &&
        required_field(value, "block_height", r.block_height) &&
        optional_field(value, "vdf_iterations", r.vdf_iterations) &&
        optional_field(value, "block_reward", r.block_reward)) {
        return r;
    }
    return std::nullopt;
}

template <>
std::optional<Json> decode<Json>(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return value;
}

}  // namespace ostrova::models
