#pragma once
// The two checks every proof-of-work kernel makes besides hashing: whether an attempt solves the work, and
// when to ask whether the search is to end. Included by the reference code and by each kernel file; everything
// here has internal linkage, so a kernel built with a wider instruction set keeps its own copy.
#include <cstddef>
#include <cstdint>

#include "crypto/pow_kernels.h"

namespace ostrova::crypto::pow_detail {
namespace {

// hash <= target as 256-bit big-endian numbers, which for two strings of 32 bytes is their byte order.
[[maybe_unused]] bool meets_target(const std::uint8_t* hash, const std::uint8_t* target) {
    for (std::size_t i = 0; i < pow_hash_len; ++i) {
        if (hash[i] != target[i]) return hash[i] < target[i];
    }
    return true;
}

// When a search asks its job's should_stop: once pow_steps_per_stop_check chain steps have gone by since the
// last look, and around every solution it reports. Reporting one means a request to the node, which takes far
// longer than any spacing of hashing work, so a stop or new work never waits behind a run of solutions.
class StopChecks {
public:
    explicit StopChecks(const PowKernelJob& job) : job_(job) {}

    // Asks now, whatever the spacing.
    bool ask() {
        unchecked_ = 0;
        return job_.should_stop != nullptr && job_.should_stop(job_.stop_context);
    }

    // Asks if the spacing has gone by.
    bool due() { return unchecked_ >= pow_steps_per_stop_check && ask(); }

    void count(std::uint64_t steps) { unchecked_ += steps; }

    // Steps that can run before the next look is due (at least one).
    [[nodiscard]] std::uint32_t steps_left() const {
        return unchecked_ >= pow_steps_per_stop_check
                   ? 1
                   : static_cast<std::uint32_t>(pow_steps_per_stop_check - unchecked_);
    }

private:
    const PowKernelJob& job_;
    std::uint64_t unchecked_ = 0;  // chain steps since the last look
};

}  // namespace
}  // namespace ostrova::crypto::pow_detail
