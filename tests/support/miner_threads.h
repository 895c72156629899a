#pragma once
// The miner's threads of this process, found by name ("miner-coordinat" as Linux keeps it, "miner-<i>").
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace ostrova::testing {

inline std::vector<std::string> miner_threads() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with("miner-")) names.push_back(name);
    }
    return names;
}

}  // namespace ostrova::testing
