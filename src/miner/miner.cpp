#include "miner/miner.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api_client/processor_set.h"
#include "crypto/bytes.h"
#include "crypto/fatal.h"
#include "crypto/pow.h"
#include "crypto/random.h"
#include "miner/affinity.h"
#include "miner/cpu_facts.h"
#include "miner/power.h"
#include "miner/priority.h"
#include "miner/schedule.h"
#include "miner/work.h"
#include "models/json.h"
#include "models/records.h"

namespace ostrova {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view challenge_path = "/api/v1/mining/challenge";
constexpr std::string_view submit_path = "/api/v1/mining/submit";
constexpr auto idle_nap = 100ms;  // a worker's wait while no work has been published
constexpr auto power_look = 1s;   // how often a paused run looks whether mains power is back
constexpr std::size_t cache_line = 64;
constexpr std::size_t max_thread_name = 15;  // bytes of a thread name Linux keeps

// Each worker adds to its own counter once per batch; a line of its own keeps the coordinator's exchange
// from bouncing the other workers' lines.
struct alignas(cache_line) HashCounter {
    std::atomic<std::uint64_t> attempts{0};
};

// What a run's threads are told from outside their loops: that the run is stopped (once, when it is stopped or
// replaced; they look at it besides `running`, so a stopped run ends even when `running` has been set again by
// a newer run before they looked), and that a worker wants the work fetched early. The coordinator sleeps on
// it, so either wakes it at once.
class RunSignals {
public:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_.store(true);
        }
        wake_.notify_all();
    }
    [[nodiscard]] bool stopped() const { return stopped_.load(); }

    void want_fetch() {
        {
            std::lock_guard lock(mutex_);
            fetch_wanted_ = true;
        }
        wake_.notify_all();
    }
    [[nodiscard]] bool fetch_wanted() {
        std::lock_guard lock(mutex_);
        return fetch_wanted_;
    }
    // Before a fetch begins: a request made while it runs asks for the next one.
    void fetch_begins() {
        std::lock_guard lock(mutex_);
        fetch_wanted_ = false;
    }

    // Changes what a worker's wait_for condition reads (a pause, the number of workers wanted): `change` runs
    // under the lock, so a worker about to wait cannot miss it.
    template <class F>
    void change(F&& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        wake_.notify_all();
    }

    // A worker's wait while it has nothing to do: until `done` holds or the run stops. It uses no processor.
    template <class P>
    void wait_for(P&& done) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopped_.load() || done(); });
    }

    // Until `deadline` or a stop; when no request was `pending` as the deadline was chosen, also until one
    // comes (one that came meanwhile ends the sleep at once).
    void sleep_until(MinerClock::time_point deadline, bool pending) {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, deadline, [&] { return stopped_.load() || (!pending && fetch_wanted_); });
    }

private:
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool fetch_wanted_ = false;
};

// The current run of each MinerStats: the one whose signals are registered for it. Stopping a run marks its
// signals under the lock, and a coordinator publishes its measurement and its challenge under the same lock
// only while its run is the registered one: once a run is stopped, nothing of it writes the statistics again,
// and two coordinators never write them at once.
struct Run;

class RunRegistry {
public:
    struct Current {
        std::shared_ptr<RunSignals> signals;
        std::weak_ptr<Run> run;  // for the controls that change a run while it goes on
        std::optional<ChallengeInForce> challenge;
    };

    void begin(const MinerStats& stats, std::shared_ptr<RunSignals> signals, std::weak_ptr<Run> run) {
        std::lock_guard lock(mutex_);
        auto& current = current_[&stats];
        if (current.signals) current.signals->stop();
        current = Current{std::move(signals), std::move(run), std::nullopt};
    }

    std::shared_ptr<Run> run_of(const MinerStats& stats) {
        std::lock_guard lock(mutex_);
        const auto it = current_.find(&stats);
        return it == current_.end() ? nullptr : it->second.run.lock();
    }

    void end(const MinerStats& stats) {
        std::lock_guard lock(mutex_);
        const auto it = current_.find(&stats);
        if (it == current_.end()) return;
        it->second.signals->stop();
        current_.erase(it);
    }

    // Calls publish(Current&) under the lock if the run with `signals` is the current one of `stats`.
    template <class F>
    void while_current(const MinerStats& stats, const RunSignals& signals, F&& publish) {
        std::lock_guard lock(mutex_);
        const auto it = current_.find(&stats);
        if (it != current_.end() && it->second.signals.get() == &signals) publish(it->second);
    }

