// Proof-of-work search speed, single thread: the ordinary hasher one nonce at a time (the baseline), then each
// kernel, each with no re-hashing and with 100 re-hashes per attempt.
//
// items_per_second counts attempts; hashes/s counts evaluations, attempts × (1 + vdf). Cycles per hash:
// - tsc_cycles/hash: __rdtsc() read around the timed loop, so wall time at the TSC's fixed rate; it also
//   counts any time the thread spent descheduled.
// - core_cycles/hash: the thread's CPU time in the loop times the core clock, measured just before and just
//   after the loop by timing a chain of dependent multiplies (3 cycles each) in CPU time. This follows turbo,
//   which moves with the load on the other cores; it assumes the vector code runs at the multiplies' clock.
// For the vector kernels, the kernel and its bound are measured side by side (measure_side_by_side): in turns,
// each right after the kernel has run, all in time-stamp counter cycles of the thread's time, so that both are
// at the clock the core gives that vector width. cycles/hash, throughput_bound/hash and latency_bound/hash are
// the medians of the turns, share_of_bound the median of the turns' larger bound over the kernel's cycles, and
// beats_bound is 1 (with a line on stderr) when a kernel runs faster than its bound: then the bound is wrong.
// ops/cycle is the kernel's vector operations per hash (op_counts) over its cycles per hash. The label marks
// the kernel that the miner's start-up timing picks on this core. Where the official BLAKE3 library's sources
// are installed, BM_OfficialHashManyChain holds the AVX2 and AVX-512 kernels against it (ours/official).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

#include "crypto/blake3.h"
#include "crypto/blake3_impl.h"
#include "crypto/pow.h"
#include "miner/cpu_facts.h"
#include "pow_bound.h"
#if POW_BENCH_OFFICIAL_BLAKE3
#include "official_blake3_chain.h"
#endif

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

// The vector operations of one evaluation, for all lanes of one vector. Loads and stores are left out (they have
// ports of their own), and so are the nonce and target checks (a few operations per attempt).
//
// A quarter-round is 4 additions and 4 xors, 2 message additions, and 4 rotations; an evaluation is 7 rounds
// of 8 quarter-rounds and 8 output xors. A rotation is 1 operation with AVX-512 (vprord); with AVX2, by 16 and
// by 8 it is 1 byte shuffle and by 12 and by 7 it is 3 (two shifts and an or).
// - Re-hash of a 32-byte digest: words 8-15 of the message are zero, leaving 56 of the 112 message additions.
//   The first half of the first column step works on constants: a + b for all four columns and d ^ a for the
//   two whose d is zero fold away. 276 additions, 230 xors and 56 rotations of each kind: 954 operations with
//   AVX2, 730 with AVX-512.
// - The 40-byte preimage: only the nonce's quarter-round of the first round is left per attempt (the rest of
//   that round is done once per search); words 10-15 are zero, so 10 message additions per round. 258 additions,
//   204 xors and 49 rotations of each kind: 854 operations with AVX2, 658 with AVX-512.
// pow_bound_body.h runs these same counts.
struct OpCounts {
    double preimage;
    double rehash;
};

// The AVX2 kernels, which differ only in which state word the re-hashes keep in memory and in how long the
// lane groups' turns are: the same operations.
bool is_avx2(PowKernel kernel) {
    return kernel == PowKernel::avx2 || kernel == PowKernel::avx2_cmem || kernel == PowKernel::avx2_short;
}

OpCounts op_counts(PowKernel kernel) {
    return is_avx2(kernel) ? OpCounts{854, 954} : OpCounts{658, 730};
}

// How the kernels are built (pow_avx2.cpp, pow_avx512.cpp): lanes per vector and lane groups in flight.
struct Shape {
    double width;
    double groups;
};

Shape kernel_shape(PowKernel kernel) {
    switch (kernel) {
        case PowKernel::avx512:
            return {16, 2};
        case PowKernel::avx512_3:
            return {16, 3};
        default:
            return {8, 2};
    }
}

// The processor's own name, from CPUID, as the miner reports it.
std::string processor_brand() {
    const std::string brand = ostrova::read_cpu_facts().brand;
    return brand.empty() ? "unknown" : brand;
}

