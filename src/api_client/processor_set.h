#pragma once
// A set of logical processors sized to the machine, for reading and setting thread affinity. The fixed
// cpu_set_t holds 1,024 processors, and the system refuses to report an affinity into a set smaller than its
// own; this one grows until it fits. Here because the runtime is its lowest user; the miner pins with it too.
#include <sched.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace ostrova {

class ProcessorSet {
public:
    // The processors the process may run on (those of its main thread); empty when the system does not say.
    [[nodiscard]] static std::optional<ProcessorSet> of_process();
    // The processors the calling thread may run on; empty when the system does not say.
    [[nodiscard]] static std::optional<ProcessorSet> of_calling_thread();
    // Only processor `cpu`, whatever its number.
    [[nodiscard]] static ProcessorSet only(unsigned cpu);

    // In ascending order.
    [[nodiscard]] std::vector<unsigned> members() const;
    // False when the system refuses (a processor that does not exist or is not allowed).
    [[nodiscard]] bool apply_to_calling_thread() const;

private:
    explicit ProcessorSet(std::size_t capacity);
    [[nodiscard]] static std::optional<ProcessorSet> of(pid_t task);

    struct Free {
        void operator()(cpu_set_t* set) const { CPU_FREE(set); }
    };
    std::size_t capacity_ = 0;  // processors the set can hold
    std::unique_ptr<cpu_set_t, Free> set_;
};

}  // namespace ostrova