    std::optional<ChallengeInForce> shown(const MinerStats& stats) {
        std::lock_guard lock(mutex_);
        const auto it = current_.find(&stats);
        if (it == current_.end()) return std::nullopt;
        return it->second.challenge;
    }

private:
    std::mutex mutex_;
    // Only signals, never a run: a registered run must not keep its statistics alive.
    std::unordered_map<const MinerStats*, Current> current_;
};

// Every run holds the registry too: detached threads may outlive the static at process exit.
std::shared_ptr<RunRegistry> registry() {
    static const auto instance = std::make_shared<RunRegistry>();
    return instance;
}

// Everything the threads of one run share; it goes away with the last of them.
struct Run {
    std::shared_ptr<RunRegistry> registry;
    std::shared_ptr<RunSignals> signals;
    std::shared_ptr<MinerStats> stats;
    std::shared_ptr<const ApiClient> client;
    std::shared_ptr<Runtime> runtime;
    std::string miner_address;
    bool fetch_on_answer = true;
    std::filesystem::path power_supplies;
    std::atomic<bool> pause_on_battery{true};
    std::atomic<bool> paused{false};  // changed through signals->change only
    SharedChallenge challenge;
    // One counter per worker slot the run may ever use: a retired worker's last attempts stay in its slot
    // until the coordinator collects them, and a worker added later in that slot adds to the same counter.
    std::size_t slots = 0;
    std::unique_ptr<HashCounter[]> counters;
    std::atomic<std::size_t> wanted{0};  // workers the run should have now; changed through signals->change
    std::mutex crew_mutex;
    std::vector<bool> crewed;  // slot has a live worker; under crew_mutex

    [[nodiscard]] bool active() const { return stats->running.load() && !signals->stopped(); }
    [[nodiscard]] bool surplus(std::size_t index) const { return index >= wanted.load(); }
};

// A failed fetch or an unusable challenge leaves the work in force as it is; the next try comes on the
// next answer to a submission or after the regular wait.
void fetch_challenge(Run& run) {
    const auto fetched = run.runtime->block_on(
        [client = run.client] { return client->get_public<models::MiningChallenge>(challenge_path); });
    if (!fetched || !*fetched) return;
    const models::MiningChallenge& challenge = **fetched;
    const auto work = parse_work(challenge);
    if (!work) return;
    run.challenge.publish(*work);
    run.registry->while_current(*run.stats, *run.signals, [&](RunRegistry::Current& current) {
        current.challenge = ChallengeInForce{challenge.difficulty_target, challenge.block_reward};
    });
}

void measure(Run& run, MinerClock::duration elapsed) {
    std::uint64_t attempts = 0;
    for (std::size_t i = 0; i < run.slots; ++i) attempts += run.counters[i].attempts.exchange(0);
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const std::uint64_t rate = saturating_hashrate(static_cast<double>(attempts) / seconds);
    run.registry->while_current(*run.stats, *run.signals, [&](RunRegistry::Current&) {
        run.stats->hashrate.exchange(rate);
        run.stats->total_hashes.fetch_add(attempts);
        run.stats->history.add(rate);
    });
}

// Whether the run should wait for mains power now; a switch of the state wakes or parks the workers.
bool follow_power(Run& run) {
    const bool pause = run.pause_on_battery.load() && runs_on_battery(run.power_supplies);
    if (pause != run.paused.load()) {
        run.signals->change([&] { run.paused.store(pause); });
        run.registry->while_current(*run.stats, *run.signals,
                                    [&](RunRegistry::Current&) { run.stats->paused.exchange(pause); });
    }
    return pause;
}

// Fetches and measures when FetchSchedule and MeasuringWindow say, and sleeps in between until the next of
// them, a worker's request for a fetch, or a stop.
void coordinate(Run& run) {
    const auto start = MinerClock::now();
    FetchSchedule fetches(start);
    MeasuringWindow window(start);
    while (run.active()) {
        auto now = MinerClock::now();
        if (fetches.due(now, run.signals->fetch_wanted())) {
            run.signals->fetch_begins();
            fetch_challenge(run);
            const auto ended = MinerClock::now();
            fetches.fetched(now, ended);
            now = ended;
            if (!run.active()) return;
        }
        const bool was_paused = window.paused();
        if (follow_power(run)) {
            // Time spent waiting for mains is no time spent hashing: the window leaves it out.
            if (!was_paused) window.pause(now);
        } else {
            if (was_paused) window.resume(now);
            if (const auto elapsed = window.take(now)) measure(run, *elapsed);
        }
        const bool pending = run.signals->fetch_wanted();
        const auto look = window.paused() ? now + power_look : window.next_look();
        run.signals->sleep_until(std::min(look, fetches.next(pending)), pending);
    }
}

