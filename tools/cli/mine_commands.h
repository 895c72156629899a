#pragma once
// ostrova-cli's mining commands: headless mining against a node, and the search speed of each kernel.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api_client/api_client.h"

namespace ostrova::cli {

// More workers than this is a typo, not a machine.
inline constexpr std::size_t max_mining_threads = 4096;

// The value of --threads: a decimal from 1 to max_mining_threads.
[[nodiscard]] std::expected<std::size_t, std::string> parse_thread_count(std::string_view text);

// Mines for the client's wallet until SIGINT or SIGTERM, printing the hashrate, the blocks the node accepted
// and the submissions it refused every few seconds, and when the machine's battery pauses it; then stops and
// waits for the miner's threads. Returns the exit status.
int mine(std::shared_ptr<const ApiClient> client, std::optional<std::size_t> threads, bool pause_on_battery = true);

// Prints one thread's attempts per second for every search kernel this processor runs.
int bench();

}  // namespace ostrova::cli
