#pragma once
// The proof-of-work search: h = BLAKE3(challenge ‖ nonce as 8 bytes little-endian), then `vdf_iterations`
// times h = BLAKE3(h); an attempt solves the work when h ≤ target, both read as 256-bit big-endian numbers.
// Different nonces are independent, so the kernels below run one nonce per SIMD lane.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace ostrova::crypto {

struct PowWork {
    std::array<std::uint8_t, 32> challenge{};
    std::array<std::uint8_t, 32> target{};
    std::uint32_t vdf_iterations = 0;
};

enum class PowKernel { portable, avx2, avx512 };

// Called for every solving attempt, in nonce order within a search.
using PowSolutionSink = std::function<void(std::uint64_t nonce, const std::array<std::uint8_t, 32>& hash)>;

// The widest kernel this processor runs (CPUID, checked once).
PowKernel best_pow_kernel();
bool pow_kernel_supported(PowKernel kernel);
std::string_view pow_kernel_name(PowKernel kernel);  // "portable", "avx2", "avx512"

// The final hash of one attempt, computed with the ordinary hasher; the reference every kernel must match.
std::array<std::uint8_t, 32> pow_hash(const PowWork& work, std::uint64_t nonce);
bool pow_meets_target(const std::array<std::uint8_t, 32>& hash, const std::array<std::uint8_t, 32>& target);

// Asked between lane groups and every few thousand chain steps (a few milliseconds of work at most), and just
// before and just after each solution is reported; true ends the search early. Empty: the search always runs
// to the end.
using PowStopCheck = std::function<bool()>;

// Tries `count` consecutive nonces from `first_nonce` (wrapping at 2^64) and reports every solution.
// Returns the attempts finished: `count`, or fewer when stopped. Attempts are finished in nonce order, a lane
// group cut mid-chain counts as not finished, and every solution among the finished attempts is reported: a
// stop asked for just before a solution is reported finishes the attempts before it, one asked for just after
// finishes the solving attempt too.
std::uint64_t pow_search(PowKernel kernel, const PowWork& work, std::uint64_t first_nonce, std::uint64_t count,
                         const PowSolutionSink& on_solution, const PowStopCheck& should_stop = {});

}  // namespace ostrova::crypto
