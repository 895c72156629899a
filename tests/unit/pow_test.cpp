#include "crypto/pow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/blake3.h"
#include "support/kernel_cpu_flags.h"

namespace {

using namespace ostrova::crypto;

using Hash = std::array<std::uint8_t, 32>;
using Found = std::vector<std::pair<std::uint64_t, Hash>>;

constexpr std::uint64_t max_nonce = std::numeric_limits<std::uint64_t>::max();

// Whether this run hides `feature` from the kernel choice; CTest runs the selection tests again with
// OSTROVA_POW_HIDE set, so that the narrower paths are tried on any machine.
bool hidden_here(std::string_view feature) {
    const char* value = std::getenv(pow_hide_variable);
    return value != nullptr && std::string_view(value).contains(feature);
}

Hash filled(std::uint8_t byte) {
    Hash hash;
    hash.fill(byte);
    return hash;
}

PowWork make_work(std::uint32_t seed, std::uint32_t vdf_iterations, const Hash& target) {
    std::mt19937 rng(seed);
    PowWork work;
    for (auto& byte : work.challenge) byte = static_cast<std::uint8_t>(rng());
    work.target = target;
    work.vdf_iterations = vdf_iterations;
    return work;
}

Found search(PowKernel kernel, const PowWork& work, std::uint64_t first_nonce, std::uint64_t count) {
    Found found;
    const std::uint64_t finished =
        pow_search(kernel, work, first_nonce, count,
                   [&](std::uint64_t nonce, const Hash& hash) { found.emplace_back(nonce, hash); });
    EXPECT_EQ(finished, count) << "a search nobody stops finishes every attempt";
    return found;
}

// What a search must report, worked out one attempt at a time with the reference hash.
Found expected_solutions(const PowWork& work, std::uint64_t first_nonce, std::uint64_t count) {
    Found found;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t nonce = first_nonce + i;
        const Hash hash = pow_hash(work, nonce);
        if (pow_meets_target(hash, work.target)) found.emplace_back(nonce, hash);
    }
    return found;
}

// The 256-bit big-endian number one less (the argument must not be zero).
Hash minus_one(Hash value) {
    for (auto it = value.rbegin(); it != value.rend(); ++it) {
        if ((*it)-- != 0) break;
    }
    return value;
}

TEST(PowHash, HashesTheChallengeAndLittleEndianNonceThenRehashesTheDigest) {
    PowWork work = make_work(1, 0, filled(0xFF));
    std::array<std::uint8_t, 40> preimage{};
    std::ranges::copy(work.challenge, preimage.begin());
    const std::uint8_t nonce_bytes[] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    std::ranges::copy(nonce_bytes, preimage.begin() + 32);
    const std::uint64_t nonce = 0x0102030405060708;

    Hash expected = blake3(preimage);
    EXPECT_EQ(pow_hash(work, nonce), expected);
    for (std::uint32_t vdf = 1; vdf <= 3; ++vdf) {
        expected = blake3(expected);
        work.vdf_iterations = vdf;
        EXPECT_EQ(pow_hash(work, nonce), expected) << "vdf " << vdf;
    }
}

TEST(PowMeetsTarget, ComparesAsBigEndianNumbersWithEqualityMeeting) {
    struct Case {
        std::size_t hash_byte;  // hash is the target with this byte changed by delta
        int delta;
        bool meets;
    };
    const Case cases[] = {
        {0, 0, true},                     // equal
        {0, +1, false},                   // most significant byte decides
        {0, -1, true},  {31, +1, false},  // least significant byte decides when all else is equal
        {31, -1, true}, {3, +1, false},   // inside the first 32-bit word, which must not be read little-endian
        {4, -1, true},
    };
    Hash target;
    for (std::size_t i = 0; i < target.size(); ++i) target[i] = static_cast<std::uint8_t>(0x40 + i);
    for (const Case& c : cases) {
        Hash hash = target;
        hash[c.hash_byte] = static_cast<std::uint8_t>(hash[c.hash_byte] + c.delta);
        EXPECT_EQ(pow_meets_target(hash, target), c.meets) << "byte " << c.hash_byte << " delta " << c.delta;
    }
    // A smaller leading byte wins over any later bytes, and a larger one loses to them.
    Hash low_then_high = filled(0xFF);
    low_then_high[0] = 0x3F;
    EXPECT_TRUE(pow_meets_target(low_then_high, target));
    Hash high_then_low = filled(0x00);
    high_then_low[0] = 0x41;
    EXPECT_FALSE(pow_meets_target(high_then_low, target));
    EXPECT_TRUE(pow_meets_target(filled(0), filled(0)));
    EXPECT_TRUE(pow_meets_target(filled(0xFF), filled(0xFF)));
}

