#include "api_client/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace ostrova {
namespace {

using namespace std::chrono_literals;

// Generous bound for "this should happen at all"; only a hang would get near it.
constexpr auto hang_guard = 10s;

TEST(Runtime, BlockOnRunsTheJobOnARuntimeThreadAndReturnsItsValue) {
    Runtime runtime;
    const auto caller = std::this_thread::get_id();
    const auto result = runtime.block_on([caller] { return std::this_thread::get_id() != caller ? 42 : -1; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 42);
}

// A thread made on demand from a thread pinned to one processor (a miner worker) runs on all of the
// process's processors, not just that one.
TEST(Runtime, ThreadsMadeFromAPinnedThreadDoNotInheritItsAffinity) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "only one processor to run on";
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;

    Runtime runtime;
    std::optional<cpu_set_t> seen;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        // No runtime thread exists yet, so this one makes the first.
        seen = runtime.block_on([] {
            cpu_set_t mine;
            CPU_ZERO(&mine);
            sched_getaffinity(0, sizeof mine, &mine);
            return mine;
        });
    });
    pinned.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(CPU_EQUAL(&*seen, &all)) << CPU_COUNT(&*seen) << " of " << CPU_COUNT(&all) << " processors";
}

TEST(Runtime, SpawnDoesNotWaitForTheJob) {
    Runtime runtime;
    std::promise<void> release;
    std::promise<std::thread::id> ran_on;
    auto ran_on_future = ran_on.get_future();
    ASSERT_TRUE(runtime.spawn([gate = release.get_future().share(), &ran_on] {
        gate.wait();
        ran_on.set_value(std::this_thread::get_id());
    }));
    // Still here although the job cannot have finished.
    release.set_value();
    ASSERT_EQ(ran_on_future.wait_for(hang_guard), std::future_status::ready);
    EXPECT_NE(ran_on_future.get(), std::this_thread::get_id());
}

TEST(Runtime, ABlockedJobDoesNotHoldUpLaterJobs) {
    Runtime runtime;
    std::promise<void> release;
    auto gate = release.get_future().share();
    ASSERT_TRUE(runtime.spawn([gate] { gate.wait(); }));

    std::promise<int> quick;
    auto quick_future = quick.get_future();
    ASSERT_TRUE(runtime.spawn([&quick] { quick.set_value(7); }));
    const auto status = quick_future.wait_for(hang_guard);
    release.set_value();
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(quick_future.get(), 7);
}

TEST(Runtime, RunsAsManyJobsAtOnceAsItIsAllowedThreads) {
    constexpr std::ptrdiff_t jobs = 12;
    Runtime runtime(jobs);
    // Every job waits for all the others: this only completes if all twelve run at the same time.
    std::latch all_running(jobs);
    std::atomic<int> done{0};
    for (std::ptrdiff_t i = 0; i < jobs; ++i) {
        ASSERT_TRUE(runtime.spawn([&] {
            all_running.arrive_and_wait();
            done.fetch_add(1);
        }));
    }
    const auto deadline = std::chrono::steady_clock::now() + hang_guard;
    while (done.load() < jobs && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(done.load(), jobs);
}

TEST(Runtime, JobsBeyondTheThreadLimitWaitTheirTurnAndAllRun) {
    Runtime runtime(3);
    constexpr int jobs = 200;
    std::atomic<int> done{0};
    std::latch finished(jobs);
    for (int i = 0; i < jobs; ++i) {
        ASSERT_TRUE(runtime.spawn([&] {
            done.fetch_add(1);
            finished.count_down();
        }));
    }
    finished.wait();
    EXPECT_EQ(done.load(), jobs);
}

TEST(Runtime, AThrowingJobIsDroppedAndTheRuntimeCarriesOn) {
    Runtime runtime(1);
    ASSERT_TRUE(runtime.spawn([] { throw std::runtime_error("job failed"); }));
    ASSERT_TRUE(runtime.spawn([] { throw 5; }));
    const auto result = runtime.block_on([] { return 3; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 3);
    // A block_on job that throws leaves its caller with nothing rather than an exception.
    EXPECT_FALSE(runtime.block_on([]() -> int { throw std::runtime_error("no value"); }).has_value());
}

TEST(Runtime, ShutdownDropsQueuedJobsStopsRunningOnesAndRefusesNewOnes) {
    Runtime runtime(1);
    std::promise<void> started;
    std::atomic<bool> saw_stopping{false};
    // Occupies the only thread until the runtime asks it to stop.
    ASSERT_TRUE(runtime.spawn([&] {
        EXPECT_FALSE(runtime_stopping());
        started.set_value();
        while (!runtime_stopping()) std::this_thread::sleep_for(1ms);
        saw_stopping = true;
    }));
    started.get_future().wait();

    std::atomic<bool> queued_ran{false};
    // The job's captures are released when it is dropped.
    auto capture = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = capture;
    ASSERT_TRUE(runtime.spawn([&queued_ran, capture = std::move(capture)] { queued_ran = true; }));
    EXPECT_FALSE(watch.expired());

    // A caller blocked on a job that will never run gets nothing back.
    std::atomic<bool> waiter_ran{false};
    auto waiter = std::async(std::launch::async, [&] {
        return runtime.block_on([&waiter_ran] {
            waiter_ran = true;
            return 1;
        });
    });

    runtime.shutdown();
    EXPECT_TRUE(saw_stopping.load());
    EXPECT_FALSE(queued_ran.load());
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(waiter.wait_for(hang_guard), std::future_status::ready);
    EXPECT_FALSE(waiter.get().has_value());
    EXPECT_FALSE(waiter_ran.load());

    EXPECT_FALSE(runtime.spawn([] {}));
    EXPECT_FALSE(runtime.block_on([] { return 1; }).has_value());
    runtime.shutdown();  // a second shutdown is harmless
}

TEST(Runtime, DestructionWaitsForRunningJobsAfterAskingThemToStop) {
    std::atomic<bool> finished{false};
    {
        Runtime runtime;
        std::promise<void> started;
        ASSERT_TRUE(runtime.spawn([&] {
            started.set_value();
            while (!runtime_stopping()) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(20ms);
            finished = true;
        }));
        started.get_future().wait();
    }
    EXPECT_TRUE(finished.load());
}

TEST(Runtime, StoppingIsOnlyReportedOnThreadsOfAStoppingRuntime) {
    Runtime stopping_runtime(1);
    Runtime running(1);
    stopping_runtime.shutdown();
    EXPECT_FALSE(runtime_stopping());
    const auto on_running = running.block_on([] { return runtime_stopping(); });
    ASSERT_TRUE(on_running.has_value());
    EXPECT_FALSE(*on_running);
}

}  // namespace
}  // namespace ostrova
