#pragma once
// The processor priority of the calling thread.

namespace ostrova {

enum class LowPriority { idle_policy, nice_19, unchanged };

// Moves the calling thread to the lowest priority the system grants without privileges: the idle scheduling
// policy, or nice 19 where that is refused. It cannot be undone without privileges, and threads this one
// creates inherit it.
LowPriority lower_calling_thread_priority();

}  // namespace ostrova
