#pragma once
// The job runtime: network work runs here, off the GUI thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace ostrova {

// Which share of the runtime a job runs in. Bulk jobs are the many alike requests of one busy caller (a
// miner's workers submitting their solutions): they get threads of their own, up to a limit of their own, and
// the other jobs go first, so a window's job or a challenge fetch never waits behind them however many there
// are.
enum class JobClass { regular, bulk };

// Threads are added on demand, so a job never waits behind another job's slow request; idle threads
// beyond a small core retire after a while. Destroying the runtime drops jobs that have not started,
// asks running ones to stop (see runtime_stopping) and waits for them.
class Runtime {
public:
    // Up to `max_threads` regular jobs at once, and beside them up to `max_bulk_threads` bulk ones.
    explicit Runtime(std::size_t max_threads = 64, std::size_t max_bulk_threads = 64);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Never blocks the caller. Returns false once the runtime is shutting down.
    bool spawn(std::function<void()> job, JobClass kind = JobClass::regular);

    // Runs the job on the runtime and blocks the calling (non-runtime) thread until it is done.
    // Empty when the runtime shut down before the job ran to completion.
    template <class F>
    auto block_on(F&& job, JobClass kind = JobClass::regular) -> std::optional<std::invoke_result_t<F>>;

    void shutdown();

    // A new thread inherits the priority of the thread that creates it, and a thread whose priority was lowered
    // cannot raise it again without privileges. After this call (made from a thread at the normal priority; later
    // calls do nothing), threads this runtime adds for a lowered caller are created by a thread of its own, made
    // here, so none of them runs the window's jobs at the caller's priority.
    void serve_lowered_callers();
    // Marks the calling thread as lowered (see serve_lowered_callers).
    static void calling_thread_lowered();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// True on a runtime thread whose runtime is shutting down; long operations poll it to end early.
bool runtime_stopping();

template <class F>
auto Runtime::block_on(F&& job, JobClass kind) -> std::optional<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    // The job holds the only reference: dropping it (or a throwing job) breaks the promise.
    auto task = [promise = std::move(promise), job = std::forward<F>(job)]() mutable { promise->set_value(job()); };
    if (!spawn(std::move(task), kind)) return std::nullopt;
    try {
        return future.get();
    } catch (const std::future_error&) {  // dropped by shutdown: the promise was destroyed unset
        return std::nullopt;
    }
}

}  // namespace ostrova
