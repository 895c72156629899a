#pragma once
// The proof-of-work search: h = BLAKE3(challenge ‖ nonce as 8 bytes little-endian), then `vdf_iterations`
// times h = BLAKE3(h); an attempt solves the work when h ≤ target, both read as 256-bit big-endian numbers.
// Different nonces are independent, so the kernels below run one nonce per SIMD lane.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrova::crypto {

struct PowWork {
    std::array<std::uint8_t, 32> challenge{};
    std::array<std::uint8_t, 32> target{};
    std::uint32_t vdf_iterations = 0;
};

// avx2_cmem: the AVX2 kernel keeping another state word in memory, which rests there longer between its store
// and its reload (faster on some cores); avx2_short: the AVX2 kernel switching lane groups every three half
// steps instead of every four or five, for cores that store fast enough to keep both groups in flight more of
// the time; avx512_256: the AVX-512 kernel on 256-bit vectors, for cores that run 512-bit code slower;
// avx512_3: three lane groups in flight instead of two, for cores whose operations' latency leaves two short of
// work.
enum class PowKernel { portable, avx2, avx2_cmem, avx2_short, avx512, avx512_256, avx512_3 };

// Called for every solving attempt, in nonce order within a search.
using PowSolutionSink = std::function<void(std::uint64_t nonce, const std::array<std::uint8_t, 32>& hash)>;

// Names the instruction sets the kernel choice must act as if this processor lacked, as "avx512", "avx2" or both
// ("avx512,avx2"), so that the narrower paths can be run and tried on any machine. Read once, with the CPUID check.
inline constexpr const char* pow_hide_variable = "OSTROVA_POW_HIDE";

// The widest kernel this processor runs (CPUID, checked once, less what OSTROVA_POW_HIDE hides).
PowKernel best_pow_kernel();
bool pow_kernel_supported(PowKernel kernel);
std::string_view pow_kernel_name(PowKernel kernel);  // "portable", "avx2", "avx2_cmem", "avx512", ...

// Every kernel there is, whether this processor runs it or not.
inline constexpr PowKernel all_pow_kernels[] = {PowKernel::portable,   PowKernel::avx2,   PowKernel::avx2_cmem,
                                                PowKernel::avx2_short, PowKernel::avx512, PowKernel::avx512_256,
                                                PowKernel::avx512_3};

// The kernels worth timing on this processor: every supported one but the portable kernel, which no vector
// kernel loses to; the portable kernel alone where there is no other.
std::vector<PowKernel> pow_kernel_candidates();

struct PowKernelTiming {
    PowKernel kernel;
    double hashes_per_second;  // the best of the rounds, in the calling thread's processor time
};

struct PowKernelChoice {
    // timed: among several candidates; only_candidate: the one kernel there was (a vector kernel, or the portable
    // one where there is none); stopped: the timing gave way to a stop, and the choice is best_pow_kernel().
    enum class Basis { timed, only_candidate, stopped };

    PowKernel kernel;
    Basis basis;
    // Each candidate as timed, in the order of pow_kernel_candidates(); empty unless the basis is `timed`.
    std::vector<PowKernelTiming> timings;
};

// Times every candidate on the core the calling thread runs on, side by side in several short rounds (each
// after a moment of the same code, so the core's clock has settled for it), and keeps the fastest. Takes a
// few tens of milliseconds; `should_stop` is asked between the runs (about a millisecond apart).
PowKernelChoice choose_pow_kernel(const std::function<bool()>& should_stop = {});

// What was chosen and how, one of:
//   "avx512 (timed here: avx2 66.9, avx2_cmem 67.2, avx2_short 72.0, avx512 190.1, avx512_256 95.3, avx512_3
//   160.4 M hashes/s)"
//   "avx2 (the only vector kernel here)"
//   "portable (no vector kernel here)"
//   "avx512 (not timed: stopped)"
std::string pow_kernel_choice_text(const PowKernelChoice& choice);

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
