#pragma once
// Loops that measure what a proof-of-work kernel's operations cost on the core they run on, for pow_bench's
// bounds. Each wide file is built with its instruction set; call only what pow_kernel_supported allows.
#include <cstdint>

namespace pow_bound {

// The vector operations of one evaluation, as the kernels issue them.
enum class Op { add, bxor, ror16, ror12, ror8, ror7 };

// Runs `reps` times one evaluation's operation mix of a re-hash (rehash true) or of the preimage, each operation
// on one of many independent chains, so that nothing waits for a result: what the core's ports allow.
void independent_mix_avx2(bool rehash, std::uint64_t reps);
void independent_mix_avx512(bool rehash, std::uint64_t reps);
void independent_mix_avx512_256(bool rehash, std::uint64_t reps);  // the same on 256-bit vectors

// Runs `reps` times a chain of `chain_length` dependent operations `op`: their latency. A ror is one vprord with
// AVX-512 (either width); with AVX2 a ror by 16 or 8 is one byte shuffle, by 12 or 7 two shifts (side by side) and an
// or.
inline constexpr int chain_length = 64;
void dependent_chain_avx2(Op op, std::uint64_t reps);
void dependent_chain_avx512(Op op, std::uint64_t reps);
void dependent_chain_avx512_256(Op op, std::uint64_t reps);

}  // namespace pow_bound
