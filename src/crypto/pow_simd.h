#pragma once
// The lane-parallel proof-of-work search, written once over a vector type. Included only by the kernel
// files, each of which compiles it with its own instruction set: everything here has internal linkage, so
// each kernel keeps its own copy and none of it can be shared with code that runs on any processor.
//
// The state is kept transposed: one vector per state word, one nonce per lane, so the rounds never shuffle
// across lanes and a hash's output words become the next evaluation's message words in place.
//
// An Ops type supplies the vector operations:
//   Vec; width (lanes per vector); splat(word); add, bxor; ror<16|12|8|7>;
//   nonce_words(first, lo, hi): the lanes' nonces first + i, split in 32-bit halves;
//   might_solve(h0, t0): bit i set when lane i's first hash word, read big-endian, is at most t0;
//   store(words, v);
//   optionally rehash(m), for m[groups][16]: one re-hash of each group's digests in m[k][0..7], in place, where
//   m[k][8] is free for scratch; a kernel that has one runs it for the re-hashes instead of the rounds below.
// and the shape of the code, which only changes speed (each kernel's values are the fastest measured):
//   groups: independent vectors of nonces hashed together, to hide latency;
//   side_by_side: quarter-rounds (1, 2 or 4) advanced one step at a time together, in program order;
//   group_at_a_time: whether those steps take one group at a time or all groups interleaved;
//   optionally memory_words, a bit per state word: words kept in memory between half quarter-rounds, so that
//   more groups than the registers hold can be in flight (see mix below).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/blake3_impl.h"
#include "crypto/pow_checks.h"
#include "crypto/pow_kernels.h"

