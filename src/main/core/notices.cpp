/*
 * Compares the balance or block-count text shown earlier with the one shown now and words a rise
 * as a desktop notice. Both functions parse the two texts first and return nothing when either is
 * unreadable or the value did not grow. Nothing is remembered here: the caller passes both texts
 * each time.
 */
#include "main/core/notices.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "main/core/format.h"
#include "main/core/rules.h"

namespace ostrova::core {
namespace {

std::optional<std::uint64_t> parse_count(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be digits: "12x" stops from_chars early and is rejected.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Notice> balance_notice(std::string_view before, std::string_view now) {
    if (before.empty()) return std::nullopt;
    const auto old_balance = parse_decimal(before);
    const auto new_balance = parse_decimal(now);
    // parse_decimal reads "1e999" as infinity, which would make the difference below meaningless.
    if (!old_balance || !new_balance || !std::isfinite(*old_balance) || !std::isfinite(*new_balance)) {
        return std::nullopt;
    }
    if (!(*new_balance > *old_balance)) return std::nullopt;
    return Notice{"Balance rose", "+" + balance_text(*new_balance - *old_balance) + " XVA, new balance " +
                                      std::string(shown_text(now)) + " XVA"};
}

std::optional<Notice> block_notice(std::string_view before, std::string_view now) {
    const auto old_count = parse_count(before);
    const auto new_count = parse_count(now);
    if (!old_count || !new_count || *new_count <= *old_count) return std::nullopt;
    // The check above guarantees growth, so this unsigned subtraction cannot wrap.
    const std::uint64_t found = *new_count - *old_count;
    return Notice{found == 1 ? "Block found" : "Blocks found",
                  "The miner found " + (found == 1 ? std::string("a block") : std::to_string(found) + " blocks") +
                      " (" + std::to_string(*new_count) + " since the wallet started)"};
}

}  // namespace ostrova::core
