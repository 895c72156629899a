#include "main/core/rules.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "api_client/api_client.h"
#include "main/core/format.h"
#include "wallet/wallet.h"

namespace ostrova::core {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string choose_server_url(std::string_view field, const std::vector<std::string>& command_line) {
    if (!field.empty()) return std::string(field);
    if (command_line.size() > 1) return command_line[1];
    return std::string(public_node_url);
}

std::optional<double> parse_decimal(std::string_view text) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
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
    if (digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool exp_negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == text.size() || !is_digit(text[i])) return std::nullopt;
        while (i < text.size() && is_digit(text[i])) {
            if (exponent < 100'000'000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data() + number_start, text.data() + text.size(), value);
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

std::optional<std::string_view> send_input_error(std::string_view recipient, std::string_view amount) {
    if (!is_plausible_address(recipient)) return invalid_address_message;
    const auto value = parse_decimal(amount);
    if (!value || !(*value > 0.0)) return invalid_amount_message;
    return std::nullopt;
}

std::string truncate_address(std::string_view address) {
    if (address.size() <= 16) return std::string(address);
    std::string out(address.substr(0, 10));
    out += "...";
    out += address.substr(address.size() - 6);
    return out;
}

TokenInfo token_row(const models::TokenBalance& token) {
    const double amount = parse_decimal(token.balance).value_or(0.0);
    // Twice the decimals, as a 32-bit signed exponent: a huge `decimals` wraps like the node's own arithmetic.
    const auto exponent = static_cast<std::int32_t>(static_cast<std::uint32_t>(token.decimals) * 2u);
    const double value = amount / std::pow(10.0, exponent);
    return TokenInfo{balance_text(value), token.name, token.symbol, usd_text(value * token.price_usd)};
}

TxRecord history_row(const models::TransactionRecord& record, std::string_view wallet_address) {
    const bool sent = record.from == wallet_address;
    return TxRecord{balance_text(record.amount) + " XVA", truncate_address(sent ? record.to : record.from),
                    sent ? "Sent" : "Received", record.timestamp, record.id};
}

}  // namespace ostrova::core
