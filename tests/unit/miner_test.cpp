/*
 * Tests the miner's building blocks one by one, from thread counts and processor reports through
 * parsed work, shared publication, nonce and rate arithmetic to scheduling, power source and
 * thread pinning. Most checks are tables of inputs and results. The schedule tests pass time
 * points in by hand and do not sleep. The shared challenge is also tried with real threads, using
 * work whose fields can all be recomputed from one number. A few tests read the machine they run
 * on and assert only relations that must hold there, or compare with what the system itself
 * reports.
 */
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "miner/affinity.h"
#include "miner/cpu_facts.h"
#include "miner/miner.h"
#include "miner/power.h"
#include "miner/rate_history.h"
#include "miner/schedule.h"
#include "miner/work.h"
#include "support/kernel_cpu_flags.h"
#include "support/power_supplies.h"

namespace ostrova {
namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// --- Sizing the pool and the start-up report ----------------------------------------------------------------

TEST(MinerThreads, LeaveTwoProcessorsFreeFromFiveUp) {
    // Up to four processors all of them are used, and from five on two are left free: 5 gives 3,
    // 16 gives 14. A count of 0 still yields one thread.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 3}, {6, 4}, {16, 14}, {64, 62},
    };
    for (const auto& [max, threads] : cases) EXPECT_EQ(mining_thread_count(max), threads) << "max " << max;
}

TEST(MinerThreads, PhysicalCoresDoNotSizeThePool) {
    struct Case {
        std::size_t std_threads, logical, physical, win_api, max;
    };
    // The expected maximum is the largest of std_threads, logical and win_api. In the second row
    // the physical count of 32 is by far the largest number, and the answer is still 4.
    const std::vector<Case> cases = {
        {4, 0, 0, 0, 4},  // what a machine that reports nothing ends up with
        {2, 4, 32, 3, 4},
        {8, 8, 4, 12, 12},
        {16, 8, 4, 8, 16},
    };
    for (const auto& c : cases) {
        CpuFacts facts;
        facts.std_threads = c.std_threads;
        facts.logical = c.logical;
        facts.physical = c.physical;
        facts.win_api = c.win_api;
        EXPECT_EQ(max_processors(facts), c.max) << c.std_threads << "/" << c.logical << "/" << c.win_api;
    }
}

// The counts differ from each other so that a report mixing them up would show. From 3 upwards
// `max` is also the largest count, so it sizes the pool; below that win_api's fixed 3 is larger,
// and the one test using 2 passes its own thread count. The divisions round down, which is why 2
// is reported as 1/0.
CpuFacts facts_with(std::string brand, std::size_t max) {
    return {.std_threads = max,
            .logical = max / 2,
            .physical = max / 4,
            .win_api = 3,
            .brand = std::move(brand),
            .avx2 = true,
            .avx512 = false};
}

TEST(MinerReport, NamesTheProcessorAndTheCounts) {
    const auto lines = miner_report_lines(facts_with("Intel(R) Xeon(R) Gold 6430", 16));
    // An ASSERT, because the lines are read by index right after it. Without a warning the report
    // has exactly two.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[MINER] CPU: Intel(R) Xeon(R) Gold 6430 | AVX2=true AVX512=false");
    // 16 visible processors minus the two left free gives 14 threads. The three escaped bytes are
    // the UTF-8 form of the arrow in the message.
    EXPECT_EQ(lines[1],
              "[MINER] Thread detection: std=16, cpus=8/4 (logical/physical), win_api=3 \xE2\x86\x92 using 14 mining "
              "threads");

    CpuFacts other = facts_with("", 2);
    other.avx2 = false;
    other.avx512 = true;
    // The second argument replaces the computed thread count in the report, while the detected
    // counts are still shown as they are.
    const auto overridden = miner_report_lines(other, 7);
    ASSERT_EQ(overridden.size(), 2u);
    EXPECT_EQ(overridden[0], "[MINER] CPU:  | AVX2=false AVX512=true");
    EXPECT_EQ(overridden[1],
              "[MINER] Thread detection: std=2, cpus=1/0 (logical/physical), win_api=3 \xE2\x86\x92 using 7 mining "
              "threads");
}

