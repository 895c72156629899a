// pow_bound.h's loops with AVX-512 operations, on 512-bit vectors and on 256-bit ones (AVX-512VL), as the two
// AVX-512 kernels run them. Built with -mavx512f -mavx512vl for this file alone.
#include <immintrin.h>

#include "crypto/pow_avx512_vectors.h"
#include "pow_bound_body.h"

namespace pow_bound {
namespace {

// Every operation is its own asm statement: the compiler can neither fold nor reorder them, and the chains stay in
// registers (24 of them, well beyond what the latency of any operation here needs at four a cycle). The operand
// size follows the vector type: the same text assembles to zmm or ymm registers.
template <int Bits>
struct Avx512 {
    using Vec = typename ostrova::crypto::pow_detail::VectorOf<Bits>::type;
    struct Consts {
        Vec k;
    };
    static Vec seed(int i) {
        const int word = static_cast<int>(0x9E3779B9u * static_cast<unsigned>(i + 1));
        if constexpr (sizeof(Vec) == 64) {
            return _mm512_set1_epi32(word);
        } else {
            return _mm256_set1_epi32(word);
        }
    }
    static Consts consts() {
        if constexpr (sizeof(Vec) == 64) {
            return {_mm512_set1_epi32(0x6A09E667)};
        } else {
            return {_mm256_set1_epi32(0x6A09E667)};
        }
    }
    static void keep(Vec& x) { asm volatile("" : "+v"(x)); }

    template <Op O>
    [[gnu::always_inline]] static void apply(Vec& x, const Consts& c) {
        if constexpr (O == Op::add) {
            asm volatile("vpaddd %1, %0, %0" : "+v"(x) : "v"(c.k));
        } else if constexpr (O == Op::bxor) {
            asm volatile("vpxord %1, %0, %0" : "+v"(x) : "v"(c.k));
        } else if constexpr (O == Op::ror16) {
            asm volatile("vprord $16, %0, %0" : "+v"(x));
        } else if constexpr (O == Op::ror12) {
            asm volatile("vprord $12, %0, %0" : "+v"(x));
        } else if constexpr (O == Op::ror8) {
            asm volatile("vprord $8, %0, %0" : "+v"(x));
        } else {
            asm volatile("vprord $7, %0, %0" : "+v"(x));
        }
    }
};

template <int Bits>
void independent_mix(bool rehash, std::uint64_t reps) {
    if (rehash) {
        run_mix<Avx512<Bits>, rehash_mix, 24>(reps);
    } else {
        run_mix<Avx512<Bits>, preimage_mix, 24>(reps);
    }
}

}  // namespace

void independent_mix_avx512(bool rehash, std::uint64_t reps) {
    independent_mix<512>(rehash, reps);
}

void independent_mix_avx512_256(bool rehash, std::uint64_t reps) {
    independent_mix<256>(rehash, reps);
}

void dependent_chain_avx512(Op op, std::uint64_t reps) {
    run_chain<Avx512<512>>(op, reps);
}

void dependent_chain_avx512_256(Op op, std::uint64_t reps) {
    run_chain<Avx512<256>>(op, reps);
}

}  // namespace pow_bound
