#pragma once
// The miner's threads of this process, found by name ("miner-coordinat" as Linux keeps it, "miner-<i>").
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ostrova::testing {

// One listing of /proc/self/task: each thread's id and name. The kernel walks the thread list from the entry
// it last gave out, and when that thread has exited meanwhile the walk ends there: a thread that exits
// during a listing can hide every thread after it.
inline std::vector<std::pair<std::string, std::string>> thread_listing() {
    std::vector<std::pair<std::string, std::string>> threads;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);  // empty for a thread gone since it was listed
        threads.emplace_back(it->path().filename().string(), std::move(name));
    }
    return threads;
}

inline std::vector<std::string> miner_threads() {
    // When threads end together, as every miner thread does on a stop, a listing may be cut short. A cut
    // listing holds the thread that cut it, which the next listing no longer does: two in a row that agree
    // are whole. The bound only keeps a process that makes and ends threads without pause from looping here.
    auto listing = thread_listing();
    for (int tries = 0; tries < 100; ++tries) {
        auto again = thread_listing();
        if (again == listing) break;
        listing = std::move(again);
    }
    std::vector<std::string> names;
    for (const auto& [id, name] : listing) {
        if (name.starts_with("miner-")) names.push_back(name);
    }
    return names;
}

}  // namespace ostrova::testing