TEST(MinerReport, WarnsAboutAnEpyc9654ShowingFewerThan96Threads) {
    const std::string epyc = "AMD EPYC 9654 96-Core Processor";
    const auto warned = miner_report_lines(facts_with(epyc, 64));
    // The warning adds two lines after the usual two. It needs both this processor's name and
    // fewer than 96 threads: 96 itself is enough to keep it away, and a different EPYC model with
    // 64 threads gets none.
    ASSERT_EQ(warned.size(), 4u);
    EXPECT_EQ(warned[2], "[MINER] WARNING: AMD EPYC 9654 detected but only 64 threads visible! Expected 96-192.");
    EXPECT_EQ(warned[3], "[MINER] Check: Windows processor group affinity, BIOS NUMA settings");

    EXPECT_EQ(miner_report_lines(facts_with(epyc, 96)).size(), 2u);
    EXPECT_EQ(miner_report_lines(facts_with(epyc, 192)).size(), 2u);
    EXPECT_EQ(miner_report_lines(facts_with("AMD EPYC 9554 64-Core Processor", 64)).size(), 2u);
    EXPECT_EQ(miner_report_lines(facts_with("", 4)).size(), 2u);
}

using ostrova::testing::kernel_reports_cpu_flag;

// Only what holds on every machine: a hypervisor may show the kernel a different brand text from the one
// CPUID gives a process, and may leave a feature out of what the kernel reports (the kernel can only take
// features away, never add them). The compiler's runtime reads the same CPUID bits, checked against the
// register state the system saves, so a feature it finds usable must be one the facts report.
TEST(MinerReport, ReadsTheProcessorTheSameWayEveryTime) {
    const CpuFacts facts = read_cpu_facts();
    EXPECT_GE(facts.std_threads, 1u);
    EXPECT_GE(facts.logical, 1u);
    EXPECT_GE(facts.win_api, 1u);
    EXPECT_LE(facts.physical, facts.logical);

    // A second reading must agree on the brand and the feature flags. The thread counts are left
    // out of the comparison.
    const CpuFacts again = read_cpu_facts();
    EXPECT_EQ(again.brand, facts.brand);
    EXPECT_EQ(again.avx2, facts.avx2);
    EXPECT_EQ(again.avx512, facts.avx512);
    // CPUID delivers the brand as 48 bytes, so a longer text cannot come from it. Zero bytes and
    // outer spaces must have been removed.
    EXPECT_LE(facts.brand.size(), 48u);
    EXPECT_EQ(facts.brand.find('\0'), std::string::npos);
    // front() and back() are undefined on an empty string, and an empty brand is permitted here.
    if (!facts.brand.empty()) {
        EXPECT_NE(facts.brand.front(), ' ');
        EXPECT_NE(facts.brand.back(), ' ');
    }
#if defined(__x86_64__)
    __builtin_cpu_init();
    // Each line reads as an implication: if the other source reports the feature, the facts must
    // report it as well. The reverse is not asserted, since the facts may show a feature that the
    // others leave out.
    EXPECT_TRUE(facts.avx2 || !__builtin_cpu_supports("avx2"));
    EXPECT_TRUE(facts.avx512 || !__builtin_cpu_supports("avx512f"));
    EXPECT_TRUE(facts.avx2 || !kernel_reports_cpu_flag("avx2"));
    EXPECT_TRUE(facts.avx512 || !kernel_reports_cpu_flag("avx512f"));
#endif
}

// --- Work from the node -------------------------------------------------------------------------------------

TEST(MinerWork, AcceptsOnlyTwo32ByteHexTexts) {
    const std::string good(64, 'a');
    struct Case {
        std::string challenge, target;
        bool accepted;
    };
    // A valid text is exactly 64 hex digits, in either case. 66 digits would be 33 whole bytes and
    // are refused for the length alone. The text with a leading space has the right length but a
    // wrong character, and "g0" puts the bad digit in the last pair, so checking only the
    // beginning would not be enough.
    const std::vector<Case> cases = {
        {good, good, true},
        {std::string(64, 'F'), "00" + std::string(62, 'f'), true},  // either case
        {std::string(63, 'a'), good, false},
        {std::string(66, 'a'), good, false},
        {good, std::string(62, 'a'), false},
        {good, std::string(65, 'a'), false},  // odd length
        {"zz" + std::string(62, 'a'), good, false},
        {good, std::string(62, 'a') + "g0", false},
        {" " + std::string(63, 'a'), good, false},
        {"", good, false},
        {good, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.challenge + " / " + c.target);
        EXPECT_EQ(parse_work({.challenge_hash = c.challenge, .difficulty_target = c.target}).has_value(), c.accepted);
    }
}

