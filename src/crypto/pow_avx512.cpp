// The AVX-512 search kernels: 16 nonces per 512-bit vector, or 8 per 256-bit vector with the same rotate
// instruction (AVX-512VL), two vectors interleaved, or three 512-bit ones. Built with -mavx512f -mavx512vl for
// this file alone and called only when the processor has them.
//
// Why more than one: which is fastest depends on the core, not only on its instruction sets. Some cores run
// 512-bit code at a lower clock than 256-bit code and issue 512-bit operations on fewer ports; on others the
// operations' latency leaves two groups short of independent work. The miner times them all and keeps the
// fastest. Two groups' 32 state vectors fit the 32 registers without spills; three do not, so they keep some
// words in memory.
#include "crypto/pow_kernels.h"

#if OSTROVA_POW_X86

#include <immintrin.h>

#include "crypto/pow_avx512_vectors.h"
#include "crypto/pow_simd.h"

namespace ostrova::crypto::pow_detail {
namespace {

template <int VectorBits, std::size_t Groups = 2>
struct Avx512 {
    using Vec = typename VectorOf<VectorBits>::type;
    static constexpr bool full_width = sizeof(Vec) == 64;
    static constexpr std::uint32_t width = sizeof(Vec) / 4;
    // Two groups interleaved a quarter-round at a time: 32 registers hold both states, and the paired
    // independent operations keep the vector ports busy. Three groups keep their c words (8-11) in memory.
    static constexpr std::size_t groups = Groups;
    static constexpr std::uint16_t memory_words = Groups > 2 ? 0x0F00 : 0;
    static constexpr std::size_t side_by_side = 1;
    static constexpr bool group_at_a_time = false;

    [[gnu::always_inline]] static Vec splat(std::uint32_t word) {
        if constexpr (full_width) {
            return _mm512_set1_epi32(static_cast<int>(word));
        } else {
            return _mm256_set1_epi32(static_cast<int>(word));
        }
    }
    [[gnu::always_inline]] static Vec add(Vec a, Vec b) {
        if constexpr (full_width) {
            return _mm512_add_epi32(a, b);
        } else {
            return _mm256_add_epi32(a, b);
        }
    }
    [[gnu::always_inline]] static Vec bxor(Vec a, Vec b) {
        if constexpr (full_width) {
            return _mm512_xor_si512(a, b);
        } else {
            return _mm256_xor_si256(a, b);
        }
    }

    // The zero-masked form with every lane selected is the plain rotate; unlike _mm512_ror_epi32 it does not
    // start from an undefined register, which GCC 12 reports as an uninitialized use.
    template <int Bits>
    [[gnu::always_inline]] static Vec ror(Vec x) {
        if constexpr (full_width) {
            return _mm512_maskz_ror_epi32(0xFFFF, x, Bits);
        } else {
            return _mm256_maskz_ror_epi32(0xFF, x, Bits);
        }
    }

    [[gnu::always_inline]] static void nonce_words(std::uint64_t first, Vec& lo, Vec& hi) {
        const Vec high = splat(static_cast<std::uint32_t>(first >> 32));
        // The low half wrapped in exactly the lanes where it came out below the lane index.
        if constexpr (full_width) {
            const Vec lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            lo = add(splat(static_cast<std::uint32_t>(first)), lane);
            hi = _mm512_mask_add_epi32(high, _mm512_cmplt_epu32_mask(lo, lane), high, splat(1));
        } else {
            const Vec lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            lo = add(splat(static_cast<std::uint32_t>(first)), lane);
            hi = _mm256_mask_add_epi32(high, _mm256_cmplt_epu32_mask(lo, lane), high, splat(1));
        }
    }

    [[gnu::always_inline]] static std::uint32_t might_solve(Vec h0, std::uint32_t target_word0) {
        // Byte swap without the byte-shuffle extension: bytes 0 and 2 of the result come from h0 rotated
        // left by 8, bytes 1 and 3 from h0 rotated right by 8 (ternary-logic 0xd8 selects by the mask).
        if constexpr (full_width) {
            const Vec swapped = _mm512_ternarylogic_epi32(ror<8>(h0), ror<24>(h0), splat(0x00FF00FF), 0xd8);
            return _mm512_cmple_epu32_mask(swapped, splat(target_word0));
        } else {
            const Vec swapped = _mm256_ternarylogic_epi32(ror<8>(h0), ror<24>(h0), splat(0x00FF00FF), 0xd8);
            return _mm256_cmple_epu32_mask(swapped, splat(target_word0));
        }
    }

    [[gnu::always_inline]] static void store(std::uint32_t* words, Vec x) {
        if constexpr (full_width) {
            _mm512_storeu_si512(words, x);
        } else {
            _mm256_storeu_si256(reinterpret_cast<Vec*>(words), x);
        }
    }
};

}  // namespace

std::uint64_t pow_search_avx512(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    return search<Avx512<512>>(job, first_nonce, count);
}

std::uint64_t pow_search_avx512_3(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    return search<Avx512<512, 3>>(job, first_nonce, count);
}

std::uint64_t pow_search_avx512_256(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    return search<Avx512<256>>(job, first_nonce, count);
}

}  // namespace ostrova::crypto::pow_detail

#endif
