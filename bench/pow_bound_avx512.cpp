// pow_bound.h's loops with AVX-512 operations. Built with -mavx512f for this file alone.
#include <immintrin.h>

#include "pow_bound_body.h"

namespace pow_bound {
namespace {

// Every operation is its own asm statement: the compiler can neither fold nor reorder them, and the chains stay in
// registers (24 of them, well beyond what the latency of any operation here needs at four a cycle).
struct Avx512 {
    using Vec = __m512i;
    struct Consts {
        Vec k;
    };
    static Vec seed(int i) { return _mm512_set1_epi32(0x9E3779B9 * (i + 1)); }
    static Consts consts() { return {_mm512_set1_epi32(0x6A09E667)}; }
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

}  // namespace

void independent_mix_avx512(bool rehash, std::uint64_t reps) {
    if (rehash) {
        run_mix<Avx512, rehash_mix, 24>(reps);
    } else {
        run_mix<Avx512, preimage_mix, 24>(reps);
    }
}

void dependent_chain_avx512(Op op, std::uint64_t reps) {
    run_chain<Avx512>(op, reps);
}

}  // namespace pow_bound
