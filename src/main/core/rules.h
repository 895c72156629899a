#pragma once
// The rules behind the rows and checks the window shows; shared with ostrova-cli.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace ostrova::core {

// One row of the token list, every field ready to show.
struct TokenInfo {
    std::string balance;
    std::string name;
    std::string symbol;
    std::string value_usd;
};

// One row of the history list, every field ready to show.
struct TxRecord {
    std::string amount;
    std::string counterparty;
    std::string direction;
    std::string timestamp;
    std::string tx_id;
};

inline constexpr std::string_view invalid_address_message = "Invalid address (must start with osv, 67 chars)";
inline constexpr std::string_view invalid_amount_message = "Invalid amount";

// The node to talk to: the server field when it is not empty (taken as typed, not trimmed), else the
// first command-line argument after the program name, else the public endpoint.
std::string choose_server_url(std::string_view field, const std::vector<std::string>& command_line);

// A decimal number as a whole text: optional sign, digits with an optional point and fraction,
// optional exponent. No blanks, separators, "inf" or "nan".
std::optional<double> parse_decimal(std::string_view text);

bool is_plausible_address(std::string_view text);  // "osv" and 67 bytes; the digits are the node's business
// The one amount check for anything that pays: a decimal number as a whole text, finite and above 0. The text, not
// the number, is what goes to the node, so "1e999" (which reads as infinity) must not pass.
bool is_valid_amount(std::string_view text);
// Whether the clipboard, which held the address or payment link we copied, now holds another address, bare or in a
// link, blanks around it ignored: what clipboard-swapping malware does to redirect a payment.
bool is_swapped_address(std::string_view copied, std::string_view clipboard);
inline constexpr std::string_view swapped_address_message =
    "Another program replaced the address you copied with a different address. Do not paste it: malware does "
    "this to redirect payments. Copy the address again and compare it before you share it.";
// The first failing check's message, or nothing when the send may go ahead.
std::optional<std::string_view> send_input_error(std::string_view recipient, std::string_view amount);

// At most 19 bytes: texts longer than 16 bytes become first 10 + "..." + last 6, each part shortened to whole
// characters where a cut would fall inside one.
std::string truncate_address(std::string_view address);

// Longest node text a screen shows: more than any row or line can hold, little enough to lay out at once.
inline constexpr std::size_t max_shown_chars = 256;
// A node's text as it is shown: cut after max_shown_chars characters, with "…" in place of the rest.
std::string shown_text(std::string_view text);

// A node's text for a terminal: control characters, and those that reorder or break a line, written as escapes
// (\x1b, \u202e) so that none can move the cursor, retitle the window or reach the clipboard.
std::string terminal_text(std::string_view text);
// JSON text for a terminal: the same controls, and DEL, as \u escapes. They can only stand inside its strings,
// so the JSON means what it meant.
std::string json_terminal_text(std::string_view json);

// The balance text is divided by ten to twice the token's decimals: that is how the node scales it. Every field of
// both rows is at most shown_text long.
TokenInfo token_row(const models::TokenBalance& token);
TxRecord history_row(const models::TransactionRecord& record, std::string_view wallet_address);

}  // namespace ostrova::core
