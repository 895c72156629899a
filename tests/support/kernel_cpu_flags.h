#pragma once
// The processor features the kernel lists in /proc/cpuinfo.
#include <fstream>
#include <string>
#include <string_view>

namespace ostrova::testing {

// Whether the kernel's flags line names `flag`; false where there is none. A hypervisor or a boot option may
// leave out a feature the processor has, never add one it lacks: the list bounds what a process finds from below.
inline bool kernel_reports_cpu_flag(std::string_view flag) {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("flags")) return (line + " ").find(" " + std::string(flag) + " ") != std::string::npos;
    }
    return false;
}

}  // namespace ostrova::testing
