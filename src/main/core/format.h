#pragma once
// How numbers become the texts the window and the terminal show.
#include <cstdint>
#include <string>

namespace ostrova::core {

// Fixed price: no market price is fetched for XVA.
inline constexpr double xva_price_usd = 42.5;

// Fixed notation with exactly `decimals` digits, rounded from the exact binary value, ties to even;
// no grouping, never an exponent.
std::string fixed_text(double value, int decimals);

std::string balance_text(double xva);       // 4 decimals
std::string usd_text(double usd);           // "$" and 2 decimals
std::string xva_usd_text(double xva);       // the balance at the fixed XVA price
std::string hashrate_text(std::uint64_t hashes_per_second);  // 999, 12.3K, 2.5M

// Percent synced: 100 when the network height is unknown (0), capped at 100.
float sync_percent(std::uint64_t current_height, std::uint64_t network_height);
std::uint64_t shown_network_height(std::uint64_t current_height, std::uint64_t network_height);

}  // namespace ostrova::core
