// The AVX2 search kernels: 8 nonces per vector, the same but for which state word the re-hashes keep in
// memory and how long each lane group's turn is (pow_avx2_rehash.h). Built with -mavx2 for this file alone and
// called only when the processor has it.
#include "crypto/pow_kernels.h"

#if OSTROVA_POW_X86

#include <immintrin.h>

#include "crypto/pow_avx2_rehash.h"
#include "crypto/pow_simd.h"

namespace ostrova::crypto::pow_detail {
namespace {

template <RehashLayout Layout, RehashTurns Turns = RehashTurns::long_turns>
struct Avx2 {
    using Vec = __m256i;
    static constexpr std::uint32_t width = 8;
    // Two groups: the re-hashes take them in turns (pow_avx2_rehash.h). The preimage evaluation, in the
    // rounds below, goes two quarter-rounds at a time, one group at a time: with only 16 vector registers,
    // keeping both groups' steps interleaved spills more than it hides latency.
    static constexpr std::size_t groups = 2;
    static constexpr std::size_t side_by_side = 2;
    static constexpr bool group_at_a_time = true;

    [[gnu::always_inline]] static Vec splat(std::uint32_t word) { return _mm256_set1_epi32(static_cast<int>(word)); }
    [[gnu::always_inline]] static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    [[gnu::always_inline]] static Vec bxor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }

    // Whole-byte rotations are one byte shuffle; the others take two shifts and an or.
    template <int Bits>
    [[gnu::always_inline]] static Vec ror(Vec x) {
        if constexpr (Bits == 16) {
            return _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                                           0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
        } else if constexpr (Bits == 8) {
            return _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2,
                                                           3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
        } else {
            return _mm256_or_si256(_mm256_srli_epi32(x, Bits), _mm256_slli_epi32(x, 32 - Bits));
        }
    }

    [[gnu::always_inline]] static void nonce_words(std::uint64_t first, Vec& lo, Vec& hi) {
        const Vec lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        lo = _mm256_add_epi32(splat(static_cast<std::uint32_t>(first)), lane);
        // The low half wrapped in exactly the lanes where it came out below the lane index; there no_carry is
        // 0, elsewhere all ones (-1), so adding it to high + 1 leaves high + carry.
        const Vec no_carry = _mm256_cmpeq_epi32(_mm256_max_epu32(lo, lane), lo);
        hi = _mm256_add_epi32(splat(static_cast<std::uint32_t>(first >> 32) + 1), no_carry);
    }

    [[gnu::always_inline]] static std::uint32_t might_solve(Vec h0, std::uint32_t target_word0) {
        const Vec swapped =
            _mm256_shuffle_epi8(h0, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                                     7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
        const Vec target = splat(target_word0);
        const Vec at_most = _mm256_cmpeq_epi32(_mm256_max_epu32(swapped, target), target);
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(at_most)));
    }

    [[gnu::always_inline]] static void store(std::uint32_t* words, Vec x) {
        _mm256_storeu_si256(reinterpret_cast<Vec*>(words), x);
    }

    // The re-hashes, in assembly; a last batch of one group runs the single-chain form.
    [[gnu::always_inline]] static void rehash(Vec (&m)[1][16]) { rehash_avx2<Layout>(m[0]); }
    [[gnu::always_inline]] static void rehash(Vec (&m)[2][16]) { rehash_avx2<Layout, Turns>(m); }
};

}  // namespace

std::uint64_t pow_search_avx2(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    return search<Avx2<RehashLayout::d_in_memory>>(job, first_nonce, count);
}

std::uint64_t pow_search_avx2_cmem(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    return search<Avx2<RehashLayout::c_in_memory>>(job, first_nonce, count);
}

std::uint64_t pow_search_avx2_short(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    return search<Avx2<RehashLayout::d_in_memory, RehashTurns::short_turns>>(job, first_nonce, count);
}

}  // namespace ostrova::crypto::pow_detail

#endif
