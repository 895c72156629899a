// pow_bound.h's loops with AVX2 operations. Built with -mavx2 for this file alone.
#include <immintrin.h>

#include "pow_bound_body.h"

namespace pow_bound {
namespace {

// As in the AVX2 kernel: byte shuffles for the rotations by 16 and 8, two shifts and an or for those by 12 and
// 7. 12 chains: with the three constants and the shifts' spare register, all that 16 registers hold.
struct Avx2 {
    using Vec = __m256i;
    struct Consts {
        Vec k;
        Vec rot16;
        Vec rot8;
    };
    static Vec seed(int i) { return _mm256_set1_epi32(static_cast<int>(0x9E3779B9u * static_cast<unsigned>(i + 1))); }
    static Consts consts() {
        return {_mm256_set1_epi32(0x6A09E667),
                _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11,
                                 8, 9, 14, 15, 12, 13),
                _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7, 4, 9, 10,
                                 11, 8, 13, 14, 15, 12)};
    }
    static void keep(Vec& x) { asm volatile("" : "+x"(x)); }

    // Both shifts read x, so the rotation's latency is one shift and the or, as in the kernel.
    template <int Right>
    [[gnu::always_inline]] static void shifts_or(Vec& x) {
        Vec high;
        asm volatile("vpsrld %2, %1, %0" : "=x"(high) : "x"(x), "i"(Right));
        asm volatile("vpslld %1, %0, %0" : "+x"(x) : "i"(32 - Right));
        asm volatile("vpor %1, %0, %0" : "+x"(x) : "x"(high));
    }

    template <Op O>
    [[gnu::always_inline]] static void apply(Vec& x, const Consts& c) {
        if constexpr (O == Op::add) {
            asm volatile("vpaddd %1, %0, %0" : "+x"(x) : "x"(c.k));
        } else if constexpr (O == Op::bxor) {
            asm volatile("vpxor %1, %0, %0" : "+x"(x) : "x"(c.k));
        } else if constexpr (O == Op::ror16) {
            asm volatile("vpshufb %1, %0, %0" : "+x"(x) : "x"(c.rot16));
        } else if constexpr (O == Op::ror8) {
            asm volatile("vpshufb %1, %0, %0" : "+x"(x) : "x"(c.rot8));
        } else if constexpr (O == Op::ror12) {
            shifts_or<12>(x);
        } else {
            shifts_or<7>(x);
        }
    }
};

}  // namespace

void independent_mix_avx2(bool rehash, std::uint64_t reps) {
    if (rehash) {
        run_mix<Avx2, rehash_mix, 12>(reps);
    } else {
        run_mix<Avx2, preimage_mix, 12>(reps);
    }
}

void dependent_chain_avx2(Op op, std::uint64_t reps) {
    run_chain<Avx2>(op, reps);
}

}  // namespace pow_bound
