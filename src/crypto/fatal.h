#pragma once
// The one way a failure that no user input can cause (the random source, thread creation, a crypto
// library without its algorithms) ends the process. It sits at the bottom so that every module can use it.
#include <string_view>

namespace ostrova {

// Writes the message as one line to standard error and ends the process with status 1. It does not
// abort: a core dump would put the keys in memory on disk. Exit handlers and static destructors do
// not run, because other threads (miner workers, jobs) may still be using what they would destroy.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace ostrova
