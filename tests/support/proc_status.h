#pragma once
// A number from a process's status file, as the kernel reports it.
#include <fstream>
#include <string>
#include <string_view>

namespace ostrova::testing {

// The first number after `key` ("VmLck:", "Uid:") in /proc/`process`/status, `process` being "self" or a pid;
// -1 when the process or the line is not there.
inline long proc_status_number(const std::string& process, std::string_view key) {
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    }
    return -1;
}

}  // namespace ostrova::testing
