// The AVX-512 search kernel: 16 nonces per vector, two vectors interleaved. Built with -mavx512f -mavx512vl for
// this file alone and called only when the processor has them.
#include "crypto/pow_kernels.h"

#if OSTROVA_POW_X86

#include <immintrin.h>

#include "crypto/pow_simd.h"

namespace ostrova::crypto::pow_detail {
namespace {

struct Avx512 {
    using Vec = __m512i;
    static constexpr std::uint32_t width = 16;
    // Two groups interleaved a quarter-round at a time: 32 registers hold both states, and the paired
    // independent operations keep both vector ports busy.
    static constexpr std::size_t groups = 2;
    static constexpr std::size_t side_by_side = 1;
    static constexpr bool group_at_a_time = false;
    static constexpr __mmask16 all_lanes = 0xFFFF;

    [[gnu::always_inline]] static Vec splat(std::uint32_t word) { return _mm512_set1_epi32(static_cast<int>(word)); }
    [[gnu::always_inline]] static Vec add(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    [[gnu::always_inline]] static Vec bxor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }

    // The zero-masked form with every lane selected is the plain rotate; unlike _mm512_ror_epi32 it does not
    // start from an undefined register, which GCC 12 reports as an uninitialized use.
    template <int Bits>
    [[gnu::always_inline]] static Vec ror(Vec x) {
        return _mm512_maskz_ror_epi32(all_lanes, x, Bits);
    }

    [[gnu::always_inline]] static void nonce_words(std::uint64_t first, Vec& lo, Vec& hi) {
        const Vec lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        lo = _mm512_add_epi32(splat(static_cast<std::uint32_t>(first)), lane);
        // The low half wrapped in exactly the lanes where it came out below the lane index.
        const __mmask16 carry = _mm512_cmplt_epu32_mask(lo, lane);
        const Vec high = splat(static_cast<std::uint32_t>(first >> 32));
        hi = _mm512_mask_add_epi32(high, carry, high, splat(1));
    }

    [[gnu::always_inline]] static std::uint32_t might_solve(Vec h0, std::uint32_t target_word0) {
        // Byte swap without the byte-shuffle extension: bytes 0 and 2 of the result come from h0 rotated
        // left by 8, bytes 1 and 3 from h0 rotated right by 8 (ternary-logic 0xd8 selects by the mask).
        const Vec swapped = _mm512_ternarylogic_epi32(ror<8>(h0), ror<24>(h0), splat(0x00FF00FF), 0xd8);
        return _mm512_cmple_epu32_mask(swapped, splat(target_word0));
    }

    [[gnu::always_inline]] static void store(std::uint32_t* words, Vec x) { _mm512_storeu_si512(words, x); }
};

}  // namespace

std::uint64_t pow_search_avx512(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    return search<Avx512>(job, first_nonce, count);
}

}  // namespace ostrova::crypto::pow_detail

#endif