TEST(MinerWork, KeepsTheTextsAsReceivedBesideTheirBytes) {
    // Mixed case on purpose: the stored text must keep it, while the decoded bytes do not depend
    // on it. Byte 10 comes from characters 20 and 21, "AA", and is 0xaa; the target's last byte
    // comes from "11" and is 0x11.
    const std::string challenge = "00112233445566778899AABBCCDDEEFF" + std::string(32, '0');
    const std::string target = "ffEE" + std::string(60, '1');
    const auto work =
        parse_work({.challenge_hash = challenge, .difficulty_target = target, .block_height = 9, .vdf_iterations = 7});
    ASSERT_TRUE(work);
    EXPECT_EQ(text_of(work->challenge_hash), challenge);
    EXPECT_EQ(text_of(work->difficulty_target), target);
    EXPECT_EQ(work->pow.vdf_iterations, 7u);
    EXPECT_EQ(work->pow.challenge[0], 0x00);
    EXPECT_EQ(work->pow.challenge[10], 0xaa);
    EXPECT_EQ(work->pow.challenge[15], 0xff);
    EXPECT_EQ(work->pow.challenge[31], 0x00);
    EXPECT_EQ(work->pow.target[0], 0xff);
    EXPECT_EQ(work->pow.target[1], 0xee);
    EXPECT_EQ(work->pow.target[31], 0x11);
}

// --- Numbers ------------------------------------------------------------------------------------------------

// Work whose every field is derived from `k`, so a copy mixing two publications shows.
Work numbered_work(std::uint32_t k) {
    // Keeps the low eight bits of k. For k = 300 the byte is 44 and the digit, from 300 % 16 = 12,
    // is c. Neighbouring values of k differ in both, so a copy that mixes two successive
    // publications does not add up.
    const auto byte = static_cast<std::uint8_t>(k);
    const char digits[] = "0123456789abcdef";
    const std::string hex(64, digits[k % 16]);
    auto work = parse_work({.challenge_hash = hex, .difficulty_target = hex, .vdf_iterations = k});
    work->pow.challenge.fill(byte);  // no longer what the texts say, but telling within one copy
    work->pow.target.fill(byte);
    return *work;
}

// Takes k from the iteration count and recomputes what numbered_work would have put in every other
// field. It is true only if they all belong to that same k.
bool consistent(const Work& work) {
    const std::uint32_t k = work.pow.vdf_iterations;
    const auto byte = static_cast<std::uint8_t>(k);
    const char digit = "0123456789abcdef"[k % 16];
    return std::ranges::all_of(work.pow.challenge, [&](auto b) { return b == byte; }) &&
           std::ranges::all_of(work.pow.target, [&](auto b) { return b == byte; }) &&
           std::ranges::all_of(work.challenge_hash, [&](char c) { return c == digit; }) &&
           std::ranges::all_of(work.difficulty_target, [&](char c) { return c == digit; });
}

TEST(MinerSharedChallenge, VersionChangesOnlyWhenTheWorkDoes) {
    SharedChallenge shared;
    // Starts with recognisable content, so that the check after the first read can tell an
    // untouched copy from an overwritten one. Version 0 means that nothing has been published yet.
    Work out = numbered_work(9);
    EXPECT_EQ(shared.version(), 0u);
    EXPECT_EQ(shared.read(out), 0u);
    EXPECT_EQ(out.pow.vdf_iterations, 9u) << "nothing published: the copy is left alone";

    // publish() returns whether the work was new. Only then does the version rise, which is how a
    // reader learns that its copy is out of date.
    EXPECT_TRUE(shared.publish(numbered_work(1)));
    EXPECT_EQ(shared.version(), 1u);
    EXPECT_EQ(shared.read(out), 1u);
    EXPECT_EQ(out.pow.vdf_iterations, 1u);
    EXPECT_TRUE(consistent(out));

    // The node repeats its challenge on every fetch; workers must not drop their batches for that.
    EXPECT_FALSE(shared.publish(numbered_work(1)));
    EXPECT_EQ(shared.version(), 1u);

    // The texts and bytes stay the same and only the iteration count differs. That must count as
    // new work too, since the count changes the resulting hash.
    Work changed = numbered_work(1);
    changed.pow.vdf_iterations = 2;
    EXPECT_TRUE(shared.publish(changed));
    EXPECT_EQ(shared.version(), 2u);
    EXPECT_EQ(shared.read(out), 2u);
    EXPECT_EQ(out.pow.vdf_iterations, 2u);
}

