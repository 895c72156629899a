/*
 * Reads payment links into the address, amount and memo of the send form, and writes such links
 * from the same three fields. Parsing runs from the outside in: scheme, length and characters of
 * the whole text first, then the address, then each parameter, and the first failure ends it with
 * one refusal line. The memo is checked twice, once as escapes within the link and once decoded.
 * Writing percent-encodes the memo so that parsing gives the same bytes back.
 */
#include "main/core/payment_link.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include <optional>

#include "main/core/rules.h"

namespace ostrova::core {
namespace {

constexpr std::string_view scheme = "ostrova:";

std::string refused(std::string_view why) {
    return "Payment link refused: " + std::string(why);
}

// Changes ASCII letters only and ignores the locale, so scheme and hex digits compare the same on
// every system.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "%XX" escapes only: a "+" is a plus sign, as everywhere in a URI outside HTML forms.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the "%": in "ab%4" the "%" is at 2, and 2 + 2 reaches the
        // size 4, so the text is refused before anything past its end is read.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%C3" gives 12 * 16 + 3 = 195, one byte of a UTF-8 sequence; whether the bytes form
        // valid text is checked by the caller.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte, so a multi-byte character becomes several escapes: "é" (C3 A9) is written
// "%C3%A9".
std::string percent_encoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        if (is_unreserved(c)) {
            out += c;
            continue;
        }
        // A plain char may be negative for bytes from 0x80 up, and the shift below would then
        // index before the digits.
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

}  // namespace

bool has_invisible_characters(std::string_view text) {
    // Shown as nothing, or as blank space, by most fonts: "Invoice 1\u200B23" would read as "Invoice 123".
    constexpr std::pair<UChar32, UChar32> invisible[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x115F, 0x1160}, {0x2060, 0x2064},
        {0x3164, 0x3164}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xE0000, 0xE007F},
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_NEXT counts in 32-bit signed integers, so the length has to fit one.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Moves i past the sequence it read, well-formed or not, which is why the loop has no step
        // of its own.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;  // ill-formed bytes are the other checks' business
        if (u_charType(c) == U_FORMAT_CHAR) return true;
        for (const auto& [first, last] : invisible) {
            if (c >= first && c <= last) return true;
        }
    }
    return false;
}

bool is_payment_link(std::string_view text) {
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (lower(text[i]) != scheme[i]) return false;
    }
    return true;
}

std::expected<PaymentLink, std::string> parse_payment_link(std::string_view text) {
    // Has to come first: remove_prefix below relies on the text being at least as long as the
    // scheme.
    if (!is_payment_link(text)) return std::unexpected(refused("it does not start with \"ostrova:\""));
    if (text.size() > max_payment_link_length) {
        return std::unexpected(refused("longer than " + std::to_string(max_payment_link_length) + " characters"));
    }
    // Nothing of a link reaches the form that would not show as it stands.
    if (terminal_text(text) != text) return std::unexpected(refused("it holds control or text-direction characters"));
    if (has_invisible_characters(text)) return std::unexpected(refused("it holds invisible characters"));
    text.remove_prefix(scheme.size());
    // "ostrova://" would make the address look like a host name; links name the address right after the colon.
    if (text.starts_with("//")) return std::unexpected(refused("no \"//\" may follow \"ostrova:\""));

    const auto query = text.find('?');
    PaymentLink link;
    // Without a "?" the position is npos and substr takes all that is left as the address.
    link.address = std::string(text.substr(0, query));
    if (!is_plausible_address(link.address)) return std::unexpected(refused(invalid_address_message));

    bool has_amount = false, has_memo = false;
    std::string_view rest = query == std::string_view::npos ? std::string_view() : text.substr(query + 1);
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        // After the last pair the rest becomes empty, which ends the loop. An empty pair, as in
        // "a=1&&b=2", has an empty name and is skipped like an unknown one.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        // A name without "=" gets an empty value: a bare "amount" is then refused as no number,
        // while a bare "memo" is an empty memo.
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        if (name == "amount") {
            if (has_amount) return std::unexpected(refused("it names the amount twice"));
            has_amount = true;
            // The address has already passed the same check, so an error here can only be about
            // the amount.
            if (send_input_error(link.address, value)) return std::unexpected(refused(invalid_amount_message));
            link.amount = std::string(value);
        } else if (name == "memo") {
            if (has_memo) return std::unexpected(refused("it names the memo twice"));
            has_memo = true;
            // Decoding comes before the checks below because the scan of the whole link saw only
            // the escapes: "%0A" passes there and becomes a line break here.
            auto memo = percent_decoded(value);
            if (!memo) return std::unexpected(refused("the memo has a broken %-escape"));
            // The terminal escaping leaves exactly the texts that are well-formed and safe to show unchanged.
            if (terminal_text(*memo) != *memo) {
                return std::unexpected(refused("the memo holds control or text-direction characters"));
            }
            if (has_invisible_characters(*memo)) {
                return std::unexpected(refused("the memo holds invisible characters"));
            }
            link.memo = std::move(*memo);
        } else if (name.starts_with("req-")) {
            return std::unexpected(refused("it requires a feature this wallet does not have"));
        }
    }
    return link;
}

std::string make_payment_link(std::string_view address, std::string_view amount, std::string_view memo) {
    std::string link(scheme);
    link += address;
    // The first parameter present follows "?", the next one "&": with a memo and no amount the
    // link ends in "?memo=...".
    char separator = '?';
    if (!amount.empty()) {
        link += separator;
        link += "amount=";
        link += amount;
        separator = '&';
    }
    if (!memo.empty()) {
        link += separator;
        link += "memo=";
        link += percent_encoded(memo);
    }
    return link;
}

}  // namespace ostrova::core