// The kernels' processor check against the compiler runtime's and the kernel's.
TEST(PowKernelSelection, MatchesTheProcessorFlagsAndPrefersTheWidest) {
    EXPECT_TRUE(pow_kernel_supported(PowKernel::portable));
    EXPECT_TRUE(pow_kernel_supported(best_pow_kernel()));
    if (pow_kernel_supported(PowKernel::avx512)) {
        EXPECT_EQ(best_pow_kernel(), PowKernel::avx512);
    } else if (pow_kernel_supported(PowKernel::avx2)) {
        EXPECT_EQ(best_pow_kernel(), PowKernel::avx2);
    } else {
        EXPECT_EQ(best_pow_kernel(), PowKernel::portable);
    }
    EXPECT_EQ(pow_kernel_name(PowKernel::portable), "portable");
    EXPECT_EQ(pow_kernel_name(PowKernel::avx2), "avx2");
    EXPECT_EQ(pow_kernel_name(PowKernel::avx512), "avx512");
    EXPECT_EQ(pow_kernel_name(PowKernel::avx512_256), "avx512_256");
    EXPECT_EQ(pow_kernel_supported(PowKernel::avx512_256), pow_kernel_supported(PowKernel::avx512));

#if defined(__x86_64__)
    // The compiler's runtime makes the same check (CPUID plus the register state the system saves) its own
    // way. The kernel's flags only bound it from below: a hypervisor or a boot option can hide a feature
    // from the kernel's list while the processor still runs it.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0 && !hidden_here("avx2");
    const bool avx512 =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 && !hidden_here("avx512");
    EXPECT_EQ(pow_kernel_supported(PowKernel::avx2), avx2);
    EXPECT_EQ(pow_kernel_supported(PowKernel::avx512), avx512);
    const auto has = ostrova::testing::kernel_reports_cpu_flag;
    EXPECT_TRUE(pow_kernel_supported(PowKernel::avx2) || !has("avx2") || hidden_here("avx2"));
    EXPECT_TRUE(pow_kernel_supported(PowKernel::avx512) || !(has("avx512f") && has("avx512vl")) ||
                hidden_here("avx512"));
#endif
}

// The miner's start-up timing: it picks among what runs here, reports every candidate it timed, and keeps the
// fastest of them. Which one that is depends on the core, so only its relation to the figures is checked.
TEST(PowKernelChoice, TimesEveryCandidateAndKeepsTheFastest) {
    const std::vector<PowKernel> candidates = pow_kernel_candidates();
    ASSERT_FALSE(candidates.empty());
    for (const PowKernel kernel : candidates) {
        EXPECT_TRUE(pow_kernel_supported(kernel)) << pow_kernel_name(kernel);
        EXPECT_TRUE(kernel != PowKernel::portable || candidates.size() == 1);
    }
    const PowKernelChoice choice = choose_pow_kernel();
    EXPECT_TRUE(std::ranges::find(candidates, choice.kernel) != candidates.end());
    const std::string text = pow_kernel_choice_text(choice);
    EXPECT_TRUE(text.starts_with(pow_kernel_name(choice.kernel))) << text;
    if (candidates.size() == 1) {
        // Nothing to time: the only vector kernel, or the portable one where there is none.
        EXPECT_EQ(choice.basis, PowKernelChoice::Basis::only_candidate);
        EXPECT_TRUE(choice.timings.empty());
        EXPECT_EQ(choice.kernel, best_pow_kernel());
        EXPECT_EQ(text, choice.kernel == PowKernel::portable ? "portable (no vector kernel here)"
                                                             : "avx2 (the only vector kernel here)");
        return;
    }
    EXPECT_EQ(choice.basis, PowKernelChoice::Basis::timed);
    ASSERT_EQ(choice.timings.size(), candidates.size());
    double fastest = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_EQ(choice.timings[i].kernel, candidates[i]);
        EXPECT_GT(choice.timings[i].hashes_per_second, 0);
        EXPECT_NE(text.find(pow_kernel_name(candidates[i])), std::string::npos) << text;
        fastest = std::max(fastest, choice.timings[i].hashes_per_second);
    }
    const auto chosen = std::ranges::find(choice.timings, choice.kernel, &PowKernelTiming::kernel);
    EXPECT_EQ(chosen->hashes_per_second, fastest);
}

TEST(PowKernelChoice, GivesWayToAStopWithTheWidestKernel) {
    int asked = 0;
    const PowKernelChoice choice = choose_pow_kernel([&] { return ++asked > 0; });
    EXPECT_EQ(choice.kernel, best_pow_kernel());
    EXPECT_TRUE(choice.timings.empty());
    EXPECT_LE(asked, 1);
    EXPECT_EQ(choice.basis, pow_kernel_candidates().size() == 1 ? PowKernelChoice::Basis::only_candidate
                                                                : PowKernelChoice::Basis::stopped);
}

