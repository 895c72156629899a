/*
 * Turns amounts, hashrates and block heights into display values, without keeping state. Decimal
 * texts go through fixed_text, which settles rounding and NaN in one place and, being built on
 * std::to_chars, writes a dot whatever the locale.
 */
#include "main/core/format.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace ostrova::core {

// For example, 0.125 with 2 decimals is an exact tie and gives "0.12". Infinity comes out as
// "inf".
std::string fixed_text(double value, int decimals) {
    // 309 integer digits at most for a finite double, plus sign, point and decimals.
    std::array<char, 400> buf;
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "NaN";
    std::string text(buf.data(), end);
    // std::to_chars keeps the sign of a NaN, so both spellings are folded into one.
    if (text == "nan" || text == "-nan") return "NaN";
    return text;
}

std::string balance_text(double xva) { return fixed_text(xva, 4); }
std::string usd_text(double usd) { return "$" + fixed_text(usd, 2); }
std::string xva_usd_text(double xva) { return usd_text(xva * xva_price_usd); }

// The unit is chosen before rounding: 12,345 gives "12.3K", and 999,999 still counts as K and
// gives "1000.0K".
std::string hashrate_text(std::uint64_t h) {
    if (h >= 1'000'000) return fixed_text(static_cast<double>(h) / 1'000'000.0, 1) + "M";
    if (h >= 1'000) return fixed_text(static_cast<double>(h) / 1'000.0, 1) + "K";
    return std::to_string(h);
}

std::string hashrate_history_summary(std::span<const std::uint64_t> samples, std::size_t full_length) {
    if (samples.empty()) return "no hashrate recorded yet";
    // At one sample a second, a full_length of 600 reads "last 10 minutes" once 600 samples are
    // in; a length that is not whole minutes stays in seconds.
    const std::string span = samples.size() >= full_length && full_length % 60 == 0
                                 ? "last " + std::to_string(full_length / 60) + " minutes"
                                 : "last " + std::to_string(samples.size()) + " s";
    // Dereferencing both iterators below relies on the early return for empty samples.
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // Both ends in the unit of the higher one, so the two read against each other.
    double scale = 1.0;
    std::string unit = "H/s";
    // Samples from 900,000 to 1,200,000 read "0.9 to 1.2 M H/s".
    if (*high >= 1'000'000) {
        scale = 1'000'000.0;
        unit = "M H/s";
    } else if (*high >= 1'000) {
        scale = 1'000.0;
        unit = "K H/s";
    }
    const int decimals = scale > 1.0 ? 1 : 0;
    return span + ": " + fixed_text(static_cast<double>(*low) / scale, decimals) + " to " +
           fixed_text(static_cast<double>(*high) / scale, decimals) + " " + unit;
}

float sync_percent(std::uint64_t current_height, std::uint64_t network_height) {
    // Also keeps the division below from 0/0, whose NaN std::min would pass on.
    if (network_height == 0) return 100.0f;
    const double percent = static_cast<double>(current_height) / static_cast<double>(network_height) * 100.0;
    return static_cast<float>(std::min(percent, 100.0));
}

// Keeps the shown network height from falling below the wallet's own, also while the network's is
// unknown (0).
std::uint64_t shown_network_height(std::uint64_t current_height, std::uint64_t network_height) {
    return std::max(current_height, network_height);
}

}  // namespace ostrova::core
