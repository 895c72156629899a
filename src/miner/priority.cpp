#include "miner/priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ostrova {

LowPriority lower_calling_thread_priority() {
    const sched_param none{};
    // Thread id 0 is the calling thread alone, not the whole process.
    if (::sched_setscheduler(0, SCHED_IDLE, &none) == 0) return LowPriority::idle_policy;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0) return LowPriority::nice_19;
    return LowPriority::unchanged;
}

}  // namespace ostrova