// One form for each way the choice can come about, whatever the core.
TEST(PowKernelChoice, TextSaysHowTheKernelWasChosen) {
    using enum PowKernelChoice::Basis;
    struct Case {
        PowKernelChoice choice;
        std::string text;
    };
    const Case cases[] = {
        {{PowKernel::avx512,
          timed,
          {{PowKernel::avx2, 70.24e6}, {PowKernel::avx512, 190.06e6}, {PowKernel::avx512_256, 95.0e6}}},
         "avx512 (timed here: avx2 70.2, avx512 190.1, avx512_256 95.0 M hashes/s)"},
        {{PowKernel::avx2, only_candidate, {}}, "avx2 (the only vector kernel here)"},
        {{PowKernel::portable, only_candidate, {}}, "portable (no vector kernel here)"},
        {{PowKernel::avx512, stopped, {}}, "avx512 (not timed: stopped)"},
    };
    for (const Case& c : cases) EXPECT_EQ(pow_kernel_choice_text(c.choice), c.text);
}

class PowKernelTest : public ::testing::TestWithParam<PowKernel> {
protected:
    void SetUp() override {
        if (!pow_kernel_supported(GetParam())) GTEST_SKIP() << pow_kernel_name(GetParam()) << " not supported here";
    }
};

// With the all-ones target every attempt solves, so the sink sees every lane's final hash.
TEST_P(PowKernelTest, ReportsEveryAttemptInNonceOrderWithTheReferenceHash) {
    struct Case {
        std::uint64_t first_nonce;
        std::uint64_t count;
        std::uint32_t vdf_iterations;
    };
    std::mt19937_64 rng(7);
    const Case cases[] = {
        {rng(), 1, 0},
        {rng(), 7, 1},
        {rng(), 17, 100},
        {rng(), 33, 0},
        {rng(), 64, 1},
        {0, 70, 100},
        {max_nonce - 4, 20, 1},        // wraps to 0 after five attempts
        {0x00000001FFFFFFFA, 20, 0},   // the low half wraps and carries into the high half mid-vector
        {0xFFFFFFFF'FFFFFFF0, 16, 0},  // ends exactly at the last nonce
        {12345, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first_nonce << " count " << c.count << " vdf "
                                        << c.vdf_iterations);
        const PowWork work = make_work(static_cast<std::uint32_t>(c.count), c.vdf_iterations, filled(0xFF));
        const Found found = search(GetParam(), work, c.first_nonce, c.count);
        ASSERT_EQ(found.size(), c.count);
        for (std::uint64_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(found[i].first, c.first_nonce + i);
            EXPECT_EQ(found[i].second, pow_hash(work, found[i].first)) << "attempt " << i;
        }
    }
}

// Targets that let only some lanes through, including ones that tie the leading word so only the
// full comparison can decide.
TEST_P(PowKernelTest, ReportsExactlyTheAttemptsAtOrBelowTheTarget) {
    const std::uint64_t first_nonce = 0x7FFFFFFFFFFFFFE0;
    const std::uint64_t count = 75;
    for (std::uint32_t vdf : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << "vdf " << vdf);
        PowWork work = make_work(vdf + 100, vdf, filled(0));
        const Found all = expected_solutions(PowWork{work.challenge, filled(0xFF), vdf}, first_nonce, count);
        const Hash lowest = std::ranges::min(all, {}, [](const auto& attempt) { return attempt.second; }).second;
        const Hash middle = all[count / 2].second;
        Hash middle_prefix_zeros = filled(0);
        Hash middle_prefix_ones = filled(0xFF);
        std::copy_n(middle.begin(), 4, middle_prefix_zeros.begin());
        std::copy_n(middle.begin(), 4, middle_prefix_ones.begin());
        Hash one_in_sixteen = filled(0xFF);
        one_in_sixteen[0] = 0x0F;

        struct Case {
            const char* name;
            Hash target;
            std::size_t solutions;  // when known in advance
        };
        const Case cases[] = {
            {"zero", filled(0), 0},
            {"lowest hash", lowest, 1},
            {"lowest hash minus one", minus_one(lowest), 0},
            {"middle attempt's hash", middle, SIZE_MAX},
            {"middle attempt's leading word, zeros after", middle_prefix_zeros, SIZE_MAX},
            {"middle attempt's leading word, ones after", middle_prefix_ones, SIZE_MAX},
            {"one in sixteen", one_in_sixteen, SIZE_MAX},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            work.target = c.target;
            const Found expected = expected_solutions(work, first_nonce, count);
            if (c.solutions != SIZE_MAX) {
                ASSERT_EQ(expected.size(), c.solutions);
            }
            EXPECT_EQ(search(GetParam(), work, first_nonce, count), expected);
        }
    }
}

