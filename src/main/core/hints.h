#pragma once
// Short lines that tell the user why something did not happen the way they may expect: shown by the window and
// by ostrova-cli alike. Each is empty where there is nothing to say, so that a screen shows nothing new until the
// user types something that needs it.
#include <string>
#include <string_view>

namespace ostrova::core {

// An address in groups that are easy to compare with its source: the "osv" prefix, then groups of eight
// characters. Empty for a text that is not a whole address (shorter than 67 characters).
std::string grouped_address(std::string_view address);

// For an amount typed with a decimal comma and no dot ("1,5"): the line that says to use a dot, with the amount
// as it would be written ("Use a dot for decimals: 1.5"). Empty for any other text.
std::string decimal_comma_hint(std::string_view amount);

// Why a payment request (the receive screen's amount and memo) makes no link, so that the QR code and the copied
// text hold the bare address. Empty while there is a link, and while both fields are empty.
std::string payment_request_note(std::string_view address, std::string_view amount, std::string_view memo);
// For a link that passes these checks yet is too long for any QR code.
inline constexpr std::string_view payment_request_too_long_note =
    "The QR code and the copied text hold the bare address: the memo is too long for a QR code.";

// Whether a server text starts with "http://" or "https://" (in any case): without one, no request is made.
bool has_url_scheme(std::string_view server);
inline constexpr std::string_view missing_scheme_hint = "A server address starts with http:// or https://";

// Why the node cannot be reached, in one plain line of bounded length: the server as the client holds it and the
// kind of failure of the client's error text ("Cannot reach http://127.0.0.1:8080: no connection ...").
std::string unreachable_reason(std::string_view base_url, std::string_view error);

}  // namespace ostrova::core
