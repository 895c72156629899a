/*
 * Words the short explanations shown beside what the user typed: amounts, payment requests and
 * server addresses. For the amount hint and the payment note, an empty string means there is
 * nothing to say. Both recognise a decimal comma through dotted_amount, so they agree on when to
 * suggest a dot.
 */
#include "main/core/hints.h"

#include <algorithm>

#include "main/core/payment_link.h"
#include "main/core/rules.h"

namespace ostrova::core {
namespace {

// A typed amount is only repeated back while it is short enough to read at a glance.
constexpr std::size_t max_repeated_amount = 32;

// Only `text` is folded, and only A to Z, so `prefix` must be given in lower case. The size check
// must come first, as std::equal reads prefix.size() characters of `text`.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
        return p == (t >= 'A' && t <= 'Z' ? static_cast<char>(t - 'A' + 'a') : t);
    });
}

// The amount with its one decimal comma written as a dot, when that makes an amount the send check takes.
std::string dotted_amount(std::string_view amount) {
    // "1,5" becomes "1.5", while "1,234.5" and "1,2,3" give nothing, as their comma is not clearly
    // the decimal one.
    if (amount.find('.') != std::string_view::npos) return {};
    const auto comma = amount.find(',');
    if (comma == std::string_view::npos || amount.find(',', comma + 1) != std::string_view::npos) return {};
    std::string dotted(amount);
    dotted[comma] = '.';
    return is_valid_amount(dotted) ? dotted : std::string();
}

}  // namespace

std::string grouped_address(std::string_view address) {
    // A 67-character address becomes its first 3 characters and eight groups of 8; a longer one
    // may end in a shorter group.
    if (address.size() < 67) return {};
    std::string out(address.substr(0, 3));
    for (std::size_t i = 3; i < address.size(); i += 8) {
        out += ' ';
        out += address.substr(i, 8);
    }
    return out;
}

std::string decimal_comma_hint(std::string_view amount) {
    const std::string dotted = dotted_amount(amount);
    if (dotted.empty()) return {};
    // An overlong amount is replaced by the sample "1.5", so the hint stays one short line.
    return "Use a dot for decimals: " + (dotted.size() <= max_repeated_amount ? dotted : std::string("1.5"));
}

// Reports the first obstacle that keeps the request out of the link; an empty result means the
// link can be used. The amount and memo are checked before the link is built, so the user reads
// the specific cause rather than the general one at the end.
std::string payment_request_note(std::string_view address, std::string_view amount, std::string_view memo) {
    if (amount.empty() && memo.empty()) return {};
    constexpr std::string_view bare = "The QR code and the copied text hold the bare address: ";
    if (amount.empty()) return std::string(bare) + "a memo goes into the link only with an amount.";
    if (!is_valid_amount(amount)) {
        if (!dotted_amount(amount).empty()) return std::string(bare) + "use a dot for decimals in the amount.";
        return std::string(bare) + "the amount is not a number above 0.";
    }
    // terminal_text serves as a test here: if it would change the memo at all, the memo is refused
    // rather than silently altered.
    if (terminal_text(memo) != memo) {
        return std::string(bare) + "the memo holds control or text-direction characters.";
    }
    const std::string link = make_payment_link(address, amount, memo);
    if (link.size() > max_payment_link_length) return std::string(payment_request_too_long_note);
    // Reading the link back with the parser catches whatever the checks above let through.
    if (!parse_payment_link(link)) return std::string(bare) + "the link cannot be read back.";
    return {};
}

bool has_url_scheme(std::string_view server) {
    return starts_with_ignoring_case(server, "http://") || starts_with_ignoring_case(server, "https://");
}

std::string unreachable_reason(std::string_view base_url, std::string_view error) {
    std::string why;
    // Comes before the error text is looked at, so a missing scheme is named as the cause whatever
    // the client reported.
    if (!has_url_scheme(base_url)) {
        why = "a server address starts with http:// or https://";
    } else if (error.starts_with("Request failed: error sending request")) {
        why = "no connection (the node is not running, the address or port is wrong, or it did not answer in time)";
    } else if (error.starts_with("Request failed:")) {
        why = "the address cannot be used";
    } else if (error.starts_with("HTTP ") || error.starts_with("API error: ")) {
        // The error is repeated whole, so "HTTP 503" reads "the server answered HTTP 503".
        why = "the server answered " + std::string(error);
    } else {
        why = "the server's answer is not a node's";
    }
    // The server text is the user's, the answer the node's: one plain line either way.
    return shown_text(terminal_text("Cannot reach " + std::string(base_url) + ": " + why));
}

}  // namespace ostrova::core
