#pragma once
// Payment links: "ostrova:<address>[?amount=<decimal>][&memo=<percent-encoded UTF-8>]". A link only ever fills
// the send form; the send rules decide the address and the amount exactly as they do for typed input.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace ostrova::core {

struct PaymentLink {
    std::string address;
    std::string amount;  // as written in the link; empty when the link names none
    std::string memo;    // decoded; empty when the link carries none
};

// Far more than a QR code holds; a longer text is not a link anyone was meant to open.
inline constexpr std::size_t max_payment_link_length = 4096;

// Whether the text holds a character that shows as nothing or as a blank: every Unicode format character (Cf: zero
// widths, joiners, the byte-order mark, tags, the soft hyphen) and the fillers and joiners that are not Cf.
bool has_invisible_characters(std::string_view text);

// True when the text starts with the scheme "ostrova:" in any case: what tells a link from a node URL.
bool is_payment_link(std::string_view text);

// The link's fields, or one plain line saying why it is refused. Parameters come in any order; unknown ones are
// skipped unless their name starts with "req-" (the link needs something this wallet does not know). The memo
// must be UTF-8 without control, direction-changing or invisible characters, so what the form shows is what was sent.
std::expected<PaymentLink, std::string> parse_payment_link(std::string_view text);

// The link for an address with an optional amount and memo (each left out when empty). The amount goes in as
// written, so it has to pass the amount check first; the memo is percent-encoded.
std::string make_payment_link(std::string_view address, std::string_view amount, std::string_view memo);

}  // namespace ostrova::core
