#include "miner/work.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "crypto/bytes.h"

namespace ostrova {
namespace {

bool decode_32(const std::string& text, std::array<std::uint8_t, 32>& out) {
    const auto bytes = crypto::from_hex(text);
    if (!bytes || bytes->size() != out.size()) return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

}  // namespace

std::optional<Work> parse_work(const models::MiningChallenge& challenge) {
    Work work;
    if (!decode_32(challenge.challenge_hash, work.pow.challenge) ||
        !decode_32(challenge.difficulty_target, work.pow.target)) {
        return std::nullopt;
    }
    work.challenge_hash = challenge.challenge_hash;
    work.difficulty_target = challenge.difficulty_target;
    work.pow.vdf_iterations = challenge.vdf_iterations;
    return work;
}

std::uint64_t saturating_hashrate(double per_second) {
    constexpr double two_to_64 = 18446744073709551616.0;
    if (std::isnan(per_second) || per_second <= 0.0) return 0;
    if (per_second >= two_to_64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(per_second);
}

}  // namespace ostrova
