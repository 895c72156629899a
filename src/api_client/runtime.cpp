#include "api_client/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "api_client/processor_set.h"
#include "crypto/fatal.h"

namespace ostrova {

namespace {

// Threads kept alive while idle; any more retire once they have had nothing to do for a while.
constexpr std::size_t core_threads = 2;
constexpr auto idle_retire_after = std::chrono::seconds(30);

// The stopping flag of the runtime that owns the current thread; null on other threads.
thread_local const std::atomic<bool>* current_stopping = nullptr;
// The calling thread runs at a lowered priority its new threads would inherit.
thread_local bool lowered_caller = false;

}  // namespace

struct Runtime::State {
    State(std::size_t max, std::size_t max_bulk_jobs)
        : max_threads(std::max<std::size_t>(max, 1)), max_bulk(std::max<std::size_t>(max_bulk_jobs, 1)) {}

    const std::size_t max_threads;
    const std::size_t max_bulk;
    // The processors the process may run on: those of its main thread, which nothing here pins.
    const std::optional<ProcessorSet> processors = ProcessorSet::of_process();
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::deque<std::function<void()>> bulk_queue;
    // Threads waiting for work or about to take some; a new thread counts as idle from its start.
    std::size_t idle = 0;
    std::size_t regular_running = 0;
    std::size_t bulk_running = 0;
    std::unordered_map<std::thread::id, std::thread> workers;
    // Threads that retired on their own and still have to be joined.
    std::vector<std::thread> retired;
    // Creates threads asked for by lowered callers; not joinable until serve_lowered_callers.
    std::thread maker;
    std::condition_variable make;
    bool creation_wanted = false;

    // Adds a thread when the queued jobs need one; true when it did. Call with the mutex held.
    bool add_thread_if_needed(const std::shared_ptr<State>& self) {
        // Each class has threads up to its own limit, so neither ever waits for a thread the other holds.
        if (startable() <= idle || workers.size() >= max_threads + max_bulk) return false;
        try {
            std::thread thread([self] { State::work(self); });
            const auto id = thread.get_id();
            workers.emplace(id, std::move(thread));
            ++idle;
        } catch (const std::system_error&) {
            // Waiting for a running thread instead could wait forever (a block_on caller while every
            // thread is busy), and no user input makes the system refuse a thread.
            fatal("failed to spawn runtime thread");
        }
        return true;
    }

    // Queued jobs a free thread could start now, each class within its own limit. Call with the mutex held.
    [[nodiscard]] std::size_t regular_startable() const {
        return std::min(queue.size(), max_threads - regular_running);
    }
    [[nodiscard]] std::size_t startable() const {
        return regular_startable() + std::min(bulk_queue.size(), max_bulk - bulk_running);
    }

    static void work(const std::shared_ptr<State>& self);
};

void Runtime::State::work(const std::shared_ptr<State>& self) {
    // A new thread inherits its creator's name; a runtime thread started from a miner thread would
    // otherwise show up as a miner.
    pthread_setname_np(pthread_self(), "ostrova-jobs");
    State& s = *self;
    // It inherits its creator's affinity as well: one made inside a pinned miner worker's block_on would
    // otherwise share that worker's single processor for life.
    if (s.processors) (void)s.processors->apply_to_calling_thread();
    current_stopping = &s.stopping;
    std::unique_lock lock(s.mutex);
    while (!s.stopping.load()) {
        if (s.startable() > 0) {
            const bool bulk = s.regular_startable() == 0;
            auto& from = bulk ? s.bulk_queue : s.queue;
            auto& running = bulk ? s.bulk_running : s.regular_running;
            std::function<void()> job = std::move(from.front());
            from.pop_front();
            --s.idle;
            ++running;
            lock.unlock();
            try {
                job();
            } catch (...) {
                // A failing job is its own business; the thread stays available for the next one.
            }
            job = nullptr;  // captures are released before the thread counts as idle again
            lock.lock();
            ++s.idle;
            --running;
            continue;
        }
        const bool woken =
            s.wake.wait_for(lock, idle_retire_after, [&s] { return s.stopping.load() || s.startable() > 0; });
        if (!woken && s.workers.size() > core_threads) {
            // Retire: hand our own std::thread to whoever joins next. After shutdown took the workers
            // there is nothing to hand over.
            if (auto it = s.workers.find(std::this_thread::get_id()); it != s.workers.end()) {
                s.retired.push_back(std::move(it->second));
                s.workers.erase(it);
            }
            break;
        }
    }
    --s.idle;
    lock.unlock();
    current_stopping = nullptr;
}

Runtime::Runtime(std::size_t max_threads, std::size_t max_bulk_threads)
    : state_(std::make_shared<State>(max_threads, max_bulk_threads)) {}

Runtime::~Runtime() {
    shutdown();
}

bool Runtime::spawn(std::function<void()> job, JobClass kind) {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping.load()) return false;
        (kind == JobClass::bulk ? state_->bulk_queue : state_->queue).push_back(std::move(job));
        if (lowered_caller && state_->maker.joinable()) {
            state_->creation_wanted = true;
            state_->make.notify_one();
        } else {
            (void)state_->add_thread_if_needed(state_);
        }
        finished.swap(state_->retired);
    }
    state_->wake.notify_one();
    for (auto& thread : finished) thread.join();
    return true;
}

void Runtime::shutdown() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping.store(true);
        dropped.swap(state_->queue);
        for (auto& job : state_->bulk_queue) dropped.push_back(std::move(job));
        state_->bulk_queue.clear();
        for (auto& [id, thread] : state_->workers) threads.push_back(std::move(thread));
        state_->workers.clear();
        for (auto& thread : state_->retired) threads.push_back(std::move(thread));
        state_->retired.clear();
        if (state_->maker.joinable()) threads.push_back(std::move(state_->maker));
    }
    state_->wake.notify_all();
    state_->make.notify_all();
    // Destroying the jobs that never ran breaks the promises of their block_on callers.
    dropped.clear();
    for (auto& thread : threads) {
        // A job may shut down its own runtime; that thread finishes on its own.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void Runtime::serve_lowered_callers() {
    std::lock_guard lock(state_->mutex);
    if (state_->maker.joinable() || state_->stopping.load()) return;
    try {
        state_->maker = std::thread([state = state_] {
            pthread_setname_np(pthread_self(), "ostrova-jobs");
            std::unique_lock lock(state->mutex);
            while (!state->stopping.load()) {
                state->make.wait(lock, [&] { return state->stopping.load() || state->creation_wanted; });
                if (state->stopping.load()) break;
                state->creation_wanted = false;
                while (state->add_thread_if_needed(state)) {
                }
                lock.unlock();
                state->wake.notify_all();
                lock.lock();
            }
        });
    } catch (const std::system_error&) {
        fatal("failed to spawn runtime thread");
    }
}

void Runtime::calling_thread_lowered() {
    lowered_caller = true;
}

bool runtime_stopping() {
    return current_stopping != nullptr && current_stopping->load();
}

}  // namespace ostrova
