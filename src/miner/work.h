#pragma once
// The work the node hands out, as the workers search it, and how it is published to them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "crypto/pow.h"
#include "models/records.h"

namespace ostrova {

// 32 bytes in hexadecimal, exactly as the node sent them (either case).
using HexText = std::array<char, 64>;

[[nodiscard]] constexpr std::string_view text_of(const HexText& text) {
    return {text.data(), text.size()};
}

// Invariant: `pow.challenge` and `pow.target` are exactly the bytes the two texts decode to. Fixed-size, so
// that a worker's copy never allocates.
struct Work {
    HexText challenge_hash{};     // submissions echo it verbatim
    HexText difficulty_target{};  // likewise
    crypto::PowWork pow;          // decoded bytes and vdf_iterations
};

// Empty unless both texts are hexadecimal (either case) of exactly 32 bytes each.
[[nodiscard]] std::optional<Work> parse_work(const models::MiningChallenge& challenge);

// A measured rate as attempts per second: negative or NaN gives 0, 2^64 or more the largest value,
// anything else is truncated toward zero.
[[nodiscard]] std::uint64_t saturating_hashrate(double per_second);

// The work in force for one run: the coordinator replaces it, the workers copy it when it has changed.
// Starts empty and never becomes empty again.
//
// A sequence lock: readers take no lock and never block the writer, so a worker's copy costs a few loads.
// The words are atomics so that a read racing with a write is merely discarded, never undefined.
class SharedChallenge {
public:
    // Publishes `work` unless it equals the work in force. One writer at a time (the run's coordinator).
    // Returns whether the work changed.
    bool publish(const Work& work);

    // 0 while nothing was published; afterwards it changes with every change of the work.
    [[nodiscard]] std::uint64_t version() const { return sequence_.load(std::memory_order_acquire) / 2; }

    // Copies the work in force into `out` and returns its version; 0, with `out` untouched, while there is none.
    std::uint64_t read(Work& out) const;

private:
    static_assert(std::is_trivially_copyable_v<Work>);
    static constexpr std::size_t word_count = (sizeof(Work) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    using Words = std::array<std::uint64_t, word_count>;

    // Odd while a write is under way; twice the number of changes otherwise.
    std::atomic<std::uint64_t> sequence_{0};
    std::array<std::atomic<std::uint64_t>, word_count> words_{};
    // The writer's own copy, to tell a repeated challenge from a new one.
    std::optional<Work> written_;
};

}  // namespace ostrova
