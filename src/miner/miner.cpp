#include "miner/miner.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/pow.h"
#include "crypto/random.h"
#include "miner/affinity.h"
#include "miner/cpu_facts.h"
#include "miner/work.h"
#include "models/json.h"
#include "models/records.h"

namespace ostrova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view challenge_path = "/api/v1/mining/challenge";
constexpr std::string_view submit_path = "/api/v1/mining/submit";
constexpr int rounds_per_challenge = 30;  // one-second rounds between two fetches
constexpr auto round_length = 1s;
constexpr auto min_measuring_window = 900ms;
constexpr auto idle_nap = 100ms;  // a worker's wait while no work has been published
constexpr std::size_t cache_line = 64;
constexpr std::size_t max_thread_name = 15;  // bytes of a thread name Linux keeps

// Each worker adds to its own counter once per batch; a line of its own keeps the coordinator's exchange
// from bouncing the other workers' lines.
struct alignas(cache_line) HashCounter {
    std::atomic<std::uint64_t> attempts{0};
};

// Set once, when the run is stopped or replaced. The threads of a run look at it besides `running`, so a
// stopped run ends even when `running` has been set again by a newer run before they looked.
struct StopToken {
    std::atomic<bool> stopped{false};
};

// The current run of each MinerStats. Stopping marks a run's token under the lock, and a coordinator
// publishes its measurement under the same lock only while its token is unmarked: once a run is stopped,
// nothing of it writes the statistics again, and two coordinators never write them at once.
class RunRegistry {
public:
    void begin(const MinerStats& stats, std::shared_ptr<StopToken> token) {
        std::lock_guard lock(mutex_);
        auto& current = current_[&stats];
        if (current) current->stopped.store(true);
        current = std::move(token);
    }

    void end(const MinerStats& stats) {
        std::lock_guard lock(mutex_);
        const auto it = current_.find(&stats);
        if (it == current_.end()) return;
        it->second->stopped.store(true);
        current_.erase(it);
    }

    template <class F>
    void while_current(const StopToken& token, F&& publish) {
        std::lock_guard lock(mutex_);
        if (!token.stopped.load()) publish();
    }

private:
    std::mutex mutex_;
    // Only tokens, never a run: a registered run must not keep its statistics alive.
    std::unordered_map<const MinerStats*, std::shared_ptr<StopToken>> current_;
};

// Every run holds the registry too: detached threads may outlive the static at process exit.
std::shared_ptr<RunRegistry> registry() {
    static const auto instance = std::make_shared<RunRegistry>();
    return instance;
}

// Everything the threads of one run share; it goes away with the last of them.
struct Run {
    std::shared_ptr<RunRegistry> registry;
    std::shared_ptr<StopToken> token;
    std::shared_ptr<MinerStats> stats;
    std::shared_ptr<const ApiClient> client;
    std::shared_ptr<Runtime> runtime;
    std::string miner_address;
    crypto::PowKernel kernel = crypto::PowKernel::portable;
    std::size_t threads = 0;
    SharedChallenge challenge;
    std::unique_ptr<HashCounter[]> counters;

    [[nodiscard]] bool active() const { return stats->running.load() && !token->stopped.load(); }
};

// A failed fetch or an unusable challenge leaves the work in force as it is; the next try comes a round
// of 30 seconds later.
void fetch_challenge(Run& run) {
    const auto fetched = run.runtime->block_on(
        [client = run.client] { return client->get_public<models::MiningChallenge>(challenge_path); });
    if (!fetched || !*fetched) return;
    if (auto work = parse_work(**fetched)) run.challenge.publish(std::move(*work));
}

void measure(Run& run, Clock::duration elapsed) {
    std::uint64_t attempts = 0;
    for (std::size_t i = 0; i < run.threads; ++i) attempts += run.counters[i].attempts.exchange(0);
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const std::uint64_t rate = saturating_hashrate(static_cast<double>(attempts) / seconds);
    run.registry->while_current(*run.token, [&] {
        run.stats->hashrate.exchange(rate);
        run.stats->total_hashes.fetch_add(attempts);
    });
}

