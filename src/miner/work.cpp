#include "miner/work.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "crypto/bytes.h"

namespace ostrova {
namespace {

bool decode_32(const std::string& text, std::array<std::uint8_t, 32>& out) {
    const auto bytes = crypto::from_hex(text);
    if (!bytes || bytes->size() != out.size()) return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

// The decoded bytes follow from the texts, so the texts and the chain length decide.
bool same_work(const Work& a, const Work& b) {
    return a.challenge_hash == b.challenge_hash && a.difficulty_target == b.difficulty_target &&
           a.pow.vdf_iterations == b.pow.vdf_iterations;
}

}  // namespace

std::optional<Work> parse_work(const models::MiningChallenge& challenge) {
    Work work;
    // Valid texts are exactly 64 digits long, which is what the fixed-size copies below rely on.
    if (!decode_32(challenge.challenge_hash, work.pow.challenge) ||
        !decode_32(challenge.difficulty_target, work.pow.target)) {
        return std::nullopt;
    }
    std::ranges::copy(challenge.challenge_hash, work.challenge_hash.begin());
    std::ranges::copy(challenge.difficulty_target, work.difficulty_target.begin());
    work.pow.vdf_iterations = challenge.vdf_iterations;
    return work;
}

std::uint64_t saturating_hashrate(double per_second) {
    constexpr double two_to_64 = 18446744073709551616.0;
    if (std::isnan(per_second) || per_second <= 0.0) return 0;
    if (per_second >= two_to_64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(per_second);
}

bool SharedChallenge::publish(const Work& work) {
    if (written_ && same_work(*written_, work)) return false;
    written_ = work;
    Words words{};
    std::memcpy(words.data(), &work, sizeof work);
    const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    // Orders the odd sequence before any word: a reader that sees a new word also sees the write under way.
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < word_count; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
    return true;
}

std::uint64_t SharedChallenge::read(Work& out) const {
    for (;;) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        if (before == 0) return 0;
        if (before % 2 != 0) {
            std::this_thread::yield();  // the writer is between its two stores
            continue;
        }
        Words words;
        for (std::size_t i = 0; i < word_count; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
        // Orders the word loads before the second look at the sequence.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) != before) continue;
        std::memcpy(static_cast<void*>(&out), words.data(), sizeof out);
        return before / 2;
    }
}

}  // namespace ostrova
