#include "miner/affinity.h"

#include <pthread.h>
#include <sched.h>

#include <vector>

namespace ostrova {
namespace {

std::vector<unsigned> allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::vector<unsigned> cpus;
    for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

bool pin_to(unsigned cpu) {
    if (cpu >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

}  // namespace

PinPlan pin_plan(std::span<const unsigned> allowed, std::size_t index) {
    const std::optional<unsigned> direct =
        index < direct_mask_cpus ? std::optional(static_cast<unsigned>(index)) : std::nullopt;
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
