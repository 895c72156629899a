#pragma once
// The hashrate over the last minutes: one sample per measurement (about one a second), the oldest dropped
// once the history is full. It outlives runs, so the window can still draw it after mining stops.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace ostrova {

// Ten minutes at one measurement a second.
inline constexpr std::size_t rate_history_length = 600;

class RateHistory {
public:
    void add(std::uint64_t hashes_per_second) {
        std::lock_guard lock(mutex_);
        if (samples_.size() == rate_history_length) samples_.pop_front();
        samples_.push_back(hashes_per_second);
        ++added_;
    }

    // Oldest first.
    [[nodiscard]] std::vector<std::uint64_t> samples() const {
        std::lock_guard lock(mutex_);
        return {samples_.begin(), samples_.end()};
    }

    // Grows with every sample added, so a reader can tell whether anything changed since it last looked.
    [[nodiscard]] std::uint64_t added() const {
        std::lock_guard lock(mutex_);
        return added_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::uint64_t> samples_;
    std::uint64_t added_ = 0;
};

}  // namespace ostrova
