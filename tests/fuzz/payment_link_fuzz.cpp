// The payment-link reader. Checked are properties of the verdict:
// - an accepted link has an address and amount that the send form's checks accept as they stand, and a memo
//   that shows unchanged (no control or direction characters, well-formed UTF-8);
// - a link made again from what was read reads back to the same fields;
// - a refusal is one line that names itself as such.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "main/core/payment_link.h"
#include "main/core/rules.h"

namespace {

namespace core = ostrova::core;

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto link = core::parse_payment_link(input);
    if (!link) {
        check(link.error().starts_with("Payment link refused: ") && link.error().find('\n') == std::string::npos);
        return 0;
    }
    check(core::is_payment_link(input) && input.size() <= core::max_payment_link_length);
    check(core::send_input_error(link->address, link->amount.empty() ? "1" : link->amount) == std::nullopt);
    check(core::terminal_text(link->memo) == link->memo);
    const auto again = core::parse_payment_link(core::make_payment_link(link->address, link->amount, link->memo));
    if (again) {
        check(again->address == link->address && again->amount == link->amount && again->memo == link->memo);
    } else {
        // Only percent-encoding a long memo can push the made link past the bound.
        check(again.error().starts_with("Payment link refused: longer than"));
    }
    return 0;
}
