/*
 * Times nothing itself: it runs a fixed number of vector operations, and the caller relates
 * elapsed time to that count. An Ops type supplies the vectors, constants and one apply per
 * operation. The mix loop spreads operations over separate registers, while the chain loop feeds
 * one register through the same operation repeatedly.
 */
#pragma once
// The measuring loops of pow_bound.h, written once over a vector type; included by the two wide files only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "pow_bound.h"

namespace pow_bound {
namespace {

// Counts of each operation in one evaluation (see op_counts in pow_bench.cpp for the derivation).
struct Mix {
    int add, bxor, ror16, ror12, ror8, ror7;
    [[nodiscard]] constexpr int total() const { return add + bxor + ror16 + ror12 + ror8 + ror7; }
};
constexpr Mix rehash_mix{276, 230, 56, 56, 56, 56};
constexpr Mix preimage_mix{258, 204, 49, 49, 49, 49};

// The mix spread evenly: at each place the operation furthest behind its share comes next.
template <Mix M>
constexpr auto spread() {
    std::array<Op, M.total()> order{};
    // Indices follow the enumerator order of Op, because the winning index is cast straight to Op
    // below.
    const int counts[6] = {M.add, M.bxor, M.ror16, M.ror12, M.ror8, M.ror7};
    int emitted[6] = {};
    for (int i = 0; i < M.total(); ++i) {
        int best = 0;
        long best_lag = -1;
        for (int c = 0; c < 6; ++c) {
            if (emitted[c] == counts[c]) continue;
            // Scaled by 64 to keep fractions in integers. For rehash_mix (730 in total), place 0
            // gives add 24, bxor 20 and each ror 4, so add goes first; at place 1 add falls to -16
            // and bxor leads with 40.
            const long lag = static_cast<long>(counts[c]) * (i + 1) * 64 / M.total() - emitted[c] * 64;
            if (lag > best_lag) {
                best_lag = lag;
                best = c;
            }
        }
        order[i] = static_cast<Op>(best);
        ++emitted[best];
    }
    return order;
}

template <class Ops, Mix M, std::size_t Chains>
[[gnu::noinline]] void run_mix(std::uint64_t reps) {
    static constexpr auto order = spread<M>();
    typename Ops::Vec x[Chains];
    for (std::size_t i = 0; i < Chains; ++i) x[i] = Ops::seed(static_cast<int>(i));
    const typename Ops::Consts k = Ops::consts();
    for (std::uint64_t r = 0; r < reps; ++r) {
        // The fold unrolls the whole order, so no branch picks an operation at run time. A chain
        // recurs every Chains operations, except where a repetition restarts at chain 0.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (Ops::template apply<order[I]>(x[I % Chains], k), ...);
        }
        (std::make_index_sequence<order.size()>{});
    }
    for (std::size_t i = 0; i < Chains; ++i) Ops::keep(x[i]);
}

template <class Ops, Op O>
[[gnu::noinline]] void run_chain(std::uint64_t reps) {
    typename Ops::Vec x = Ops::seed(1);
    const typename Ops::Consts k = Ops::consts();
    for (std::uint64_t r = 0; r < reps; ++r) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (((void)I, Ops::template apply<O>(x, k)), ...);
        }
        (std::make_index_sequence<chain_length>{});
    }
    Ops::keep(x);
}

template <class Ops>
void run_chain(Op op, std::uint64_t reps) {
    // Turns the run-time op into a template argument, keeping this choice outside the measured
    // loop.
    switch (op) {
        case Op::add:
            return run_chain<Ops, Op::add>(reps);
        case Op::bxor:
            return run_chain<Ops, Op::bxor>(reps);
        case Op::ror16:
            return run_chain<Ops, Op::ror16>(reps);
        case Op::ror12:
            return run_chain<Ops, Op::ror12>(reps);
        case Op::ror8:
            return run_chain<Ops, Op::ror8>(reps);
        case Op::ror7:
            return run_chain<Ops, Op::ror7>(reps);
    }
}

}  // namespace
}  // namespace pow_bound