namespace ostrova::crypto::pow_detail {
namespace {

// Every evaluation is the only block of the only chunk, and so also the root.
constexpr std::uint32_t single_block_flags = blake3_chunk_start | blake3_chunk_end | blake3_root;

// Message words known to be zero, one bit per word; their additions are left out of the rounds.
// The preimage fills words 0-9 (challenge, then the nonce's halves); a re-hashed digest fills 0-7.
constexpr std::uint16_t preimage_zero_words = 0xFC00;
constexpr std::uint16_t digest_zero_words = 0xFF00;

constexpr std::uint32_t iv0 = blake3_iv[0], iv1 = blake3_iv[1], iv2 = blake3_iv[2], iv3 = blake3_iv[3];
constexpr std::uint32_t iv4 = blake3_iv[4], iv5 = blake3_iv[5], iv6 = blake3_iv[6], iv7 = blake3_iv[7];

// The state an evaluation starts from: the IV as key, the IV again, counter 0, the block length and the flags.
struct InitialState {
    std::uint32_t words[16];
};

constexpr InitialState initial_state(std::uint32_t block_len) {
    return {{iv0, iv1, iv2, iv3, iv4, iv5, iv6, iv7, iv0, iv1, iv2, iv3, 0, 0, block_len, single_block_flags}};
}

constexpr InitialState preimage_start = initial_state(pow_preimage_len);
constexpr InitialState digest_start = initial_state(pow_hash_len);

constexpr std::uint32_t le_word(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr std::uint32_t be_word(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// Calls f(std::integral_constant<std::size_t, i>) for i = 0..N-1. GCC at -O2 leaves short loops rolled,
// and a rolled loop over the state arrays would keep them in memory instead of registers. For the same
// reason every lambda on the hot path is forced inline (GCC's attribute form, which applies to operator()).
template <std::size_t N, class F>
[[gnu::always_inline]] inline void unrolled(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<N>{});
}

// The state words each quarter-round works on (a, b, c, d): four columns, then four diagonals.
constexpr std::size_t quarter_round_words[8][4] = {
    {0, 4, 8, 12},  {1, 5, 9, 13},  {2, 6, 10, 14}, {3, 7, 11, 15},
    {0, 5, 10, 15}, {1, 6, 11, 12}, {2, 7, 8, 13},  {3, 4, 9, 14},
};

template <class Ops>
constexpr std::uint16_t memory_words() {
    if constexpr (requires { Ops::memory_words; }) {
        return Ops::memory_words;
    } else {
        return 0;
    }
}

// Quarter-rounds First .. First+Count-1 of round R in groups G0 .. G0+GCount-1, advanced one step at a time
// across all of them. How many go together decides how much independent work sits side by side in program
// order against how many values are live at once (register pressure).
template <class Ops, std::uint16_t Zero, std::size_t R, std::size_t First, std::size_t Count, std::size_t G0,
          std::size_t GCount, std::size_t N>
[[gnu::always_inline]] inline void quarter_rounds(typename Ops::Vec (&v)[N][16], const typename Ops::Vec (&m)[N][16]) {
    constexpr auto schedule = blake3_msg_schedule[R];
    // step(state, message, q) for each quarter-round q and each group in turn.
    const auto each = [&](auto step) __attribute__((always_inline)) {
        unrolled<Count>([&](auto j) __attribute__((always_inline)) {
            unrolled<GCount>([&](auto k) __attribute__((always_inline)) {
                step(v[G0 + k], m[G0 + k], std::integral_constant<std::size_t, First + decltype(j)::value>{});
            });
        });
    };
    // A message word known to be zero is not added at all.
    const auto add_message = [&](auto half) __attribute__((always_inline)) {
        each([&](auto& w, const auto& msg, auto q) __attribute__((always_inline)) {
            constexpr std::size_t a = quarter_round_words[q][0];
            constexpr std::size_t x = schedule[2 * q + decltype(half)::value];
            if constexpr ((Zero >> x & 1) == 0) w[a] = Ops::add(w[a], msg[x]);
        });
    };
    const auto mix = [&](auto rot_d, auto rot_b) __attribute__((always_inline)) {
        each([&](auto& w, const auto&, auto q) __attribute__((always_inline)) {
            constexpr std::size_t a = quarter_round_words[q][0], b = quarter_round_words[q][1];
            w[a] = Ops::add(w[a], w[b]);
        });
        each([&](auto& w, const auto&, auto q) __attribute__((always_inline)) {
            constexpr std::size_t a = quarter_round_words[q][0], d = quarter_round_words[q][3];
            w[d] = Ops::template ror<decltype(rot_d)::value>(Ops::bxor(w[d], w[a]));
        });
        each([&](auto& w, const auto&, auto q) __attribute__((always_inline)) {
            constexpr std::size_t c = quarter_round_words[q][2], d = quarter_round_words[q][3];
            w[c] = Ops::add(w[c], w[d]);
        });
        each([&](auto& w, const auto&, auto q) __attribute__((always_inline)) {
            constexpr std::size_t b = quarter_round_words[q][1], c = quarter_round_words[q][2];
            w[b] = Ops::template ror<decltype(rot_b)::value>(Ops::bxor(w[b], w[c]));
            // A word kept in memory goes there after its last use in this half, and is read back (as the memory
            // operand of its next addition) only a half later, by when the store has long reached the load.
            if constexpr ((memory_words<Ops>() >> c & 1) != 0) asm volatile("" : "+m"(w[c]));
        });
    };
    // The message word joins a before b does: it is ready early, which keeps it off the dependency chain.
    add_message(std::integral_constant<std::size_t, 0>{});
    mix(std::integral_constant<int, 16>{}, std::integral_constant<int, 12>{});
    add_message(std::integral_constant<std::size_t, 1>{});
    mix(std::integral_constant<int, 8>{}, std::integral_constant<int, 7>{});
}

template <class Ops, std::uint16_t Zero, std::size_t N, std::size_t... R>
[[gnu::always_inline]] inline void rounds(typename Ops::Vec (&v)[N][16], const typename Ops::Vec (&m)[N][16],
                                          std::index_sequence<R...> /*rounds*/) {
    constexpr std::size_t T = Ops::side_by_side;
    const auto one_round = [&](auto r) __attribute__((always_inline)) {
        unrolled<8 / T>([&](auto chunk) __attribute__((always_inline)) {
            if constexpr (Ops::group_at_a_time) {
                unrolled<N>([&](auto k) __attribute__((always_inline)) {
                    quarter_rounds<Ops, Zero, decltype(r)::value, decltype(chunk)::value * T, T, decltype(k)::value, 1>(
                        v, m);
                });
            } else {
                quarter_rounds<Ops, Zero, decltype(r)::value, decltype(chunk)::value * T, T, 0, N>(v, m);
            }
        });
    };
    (one_round(std::integral_constant<std::size_t, R>{}), ...);
}

// Per search: what every attempt shares.
template <class Ops>
struct Prepared {
    using Vec = typename Ops::Vec;
    // The preimage's challenge words, in every lane.
    Vec challenge[8];
    // The preimage evaluation's state after its first round, all but the one quarter-round that reads the
    // nonce: the rest of that round sees only the challenge and constants, so it is done once here.
    Vec first_round[16];
    // The target's leading word as a big-endian number: a lane whose leading hash word exceeds it cannot solve.
    std::uint32_t target_word0;
    const PowKernelJob* job;
};

template <class Ops>
Prepared<Ops> prepare(const PowKernelJob& job) {
    using Vec = typename Ops::Vec;
    Prepared<Ops> p;
    for (std::size_t i = 0; i < 8; ++i) p.challenge[i] = Ops::splat(le_word(job.challenge + 4 * i));
    Vec v[1][16];
    for (std::size_t i = 0; i < 16; ++i) v[0][i] = Ops::splat(preimage_start.words[i]);
    Vec m[1][16];
    for (std::size_t i = 0; i < 8; ++i) m[0][i] = p.challenge[i];
    // Round 0 reads message words in order; only the first diagonal quarter-round (words 8, 9) sees the nonce.
    // The other diagonals share no state word with it, so they can run before it.
    quarter_rounds<Ops, preimage_zero_words, 0, 0, 4, 0, 1>(v, m);
    quarter_rounds<Ops, preimage_zero_words, 0, 5, 3, 0, 1>(v, m);
    for (std::size_t i = 0; i < 16; ++i) p.first_round[i] = v[0][i];
    p.target_word0 = be_word(job.target);
    p.job = &job;
    return p;
}

// How far a run of lane groups got: the attempts finished, and whether the search is to end there.
struct GroupsDone {
    std::uint64_t finished;
    bool stopped;
};

// Cold path: lanes whose leading word passed get the exact comparison, and the solutions are reported, with a
// look at the stop before and after each. words[i][lane] is hash word i of that lane.
template <std::uint32_t Width>
[[gnu::noinline, gnu::cold]] GroupsDone report_candidates(const PowKernelJob& job, StopChecks& checks,
                                                          std::uint64_t first_nonce,
                                                          const std::uint32_t (&words)[8][Width], std::uint32_t lanes) {
    for (std::uint32_t lane = 0; lane < Width; ++lane) {
        if ((lanes >> lane & 1) == 0) continue;
        std::uint8_t hash[pow_hash_len];
        for (std::size_t i = 0; i < 8; ++i) {
            for (std::size_t b = 0; b < 4; ++b) hash[4 * i + b] = static_cast<std::uint8_t>(words[i][lane] >> (8 * b));
        }
        if (!meets_target(hash, job.target)) continue;
        if (checks.ask()) return {lane, true};
        job.on_solution(job.context, first_nonce + lane, hash);
        if (checks.ask()) return {lane + 1, true};
    }
    return {Width, false};
}

// N groups of Ops::width consecutive nonces from first_nonce; only the first `valid` attempts count. A stop
// mid-chain finishes none of them and reports nothing; a stop around a solution finishes the attempts before
// it (and the solving one, once reported).
template <class Ops, std::size_t N>
[[gnu::noinline]] GroupsDone attempt(const Prepared<Ops>& p, StopChecks& checks, std::uint64_t first_nonce,
                                     std::uint64_t valid) {
    using Vec = typename Ops::Vec;
    constexpr std::uint32_t width = Ops::width;
    static_assert(width < 32, "lane masks are 32-bit");
    constexpr auto later_rounds = std::index_sequence<1, 2, 3, 4, 5, 6>{};
    constexpr auto all_rounds = std::make_index_sequence<blake3_rounds>{};

    // m holds the message words; after each evaluation its words 0-7 are the lanes' hashes, which are the
    // next evaluation's message as they stand.
    Vec v[N][16];
    Vec m[N][16];
    const auto output_to_message = [&]() __attribute__((always_inline)) {
        unrolled<N>([&](auto k) __attribute__((always_inline)) {
            unrolled<8>([&](auto i) __attribute__((always_inline)) { m[k][i] = Ops::bxor(v[k][i], v[k][i + 8]); });
        });
    };
    unrolled<N>([&](auto k) __attribute__((always_inline)) {
        unrolled<8>([&](auto i) __attribute__((always_inline)) { m[k][i] = p.challenge[i]; });
        Ops::nonce_words(first_nonce + k * width, m[k][8], m[k][9]);
        unrolled<16>([&](auto i) __attribute__((always_inline)) { v[k][i] = p.first_round[i]; });
    });
    quarter_rounds<Ops, preimage_zero_words, 0, 4, 1, 0, N>(v, m);
    rounds<Ops, preimage_zero_words>(v, m, later_rounds);
    output_to_message();
    checks.count(1);

    // The chain runs in stretches with a look at the stop between them, so no chain length delays a stop.
    const std::uint32_t vdf_iterations = p.job->vdf_iterations;
    for (std::uint32_t iteration = 0; iteration < vdf_iterations;) {
        const std::uint32_t left = vdf_iterations - iteration;
        const std::uint32_t stretch = left < checks.steps_left() ? left : checks.steps_left();
        for (std::uint32_t step = 0; step < stretch; ++step) {
            if constexpr (requires { Ops::rehash(m); }) {
                Ops::rehash(m);
            } else {
                unrolled<N>([&](auto k) __attribute__((always_inline)) {
                    unrolled<16>([&](auto i)
                                     __attribute__((always_inline)) { v[k][i] = Ops::splat(digest_start.words[i]); });
                });
                rounds<Ops, digest_zero_words>(v, m, all_rounds);
                output_to_message();
            }
        }
        iteration += stretch;
        checks.count(stretch);
        if (iteration < vdf_iterations && checks.due()) return {0, true};
    }

    // Groups in order, lanes in order within each: solutions come out in nonce order.
    GroupsDone done{valid, false};
    unrolled<N>([&](auto k) __attribute__((always_inline)) {
        const std::uint64_t before = k * width;
        if (done.stopped || before >= valid) return;
        const std::uint64_t in_group = valid - before < width ? valid - before : width;
        const std::uint32_t lanes = Ops::might_solve(m[k][0], p.target_word0) & ((1u << in_group) - 1);
        if (lanes == 0) return;
        std::uint32_t words[8][width];
        unrolled<8>([&](auto i) __attribute__((always_inline)) { Ops::store(words[i], m[k][i]); });
        const GroupsDone group = report_candidates<width>(*p.job, checks, first_nonce + before, words, lanes);
        if (group.stopped) done = {before + group.finished, true};
    });
    return done;
}

// Batches of Ops::groups * width nonces; a shorter last stretch runs as one masked batch, of a single group if
// it fits in one. Returns the attempts finished.
template <class Ops>
std::uint64_t search(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    constexpr std::size_t N = Ops::groups;
    const Prepared<Ops> p = prepare<Ops>(job);
    constexpr std::uint64_t batch = N * Ops::width;
    StopChecks checks(job);
    std::uint64_t finished = 0;
    while (count - finished >= batch) {
        if (checks.due()) return finished;
        const GroupsDone done = attempt<Ops, N>(p, checks, first_nonce + finished, batch);
        finished += done.finished;
        if (done.stopped) return finished;
    }
    const std::uint64_t rest = count - finished;
    if (rest == 0 || checks.due()) return finished;
    const GroupsDone done = rest <= Ops::width ? attempt<Ops, 1>(p, checks, first_nonce + finished, rest)
                                               : attempt<Ops, N>(p, checks, first_nonce + finished, rest);
    return finished + done.finished;
}

}  // namespace
}  // namespace ostrova::crypto::pow_detail
