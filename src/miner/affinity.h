#pragma once
// Pinning worker threads to logical processors.
#include <cstddef>
#include <optional>
#include <span>

namespace ostrova {

// Where worker `index` goes: first `cpu`, and if the OS refuses that, `fallback_cpu`. Both empty: unpinned.
struct PinPlan {
    std::optional<unsigned> cpu;
    std::optional<unsigned> fallback_cpu;
};

// Processor numbers below this are reachable through a single 64-bit mask, the last resort of the plan.
inline constexpr std::size_t direct_mask_cpus = 64;

// `allowed` lists the processors the process may run on in ascending order; empty when that is unknown.
// Worker i takes the i-th allowed processor; past the list (or without one) it takes processor i itself
// while that fits the 64-bit mask, and otherwise stays wherever the scheduler puts it.
[[nodiscard]] PinPlan pin_plan(std::span<const unsigned> allowed, std::size_t index);

// Pins the calling thread by pin_plan over the process's affinity; failures leave it unpinned, silently.
void pin_thread_to_core(std::size_t index);

}  // namespace ostrova
