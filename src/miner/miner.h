#pragma once
// The CPU miner: per run, one coordinator thread that fetches work and measures the hashrate, and a pool
// of pinned worker threads that search nonces and submit every solution. All of them are detached plain
// threads that reach the node through the runtime's blocking entry.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api_client/api_client.h"
#include "api_client/runtime.h"
#include "miner/miner_stats.h"

namespace ostrova {

// Attempts a worker makes between two looks at the stop flags and at the work in force.
inline constexpr std::uint64_t attempts_per_batch = 10'000;
// Start nonces of neighbouring workers lie this far apart, so their ranges do not meet for a long time.
inline constexpr std::uint64_t worker_nonce_spacing = 1'000'000'000;

struct MinerOptions {
    // Workers to run instead of the number derived from the processor; 0 counts as 1.
    std::optional<std::size_t> threads;
    // Whether an answer to a submission brings the next fetch forward (see FetchSchedule). Off only to
    // measure what that is worth: the work is then fetched every 30 seconds alone.
    bool fetch_on_answer = true;
    // Whether the run waits while the machine runs on battery (see runs_on_battery).
    bool pause_on_battery = true;
    // Where the power supplies are listed; power_supply_dir() when empty.
    std::optional<std::filesystem::path> power_supplies = std::nullopt;
};

// Where worker `index` starts: the random draw plus `index` spacings, wrapping at 2^64.
[[nodiscard]] constexpr std::uint64_t start_nonce(std::uint64_t random, std::size_t index) {
    return random + static_cast<std::uint64_t>(index) * worker_nonce_spacing;
}

// Switches mining on and returns as soon as the threads are spawned; writes the processor report to
// standard error. Each call is a new run; a run still current for the same `stats` is stopped first.
// `client` must not be null. A thread that cannot be created ends the process.
void start_mining(std::shared_ptr<MinerStats> stats, std::shared_ptr<const ApiClient> client, std::string miner_address,
                  std::shared_ptr<Runtime> runtime, const MinerOptions& options = {});

// Switches mining off without waiting: every thread of the current run ends at its next look at the flags
// (within milliseconds of hashing, or once a request in flight returns), even if mining is switched on again
// before that; no worker starts a submission after it. From the moment this returns, that run no longer
// touches `hashrate` or `total_hashes`.
void stop_mining(MinerStats& stats);

// The logical processors the process may run on: the most workers the window offers.
[[nodiscard]] std::size_t max_mining_threads();
// The number of workers a run has when none is chosen (it reads the processor's facts: a few milliseconds).
[[nodiscard]] std::size_t default_mining_threads();

// Changes the number of workers of the current run of `stats` at once, within 1 and the larger of
// max_mining_threads() and the count the run started with. The counters stay exact: workers beyond the number
// end after their current batch, and what they did is measured with the rest. Nothing happens without a run.
void set_mining_threads(const MinerStats& stats, std::size_t threads);

// Switches the current run's pause on battery on or off; it takes effect at once.
void set_pause_on_battery(const MinerStats& stats, bool pause);

// The challenge the current run of `stats` is mining, as the node sent it.
struct ChallengeInForce {
    std::string difficulty_target;
    double block_reward = 0.0;
};

// Empty while no run is current or its coordinator has not accepted a challenge yet.
[[nodiscard]] std::optional<ChallengeInForce> challenge_in_force(const MinerStats& stats);

}  // namespace ostrova