void coordinate(Run& run) {
    auto window_start = Clock::now();
    if (!run.active()) return;
    for (;;) {
        fetch_challenge(run);
        for (int round = 0; round < rounds_per_challenge; ++round) {
            if (!run.active()) return;
            std::this_thread::sleep_for(round_length);
            const auto elapsed = Clock::now() - window_start;
            if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) < min_measuring_window) continue;
            measure(run, elapsed);
            window_start = Clock::now();
        }
    }
}

// Start nonces only keep workers apart; they are no secret, so a weaker source will do if the CSPRNG fails.
std::uint64_t random_nonce() {
    std::array<std::uint8_t, 8> bytes{};
    if (!crypto::secure_random(bytes)) {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// Blocks this worker until the node answers; whatever it answers, the solution counts as found.
void submit(Run& run, const Work& work, std::uint64_t nonce, const crypto::Hash32& hash) {
    models::MiningSubmission submission{
        .miner_address = run.miner_address,
        .nonce = nonce,
        .hash = crypto::to_hex(hash),
        .difficulty_target = work.difficulty_target,
        .challenge_hash = work.challenge_hash,
        .hash_rate = static_cast<double>(run.stats->hashrate.load()),
    };
    (void)run.runtime->block_on([client = run.client, submission = std::move(submission)] {
        return client->post_auth<models::AnyValue>(submit_path, submission);
    });
    run.stats->blocks_found.fetch_add(1);
}

void search(Run& run, std::size_t index) {
    pin_thread_to_core(index);
    std::uint64_t nonce = start_nonce(random_nonce(), index);
    while (run.active()) {
        // Copied once per batch: the coordinator may replace the work meanwhile, hashing takes no lock.
        const std::optional<Work> work = run.challenge.snapshot();
        if (!work) {
            std::this_thread::sleep_for(idle_nap);
            continue;
        }
        crypto::pow_search(run.kernel, work->pow, nonce, attempts_per_batch,
                           [&](std::uint64_t solved, const crypto::Hash32& hash) { submit(run, *work, solved, hash); });
        nonce += attempts_per_batch;
        run.counters[index].attempts.fetch_add(attempts_per_batch);
    }
}

void spawn_detached(const std::string& name, const char* failure, std::function<void()> body) {
    std::thread thread;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        std::fprintf(stderr, "%s\n", failure);
        std::abort();
    }
    // Longer names are refused, not cut: "miner-coordinator" goes in as "miner-coordinat".
    const std::string shown = name.substr(0, max_thread_name);
    (void)::pthread_setname_np(thread.native_handle(), shown.c_str());
    thread.detach();
}

}  // namespace

void start_mining(std::shared_ptr<MinerStats> stats, std::shared_ptr<const ApiClient> client, std::string miner_address,
                  std::shared_ptr<Runtime> runtime, const MinerOptions& options) {
    auto token = std::make_shared<StopToken>();
    auto runs = registry();
    runs->begin(*stats, token);
    stats->running.exchange(true);
    stats->hashrate.exchange(0);

    const CpuFacts facts = read_cpu_facts();
    const std::size_t threads =
        options.threads ? std::max<std::size_t>(*options.threads, 1) : mining_thread_count(max_processors(facts));
    std::string report;
    for (const auto& line : miner_report_lines(facts, threads)) report += line + '\n';
    std::cerr << report << std::flush;
    stats->threads.exchange(threads);

    auto run = std::make_shared<Run>();
    run->registry = std::move(runs);
    run->token = std::move(token);
    run->stats = std::move(stats);
    run->client = std::move(client);
    run->runtime = std::move(runtime);
    run->miner_address = std::move(miner_address);
    run->kernel = crypto::best_pow_kernel();
    run->threads = threads;
    run->counters = std::make_unique<HashCounter[]>(threads);
    spawn_detached("miner-coordinator", "failed to spawn miner coordinator", [run] { coordinate(*run); });
    for (std::size_t i = 0; i < threads; ++i) {
        spawn_detached("miner-" + std::to_string(i), "failed to spawn mining thread", [run, i] { search(*run, i); });
    }
}

void stop_mining(MinerStats& stats) {
    stats.running.exchange(false);
    registry()->end(stats);
}

}  // namespace ostrova
