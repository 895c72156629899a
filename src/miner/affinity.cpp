/*
 * Pins the calling thread by first working out a plan from the allowed processors and then trying
 * its entries in order.
 */
#include "miner/affinity.h"

#include <vector>

#include "api_client/processor_set.h"

namespace ostrova {
namespace {

std::vector<unsigned> allowed_processors() {
    const auto set = ProcessorSet::of_calling_thread();
    return set ? set->members() : std::vector<unsigned>{};
}

bool pin_to(unsigned cpu) {
    return ProcessorSet::only(cpu).apply_to_calling_thread();
}

}  // namespace

PinPlan pin_plan(std::span<const unsigned> allowed, std::size_t index) {
    const std::optional<unsigned> direct =
        index < direct_mask_cpus ? std::optional(static_cast<unsigned>(index)) : std::nullopt;
    // With processors 2 and 3 allowed, worker 1 gets 3 and falls back to 1; worker 5 gets 5 with
    // no fallback, and worker 64 stays unpinned.
    if (index < allowed.size()) return {allowed[index], direct};
    return {direct, std::nullopt};
}

void pin_thread_to_core(std::size_t index) {
    const std::vector<unsigned> allowed = allowed_processors();
    const PinPlan plan = pin_plan(allowed, index);
    if (plan.cpu && pin_to(*plan.cpu)) return;
    if (plan.cpu && plan.fallback_cpu) (void)pin_to(*plan.fallback_cpu);
}

}  // namespace ostrova