// Time-stamp counter ticks per second, measured once against the wall clock.
double tsc_hz() {
    static const double hz = [] {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t ticks = tsc();
        std::chrono::duration<double> elapsed{};
        do {
            elapsed = std::chrono::steady_clock::now() - start;
        } while (elapsed < std::chrono::milliseconds(50));
        return static_cast<double>(tsc() - ticks) / elapsed.count();
    }();
    return hz;
}

// What `run` takes of this thread's processor time, in time-stamp counter cycles: a clock that does not move
// with the core's, so a kernel and its bound's loops measured one right after the other compare at the clock
// the core gave both, whatever that was; and descheduled time is left out.
template <class F>
double tsc_cycles_of(F&& run) {
    const double start = thread_seconds();
    run();
    return (thread_seconds() - start) * tsc_hz();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

using pow_bound::Op;
constexpr Op all_ops[] = {Op::add, Op::bxor, Op::ror16, Op::ror12, Op::ror8, Op::ror7};

struct Latencies {
    double of[6];  // cycles, indexed by Op
    [[nodiscard]] double operator[](Op op) const { return of[static_cast<int>(op)]; }
};

// The longest chain of dependent operations through one evaluation, given each operation's latency, as the
// kernels order them (the message word joins a before b does). A re-hash's message is the previous evaluation's
// output, so the chain runs on from one evaluation to the next: its figure is the steady step between two
// outputs. The preimage's message is ready at the start, and only the nonce's quarter-round of round 0 is left.
double critical_path(const Latencies& l, bool rehash) {
    using ostrova::crypto::blake3_msg_schedule;
    constexpr int words[8][4] = {{0, 4, 8, 12},  {1, 5, 9, 13},  {2, 6, 10, 14}, {3, 7, 11, 15},
                                 {0, 5, 10, 15}, {1, 6, 11, 12}, {2, 7, 8, 13},  {3, 4, 9, 14}};
    const int message_words = rehash ? 8 : 10;  // the rest are zero and never added
    const auto evaluate = [&](const double(&message)[16], double(&out)[8]) {
        double t[16] = {};  // the state starts as constants
        for (int r = 0; r < 7; ++r) {
            for (int q = 0; q < 8; ++q) {
                if (!rehash && r == 0 && q != 4) continue;
                const int a = words[q][0], b = words[q][1], c = words[q][2], d = words[q][3];
                for (int half = 0; half < 2; ++half) {
                    const int x = blake3_msg_schedule[r][2 * q + half];
                    if (x < message_words) t[a] = std::max(t[a], message[x]) + l[Op::add];
                    t[a] = std::max(t[a], t[b]) + l[Op::add];
                    t[d] = std::max(t[d], t[a]) + l[Op::bxor] + l[half == 0 ? Op::ror16 : Op::ror8];
                    t[c] = std::max(t[c], t[d]) + l[Op::add];
                    t[b] = std::max(t[b], t[c]) + l[Op::bxor] + l[half == 0 ? Op::ror12 : Op::ror7];
                }
            }
        }
        for (int i = 0; i < 8; ++i) out[i] = std::max(t[i], t[i + 8]) + l[Op::bxor];
    };
    double message[16] = {};
    double out[8] = {};
    if (!rehash) {
        evaluate(message, out);
        return *std::max_element(out, out + 8);
    }
    constexpr int warm = 4, counted = 16;
    double start = 0;
    for (int e = 0; e < warm + counted; ++e) {
        evaluate(message, out);
        std::copy(out, out + 8, message);
        if (e == warm - 1) start = *std::max_element(out, out + 8);
    }
    return (*std::max_element(out, out + 8) - start) / counted;
}

// What bounds a kernel on this core: the cycles its operation mix takes per evaluation of one vector when
// nothing depends on anything (throughput), and the critical path of one evaluation from the operations'
// measured latencies, shared by the lanes in flight (latency). All in time-stamp counter cycles.
struct KernelBound {
    Latencies latency;
    double mix_preimage, mix_rehash;    // cycles per evaluation of one vector, independent operations
    double path_preimage, path_rehash;  // cycles per evaluation, dependent operations
    Shape shape;

    [[nodiscard]] double throughput_per_hash(std::uint32_t vdf) const {
        return (mix_preimage + vdf * mix_rehash) / (shape.width * (1.0 + vdf));
    }
    [[nodiscard]] double latency_per_hash(std::uint32_t vdf) const {
        return (path_preimage + vdf * path_rehash) / (shape.width * shape.groups * (1.0 + vdf));
    }
    [[nodiscard]] double per_hash(std::uint32_t vdf) const {
        return std::max(throughput_per_hash(vdf), latency_per_hash(vdf));
    }
};

// One measurement of the bound's loops, each a fraction of a millisecond.
KernelBound measure_bound_once(PowKernel kernel) {
    KernelBound bound{};
    bound.shape = kernel_shape(kernel);
#if POW_BENCH_HAS_TSC
    const bool ymm = kernel == PowKernel::avx512_256;
    const auto mix = is_avx2(kernel) ? &pow_bound::independent_mix_avx2
                     : ymm           ? &pow_bound::independent_mix_avx512_256
                                     : &pow_bound::independent_mix_avx512;
    const auto chain = is_avx2(kernel) ? &pow_bound::dependent_chain_avx2
                       : ymm           ? &pow_bound::dependent_chain_avx512_256
                                       : &pow_bound::dependent_chain_avx512;
    constexpr std::uint64_t mix_reps = 4'000;
    constexpr std::uint64_t chain_reps = 4'000;
    for (const Op op : all_ops) {
        bound.latency.of[static_cast<int>(op)] =
            tsc_cycles_of([&] { chain(op, chain_reps); }) / (chain_reps * pow_bound::chain_length);
    }
    bound.mix_preimage = tsc_cycles_of([&] { mix(false, mix_reps); }) / mix_reps;
    bound.mix_rehash = tsc_cycles_of([&] { mix(true, mix_reps); }) / mix_reps;
    bound.path_preimage = critical_path(bound.latency, false);
    bound.path_rehash = critical_path(bound.latency, true);
#else
    (void)kernel;
#endif
    return bound;
}

// The kernel and its bound, measured in turns, each turn right after the kernel has run for a while (so the
// core runs at the clock this vector width gets), in time-stamp counter cycles of the thread's time; the medians
// of the turns.
struct SideBySide {
    double kernel_per_hash = 0;
    KernelBound bound{};
    double share = 0;  // the median of the turns' bound / kernel
};

SideBySide measure_side_by_side(PowKernel kernel, std::uint32_t vdf_iterations, const PowWork& work) {
    constexpr int turns = 9;
    // About 100,000 hashes a turn: a millisecond or two.
    const std::uint64_t attempts = std::max<std::uint64_t>(32, 102'400 / (1 + vdf_iterations) / 32 * 32);
    const double hashes = static_cast<double>(attempts) * (1.0 + vdf_iterations);
    const PowSolutionSink ignore = [](std::uint64_t, const std::array<std::uint8_t, 32>&) {};
    std::vector<double> kernel_cycles, shares, mix_pre, mix_re, path_pre, path_re;
    std::vector<double> latencies[6];
    std::uint64_t nonce = 1ull << 40;
    for (int turn = 0; turn < turns; ++turn) {
        pow_search(kernel, work, nonce, attempts, ignore);  // the width warmed up
        nonce += attempts;
        const double per_hash = tsc_cycles_of([&] { pow_search(kernel, work, nonce, attempts, ignore); }) / hashes;
        nonce += attempts;
        const KernelBound bound = measure_bound_once(kernel);
        kernel_cycles.push_back(per_hash);
        shares.push_back(bound.per_hash(vdf_iterations) / per_hash);
        mix_pre.push_back(bound.mix_preimage);
        mix_re.push_back(bound.mix_rehash);
        path_pre.push_back(bound.path_preimage);
        path_re.push_back(bound.path_rehash);
        for (int op = 0; op < 6; ++op) latencies[op].push_back(bound.latency.of[op]);
    }
    SideBySide result;
    result.kernel_per_hash = median(kernel_cycles);
    result.share = median(shares);
    result.bound.shape = kernel_shape(kernel);
    result.bound.mix_preimage = median(mix_pre);
    result.bound.mix_rehash = median(mix_re);
    result.bound.path_preimage = median(path_pre);
    result.bound.path_rehash = median(path_re);
    for (int op = 0; op < 6; ++op) result.bound.latency.of[op] = median(latencies[op]);
    return result;
}

// Once per kernel, before its first run: what its bound came from.
void describe_bound(PowKernel kernel, const KernelBound& bound) {
    static std::map<PowKernel, bool> described;
    if (std::exchange(described[kernel], true)) return;
    const OpCounts ops = op_counts(kernel);
    std::fprintf(stderr,
                 "%s bound on %s, measured here in time-stamp cycles (%.2f GHz):\n"
                 "  latency (cycles): add %.2f  xor %.2f  ror16 %.2f  ror12 %.2f  ror8 %.2f  ror7 %.2f\n"
                 "  independent operation mix, cycles per vector evaluation: preimage %.1f (%.2f ops/cycle), "
                 "re-hash %.1f (%.2f ops/cycle)\n"
                 "  critical path, cycles per evaluation: preimage %.1f, re-hash %.1f; %g lanes in flight\n",
                 std::string(pow_kernel_name(kernel)).c_str(), processor_brand().c_str(), tsc_hz() / 1e9,
                 bound.latency.of[0], bound.latency.of[1], bound.latency.of[2], bound.latency.of[3],
                 bound.latency.of[4], bound.latency.of[5], bound.mix_preimage, ops.preimage / bound.mix_preimage,
                 bound.mix_rehash, ops.rehash / bound.mix_rehash, bound.path_preimage, bound.path_rehash,
                 bound.shape.width * bound.shape.groups);
}

// What the miner's start-up timing picks on this core (the same timing, run once here).
const PowKernelChoice& startup_choice() {
    static const PowKernelChoice choice = [] {
        PowKernelChoice chosen = choose_pow_kernel();
        std::fprintf(stderr, "start-up timing picks: %s\n", pow_kernel_choice_text(chosen).c_str());
        return chosen;
    }();
    return choice;
}

// Adds the kernel's cycles per hash and both bounds in time-stamp cycles, measured side by side, and its share
// of the bound (1 = at the bound). A share above 1 means the bound is wrong, not the kernel fast: it is flagged.
void report_bound(benchmark::State& state, PowKernel kernel, std::uint32_t vdf_iterations, const PowWork& work) {
    if (kernel == PowKernel::portable) return;
    const SideBySide measured = measure_side_by_side(kernel, vdf_iterations, work);
    describe_bound(kernel, measured.bound);
    const OpCounts ops = op_counts(kernel);
    const double ops_per_hash =
        (ops.preimage + vdf_iterations * ops.rehash) / (kernel_shape(kernel).width * (1.0 + vdf_iterations));
    state.counters["cycles/hash"] = measured.kernel_per_hash;
    state.counters["throughput_bound/hash"] = measured.bound.throughput_per_hash(vdf_iterations);
    state.counters["latency_bound/hash"] = measured.bound.latency_per_hash(vdf_iterations);
    state.counters["share_of_bound"] = measured.share;
    state.counters["ops/cycle"] = ops_per_hash / measured.kernel_per_hash;
    // A few per cent for the turns' own spread.
    constexpr double beyond_noise = 1.03;
    const bool beats = measured.share > beyond_noise;
    state.counters["beats_bound"] = beats ? 1 : 0;
    if (beats) {
        std::fprintf(stderr,
                     "BOUND BEATEN: %s at vdf %u ran at %.2f of its bound (%.1f against %.1f cycles per hash); the "
                     "bound does not hold on this core\n",
                     std::string(pow_kernel_name(kernel)).c_str(), vdf_iterations, measured.share,
                     measured.kernel_per_hash, measured.bound.per_hash(vdf_iterations));
    }
}

void BM_PowSearch(benchmark::State& state, PowKernel kernel) {
    if (!pow_kernel_supported(kernel)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    state.SetLabel(std::string(pow_kernel_name(kernel)) +
                   (kernel == startup_choice().kernel ? " (start-up pick)" : ""));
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
    report_bound(state, kernel, vdf_iterations, work);
    benchmark::DoNotOptimize(solutions);
}

#if POW_BENCH_OFFICIAL_BLAKE3
// How a row's label names the official library's path it holds our kernel against.
const char* official_path_text(official_blake3_path path) {
    switch (path) {
        case official_shipped:
            return "as shipped";
        case official_avx2_assembly:
            return "its AVX2 assembly";
        case official_avx2_intrinsics:
            return "AVX2 in C intrinsics";
    }
    return "";
}

// The official BLAKE3 library at its own best against our kernel at vdf 100, back to back on the same thread:
// hash_many on 16 independent one-block inputs, each output fed back as the next input, in turns with the
// kernel, each right after a warm-up run of its own, in time-stamp cycles of the thread's time. cycles/hash and
// official_cycles/hash are the turns' medians, ours/official the median of the turns' speed ratios (above 1:
// ours is faster).
void BM_OfficialHashManyChain(benchmark::State& state, PowKernel kernel, official_blake3_path path) {
    if (!pow_kernel_supported(kernel)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    constexpr std::size_t inputs = 16;
    std::uint8_t digests[inputs][32];
    for (std::size_t i = 0; i < inputs; ++i) {
        for (std::size_t b = 0; b < 32; ++b) digests[i][b] = static_cast<std::uint8_t>(i * 32 + b);
    }
    // The row is only worth its figure if the library really hashes: a step of input 0 is BLAKE3 of its
    // 64-byte block.
    {
        std::array<std::uint8_t, 64> block{};
        std::copy(digests[0], digests[0] + 32, block.begin());
        const Blake3Digest expected = blake3(block);
        official_blake3_chain(digests, 1, path);
        if (!std::equal(expected.begin(), expected.end(), digests[0])) {
            state.SkipWithError("the official library's chain does not match BLAKE3");
            return;
        }
    }
    state.SetLabel(
        std::string(pow_kernel_name(kernel)) + " against the official hash_many, " + official_path_text(path) +
        (path == official_shipped ? " (" + std::to_string(official_blake3_lanes()) + " lanes)" : std::string()));
    constexpr std::uint32_t vdf_iterations = 100;
    const PowWork work = bench_work(vdf_iterations);
    const PowSolutionSink ignore = [](std::uint64_t, const std::array<std::uint8_t, 32>&) {};
    // About 100,000 evaluations a turn on each side.
    constexpr std::uint64_t attempts = 1024;
    constexpr double our_hashes = attempts * (1.0 + vdf_iterations);
    constexpr std::uint32_t steps = 6400;
    constexpr double official_hashes = static_cast<double>(steps) * inputs;
    constexpr int turns = 9;
    std::uint64_t nonce = 1ull << 40;
    for (auto _ : state) {
        std::vector<double> ours, official, ratios;
        for (int turn = 0; turn < turns; ++turn) {
            pow_search(kernel, work, nonce, attempts / 4, ignore);
            nonce += attempts / 4;
            const double our_cycles =
                tsc_cycles_of([&] { pow_search(kernel, work, nonce, attempts, ignore); }) / our_hashes;
            nonce += attempts;
            official_blake3_chain(digests, steps / 4, path);
            const double official_cycles =
                tsc_cycles_of([&] { official_blake3_chain(digests, steps, path); }) / official_hashes;
            ours.push_back(our_cycles);
            official.push_back(official_cycles);
            ratios.push_back(official_cycles / our_cycles);
        }
        state.counters["cycles/hash"] = median(ours);
        state.counters["official_cycles/hash"] = median(official);
        state.counters["ours/official"] = median(ratios);
    }
    benchmark::DoNotOptimize(digests);
}
// The AVX2 kernels against the library's AVX2 path on every core, so that a core with AVX-512 measures the
// comparison of the cores without it.
BENCHMARK_CAPTURE(BM_OfficialHashManyChain, avx2, PowKernel::avx2, official_avx2_assembly)->Iterations(1);
BENCHMARK_CAPTURE(BM_OfficialHashManyChain, avx2_vs_intrinsics, PowKernel::avx2, official_avx2_intrinsics)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_OfficialHashManyChain, avx2_cmem, PowKernel::avx2_cmem, official_avx2_assembly)->Iterations(1);
BENCHMARK_CAPTURE(BM_OfficialHashManyChain, avx2_short, PowKernel::avx2_short, official_avx2_assembly)->Iterations(1);
BENCHMARK_CAPTURE(BM_OfficialHashManyChain, avx512, PowKernel::avx512, official_shipped)->Iterations(1);
#endif

BENCHMARK_CAPTURE(BM_PowSearch, portable, PowKernel::portable)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx2, PowKernel::avx2)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx2_cmem, PowKernel::avx2_cmem)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx2_short, PowKernel::avx2_short)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx512, PowKernel::avx512)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx512_256, PowKernel::avx512_256)->ArgName("vdf")->Arg(0)->Arg(100);
BENCHMARK_CAPTURE(BM_PowSearch, avx512_3, PowKernel::avx512_3)->ArgName("vdf")->Arg(0)->Arg(100);

}  // namespace
