/*
 * Holds the checks for what a user types or copies, and turns what a node sends into text fit for
 * a row or a terminal. The number reader is the base of the amount check, which the send check
 * combines with the address check. Node texts go one of two ways: cut to a bounded length for
 * rows, or passed through one escaping routine for terminals, plain or JSON. Nothing is kept
 * between calls.
 */
#include "main/core/rules.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "api_client/api_client.h"
#include "main/core/format.h"
#include "main/core/payment_link.h"
#include "wallet/wallet.h"

namespace ostrova::core {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes of the form 10xxxxxx continue a UTF-8 character; any other byte starts one, so a cut
// before it splits nothing.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct CodePoint {
    std::uint32_t code;
    std::size_t length;
};

// The well-formed UTF-8 sequence starting at `at`, if there is one.
std::optional<CodePoint> next_code_point(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The range allowed for the next byte. Some lead bytes narrow it for the second byte only, and
    // the loop widens it again after that one.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) return CodePoint{lead, 1};
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
        // Below 0x90 the form would be overlong; after F4, anything above 0x8F would lie beyond
        // U+10FFFF, the last code point.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < low || next > high) return std::nullopt;
        low = 0x80, high = 0xBF;
        // Each byte adds six bits: E2 80 A6 goes from 0x2 to 0x80 to 0x2026, the ellipsis.
        code = (code << 6) | (next & 0x3F);
    }
    return CodePoint{code, length};
}

}  // namespace

std::string choose_server_url(std::string_view field, const std::vector<std::string>& command_line) {
    if (!field.empty()) return std::string(field);
    if (command_line.size() > 1) return command_line[1];
    return std::string(public_node_url);
}

// Walks the text by hand before from_chars sees it, for two reasons: from_chars would take "inf"
// and "nan", and when a number is out of range it does not say whether it was too large or too
// small. The walk settles both.
std::optional<double> parse_decimal(std::string_view text) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // from_chars accepts no leading "+", so it starts after the sign, and a minus is applied at
    // the end.
    const std::size_t number_start = i;

    std::size_t digits = 0;
    long long first_digit_exponent = 0;  // decimal exponent of the first non-zero digit, before "e"
    bool seen_nonzero = false;
    long long integer_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        if (text[i] != '0' && !seen_nonzero) seen_nonzero = true;
        if (seen_nonzero) ++integer_digits;
        ++i, ++digits;
    }
    // Places the first non-zero digit: 3 for "123", -2 for "0.00123", where the fraction loop
    // counts two zeros after the point.
    first_digit_exponent = integer_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        long long leading_zeros = 0;
        while (i < text.size() && is_digit(text[i])) {
            if (!seen_nonzero) {
                if (text[i] == '0') {
                    ++leading_zeros;
                } else {
                    seen_nonzero = true;
                    first_digit_exponent = -leading_zeros;
                }
            }
            ++i, ++digits;
        }
    }
    // Rejects texts such as "", "-" and "." while "5." and ".5" pass.
    if (digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool exp_negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == text.size() || !is_digit(text[i])) return std::nullopt;
        while (i < text.size() && is_digit(text[i])) {
            // Stops growing once past the bound, so a very long exponent cannot overflow; its
            // digits are still consumed, so that the end check holds.
            if (exponent < 100'000'000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data() + number_start, text.data() + text.size(), value);
    // "1e999" gives 1 + 999 = 1000, above 0, and becomes infinity; "1e-999" gives 1 - 999 = -998
    // and becomes 0.
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset here; a float reader saturates to infinity or rounds to zero.
        value = seen_nonzero && first_digit_exponent + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

bool is_plausible_address(std::string_view text) {
    return text.size() == address_length && text.starts_with(address_prefix);
}

namespace {

// The address a copied text stands for: the text without the blanks around it, or the address of a payment link.
std::string_view address_in(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // Dropping scheme and parameters makes a link and its bare address compare equal, whatever
    // amount or memo the link has.
    if (is_payment_link(text)) {
        text.remove_prefix(std::string_view("ostrova:").size());
        text = text.substr(0, text.find('?'));
    }
    return text;
}

}  // namespace

// Both texts are reduced to their address first, so a copied link replaced by its own bare address
// is no swap. Clipboard content that does not look like an address is none either, as the user
// simply copied something else.
bool is_swapped_address(std::string_view copied, std::string_view clipboard) {
    const std::string_view now = address_in(clipboard);
    return now != address_in(copied) && is_plausible_address(now);
}

bool is_valid_amount(std::string_view text) {
    const auto value = parse_decimal(text);
    // Being above 0 also rules out "1e-999", which reads as 0 though its text is not zero.
    return value && std::isfinite(*value) && *value > 0.0;
}

std::optional<std::string_view> send_input_error(std::string_view recipient, std::string_view amount) {
    // The address is checked first, so with both fields wrong its message is the one returned.
    if (!is_plausible_address(recipient)) return invalid_address_message;
    if (!is_valid_amount(amount)) return invalid_amount_message;
    return std::nullopt;
}

std::string truncate_address(std::string_view address) {
    if (address.size() <= 16) return std::string(address);
    // The head's cut moves back and the tail's forward to a character start, so the parts only get
    // shorter. With 17 bytes or more the tail starts at 11 or later and never overlaps the head.
    std::size_t head = 10;
    while (head > 0 && is_continuation(address[head])) --head;
    std::size_t tail = address.size() - 6;
    while (tail < address.size() && is_continuation(address[tail])) ++tail;
    std::string out(address.substr(0, head));
    out += "...";
    out += address.substr(tail);
    return out;
}

std::string shown_text(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        // Tested at the start of a character, so exactly 256 characters pass unchanged and the
        // 257th triggers the cut.
        if (chars == max_shown_chars) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";  // …
        ++chars;
    }
    return std::string(text);
}

