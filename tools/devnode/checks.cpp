/*
 * Parses and verifies the header, transfer and submission texts a wallet sends, and computes
 * proof-of-work hashes and targets. verify_auth, check_transaction and parse_submission begin
 * alike: object_with_keys fixes the keys and their order, small helpers check JSON types, and
 * format parsers check the strings. The first two then rebuild the signed bytes and verify an
 * Ed25519 signature over their digest. The order of steps matters, because field lookups rely on
 * the key check and unchecked hex decoding relies on the digit check. The first failed check
 * decides the error text.
 */
#include "devnode/checks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include "crypto/blake3.h"
#include "crypto/hashes.h"
#include "models/json.h"
#include "wallet/transaction.h"
#include "wallet/wallet.h"

namespace ostrova::devnode {

namespace {

using models::Json;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_lower_hex(std::string_view text, std::size_t digits) {
    return text.size() == digits &&
           std::ranges::all_of(text, [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

// Gives 0 when `pos` is at the end of the text or on a non-digit, which callers use to detect a
// missing number.
std::size_t count_digits(std::string_view text, std::size_t pos) {
    std::size_t n = 0;
    while (pos + n < text.size() && is_digit(text[pos + n])) ++n;
    return n;
}

// Reads exactly `width` digits at `pos` as a number, advancing `pos`.
std::optional<int> fixed_digits(std::string_view text, std::size_t& pos, std::size_t width) {
    // Tested before any character is read, so the loop stays inside the text. `pos` moves only on
    // success.
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (!is_digit(c)) return std::nullopt;
        // "2024" builds up as 2, 20, 202, 2024. Callers ask for at most four digits, so an int
        // cannot overflow.
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

// Consumes one character if it is in `allowed`. On failure `pos` stays put, so a caller can try
// another set at the same place, as is_rfc3339 does with "Zz" and then "+-".
bool expect_char(std::string_view text, std::size_t& pos, std::string_view allowed) {
    if (pos >= text.size() || allowed.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
}

// Records the keys of the outermost object, in text order, duplicates included.
class KeyOrderSax : public Json::json_sax_t {
public:
    std::vector<std::string> keys;
    bool root_is_object = false;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        // Depth is 0 only at the root value, so an object inside a root array does not set the
        // flag.
        if (depth_ == 0) root_is_object = true;
        ++depth_;
        return true;
    }
    bool key(string_t& key) override {
        // Depth 1 is the inside of the root container. In {"a":{"b":1}} the key "a" arrives at
        // depth 1 and is kept, while "b" arrives at depth 2 and is skipped.
        if (depth_ == 1) keys.push_back(key);
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        // Arrays count towards the depth too; otherwise the keys of objects in a root array would
        // look like outermost keys.
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Returning false makes sax_parse report failure instead of throwing the error it was handed.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // True tells the parser to carry on. Values are ignored because only key names matter here.
    static bool scalar() { return true; }
    int depth_ = 0;
};

// The parsed object when the text is one JSON object with exactly `expected` keys in that order.
std::optional<Json> object_with_keys(std::string_view text, std::span<const std::string_view> expected) {
    auto value = models::parse_strict(text);
    if (!value || !value->is_object()) return std::nullopt;
    // A second pass over the raw text, because the parsed value need not show the original order
    // or repeated keys. The expected names are distinct, so a text with a duplicate key can never
    // equal them.
    const auto keys = object_keys_in_order(text);
    if (!keys || !std::ranges::equal(*keys, expected)) return std::nullopt;
    return value;
}

const std::string* string_field(const Json& object, const char* key) {
    // at() throws for an absent key, so callers must first establish that the key exists. The
    // returned pointer refers into `object` and is valid only while that object lives unchanged.
    const Json& value = object.at(key);
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> unsigned_field(const Json& object, const char* key) {
    const Json& value = object.at(key);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // The library can hold a non-negative integer as signed or unsigned, and both are accepted.
    // Negative numbers and floats such as 1.0 give nullopt.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

}  // namespace

std::optional<crypto::Ed25519PublicKey> parse_address(std::string_view address) {
    if (address.size() != address_length || !address.starts_with(address_prefix)) return std::nullopt;
    const auto hex = address.substr(address_prefix.size());
    if (!is_lower_hex(hex, 64)) return std::nullopt;
    // The digit check above is what allows the result to be dereferenced untested: 64 hex digits
    // decode to the 32 bytes of the key.
    const auto bytes = crypto::from_hex(hex);
    crypto::Ed25519PublicKey key{};
    std::ranges::copy(*bytes, key.begin());
    return key;
}

std::optional<double> parse_decimal(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t integer_digits = count_digits(text, pos);
    pos += integer_digits;
    std::size_t fraction_digits = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        fraction_digits = count_digits(text, pos);
        pos += fraction_digits;
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass, while "", "-" and
    // "." are refused.
    if (integer_digits + fraction_digits == 0) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const std::size_t exponent_digits = count_digits(text, pos);
        // An exponent marker needs digits after it: "1e" and "1e+" are refused.
        if (exponent_digits == 0) return std::nullopt;
        pos += exponent_digits;
    }
    // Refuses trailing text such as "1.5x". Past this point the text holds at least one digit, so
    // front() below has a character to read.
    if (pos != text.size()) return std::nullopt;

    // from_chars takes no '+', and would also take "inf" and "nan", which the grammar above has already refused.
    const std::string_view number = text.front() == '+' ? text.substr(1) : text;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number beyond the range of a double, such as "1e999", matches the grammar but sets `ec`
    // here.
    if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool is_rfc3339(std::string_view text) {
    using namespace std::chrono;
    std::size_t pos = 0;
    const auto y = fixed_digits(text, pos, 4);
    if (!y || !expect_char(text, pos, "-")) return false;
    const auto mo = fixed_digits(text, pos, 2);
    if (!mo || !expect_char(text, pos, "-")) return false;
    const auto d = fixed_digits(text, pos, 2);
    if (!d || !expect_char(text, pos, "Tt")) return false;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
    if (!date.ok()) return false;

    const auto h = fixed_digits(text, pos, 2);
    if (!h || *h > 23 || !expect_char(text, pos, ":")) return false;
    const auto mi = fixed_digits(text, pos, 2);
    if (!mi || *mi > 59 || !expect_char(text, pos, ":")) return false;
    const auto s = fixed_digits(text, pos, 2);
    if (!s || *s > 60) return false;  // 60: a leap second
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t fraction = count_digits(text, pos);
        // A point must be followed by at least one digit, so "12:00:00.Z" is refused.
        if (fraction == 0) return false;
        pos += fraction;
    }
    // "Z" must end the text. If it is absent, `pos` has not moved and the numeric offset is tried
    // at the same character.
    if (expect_char(text, pos, "Zz")) return pos == text.size();
    if (!expect_char(text, pos, "+-")) return false;
    const auto oh = fixed_digits(text, pos, 2);
    if (!oh || *oh > 23 || !expect_char(text, pos, ":")) return false;
    const auto om = fixed_digits(text, pos, 2);
    return om && *om <= 59 && pos == text.size();
}

std::optional<std::vector<std::string>> object_keys_in_order(std::string_view text) {
    KeyOrderSax sax;
    try {
        // A false result means malformed JSON; the flag then refuses valid JSON whose root is an
        // array or a scalar.
        if (!Json::sax_parse(text.begin(), text.end(), &sax) || !sax.root_is_object) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A member of a local object is not moved implicitly on return, so std::move saves copying the
    // vector.
    return std::move(sax.keys);
}

crypto::Bytes auth_signed_bytes(const crypto::Ed25519PublicKey& public_key, std::int64_t timestamp,
                                std::string_view path) {
    crypto::Bytes bytes(public_key.begin(), public_key.end());
    // Shifting the unsigned form keeps the two's complement bits of a negative timestamp.
    const auto t = static_cast<std::uint64_t>(timestamp);
    // Lowest byte first: 258, which is 0x0102, becomes 02 01 followed by six zero bytes.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
    const auto path_bytes = crypto::as_bytes(path);
    // The path needs no length prefix, because it comes last and the 40 bytes before it have a
    // fixed size.
    bytes.insert(bytes.end(), path_bytes.begin(), path_bytes.end());
    return bytes;
}

std::expected<AuthToken, std::string> verify_auth(const std::optional<std::string>& header, std::string_view path,
                                                  std::int64_t now_seconds, std::int64_t window_seconds) {
    if (!header) return fail("missing X-Wallet-Auth header");
    const auto malformed = [](std::string_view why) { return fail("malformed X-Wallet-Auth: " + std::string(why)); };

    static constexpr std::array<std::string_view, 4> keys = {"address", "scheme", "signature", "timestamp"};
    const auto json = object_with_keys(*header, keys);
    if (!json) return malformed("expected a JSON object of address, scheme, signature, timestamp in that order");
    const std::string* address = string_field(*json, "address");
    const std::string* scheme = string_field(*json, "scheme");
    const std::string* signature = string_field(*json, "signature");
    const Json& timestamp_value = json->at("timestamp");
    if (address == nullptr || scheme == nullptr || signature == nullptr || !timestamp_value.is_number_integer()) {
        return malformed("a field has the wrong type");
    }
    // A larger unsigned value would turn negative when read as int64 below, so it is refused
    // first.
    if (timestamp_value.is_number_unsigned() &&
        timestamp_value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return malformed("timestamp out of range");
    }
    const auto timestamp = timestamp_value.get<std::int64_t>();
    if (*scheme != "Ed25519") return fail("unsupported X-Wallet-Auth scheme");
    const auto public_key = parse_address(*address);
    if (!public_key) return malformed("bad address");
    if (!is_lower_hex(*signature, 128)) return malformed("signature is not 128 lower-case hex digits");

    // Escapes, spaces or a "+1e9"-style number would parse to the same values, but the token has one exact form.
    const std::string canonical = R"({"address":")" + *address + R"(","scheme":"Ed25519","signature":")" + *signature +
                                  R"(","timestamp":)" + std::to_string(timestamp) + "}";
    if (*header != canonical) return malformed("not in compact form");

    // Both ends are inclusive: with now 1000 and a window of 60, 940 and 1060 pass while 939 and
    // 1061 are stale.
    if (timestamp < now_seconds - window_seconds || timestamp > now_seconds + window_seconds) {
        return fail("stale timestamp");
    }
    // The path is part of the digest, so a token signed for one path fails verification on
    // another.
    const auto digest = crypto::sha3_256(auth_signed_bytes(*public_key, timestamp, path));
    const auto signature_bytes = crypto::from_hex(*signature);
    if (!crypto::ed25519_verify(*public_key, digest, std::span<const std::uint8_t, 64>(signature_bytes->data(), 64))) {
        return fail("bad signature");
    }
    return AuthToken{*address, *public_key, timestamp};
}

std::expected<CheckedTransaction, std::string> check_transaction(std::string_view body, std::string_view auth_address) {
    static constexpr std::array<std::string_view, 8> keys = {"from",  "to",        "amount",    "fee",
                                                             "nonce", "signature", "timestamp", "memo"};
    auto json = object_with_keys(body, keys);
    // The memo is optional but must come last: when the eight keys do not match, the first seven
    // are tried alone.
    if (!json) json = object_with_keys(body, std::span(keys).first(7));
    if (!json) {
        return fail(
            "transaction must be a JSON object of from, to, amount, fee, nonce, signature, timestamp[, memo] "
            "in that order");
    }

    CheckedTransaction tx;
    TransactionRequest& r = tx.request;
    // Each pair ties a key to the request field it fills. This loop checks only the JSON type;
    // formats are checked further down.
    for (const auto& [key, out] :
         {std::pair{"from", &r.from}, std::pair{"to", &r.to}, std::pair{"amount", &r.amount}, std::pair{"fee", &r.fee},
          std::pair{"signature", &r.signature}, std::pair{"timestamp", &r.timestamp}}) {
        const std::string* text = string_field(*json, key);
        if (text == nullptr) return fail(std::string(key) + " must be a string");
        *out = *text;
    }
    const auto nonce = unsigned_field(*json, "nonce");
    if (!nonce) return fail("nonce must be an unsigned integer");
    r.nonce = *nonce;
    // Tested first because string_field would throw on the seven-key form. Without a memo, r.memo
    // keeps its initial value.
    if (json->contains("memo")) {
        const std::string* memo = string_field(*json, "memo");
        if (memo == nullptr) return fail("memo must be a string");
        // size() counts the bytes of the unescaped string, so a non-ASCII character uses up more
        // than one of the 512.
        if (memo->size() > 512) return fail("memo longer than 512 bytes");
        r.memo = *memo;
    }

    const auto sender_key = parse_address(r.from);
    if (!sender_key) return fail("invalid sender address");
    if (r.from != auth_address) return fail("sender does not match X-Wallet-Auth");
    if (!parse_address(r.to)) return fail("invalid recipient address");
    const auto amount = parse_decimal(r.amount);
    if (!amount) return fail("invalid amount");
    // parse_decimal allows a sign, so negative amounts and zeros, "-0" included, are turned away
    // here.
    if (!(*amount > 0.0)) return fail("amount must be positive");
    tx.amount = *amount;
    // Compared as text, so "0.0" is refused although it has the same value.
    if (r.fee != "0") return fail("fee must be \"0\"");
    if (!is_rfc3339(r.timestamp)) return fail("timestamp is not RFC 3339");
    if (!is_lower_hex(r.signature, 128)) return fail("signature is not 128 lower-case hex digits");

    // The message takes the amount as the sender wrote it, not the parsed double: "1.5" and "1.50"
    // are equal numbers but give different digests.
    const auto digest = crypto::blake3(crypto::as_bytes(transaction_message(r.from, r.to, r.amount, r.nonce)));
    const auto signature = crypto::from_hex(r.signature);
    if (!crypto::ed25519_verify(*sender_key, digest, std::span<const std::uint8_t, 64>(signature->data(), 64))) {
        return fail("bad signature");
    }
    return tx;
}

Hash32 pow_hash(const Hash32& challenge, std::uint64_t nonce, std::uint32_t vdf_iterations) {
    std::array<std::uint8_t, 40> input{};
    std::ranges::copy(challenge, input.begin());
    // The nonce follows the 32 challenge bytes, low byte first: nonce 1 sets input[32] to 1 and
    // leaves the other seven at 0.
    for (std::size_t i = 0; i < 8; ++i) input[32 + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    Hash32 h = crypto::blake3(input);
    // Each round hashes the previous result, so the rounds of one nonce must run in sequence. With
    // 0 iterations the first hash is returned; with 3, BLAKE3 runs four times.
    for (std::uint32_t i = 0; i < vdf_iterations; ++i) h = crypto::blake3(h);
    return h;
}

bool meets_target(const Hash32& hash, const Hash32& target) {
    // Equality counts as solved. Comparing from byte 0 gives the big-endian order.
    return hash <= target;
}

Hash32 target_for_leading_zero_bits(unsigned bits) {
    Hash32 target{};
    target.fill(0xff);
    // Without the cap, a count such as 260 would index past the 32 bytes.
    bits = std::min(bits, 256u);
    for (std::size_t i = 0; i < bits / 8; ++i) target[i] = 0;
    // For 20 bits, bytes 0 and 1 are zeroed and byte 2 becomes 0xff >> 4 = 0x0f. For 256 the
    // remainder is 0, which skips a write to byte 32, one past the end.
    if (bits % 8 != 0) target[bits / 8] = static_cast<std::uint8_t>(0xff >> (bits % 8));
    return target;
}

std::optional<Hash32> parse_hash32(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    const auto bytes = crypto::from_hex(hex);
    // Only the length was checked before decoding, so non-hex characters show up here as an empty
    // result.
    if (!bytes) return std::nullopt;
    Hash32 out{};
    std::ranges::copy(*bytes, out.begin());
    return out;
}

std::expected<models::MiningSubmission, std::string> parse_submission(std::string_view body,
                                                                      std::string_view auth_address) {
    static constexpr std::array<std::string_view, 6> keys = {"miner_address",     "nonce",          "hash",
                                                             "difficulty_target", "challenge_hash", "hash_rate"};
    const auto json = object_with_keys(body, keys);
    if (!json) {
        return fail(
            "submission must be a JSON object of miner_address, nonce, hash, difficulty_target, "
            "challenge_hash, hash_rate in that order");
    }
    models::MiningSubmission s;
    for (const auto& [key, out] :
         {std::pair{"miner_address", &s.miner_address}, std::pair{"hash", &s.hash},
          std::pair{"difficulty_target", &s.difficulty_target}, std::pair{"challenge_hash", &s.challenge_hash}}) {
        const std::string* text = string_field(*json, key);
        if (text == nullptr) return fail(std::string(key) + " must be a string");
        *out = *text;
    }
    const auto nonce = unsigned_field(*json, "nonce");
    if (!nonce) return fail("nonce must be an unsigned integer");
    s.nonce = *nonce;
    const Json& rate = json->at("hash_rate");
    // Integers and floats both count as numbers. The negated comparison would refuse a NaN as
    // well.
    if (!rate.is_number() || !(rate.get<double>() >= 0.0)) return fail("hash_rate must be a non-negative number");
    s.hash_rate = rate.get<double>();

    if (!parse_address(s.miner_address)) return fail("invalid miner address");
    if (s.miner_address != auth_address) return fail("miner address does not match X-Wallet-Auth");
    for (const auto& [key, hex] : {std::pair{"hash", &s.hash}, std::pair{"difficulty_target", &s.difficulty_target},
                                   std::pair{"challenge_hash", &s.challenge_hash}}) {
        // The decoded value is dropped: the submission keeps the text as it was sent, including
        // its letter case.
        if (!parse_hash32(*hex)) return fail(std::string(key) + " is not 64 hex digits");
    }
    return s;
}

}  // namespace ostrova::devnode