// A stop that is already due when the search starts: even a chain of 2^32 - 1 steps per attempt (hours of
// work) ends at the first look, with nothing finished and nothing reported.
TEST_P(PowKernelTest, StopEndsTheLongestChainAtTheFirstLook) {
    const PowWork work = make_work(3, std::numeric_limits<std::uint32_t>::max(), filled(0xFF));
    int asked = 0;
    Found found;
    const std::uint64_t finished = pow_search(
        GetParam(), work, 0, 10'000, [&](std::uint64_t nonce, const Hash& hash) { found.emplace_back(nonce, hash); },
        [&] { return ++asked > 0; });
    EXPECT_EQ(finished, 0u);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(asked, 1);
}

// Stopped part-way, a search reports exactly the solutions of the attempts it counts as finished: the
// leading ones, none cut mid-chain, none past the cut.
TEST_P(PowKernelTest, StoppedSearchReportsExactlyItsFinishedAttempts) {
    struct Case {
        std::uint32_t vdf_iterations;
        std::uint64_t count;
        int stop_at_ask;
    };
    const Case cases[] = {
        {5'000, 200, 3},    // the stop comes mid-chain, after one whole batch of lanes
        {0, 1'000'000, 2},  // short chains: between batches
        {9'000, 1, 1},      // a single attempt cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vdf " << c.vdf_iterations << " count " << c.count);
        // About one attempt in sixteen solves, so looks around solutions come between those the spacing makes.
        Hash one_in_sixteen = filled(0xFF);
        one_in_sixteen[0] = 0x0F;
        const PowWork work = make_work(c.vdf_iterations + 5, c.vdf_iterations, one_in_sixteen);
        const std::uint64_t first_nonce = max_nonce - 9;  // wraps within the first batch
        int asked = 0;
        Found found;
        const std::uint64_t finished = pow_search(
            GetParam(), work, first_nonce, c.count,
            [&](std::uint64_t nonce, const Hash& hash) { found.emplace_back(nonce, hash); },
            [&] { return ++asked >= c.stop_at_ask; });
        EXPECT_EQ(asked, c.stop_at_ask);
        EXPECT_LT(finished, c.count);
        if (c.stop_at_ask > 1) {
            EXPECT_GT(finished, 0u);
        }
        EXPECT_EQ(found, expected_solutions(work, first_nonce, finished));
    }
}

// Every attempt solves and each report takes as long as a request to the node: the stop is looked at just
// before and just after each report, so a stop that comes while one solution is being reported ends the search
// right after it, wherever that falls among the lanes and groups, and one already due reports nothing more.
TEST_P(PowKernelTest, StopIsLookedAtAroundEverySolution) {
    for (const std::uint32_t vdf : {0u, 3u}) {
        const PowWork work = make_work(vdf + 11, vdf, filled(0xFF));
        for (const std::size_t stop_after : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 70u}) {
            SCOPED_TRACE(testing::Message() << "vdf " << vdf << ", stopped while reporting solution " << stop_after);
            const std::uint64_t first_nonce = max_nonce - 20;
            Found found;
            bool stopped = false;
            const std::uint64_t finished = pow_search(
                GetParam(), work, first_nonce, 10'000,
                [&](std::uint64_t nonce, const Hash& hash) {
                    found.emplace_back(nonce, hash);
                    if (found.size() == stop_after) stopped = true;
                },
                [&] { return stopped; });
            EXPECT_EQ(finished, stop_after);
            EXPECT_EQ(found, expected_solutions(work, first_nonce, stop_after));
        }
    }
}

// A stop set between two solutions, by something other than the report: the next solution is not reported.
TEST_P(PowKernelTest, StopDueBeforeASolutionReportsNothingMore) {
    const PowWork work = make_work(4, 0, filled(0xFF));
    int asked = 0;
    Found found;
    // The first look comes just before the first solution is reported.
    const std::uint64_t finished = pow_search(
        GetParam(), work, 7, 10'000, [&](std::uint64_t nonce, const Hash& hash) { found.emplace_back(nonce, hash); },
        [&] { return ++asked == 1; });
    EXPECT_EQ(finished, 0u);
    EXPECT_TRUE(found.empty());
}

INSTANTIATE_TEST_SUITE_P(Kernels, PowKernelTest, ::testing::ValuesIn(all_pow_kernels),
                         [](const auto& kernel) { return std::string(pow_kernel_name(kernel.param)); });

}  // namespace