// Start nonces only keep workers apart; they are no secret, so a weaker source will do if the CSPRNG fails.
std::uint64_t random_nonce() {
    std::array<std::uint8_t, 8> bytes{};
    if (!crypto::secure_random(bytes)) {
        // random_device throws when it has no source either; the thread's guard then ends the process.
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// Blocks this worker until the node answers. Only a success envelope without an error is a block; the node's
// refusal texts are free-form and are not read.
void submit(Run& run, const Work& work, std::uint64_t version, std::uint64_t nonce, const crypto::Hash32& hash) {
    models::MiningSubmission submission{
        .miner_address = run.miner_address,
        .nonce = nonce,
        .hash = crypto::to_hex(hash),
        .difficulty_target = std::string(text_of(work.difficulty_target)),
        .challenge_hash = std::string(text_of(work.challenge_hash)),
        .hash_rate = static_cast<double>(run.stats->hashrate.load()),
    };
    // Bulk: with many workers, submissions must not hold up the challenge fetch or the window's jobs. Queued
    // behind other workers' submissions, this one may come to run only after a stop or new work; then it is not
    // sent at all. `run` outlives the job: this thread holds it until block_on returns.
    const auto answer = run.runtime->block_on(
        [&run, version, client = run.client,
         submission = std::move(submission)]() -> std::optional<ApiResult<models::AnyValue>> {
            if (!run.active() || run.challenge.version() != version) return std::nullopt;
            return client->post_auth<models::AnyValue>(submit_path, submission);
        },
        JobClass::bulk);
    if (answer && !*answer) return;  // not sent
    if (answer && **answer) {
        run.stats->blocks_found.fetch_add(1);
    } else {
        run.stats->submissions_refused.fetch_add(1);
    }
    // Accepted, the chain has moved on; refused, it most likely already had.
    if (run.fetch_on_answer) run.signals->want_fetch();
}

// Timed on the worker's own core, where it will run: the cores of one machine can differ. This happens while
// the first challenge is being fetched, and gives way to a stop.
crypto::PowKernel choose_kernel(const Run& run, std::size_t index) {
    const crypto::PowKernelChoice choice = crypto::choose_pow_kernel([&run] { return !run.active(); });
    if (index == 0 && run.active()) {
        std::cerr << "[MINER] Kernel: " + crypto::pow_kernel_choice_text(choice) + '\n' << std::flush;
    }
    return choice.kernel;
}

// A surplus worker leaves its slot and ends; true when it did. Decided under the crew lock, so a worker added
// to the slot meanwhile is never a second one.
bool retire(Run& run, std::size_t index) {
    if (!run.surplus(index)) return false;
    std::lock_guard lock(run.crew_mutex);
    if (!run.surplus(index)) return false;
    run.crewed[index] = false;
    return true;
}

void search(Run& run, std::size_t index) {
    pin_thread_to_core(index);
    // Everything else on the machine comes first; the miner takes what is left.
    (void)lower_calling_thread_priority();
    Runtime::calling_thread_lowered();
    const crypto::PowKernel kernel = choose_kernel(run, index);
    std::uint64_t nonce = start_nonce(random_nonce(), index);
    Work work;
    std::uint64_t version = 0;  // of `work`; 0 while there is none
    // Made once: neither the batch loop nor the copy of the work allocates or locks.
    const crypto::PowSolutionSink on_solution = [&](std::uint64_t solved, const crypto::Hash32& hash) {
        submit(run, work, version, solved, hash);
    };
    // A batch ends early on a stop, and on new work: attempts on a challenge that has moved on are wasted, and
    // its solutions must not go out. The kernel asks between lane groups and around every solution, so neither
    // waits behind hashing or behind a run of submissions.
    const crypto::PowStopCheck cut_short = [&] {
        return !run.active() || run.challenge.version() != version || run.paused.load() || run.surplus(index);
    };
    while (run.active()) {
        if (retire(run, index)) return;
        if (run.paused.load()) {
            run.signals->wait_for([&] { return !run.paused.load() || run.surplus(index) || !run.active(); });
            continue;
        }
        if (run.challenge.version() != version) version = run.challenge.read(work);
        if (version == 0) {
            std::this_thread::sleep_for(idle_nap);
            continue;
        }
        const std::uint64_t finished =
            crypto::pow_search(kernel, work.pow, nonce, attempts_per_batch, on_solution, cut_short);
        nonce += finished;
        run.counters[index].attempts.fetch_add(finished);
    }
}

void spawn_detached(const std::string& name, const char* failure, std::function<void()> body);

// Sets how many workers the run has: the ones beyond the number end after their current batch, the missing
// ones start at once. Their counters stay, so no attempt is lost or counted twice.
void crew(const std::shared_ptr<Run>& run, std::size_t workers) {
    workers = std::clamp<std::size_t>(workers, 1, run->slots);
    std::lock_guard lock(run->crew_mutex);
    run->signals->change([&] { run->wanted.store(workers); });
    run->registry->while_current(*run->stats, *run->signals,
                                 [&](RunRegistry::Current&) { run->stats->threads.exchange(workers); });
    for (std::size_t i = 0; i < workers; ++i) {
        if (run->crewed[i]) continue;
        run->crewed[i] = true;
        spawn_detached("miner-" + std::to_string(i), "failed to spawn mining thread", [run, i] { search(*run, i); });
    }
}

void spawn_detached(const std::string& name, const char* failure, std::function<void()> body) {
    std::thread thread;
    // Longer names are refused, not cut: "miner-coordinator" goes in as "miner-coordinat".
    std::string shown = name.substr(0, max_thread_name);
    try {
        // Whatever escapes the body (an allocation refused, say) ends the process the one way it ends on
        // purpose, not through std::terminate and abort.
        thread = std::thread([body = std::move(body), shown = std::move(shown)] {
            // Named from inside: naming another thread writes its file under /proc, which the sandbox refuses,
            // while a thread names itself with a system call.
            (void)::pthread_setname_np(::pthread_self(), shown.c_str());
            try {
                body();
            } catch (...) {
                fatal("a miner thread failed");
            }
        });
    } catch (const std::system_error&) {
        fatal(failure);
    }
    thread.detach();
}

}  // namespace

void start_mining(std::shared_ptr<MinerStats> stats, std::shared_ptr<const ApiClient> client, std::string miner_address,
                  std::shared_ptr<Runtime> runtime, const MinerOptions& options) {
    auto signals = std::make_shared<RunSignals>();
    auto run = std::make_shared<Run>();
    auto runs = registry();
    runs->begin(*stats, signals, run);
    stats->running.exchange(true);
    stats->paused.exchange(false);
    stats->hashrate.exchange(0);

    const CpuFacts facts = read_cpu_facts();
    const std::size_t threads =
        options.threads ? std::max<std::size_t>(*options.threads, 1) : mining_thread_count(max_processors(facts));
    std::string report;
    for (const auto& line : miner_report_lines(facts, threads)) report += line + '\n';
    std::cerr << report << std::flush;
    stats->threads.exchange(threads);

    run->registry = std::move(runs);
    run->signals = std::move(signals);
    run->stats = std::move(stats);
    run->client = std::move(client);
    run->runtime = std::move(runtime);
    run->miner_address = std::move(miner_address);
    run->fetch_on_answer = options.fetch_on_answer;
    run->power_supplies = options.power_supplies ? *options.power_supplies : power_supply_dir();
    run->pause_on_battery.store(options.pause_on_battery);
    run->slots = std::max(threads, max_mining_threads());
    run->counters = std::make_unique<HashCounter[]>(run->slots);
    run->crewed.assign(run->slots, false);
    // Runtime threads a worker's submission needs are then made at the normal priority, not the workers'.
    run->runtime->serve_lowered_callers();
    // The power is looked at before any worker starts, so none of them hashes on battery even briefly.
    (void)follow_power(*run);
    spawn_detached("miner-coordinator", "failed to spawn miner coordinator", [run] { coordinate(*run); });
    crew(run, threads);
}

void stop_mining(MinerStats& stats) {
    stats.running.exchange(false);
    registry()->end(stats);
    stats.paused.exchange(false);
}

std::size_t max_mining_threads() {
    const auto allowed = ProcessorSet::of_process();
    const std::size_t count = allowed ? allowed->members().size() : std::thread::hardware_concurrency();
    return std::max<std::size_t>(count, 1);
}

std::size_t default_mining_threads() {
    return mining_thread_count(max_processors(read_cpu_facts()));
}

void set_mining_threads(const MinerStats& stats, std::size_t threads) {
    if (auto run = registry()->run_of(stats)) crew(run, threads);
}

void set_pause_on_battery(const MinerStats& stats, bool pause) {
    auto run = registry()->run_of(stats);
    if (!run) return;
    run->pause_on_battery.store(pause);
    (void)follow_power(*run);
}

std::optional<ChallengeInForce> challenge_in_force(const MinerStats& stats) {
    return registry()->shown(stats);
}

}  // namespace ostrova
