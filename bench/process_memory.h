#pragma once
// This process's resident memory, as the kernel reports it in /proc/self/status.
#include <fstream>
#include <string>
#include <string_view>

namespace bench {

struct Memory {
    long rss_kib = -1;  // VmRSS: resident now
    long hwm_kib = -1;  // VmHWM: the highest resident so far
};

inline Memory read_memory() {
    Memory memory;
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        const auto read_kib = [&](std::string_view key, long& out) {
            if (line.starts_with(key)) out = std::stol(line.substr(key.size()));
        };
        read_kib("VmRSS:", memory.rss_kib);
        read_kib("VmHWM:", memory.hwm_kib);
    }
    return memory;
}

// The highest resident size counts from here on; false when the system does not let it be reset.
inline bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace bench
