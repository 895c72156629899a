#pragma once
// The proof-of-work search kernels behind pow_search. Not part of the public API.
//
// The AVX2 and AVX-512 kernels are compiled with wider instruction sets than the rest of the program, so
// what they are handed is kept to plain arrays and a function pointer: a kernel file that instantiated a
// library template (std::function, std::array, ...) could have the linker pick its wide copy for every
// caller, including ones on processors without those instructions. This header therefore declares no
// inline functions.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define OSTROVA_POW_X86 1
#else
#define OSTROVA_POW_X86 0
#endif

namespace ostrova::crypto::pow_detail {

inline constexpr std::uint32_t pow_challenge_len = 32;
inline constexpr std::uint32_t pow_nonce_len = 8;
inline constexpr std::uint32_t pow_preimage_len = pow_challenge_len + pow_nonce_len;
inline constexpr std::uint32_t pow_hash_len = 32;

// Receives one solving attempt: its nonce and its 32-byte final hash.
using PowSolutionFn = void(const void* context, std::uint64_t nonce, const std::uint8_t* hash);
// True when the search is to end early.
using PowStopFn = bool(const void* context);

// Chain steps (one evaluation of every lane in flight) between two looks at the stop: about a millisecond
// on any kernel, so that even the longest chain ends promptly.
inline constexpr std::uint32_t pow_steps_per_stop_check = 4096;

struct PowKernelJob {
    std::uint8_t challenge[pow_challenge_len];
    std::uint8_t target[pow_hash_len];
    std::uint32_t vdf_iterations;
    PowSolutionFn* on_solution;
    const void* context;
    PowStopFn* should_stop;  // null: never stops early
    const void* stop_context;
};

// Every kernel tries `count` consecutive nonces from `first_nonce`, wrapping at 2^64, and reports each
// attempt whose hash is at most the target, in nonce order. They ask should_stop at least every
// pow_steps_per_stop_check chain steps and just before and just after reporting each solution (StopChecks in
// pow_checks.h), and return the attempts finished before it said stop. The wide ones may be called only when
// the processor runs them (pow_kernel_supported).
std::uint64_t pow_search_portable(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count);
#if OSTROVA_POW_X86
std::uint64_t pow_search_avx2(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count);
std::uint64_t pow_search_avx2_cmem(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count);
std::uint64_t pow_search_avx2_short(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count);
std::uint64_t pow_search_avx512(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count);
std::uint64_t pow_search_avx512_3(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count);
std::uint64_t pow_search_avx512_256(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count);
#endif

}  // namespace ostrova::crypto::pow_detail
