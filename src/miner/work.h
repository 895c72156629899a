#pragma once
// The work the node hands out, as the workers search it, and the lock that publishes it to them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "crypto/pow.h"
#include "models/records.h"

namespace ostrova {

// Invariant: `pow.challenge` and `pow.target` are exactly the bytes the two texts decode to.
struct Work {
    std::string challenge_hash;     // as the node sent it; submissions echo it verbatim
    std::string difficulty_target;  // likewise
    crypto::PowWork pow;            // decoded bytes and vdf_iterations
};

// Empty unless both texts are hexadecimal (either case) of exactly 32 bytes each.
[[nodiscard]] std::optional<Work> parse_work(const models::MiningChallenge& challenge);

// A measured rate as attempts per second: negative or NaN gives 0, 2^64 or more the largest value,
// anything else is truncated toward zero.
[[nodiscard]] std::uint64_t saturating_hashrate(double per_second);

// The work in force for one run: the coordinator replaces it, the workers copy it once per batch.
// Starts empty and never becomes empty again.
class SharedChallenge {
public:
    void publish(Work work) {
        std::unique_lock lock(mutex_);
        work_ = std::move(work);
    }
    [[nodiscard]] std::optional<Work> snapshot() const {
        std::shared_lock lock(mutex_);
        return work_;
    }

private:
    mutable std::shared_mutex mutex_;
    std::optional<Work> work_;
};

}  // namespace ostrova