// Readers copying while the writer replaces the work as fast as it can: every copy is one whole publication,
// and versions never go back.
TEST(MinerSharedChallenge, ReadersNeverSeeAHalfWrittenWork) {
    SharedChallenge shared;
    constexpr std::uint32_t publications = 20'000;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> torn{0};
    std::atomic<std::uint64_t> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            Work out{};
            std::uint64_t last = 0;
            while (!done.load()) {
                const std::uint64_t version = shared.read(out);
                // Version 0 leaves `out` unwritten, so there is nothing to check yet.
                if (version == 0) continue;
                // Counts both kinds of failure: a copy with fields from different publications,
                // and a version lower than the one this reader saw before.
                if (!consistent(out) || version < last) torn.fetch_add(1);
                last = version;
                reads.fetch_add(1);
            }
        });
    }
    // Each k differs from the one before in its iteration count, so no publication is taken for a
    // repeat and the final version must equal the number of publications.
    for (std::uint32_t k = 1; k <= publications; ++k) shared.publish(numbered_work(k));
    // Has to come before the joins: the readers loop until they see this flag.
    done.store(true);
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0u) << "of " << reads.load() << " reads";
    EXPECT_EQ(shared.version(), publications);
}

TEST(MinerNumbers, HashrateSaturates) {
    // Fractions are cut off, so 1.9 becomes 1. Converting a NaN or a value outside the target's
    // range to an integer is undefined in C++, so those inputs need a defined answer: 0 for NaN
    // and negatives, the maximum from 2^64 up. The limit is easy to get wrong because the maximum,
    // 2^64 - 1, has no exact double and rounds up to 2^64.
    const std::vector<std::pair<double, std::uint64_t>> cases = {
        {0.0, 0},
        {-0.0, 0},
        {-5.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {1.9, 1},
        {0.99, 0},
        {1234.0, 1234},
        {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
        {18446744073709551616.0, u64_max},                // 2^64
        {1e300, u64_max},
        {std::numeric_limits<double>::infinity(), u64_max},
    };
    for (const auto& [rate, expected] : cases) EXPECT_EQ(saturating_hashrate(rate), expected) << rate;
}

TEST(MinerNumbers, StartNoncesWrapAt2To64) {
    // Each index starts 1,000,000,000 nonces after the one before, computed modulo 2^64. From the
    // maximum, index 1 wraps to 1,000,000,000 - 1 = 999,999,999; in the last line the sum is
    // exactly 2^64 and gives 0.
    EXPECT_EQ(start_nonce(5, 0), 5u);
    EXPECT_EQ(start_nonce(0, 3), 3'000'000'000u);
    EXPECT_EQ(start_nonce(u64_max, 1), 999'999'999u);
    EXPECT_EQ(start_nonce(u64_max - 10, 0), u64_max - 10);
    EXPECT_EQ(start_nonce(u64_max - 1'999'999'999u, 2), 0u);
}

// --- The coordinator's clocks -------------------------------------------------------------------------------

using namespace std::chrono_literals;
// The clock's epoch serves as an arbitrary origin, as the tests use only offsets from it.
const MinerClock::time_point t0{};

TEST(MinerFetchSchedule, FetchesAtOnceThenEveryIntervalAndEarlyOnRequestAtMostOncePerGap) {
    FetchSchedule fetches(t0);
    EXPECT_TRUE(fetches.due(t0, false)) << "the first fetch is not waited for";
    // The arguments are the fetch's start and its end. The regular interval of 30 seconds runs
    // from the end, and the minimum gap of one second for requested fetches runs from the start.
    fetches.fetched(t0, t0 + 200ms);  // a slow answer: the interval counts from its end
    EXPECT_FALSE(fetches.due(t0 + 30s, false));
    EXPECT_TRUE(fetches.due(t0 + 30s + 200ms, false));
    EXPECT_EQ(fetches.next(false), t0 + 30s + 200ms);

    // A request right after the fetch waits for the gap, counted from when the fetch began.
    EXPECT_FALSE(fetches.due(t0 + 999ms, true));
    EXPECT_TRUE(fetches.due(t0 + 1000ms, true));
    EXPECT_EQ(fetches.next(true), t0 + 1000ms);

    // Started at 5 s and ended at 5.010 s, so a requested fetch is possible from 6 s, while the
    // regular one comes at 35.010 s.
    fetches.fetched(t0 + 5s, t0 + 5s + 10ms);
    EXPECT_FALSE(fetches.due(t0 + 5s + 500ms, true));
    EXPECT_TRUE(fetches.due(t0 + 6s, true));
    EXPECT_FALSE(fetches.due(t0 + 6s, false)) << "without a request only the regular fetch comes";
    EXPECT_EQ(fetches.next(false), t0 + 35s + 10ms);

    // A regular fetch due before the gap is over is not held back by it.
    fetches.fetched(t0 + 35s + 9ms, t0 + 35s + 9ms + 30s - 500ms);
    // This fetch ran from 35.009 s to 64.509 s. The gap counts from the start and ended at 36.009
    // s, while the regular time would be 94.509 s. With a request pending the earlier time is
    // returned, and it has already passed when the fetch ends.
    EXPECT_EQ(fetches.next(true), t0 + 36s + 9ms);
}

TEST(MinerMeasuringWindow, MeasuresAboutEverySecondOverTheWholeWindow) {
    // take() returns the length of the window once the look is due and starts the next window at
    // that moment. Before that it returns nothing and leaves the window running.
    MeasuringWindow window(t0);
    EXPECT_EQ(window.next_look(), t0 + 1s);
    EXPECT_EQ(window.take(t0 + 999ms), std::nullopt) << "not yet due";
    EXPECT_EQ(window.take(t0 + 1s), MinerClock::duration(1s));
    EXPECT_EQ(window.next_look(), t0 + 2s);
    // Woken late: the window is as long as it really was.
    EXPECT_EQ(window.take(t0 + 3500ms), MinerClock::duration(2500ms));
    // The next look is one second after the late one, at 4.5 s. Missed looks are not made up for.
    EXPECT_EQ(window.next_look(), t0 + 4500ms);
}

TEST(MinerMeasuringWindow, LeavesPausedTimeOut) {
    MeasuringWindow window(t0);
    // This puts the next look at 2 s. The pause from 1.4 s to 61.4 s lasts a minute and shifts
    // that look to 62 s, which is why 61.9 s is still too early.
    EXPECT_EQ(window.take(t0 + 1s), MinerClock::duration(1s));
    window.pause(t0 + 1400ms);
    EXPECT_TRUE(window.paused());
    window.resume(t0 + 61400ms);
    EXPECT_FALSE(window.paused());
    // 400 ms before the pause and 600 ms after it: a minute on battery does not dilute the rate.
    EXPECT_EQ(window.take(t0 + 61900ms), std::nullopt) << "the look moved on with the pause";
    EXPECT_EQ(window.take(t0 + 62s), MinerClock::duration(1s));
    // The second resume() follows no pause, so it must not shift the window: the next measurement,
    // one second after the last, is due and covers exactly that second.
    window.resume(t0 + 63s);  // without a pause: nothing changes
    EXPECT_EQ(window.take(t0 + 63s), MinerClock::duration(1s));
}

// --- Power source ------------------------------------------------------------------------------------------

TEST(MinerPower, BatteryOnlyWhenNoExternalSupplyFeedsTheMachine) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, testing::FakePowerSupplies::Files>> supplies;
        bool on_battery;
    };
    // If any mains or USB supply is online, the machine is not on battery. If such supplies are
    // listed but offline, it is, even when the battery claims to be full. With no external supply
    // listed, only a battery that says it is discharging counts, and batteries with scope "Device"
    // belong to peripherals and are ignored.
    const Case cases[] = {
        {"no supplies at all (a desktop)", {}, false},
        {"adapter only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, false},
        {"laptop on mains",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}},
         false},
        {"laptop unplugged",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
         true},
        {"unplugged, battery says full",
         {{"ADP1", {{"type", "Mains"}, {"online", "0"}}}, {"BAT1", {{"type", "Battery"}, {"status", "Full"}}}},
         true},
        {"USB-C charger online",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}},
          {"ucsi", {{"type", "USB"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}},
         false},
        {"no adapter listed, discharging", {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}}, true},
        {"no adapter listed, not charging", {{"BAT0", {{"type", "Battery"}, {"status", "Not charging"}}}}, false},
        {"a mouse's battery on a desktop",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "Device"}}}},
         false},
        {"unreadable folders", {{"weird", {}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake folder for each case, so the supplies of one do not show up in the next.
        testing::FakePowerSupplies power;
        for (const auto& [name, files] : c.supplies) power.supply(name, files);
        EXPECT_EQ(runs_on_battery(power.dir()), c.on_battery);
    }
    // A folder that does not exist is treated like a desktop without any supplies, not as an
    // error.
    EXPECT_FALSE(runs_on_battery(std::filesystem::path("/nonexistent/power_supply")));
}

// Environment variables belong to the whole process, so the test clears this one first to see the
// default, and again at the end so that later tests are not sent to the made-up folder.
TEST(MinerPower, TheEnvironmentNamesTheFolder) {
    ::unsetenv(power_supply_dir_variable);
    EXPECT_EQ(power_supply_dir(), std::filesystem::path("/sys/class/power_supply"));
    ::setenv(power_supply_dir_variable, "/tmp/elsewhere", 1);
    EXPECT_EQ(power_supply_dir(), std::filesystem::path("/tmp/elsewhere"));
    ::unsetenv(power_supply_dir_variable);
}

// --- Rate history ------------------------------------------------------------------------------------------

TEST(MinerRateHistory, KeepsTheLastTenMinutesOldestFirst) {
    RateHistory history;
    EXPECT_TRUE(history.samples().empty());
    // Adds five samples more than fit, numbered from 1. The samples 1 to 5 drop out, which leaves
    // 6 at the front, while added() goes on counting every sample ever given.
    for (std::uint64_t i = 1; i <= rate_history_length + 5; ++i) history.add(i);
    const auto samples = history.samples();
    ASSERT_EQ(samples.size(), rate_history_length);
    EXPECT_EQ(samples.front(), 6u);
    EXPECT_EQ(samples.back(), rate_history_length + 5);
    EXPECT_EQ(history.added(), rate_history_length + 5);
}

// --- Pinning ------------------------------------------------------------------------------------------------

std::vector<unsigned> first_cpus(unsigned count) {
    std::vector<unsigned> cpus(count);
    for (unsigned i = 0; i < count; ++i) cpus[i] = i;
    return cpus;
}

TEST(MinerPinning, PlanFollowsTheAllowedListThenTheDirectMask) {
    struct Case {
        std::vector<unsigned> allowed;
        std::size_t index;
        std::optional<unsigned> cpu, fallback;
    };
    // An index within the allowed list takes the processor listed there and, if below 64, has the
    // processor with the index's own number as fallback: index 2 of {4, 6, 9} gives 9, then 2.
    // Past the list, the index itself is the processor and there is no fallback, as long as it is
    // below 64. Index 70 can therefore be pinned only if the list is long enough to contain it.
    const std::vector<Case> cases = {
        {{4, 6, 9}, 0, 4, 0},
        {{4, 6, 9}, 2, 9, 2},
        {{4, 6, 9}, 3, 3, std::nullopt},  // past the list: processor 3 itself
        {first_cpus(32), 40, 40, std::nullopt},
        {first_cpus(64), 63, 63, 63},
        {first_cpus(64), 70, std::nullopt, std::nullopt},  // beyond any 64-bit mask: unpinned
        {first_cpus(128), 70, 70, std::nullopt},
        {{}, 0, 0, std::nullopt},  // no list
        {{}, 63, 63, std::nullopt},
        {{}, 64, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.allowed.size() << " allowed, index " << c.index);
        const PinPlan plan = pin_plan(c.allowed, c.index);
        EXPECT_EQ(plan.cpu, c.cpu);
        EXPECT_EQ(plan.fallback_cpu, c.fallback);
    }
}

// Reads the calling thread's own affinity, which is what process id 0 means to sched_getaffinity.
// A failed call gives an empty list, which the test below treats as an error.
std::vector<unsigned> current_affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::vector<unsigned> cpus;
    for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

TEST(MinerPinning, PinsTheCallingThreadOnlyWhereThePlanSays) {
    const std::vector<unsigned> allowed = current_affinity();
    ASSERT_FALSE(allowed.empty());
    // Pinning changes the calling thread for good, so each case runs on a thread of its own.
    auto affinity_after_pinning = [](std::size_t index) {
        std::vector<unsigned> after;
        // `after` is written on the new thread and read here only once join() has returned, so the
        // two do not access it at the same time.
        std::thread([&] {
            pin_thread_to_core(index);
            after = current_affinity();
        }).join();
        return after;
    };
    // The expected processor is the first allowed one, which need not be number 0 when the process
    // was started with a restricted set.
    EXPECT_EQ(affinity_after_pinning(0), std::vector<unsigned>{allowed[0]});
    // With a list this short, index 70 lies beyond both the list and the direct mask, so the
    // thread must keep the affinity it started with. On larger machines the index could be in the
    // list, and the check is skipped.
    if (allowed.size() < direct_mask_cpus) {
        EXPECT_EQ(affinity_after_pinning(70), allowed);
    }
}

}  // namespace
}  // namespace ostrova
