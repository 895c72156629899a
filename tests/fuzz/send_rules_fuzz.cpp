// The send form's checks. The input is split at its first newline into recipient and amount.
// Amounts made only of number characters are compared with the C library's reader: both accept the
// same texts and read the same value.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "main/core/rules.h"

namespace {

bool only_number_characters(std::string_view text) {
    return text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace core = ostrova::core;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string_view recipient = input.substr(0, cut);
    const std::string_view amount = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    const auto value = core::parse_decimal(amount);
    const bool address_ok = core::is_plausible_address(recipient);
    if (address_ok != (recipient.size() == 67 && recipient.substr(0, 3) == "osv")) std::abort();

    const auto error = core::send_input_error(recipient, amount);
    const std::optional<std::string_view> expected =
        !address_ok                   ? std::optional(core::invalid_address_message)
        : !value || !(*value > 0.0)   ? std::optional(core::invalid_amount_message)
                                      : std::nullopt;
    if (error != expected) std::abort();

    if (value && !only_number_characters(amount)) std::abort();
    if (!amount.empty() && only_number_characters(amount)) {
        const std::string copy(amount);
        char* end = nullptr;
        errno = 0;
        const double reference = std::strtod(copy.c_str(), &end);
        const bool whole = end == copy.c_str() + copy.size();
        if (value.has_value() != whole) std::abort();
        if (value && *value != reference && !(std::isnan(*value) && std::isnan(reference))) std::abort();
    }
    return 0;
}
