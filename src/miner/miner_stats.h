#pragma once
// The miner's statistics, shared by the miner threads, the window's refresh and the toggle handler.
#include <atomic>
#include <cstdint>

#include "miner/rate_history.h"

namespace ostrova {

struct MinerStats {
    std::atomic<std::uint64_t> hashrate{0};             // attempts per second of all workers, last measured
    std::atomic<std::uint64_t> blocks_found{0};         // solutions the node accepted since the process started
    std::atomic<std::uint64_t> submissions_refused{0};  // the other submissions: refused, or never answered
    std::atomic<std::uint64_t> total_hashes{0};
    std::atomic<std::uint64_t> threads{0};  // workers of the current run
    std::atomic<bool> running{false};       // mining is on; every miner thread polls it
    std::atomic<bool> paused{false};        // the current run waits for mains power
    RateHistory history;                    // every measurement of every run, the last ten minutes of them
};

}  // namespace ostrova
