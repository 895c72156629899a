// The send form's checks. The input is split at its first newline into recipient and amount. Checked are
// properties of the verdict, not the rules that make it:
// - a send that may go ahead has a recipient of 67 bytes starting "osv" and an amount that is a plain
//   decimal text (no blanks, no sign "-") reading as a number above 0, infinite only when the text is
//   beyond the range of a double;
// - a recipient that is refused is refused first, whatever the amount; for a recipient that passes, the
//   verdict depends on the amount alone;
// - the amount reader agrees with the C library's reader on texts of number characters, and a "+" or "-"
//   in front of an unsigned text reads as the same number or its negation.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "main/core/rules.h"

namespace {

namespace core = ostrova::core;

void check(bool holds) {
    if (!holds) std::abort();
}

bool only_number_characters(std::string_view text) {
    return text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

const std::string plausible_recipient = "osv" + std::string(64, '0');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string_view recipient = input.substr(0, cut);
    const std::string_view amount = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    const auto error = core::send_input_error(recipient, amount);
    const auto value = core::parse_decimal(amount);
    check(!error || *error == core::invalid_address_message || *error == core::invalid_amount_message);
    if (!error) {
        check(recipient.size() == 67 && recipient.starts_with("osv"));
        check(!amount.empty() && only_number_characters(amount) && !amount.starts_with('-'));
        check(amount.find_first_of("0123456789") != std::string_view::npos);
        check(value.has_value() && *value > 0.0);
    }
    if (!core::is_plausible_address(recipient)) {
        check(error == core::invalid_address_message);
        check(core::send_input_error(recipient, "1") == core::invalid_address_message);
    } else {
        check(error == core::send_input_error(plausible_recipient, amount));
    }

    if (value) check(only_number_characters(amount) && !std::isnan(*value));
    if (!amount.empty() && only_number_characters(amount)) {
        const std::string copy(amount);
        char* end = nullptr;
        errno = 0;
        const double reference = std::strtod(copy.c_str(), &end);
        const bool whole = end == copy.c_str() + copy.size();
        check(value.has_value() == whole);
        if (value) check(*value == reference);
        if (value && std::isinf(*value)) check(errno == ERANGE);
    }
    if (!amount.empty() && amount.front() != '+' && amount.front() != '-') {
        const auto plus = core::parse_decimal("+" + std::string(amount));
        const auto minus = core::parse_decimal("-" + std::string(amount));
        check(plus == value && minus.has_value() == value.has_value());
        if (value) check(*minus == -*value);
    }
    return 0;
}
