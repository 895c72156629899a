// Proof-of-work search speed, single thread: the ordinary hasher one nonce at a time (the baseline), then each
// kernel, each with no re-hashing and with 100 re-hashes per attempt.
//
// items_per_second counts attempts; hashes/s counts evaluations, attempts × (1 + vdf). Cycles per hash:
// - tsc_cycles/hash: __rdtsc() read around the timed loop, so wall time at the TSC's fixed rate; it also
//   counts any time the thread spent descheduled.
// - core_cycles/hash: the thread's CPU time in the loop times the core clock, measured just before and just
//   after the loop by timing a chain of dependent multiplies (3 cycles each) in CPU time. This follows turbo,
//   which moves with the load on the other cores; it assumes the vector code runs at the multiplies' clock.
// For the AVX2 and AVX-512 kernels, bound_cycles/hash is the op-count bound (see op_count_bound) and
// share_of_bound how close core_cycles/hash comes to it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <time.h>

#include "crypto/blake3.h"
#include "crypto/pow.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define POW_BENCH_HAS_TSC 1
#else
#define POW_BENCH_HAS_TSC 0
#endif

namespace {

using namespace ostrova::crypto;

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::uint64_t tsc() {
#if POW_BENCH_HAS_TSC
    return __rdtsc();
#else
    return 0;
#endif
}

// Core cycles per second of thread time, over about 20 ms. A 64-bit multiply has a latency of 3 cycles on every
// x86-64 core we run on.
double core_hz() {
#if POW_BENCH_HAS_TSC
    constexpr std::uint64_t multiplies = 4 * 5'000'000ull;
    std::uint64_t x = 1;
    std::uint64_t rounds = multiplies / 4;
    const std::uint64_t three = 3;
    const double start = thread_seconds();
    asm volatile(
        "1:\n\t"
        "imul %2, %0\n\t"
        "imul %2, %0\n\t"
        "imul %2, %0\n\t"
        "imul %2, %0\n\t"
        "dec %1\n\t"
        "jnz 1b"
        : "+r"(x), "+r"(rounds)
        : "r"(three));
    return 3.0 * multiplies / (thread_seconds() - start);
#else
    return 0.0;
#endif
}

PowWork bench_work(std::uint32_t vdf_iterations) {
    PowWork work;
    for (std::size_t i = 0; i < work.challenge.size(); ++i) work.challenge[i] = static_cast<std::uint8_t>(7 * i + 1);
    // Nothing solves, so the figures are the search alone.
    work.target.fill(0);
    work.vdf_iterations = vdf_iterations;
    return work;
}

// Clocks started just before the timed loop.
struct Clocks {
    double hz_before = core_hz();
    std::uint64_t tsc_start = tsc();
    double thread_start = thread_seconds();
};

void report(benchmark::State& state, const Clocks& clocks, std::uint64_t attempts, std::uint32_t vdf_iterations) {
    const std::uint64_t ticks = tsc() - clocks.tsc_start;
    const double seconds = thread_seconds() - clocks.thread_start;
    const double hashes = static_cast<double>(attempts) * (1.0 + vdf_iterations);
    state.SetItemsProcessed(static_cast<std::int64_t>(attempts));
    state.counters["hashes/s"] = benchmark::Counter(hashes, benchmark::Counter::kIsRate);
    state.counters["tsc_cycles/hash"] = static_cast<double>(ticks) / hashes;
    const double hz = (clocks.hz_before + core_hz()) / 2;
    state.counters["core_cycles/hash"] = seconds * hz / hashes;
    state.counters["core_GHz"] = hz / 1e9;
}

// The baseline: each attempt through the ordinary hasher, as a straightforward miner loop would do it.
void BM_SingleInputLoop(benchmark::State& state) {
    const auto vdf_iterations = static_cast<std::uint32_t>(state.range(0));
    const PowWork work = bench_work(vdf_iterations);
    std::array<std::uint8_t, 40> preimage{};
    std::copy(work.challenge.begin(), work.challenge.end(), preimage.begin());
    std::uint64_t nonce = 0;
    const Clocks clocks;
    for (auto _ : state) {
        for (std::size_t b = 0; b < 8; ++b) preimage[32 + b] = static_cast<std::uint8_t>(nonce >> (8 * b));
        Blake3Digest hash = blake3(preimage);
        for (std::uint32_t i = 0; i < vdf_iterations; ++i) hash = blake3(hash);
        benchmark::DoNotOptimize(pow_meets_target(hash, work.target));
        ++nonce;
    }
    report(state, clocks, nonce, vdf_iterations);
}
BENCHMARK(BM_SingleInputLoop)->ArgName("vdf")->Arg(0)->Arg(100);

// Attempts per call: a whole number of batches for every kernel, and enough to make the call overhead vanish.
constexpr std::uint64_t attempts_per_call = 512;

// The op-count bound of a vector kernel: the vector operations one evaluation cannot do without, spread over
// every vector port, for all lanes at once. Loads and stores are left out (they have ports of their own), and
// so are the nonce and target checks (a few operations per attempt).
//
// A quarter-round is 4 additions and 4 xors, 2 message additions, and 4 rotations; an evaluation is 7 rounds
// of 8 quarter-rounds and 8 output xors. A rotation is 1 operation with AVX-512 (vprord); with AVX2, by 16 and
// by 8 it is 1 byte shuffle and by 12 and by 7 it is 3 (two shifts and an or), 8 in all.
// - Re-hash of a 32-byte digest: words 8-15 of the message are zero, leaving 56 of the 112 message additions.
//   The first half of the first column step works on constants: a + b for all four columns and d ^ a for the
//   two whose d is zero fold away (6 fewer). AVX2: 7 * 8 * 16 + 56 + 8 - 6 = 954; AVX-512: 7 * 8 * 12 + 56 +
//   8 - 6 = 730.
// - The 40-byte preimage: only the nonce's quarter-round of the first round is left per attempt (the rest of
//   that round is done once per search); words 10-15 are zero, so 10 message additions per round. AVX2:
//   (16 + 2) + 6 * (8 * 16 + 10) + 8 = 854; AVX-512: (12 + 2) + 6 * (8 * 12 + 10) + 8 = 658.
// Vector ports: 3 for 256-bit operations and 2 for 512-bit ones (ports 0 and 1 fuse), as on Intel cores since
// Ice Lake; another core needs its own figures.
struct OpCountBound {
    double preimage_ops;
    double rehash_ops;
    double ops_per_cycle;  // all vector ports together, in vectors
    double lanes;
};

std::optional<OpCountBound> op_count_bound(PowKernel kernel) {
    switch (kernel) {
        case PowKernel::avx2:
            return OpCountBound{854, 954, 3, 8};
        case PowKernel::avx512:
            return OpCountBound{658, 730, 2, 16};
        default:
            return std::nullopt;
    }
}

// Adds the bound in cycles per hash, and the measured speed as a share of it (1 = at the bound).
void report_bound(benchmark::State& state, PowKernel kernel, std::uint32_t vdf_iterations) {
    const auto bound = op_count_bound(kernel);
    if (!bound) return;
    const double ops_per_attempt = bound->preimage_ops + vdf_iterations * bound->rehash_ops;
    const double cycles_per_hash = ops_per_attempt / (bound->ops_per_cycle * bound->lanes * (1.0 + vdf_iterations));
    state.counters["bound_cycles/hash"] = cycles_per_hash;
    state.counters["share_of_bound"] = cycles_per_hash / state.counters["core_cycles/hash"].value;
}

void BM_PowSearch(benchmark::State& state, PowKernel kernel) {
    if (!pow_kernel_supported(kernel)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    state.SetLabel(std::string(pow_kernel_name(kernel)) + (kernel == best_pow_kernel() ? " (selected)" : ""));
    const auto vdf_iterations = static_cast<std::uint32_t>(state.range(0));
    const PowWork work = bench_work(vdf_iterations);
    std::uint64_t nonce = 0;
    std::uint64_t solutions = 0;
    const PowSolutionSink sink = [&](std::uint64_t, const std::array<std::uint8_t, 32>&) { ++solutions; };
    const Clocks clocks;
    for (auto _ : state) {
        pow_search(kernel, work, nonce, attempts_per_call, sink);
        nonce += attempts_per_call;
    }
    report(state, clocks, nonce, vdf_iterations);
    report_bound(state, kernel, vdf_iterations);
    benchmark::DoNotOptimize(solutions);
}
BENCHMARK_CAPTURE(BM_PowSearch, portable, PowKernel::portable)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx2, PowKernel::avx2)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx512, PowKernel::avx512)->ArgName("vdf")->Arg(0)->Arg(100);

}  // namespace
