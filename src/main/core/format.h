#pragma once
// How numbers become the texts the window and the terminal show.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ostrova::core {

// Fixed price: no market price is fetched for XVA.
inline constexpr double xva_price_usd = 42.5;

// Fixed notation with exactly `decimals` digits, rounded from the exact binary value, ties to even;
// no grouping, never an exponent.
std::string fixed_text(double value, int decimals);

std::string balance_text(double xva);                        // 4 decimals
std::string usd_text(double usd);                            // "$" and 2 decimals
std::string xva_usd_text(double xva);                        // the balance at the fixed XVA price
std::string hashrate_text(std::uint64_t hashes_per_second);  // 999, 12.3K, 2.5M

// Why mining waits, as the miner screen and `ostrova-cli mine` say it.
inline constexpr const char* battery_pause_text = "Paused: on battery";

// One line for the hashrate samples of the last minutes, oldest first (one a second): their range over the
// span they cover, "last 10 minutes: 2.9 to 3.1 M H/s", or "last 42 s: ..." while fewer are recorded.
std::string hashrate_history_summary(std::span<const std::uint64_t> samples, std::size_t full_length);

// Percent synced: 100 when the network height is unknown (0), capped at 100.
float sync_percent(std::uint64_t current_height, std::uint64_t network_height);
std::uint64_t shown_network_height(std::uint64_t current_height, std::uint64_t network_height);

}  // namespace ostrova::core
