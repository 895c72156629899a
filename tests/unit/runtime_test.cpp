#include "api_client/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "api_client/processor_set.h"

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

// The fixed cpu_set_t ends at processor 1,023; a machine's own sets go as far as its processors do.
// A miner worker lowers its priority for good; runtime threads its submissions need are made by the runtime's
// own thread, so a window job that later runs on them is not starved along with the miner.
TEST(Runtime, ThreadsMadeForALoweredCallerKeepTheNormalPriority) {
    Runtime runtime;
    runtime.serve_lowered_callers();
    struct Seen {
        int policy = -1;
        int nice = -100;
    };
    std::optional<Seen> seen;
    bool refused = false;
    std::thread lowered([&] {
        const sched_param none{};
        if (sched_setscheduler(0, SCHED_IDLE, &none) != 0) {
            refused = true;
            return;
        }
        Runtime::calling_thread_lowered();
        // No runtime thread exists yet, so one is made for this job.
        seen = runtime.block_on([] {
            errno = 0;
            return Seen{sched_getscheduler(0), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
        });
    });
    lowered.join();
    if (refused) GTEST_SKIP() << "this system refuses the idle scheduling class";
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->policy, SCHED_OTHER);
    EXPECT_EQ(seen->nice, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
}

TEST(ProcessorSet, IsSizedToTheProcessorsItHolds) {
    EXPECT_EQ(ProcessorSet::only(3).members(), std::vector<unsigned>{3});
    EXPECT_EQ(ProcessorSet::only(1024).members(), std::vector<unsigned>{1024});
    EXPECT_EQ(ProcessorSet::only(5000).members(), std::vector<unsigned>{5000});

    const auto process = ProcessorSet::of_process();
    const auto thread = ProcessorSet::of_calling_thread();
    ASSERT_TRUE(process && thread);
    cpu_set_t fixed;
    ASSERT_EQ(sched_getaffinity(0, sizeof fixed, &fixed), 0) << "this machine's sets fit the fixed size";
    std::vector<unsigned> expected;
    for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &fixed)) expected.push_back(cpu);
    }
    EXPECT_EQ(process->members(), expected);
    EXPECT_EQ(thread->members(), expected);

    // A processor the machine does not have is refused, and the thread keeps its affinity.
    if (expected.back() < 5000) {
        std::thread([&] {
            EXPECT_FALSE(ProcessorSet::only(5000).apply_to_calling_thread());
            EXPECT_EQ(ProcessorSet::of_calling_thread()->members(), expected);
            EXPECT_TRUE(ProcessorSet::only(expected.front()).apply_to_calling_thread());
            EXPECT_EQ(ProcessorSet::of_calling_thread()->members(), std::vector<unsigned>{expected.front()});
        }).join();
    }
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

// More bulk callers than the runtime has threads for them, every one of them stuck on a slow request, as a
// large machine's miner workers submitting to a slow node: regular jobs (the challenge fetch, the window's
// jobs) still run at once, and the bulk jobs run at most their own limit at a time, all of them in the end.
TEST(Runtime, RegularJobsNeverWaitBehindBulkJobs) {
    constexpr std::size_t bulk_limit = 2;
    constexpr int bulk_callers = 6;
    Runtime runtime(1, bulk_limit);
    std::promise<void> release;
    const auto gate = release.get_future().share();
    std::atomic<int> bulk_running{0};
    std::atomic<int> bulk_most{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < bulk_callers; ++i) {
        callers.emplace_back([&] {
            const auto done = runtime.block_on(
                [&] {
                    const int now = bulk_running.fetch_add(1) + 1;
                    int most = bulk_most.load();
                    while (now > most && !bulk_most.compare_exchange_weak(most, now)) {
                    }
                    gate.wait();
                    bulk_running.fetch_sub(1);
                    return true;
                },
                JobClass::bulk);
            EXPECT_TRUE(done.value_or(false));
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + hang_guard;
    while (bulk_running.load() < static_cast<int>(bulk_limit) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(bulk_running.load(), static_cast<int>(bulk_limit));

    auto regular = std::async(std::launch::async, [&] { return runtime.block_on([] { return 5; }); });
    const auto status = regular.wait_for(hang_guard);
    std::promise<void> spawned;
    ASSERT_TRUE(runtime.spawn([&spawned] { spawned.set_value(); }));
    const auto spawned_status = spawned.get_future().wait_for(hang_guard);
    release.set_value();
    for (auto& caller : callers) caller.join();
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(regular.get(), 5);
    EXPECT_EQ(spawned_status, std::future_status::ready);
    EXPECT_EQ(bulk_most.load(), static_cast<int>(bulk_limit));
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

// The system refusing a thread is not a user's doing; queuing the job instead could leave a block_on
// caller waiting forever, so the process ends with a line on standard error.
TEST(RuntimeDeathTest, ARefusedThreadEndsTheProcess) {
    EXPECT_EXIT(
        {
            Runtime runtime;
            // Leaves the address space no room to map a thread's stack; small allocations still come
            // from the heap the process already has.
            std::size_t pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t room = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 10);
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = room;
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
            (void)runtime.spawn([] {});
            std::_Exit(3);
        },
        testing::ExitedWithCode(1), "^failed to spawn runtime thread\n$");
}

}  // namespace
}  // namespace ostrova
