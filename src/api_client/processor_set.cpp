#include "api_client/processor_set.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace ostrova {
namespace {

// Far beyond any machine; only a system that never stops refusing gets here.
constexpr std::size_t max_capacity = std::size_t{1} << 22;

}  // namespace

ProcessorSet::ProcessorSet(std::size_t capacity) : capacity_(capacity), set_(CPU_ALLOC(capacity)) {
    if (!set_) throw std::bad_alloc();
    CPU_ZERO_S(CPU_ALLOC_SIZE(capacity_), set_.get());
}

std::optional<ProcessorSet> ProcessorSet::of(pid_t task) {
    const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    std::size_t capacity = std::max<std::size_t>(configured > 0 ? static_cast<std::size_t>(configured) : 1, 64);
    for (; capacity <= max_capacity; capacity *= 2) {
        ProcessorSet set(capacity);
        if (::sched_getaffinity(task, CPU_ALLOC_SIZE(capacity), set.set_.get()) == 0) return set;
        // Too small for the kernel's own mask: try a larger one. Anything else is a real refusal.
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ProcessorSet> ProcessorSet::of_process() {
    return of(::getpid());
}

std::optional<ProcessorSet> ProcessorSet::of_calling_thread() {
    return of(0);
}

ProcessorSet ProcessorSet::only(unsigned cpu) {
    ProcessorSet set(static_cast<std::size_t>(cpu) + 1);
    CPU_SET_S(cpu, CPU_ALLOC_SIZE(set.capacity_), set.set_.get());
    return set;
}

std::vector<unsigned> ProcessorSet::members() const {
    std::vector<unsigned> cpus;
    const std::size_t bytes = CPU_ALLOC_SIZE(capacity_);
    // CPU_ALLOC rounds up to whole words, so the set may hold a few more processors than asked for.
    for (std::size_t cpu = 0; cpu < bytes * 8; ++cpu) {
        if (CPU_ISSET_S(cpu, bytes, set_.get())) cpus.push_back(static_cast<unsigned>(cpu));
    }
    return cpus;
}

bool ProcessorSet::apply_to_calling_thread() const {
    return ::pthread_setaffinity_np(::pthread_self(), CPU_ALLOC_SIZE(capacity_), set_.get()) == 0;
}

}  // namespace ostrova