namespace {

// Code points beyond ASCII that a terminal acts on rather than shows: the C1 controls (the 8-bit CSI among
// them), line and paragraph separators, and the marks, embeddings, overrides and isolates that reorder a line.
bool is_hidden_control(std::uint32_t code) {
    // ASCII is handled before this is called, so the first test covers just 0x80 to 0x9F.
    return code < 0xA0 || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

// For a JSON text the C0 controls are the writer's own (escaped inside strings, layout between them), and
// the escapes are JSON's; for plain text every control is escaped.
std::string escape_controls(std::string_view text, bool json) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](const char* format, unsigned value) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, format, value);
        out += buffer;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead < 0x20 && !json) || lead == 0x7F) {
            escape(json ? "\\u%04x" : "\\x%02x", lead);
            ++i;
            continue;
        }
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        const auto point = next_code_point(text, i);
        if (!point) {  // not UTF-8: the byte itself
            // JSON has no escape for a raw byte, so U+FFFD stands in for it. Moving on by one byte
            // lets the next valid character be found again.
            escape(json ? "\\u%04x" : "\\x%02x", json ? 0xFFFDu : lead);
            ++i;
            continue;
        }
        const auto [code, length] = *point;
        if (is_hidden_control(code)) {
            escape("\\u%04x", code);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string terminal_text(std::string_view text) { return escape_controls(text, false); }

std::string json_terminal_text(std::string_view json) { return escape_controls(json, true); }

TokenInfo token_row(const models::TokenBalance& token) {
    // A balance that is no number is shown as zero rather than dropping the row.
    const double amount = parse_decimal(token.balance).value_or(0.0);
    // Twice the decimals, as a 32-bit signed exponent: a huge `decimals` wraps like the node's own arithmetic.
    const auto exponent = static_cast<std::int32_t>(static_cast<std::uint32_t>(token.decimals) * 2u);
    // With `decimals` 9 the exponent is 18, so a balance text of "5e18" shows as 5.
    const double value = amount / std::pow(10.0, exponent);
    // A value near the largest double has over 300 digits.
    return TokenInfo{shown_text(balance_text(value)), shown_text(token.name), shown_text(token.symbol),
                     shown_text(usd_text(value * token.price_usd))};
}

TxRecord history_row(const models::TransactionRecord& record, std::string_view wallet_address) {
    // A payment from the wallet to itself counts as sent.
    const bool sent = record.from == wallet_address;
    return TxRecord{shown_text(balance_text(record.amount) + " XVA"), truncate_address(sent ? record.to : record.from),
                    sent ? "Sent" : "Received", shown_text(record.timestamp), shown_text(record.id)};
}

}  // namespace ostrova::core
