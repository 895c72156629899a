// Writers of the bodies we send, by hand rather than through nlohmann's dump: the node reads exact bytes, and dump
// sorts the keys and writes numbers in its own form (1e+21).
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "models/json.h"

namespace ostrova::models {

// Appends to `out` without clearing it, so callers build a whole body in one string. Only the
// quote, the backslash and bytes below 0x20 are escaped; the text is not checked for being valid
// UTF-8.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the
                // test below as a control byte; the unsigned copy prevents that.
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex_digits[byte >> 4];
                    out += hex_digits[byte & 0x0f];
                } else {
                    // DEL and UTF-8 bytes pass through untouched: the node hashes what it receives.
                    out += c;
                }
            }
        }
    }
    out += '"';
}

// Writes plain decimals from 1e-5 up to but not including 1e16, and exponent form outside that
// range. Whole numbers in the plain range keep a ".0", and NaN or an infinity becomes null.
void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // signbit also catches negative zero, which a comparison with 0 would miss, so -0.0 is written
    // "-0.0".
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    if (value == 0.0) {
        out += "0.0";
        return;
    }

    // Scientific to_chars gives the shortest digits that read back exactly, as "d.ddde+XX".
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (ec != std::errc{}) {  // cannot happen with this buffer; never write a half number
        out += "null";
        return;
    }
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const auto e_pos = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // Skips the 'e' and the sign that to_chars always writes: "1.5e-07" gives digits "15" and
    // exponent -7.
    for (const char c : text.substr(e_pos + 2)) exponent = exponent * 10 + (c - '0');
    if (text[e_pos + 1] == '-') exponent = -exponent;

    // value = 0.d1..dn × 10^k
    const int k = exponent + 1;
    const int n = static_cast<int>(digits.size());
    if (k > 0 && k <= 16) {
        // All digits lie before the point, so zeros fill the gap: 1500 has digits "15" and k = 4,
        // giving "1500.0". Otherwise the point splits them: 12.5 has k = 2, giving "12.5".
        if (k >= n) {
            out += digits;
            out.append(static_cast<std::size_t>(k - n), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(k));
            out += '.';
            out.append(digits, static_cast<std::size_t>(k));
        }
    } else if (k > -5 && k <= 0) {
        // 0.0015 has digits "15" and k = -2, so two zeros follow the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        // to_string adds neither a plus sign nor leading zeros: 1e+21 comes out as "1e21", 1.5e-07
        // as "1.5e-7".
        out += 'e';
        out += std::to_string(exponent);
    }
}

namespace {

// Keys are fixed ASCII names, so they need no escaping.
void append_key(std::string& out, std::string_view key) {
    // Needs a non-empty `out`. The last character tells whether this is the first member, which
    // works because no value written here ends in '{'.
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void append_string_member(std::string& out, std::string_view key, std::string_view text) {
    append_key(out, key);
    append_json_string(out, text);
}

void append_unsigned_member(std::string& out, std::string_view key, std::uint64_t number) {
    append_key(out, key);
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code is
    // not consulted.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    out.append(buffer.data(), result.ptr);
}

void append_number_member(std::string& out, std::string_view key, double number) {
    append_key(out, key);
    append_json_number(out, number);
}

}  // namespace

// Members appear in the order of these calls, so reordering them changes the bytes sent.
std::string encode(const TransactionRequest& request) {
    std::string out = "{";
    append_string_member(out, "from", request.from);
    append_string_member(out, "to", request.to);
    append_string_member(out, "amount", request.amount);
    append_string_member(out, "fee", request.fee);
    append_unsigned_member(out, "nonce", request.nonce);
    append_string_member(out, "signature", request.signature);
    append_string_member(out, "timestamp", request.timestamp);
    // An empty memo is left out just like an absent one, so both give the same body.
    if (request.memo && !request.memo->empty()) append_string_member(out, "memo", *request.memo);
    out += '}';
    return out;
}

std::string encode(const MiningSubmission& submission) {
    std::string out = "{";
    append_string_member(out, "miner_address", submission.miner_address);
    append_unsigned_member(out, "nonce", submission.nonce);
    append_string_member(out, "hash", submission.hash);
    append_string_member(out, "difficulty_target", submission.difficulty_target);
    append_string_member(out, "challenge_hash", submission.challenge_hash);
    // Takes the floating-point path, unlike the nonce: a rate of 1500 is sent as 1500.0.
    append_number_member(out, "hash_rate", submission.hash_rate);
    out += '}';
    return out;
}

}  // namespace ostrova::models
