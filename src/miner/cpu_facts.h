#pragma once
// What the miner learns about the processor before sizing its thread pool, and the rules built on it.
#include <cstddef>
#include <string>
#include <vector>

namespace ostrova {

struct CpuFacts {
    std::size_t std_threads = 0;  // the standard library's available parallelism (4 when it cannot tell)
    std::size_t logical = 0;      // logical processors, as the OS topology reports them
    std::size_t physical = 0;     // physical cores; informational, never sizes the pool
    std::size_t win_api = 0;      // logical processors currently online across the whole machine
    std::string brand;            // CPUID brand text, trimmed; empty when the processor has none
    bool avx2 = false;
    bool avx512 = false;  // AVX-512 Foundation
};

// Reads the counts and CPUID of the running machine. Loads the OS topology, so it takes a few milliseconds.
[[nodiscard]] CpuFacts read_cpu_facts();

// The largest of the counts that may size the pool (`physical` does not take part).
[[nodiscard]] std::size_t max_processors(const CpuFacts& facts);

// Leaves two logical processors to the rest of the machine from five upwards; never fewer than one worker.
[[nodiscard]] std::size_t mining_thread_count(std::size_t max_processors);

// The lines (without line breaks) the miner writes to standard error when it starts. `threads` is the
// pool size in use; by default the one mining_thread_count gives for these facts.
[[nodiscard]] std::vector<std::string> miner_report_lines(const CpuFacts& facts, std::size_t threads);
[[nodiscard]] std::vector<std::string> miner_report_lines(const CpuFacts& facts);

}  // namespace ostrova
