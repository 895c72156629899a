// Does mining scale with its workers? Two ways, each at vdf 0 and vdf 100, with one worker and with two:
// - BM_KernelThreads: the selected kernel in Google Benchmark threads, each on its own nonces, unpinned;
//   items_per_second is all threads' attempts over wall time.
// - BM_Miner: the real miner (start_mining with MinerOptions::threads, so pinned workers, 10,000-attempt
//   batches and the coordinator) against a node on the loopback interface whose challenge nobody solves.
//   After a settling round it reads MinerStats::hashrate at each of the coordinator's one-second
//   measurements; the figure is the median of those readings. items_per_second cross-checks it from
//   total_hashes over the same stretch.
//
// - BM_LiveChallenge: the real miner against a node that moves to a new challenge after every block; the
//   effective rate (attempts on a live challenge per second) with and without the fetch after each answer.
//
// The closing table puts each two-worker total beside twice its one-worker rate (medians over
// --benchmark_repetitions). The goal: total / (2 × single) ≥ 0.90.
//
// The machine is shared: others_cpu is how many processors everything else kept busy meanwhile (other
// processes, and steal from the hypervisor), from /proc/stat less this process. Runs where it is not near
// 0 measured the neighbours as much as the miner. A busy host can slow a run without showing there at all
// (single-thread rates swing by a third from one minute to the next on a shared virtual machine), hence
// many repetitions, interleaved, and medians.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/miner_threads.h"
#include "api_client/api_client.h"
#include "api_client/runtime.h"
#include "crypto/pow.h"
#include "miner/miner.h"
#include "miner/miner_stats.h"
#include "models/json.h"
#include "support/serving_thread.h"
#include "wallet/wallet.h"

namespace {

using namespace std::chrono_literals;
using namespace ostrova;
using Clock = std::chrono::steady_clock;

// Clock ticks every processor spent busy (steal included), and those of this process.
struct CpuTicks {
    long long machine_busy = 0;
    long long process = 0;
};

CpuTicks read_cpu_ticks() {
    CpuTicks ticks;
    std::ifstream stat("/proc/stat");
    std::string cpu;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) {
        ticks.machine_busy = user + nice + system + irq + softirq + steal;
    }
    std::ifstream self("/proc/self/stat");
    std::string line;
    std::getline(self, line);
    // utime and stime are fields 14 and 15; the command name before them may hold blanks, so count from its ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    long long utime = 0, stime = 0;
    for (int number = 3; number <= 13; ++number) fields >> field;
    if (fields >> utime >> stime) ticks.process = utime + stime;
    return ticks;
}

// Processors kept busy by everything but this process since `since`, over `seconds` of wall time.
double others_cpu(const CpuTicks& since, double seconds) {
    const CpuTicks now = read_cpu_ticks();
    const double ticks = static_cast<double>((now.machine_busy - since.machine_busy) - (now.process - since.process));
    return std::max(0.0, ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds);
}

// Counters every run carries so the closing table can pair them; averaged, so threads do not add them up.
void tag(benchmark::State& state, std::int64_t vdf, std::int64_t workers) {
    state.counters["vdf"] = benchmark::Counter(static_cast<double>(vdf), benchmark::Counter::kAvgThreads);
    state.counters["workers"] = benchmark::Counter(static_cast<double>(workers), benchmark::Counter::kAvgThreads);
}

crypto::PowWork unsolvable_work(std::uint32_t vdf_iterations) {
    crypto::PowWork work;
    for (std::size_t i = 0; i < work.challenge.size(); ++i) work.challenge[i] = static_cast<std::uint8_t>(3 * i + 5);
    work.target.fill(0);
    work.vdf_iterations = vdf_iterations;
    return work;
}

// Attempts per call: a whole number of SIMD batches, and the call overhead vanishes.
constexpr std::uint64_t attempts_per_call = 512;

void BM_KernelThreads(benchmark::State& state) {
    const crypto::PowKernel kernel = crypto::best_pow_kernel();
    state.SetLabel(std::string(crypto::pow_kernel_name(kernel)));
    const auto vdf = static_cast<std::uint32_t>(state.range(0));
    const crypto::PowWork work = unsolvable_work(vdf);
    std::uint64_t nonce = static_cast<std::uint64_t>(state.thread_index()) * worker_nonce_spacing;
    std::uint64_t solutions = 0;
    const crypto::PowSolutionSink sink = [&](std::uint64_t, const std::array<std::uint8_t, 32>&) { ++solutions; };
    const CpuTicks cpu_before = read_cpu_ticks();
    const auto started = Clock::now();
    for (auto _ : state) {
        crypto::pow_search(kernel, work, nonce, attempts_per_call, sink);
        nonce += attempts_per_call;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    benchmark::DoNotOptimize(solutions);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * attempts_per_call));
    tag(state, vdf, state.threads());
    // Every thread measures about the same stretch; averaged.
    state.counters["others_cpu"] = benchmark::Counter(others_cpu(cpu_before, seconds), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_KernelThreads)->ArgName("vdf")->Arg(0)->Arg(100)->UseRealTime()->Threads(1)->Threads(2);

// Serves one challenge whose target is all zeros, so no attempt solves it and no submission interrupts.
class UnsolvableNode {
public:
    UnsolvableNode() {
        server_.Get("/api/v1/mining/challenge", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"success":true,"data":)" + challenge_ + "}", "application/json");
        });
        server_.set_tcp_nodelay(true);
        serving_.emplace(server_);
    }
    UnsolvableNode(const UnsolvableNode&) = delete;
    UnsolvableNode& operator=(const UnsolvableNode&) = delete;

    std::string url() const { return serving_->url(); }

    // Only between runs: the handler reads it unlocked.
    void serve(std::uint32_t vdf) {
        const models::Json data = {{"challenge_hash", std::string(64, 'a')},
                                   {"difficulty_target", std::string(64, '0')},
                                   {"block_height", 1},
                                   {"vdf_iterations", vdf},
                                   {"block_reward", 50.0}};
        challenge_ = data.dump();
    }

private:
    httplib::Server server_;
    std::string challenge_ = "null";
    std::optional<test::ServingThread> serving_;  // last: stops first
};


// Waits for the coordinator's next measurement (total_hashes moves with every one) and returns the hashrate
// it published; 0 if none came within the limit.
std::uint64_t next_measurement(const MinerStats& stats, std::chrono::milliseconds limit) {
    const std::uint64_t before = stats.total_hashes.load();
    const auto deadline = Clock::now() + limit;
    while (stats.total_hashes.load() == before) {
        if (Clock::now() > deadline) return 0;
        std::this_thread::sleep_for(10ms);
    }
    return stats.hashrate.load();
}

constexpr int measured_rounds = 6;

void BM_Miner(benchmark::State& state) {
    static UnsolvableNode node;
    static const auto runtime = std::make_shared<Runtime>();
    static const auto client = [] {
        auto created = Wallet::create();
        if (!created) throw std::runtime_error("bench wallet: " + created.error());
        return std::make_shared<const ApiClient>(node.url(), std::make_shared<const Wallet>(std::move(created->first)),
                                                 5s);
    }();

    const auto vdf = static_cast<std::uint32_t>(state.range(0));
    const auto workers = static_cast<std::size_t>(state.range(1));
    state.SetLabel(std::string(crypto::pow_kernel_name(crypto::best_pow_kernel())));
    node.serve(vdf);
    for (auto _ : state) {
        auto stats = std::make_shared<MinerStats>();
        // The machine's power state must not pause a measurement.
        start_mining(stats, client, "bench", runtime, MinerOptions{.threads = workers, .pause_on_battery = false});
        // The first measurement includes thread start-up and the first fetch; the second is the first clean one.
        if (next_measurement(*stats, 5s) == 0 || next_measurement(*stats, 5s) == 0) {
            stop_mining(*stats);
            state.SkipWithError("the miner published no hashrate");
            break;
        }
        const std::uint64_t hashes_before = stats->total_hashes.load();
        const CpuTicks cpu_before = read_cpu_ticks();
        const auto started = Clock::now();
        std::vector<std::uint64_t> rates;
        for (int i = 0; i < measured_rounds; ++i) rates.push_back(next_measurement(*stats, 5s));
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const std::uint64_t hashes = stats->total_hashes.load() - hashes_before;
        state.counters["others_cpu"] = others_cpu(cpu_before, seconds);
        stop_mining(*stats);
        // The next run must not share the cores with this one's last batches.
        const auto deadline = Clock::now() + 10s;
        while (!ostrova::testing::miner_threads().empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }

        std::ranges::sort(rates);
        state.SetIterationTime(seconds);
        state.SetItemsProcessed(static_cast<std::int64_t>(hashes));
        state.counters["hashrate"] = static_cast<double>(rates[rates.size() / 2]);
    }
    tag(state, vdf, static_cast<std::int64_t>(workers));
}
BENCHMARK(BM_Miner)
    ->ArgNames({"vdf", "workers"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({100, 1})
    ->Args({100, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A chain that moves on: the first submission for the challenge in force makes the block and brings a new
// challenge; any other is refused as stale. It keeps the time each challenge spent in force before the miner
// first fetched it, when the miner could only be hashing work already dead.
class MovingNode {
public:
    MovingNode() {
        server_.Get("/api/v1/mining/challenge", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++fetches_;
            if (!seen_) {
                seen_ = true;
                dead_ += Clock::now() - moved_at_;
            }
            const models::Json data = {{"challenge_hash", challenge_text()},
                                       {"difficulty_target", target_},
                                       {"block_height", 1 + blocks_},
                                       {"vdf_iterations", vdf_},
                                       {"block_reward", 50.0}};
            response.set_content(R"({"success":true,"data":)" + data.dump() + "}", "application/json");
        });
        server_.Post("/api/v1/mining/submit", [this](const httplib::Request& request, httplib::Response& response) {
            const auto body = models::parse_strict(request.body);
            std::lock_guard lock(mutex_);
            if (!body || body->value("challenge_hash", "") != challenge_text()) {
                ++refused_;
                response.set_content(R"({"success":false,"data":null,"error":"stale challenge"})", "application/json");
                return;
            }
            ++blocks_;
            moved_at_ = Clock::now();
            seen_ = false;
            response.set_content(R"({"success":true,"data":{"accepted":true}})", "application/json");
        });
        server_.set_tcp_nodelay(true);
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        serving_.emplace(server_);
    }
    MovingNode(const MovingNode&) = delete;
    MovingNode& operator=(const MovingNode&) = delete;

    std::string url() const { return serving_->url(); }

    struct Tally {
        std::uint64_t blocks = 0, refused = 0, fetches = 0;
        Clock::duration dead{};
    };

    // A target that one attempt in 2^bits meets (bits a multiple of 4), and a fresh count.
    void reset(unsigned bits, std::uint32_t vdf) {
        std::lock_guard lock(mutex_);
        target_ = std::string(bits / 4, '0') + std::string(64 - bits / 4, 'f');
        vdf_ = vdf;
        ++generation_;
        blocks_ = refused_ = fetches_ = 0;
        dead_ = {};
        moved_at_ = Clock::now();
        seen_ = false;
    }

    // The counts so far, the challenge in force counted as dead from its start if nobody fetched it yet.
    Tally tally() const {
        std::lock_guard lock(mutex_);
        return {blocks_, refused_, fetches_, dead_ + (seen_ ? Clock::duration{} : Clock::now() - moved_at_)};
    }

private:
    std::string challenge_text() const {
        char text[65];
        std::snprintf(text, sizeof text, "%016llx%016llx%032x", static_cast<unsigned long long>(generation_),
                      static_cast<unsigned long long>(blocks_), 0u);
        return text;
    }

    httplib::Server server_;
    mutable std::mutex mutex_;
    std::string target_ = std::string(64, '0');
    std::uint32_t vdf_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t blocks_ = 0, refused_ = 0, fetches_ = 0;
    Clock::duration dead_{};
    Clock::time_point moved_at_ = Clock::now();
    bool seen_ = false;
    std::optional<test::ServingThread> serving_;  // last: stops first
};

// Effective rate: attempts per second on a challenge still in force, against a node that moves on after every
// block, with and without the fetch that follows each answer. Estimated two ways: the attempt rate times the
// share of time the miner had the live challenge (live_rate), and blocks × 2^bits per second (block_rate; noisy
// when blocks are few).
void BM_LiveChallenge(benchmark::State& state) {
    static MovingNode node;
    static const auto runtime = std::make_shared<Runtime>();
    static const auto client = [] {
        auto created = Wallet::create();
        if (!created) throw std::runtime_error("bench wallet: " + created.error());
        return std::make_shared<const ApiClient>(node.url(), std::make_shared<const Wallet>(std::move(created->first)),
                                                 5s);
    }();
    constexpr std::uint32_t vdf = 100;
    constexpr std::size_t workers = 2;
    constexpr auto stretch = 10s;
    const bool fetch_on_answer = state.range(0) != 0;
    const auto bits = static_cast<unsigned>(state.range(1));
    state.SetLabel(std::string(crypto::pow_kernel_name(crypto::best_pow_kernel())));
    for (auto _ : state) {
        auto stats = std::make_shared<MinerStats>();
        node.reset(bits, vdf);
        start_mining(stats, client, "bench", runtime,
                     MinerOptions{.threads = workers, .fetch_on_answer = fetch_on_answer, .pause_on_battery = false});
        // From the first measurement on, the threads are up and the first challenge is in.
        if (next_measurement(*stats, 5s) == 0) {
            stop_mining(*stats);
            state.SkipWithError("the miner published no hashrate");
            break;
        }
        const MovingNode::Tally before = node.tally();
        const std::uint64_t hashes_before = stats->total_hashes.load();
        const CpuTicks cpu_before = read_cpu_ticks();
        const auto started = Clock::now();
        std::this_thread::sleep_for(stretch);
        next_measurement(*stats, 5s);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const MovingNode::Tally after = node.tally();
        const auto hashes = static_cast<double>(stats->total_hashes.load() - hashes_before);
        state.counters["others_cpu"] = others_cpu(cpu_before, seconds);
        stop_mining(*stats);
        const auto deadline = Clock::now() + 10s;
        while (!ostrova::testing::miner_threads().empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }

        const double blocks = static_cast<double>(after.blocks - before.blocks);
        const double refused = static_cast<double>(after.refused - before.refused);
        const double dead = std::chrono::duration<double>(after.dead - before.dead).count();
        const double live_share = std::clamp(1.0 - dead / seconds, 0.0, 1.0);
        state.SetIterationTime(seconds);
        state.counters["attempts_rate"] = hashes / seconds;
        state.counters["live_share"] = live_share;
        state.counters["live_rate"] = hashes / seconds * live_share;
        state.counters["block_rate"] = blocks * std::ldexp(1.0, static_cast<int>(bits)) / seconds;
        state.counters["blocks"] = blocks;
        state.counters["refused_share"] = blocks + refused > 0 ? refused / (blocks + refused) : 0.0;
        state.counters["fetches_per_s"] = static_cast<double>(after.fetches - before.fetches) / seconds;
    }
}
BENCHMARK(BM_LiveChallenge)
    ->ArgNames({"fetch_on_answer", "bits"})
    ->Args({1, 16})
    ->Args({0, 16})
    ->Args({1, 20})
    ->Args({0, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The console table as usual, then the scaling of every benchmark that ran with one worker and with two.
class ScalingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || !run.counters.contains("workers")) continue;
            const auto counter = [&](const char* name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : it->second.value;
            };
            const double rate = run.counters.contains("hashrate") ? counter("hashrate") : counter("items_per_second");
            const Key key{run.run_name.function_name, static_cast<int>(counter("vdf"))};
            const int workers = static_cast<int>(counter("workers"));
            // Repetitions come as iteration runs plus aggregates, or as aggregates alone: take the median.
            if (run.run_type == Run::RT_Iteration) {
                iterations_[key][workers].push_back(rate);
            } else if (run.aggregate_name == "median") {
                medians_[key][workers] = rate;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %18s %18s %22s\n", "scaling (median of runs)", "1 worker /s", "2 workers /s",
                    "total / (2 x single)");
        for (const auto& [key, by_workers] : rates()) {
            if (!by_workers.contains(1) || !by_workers.contains(2)) continue;
            const double single = by_workers.at(1), total = by_workers.at(2);
            const std::string name = key.first + " vdf " + std::to_string(key.second);
            std::printf("%-28s %18.0f %18.0f %22.3f\n", name.c_str(), single, total, total / (2 * single));
        }
    }

private:
    using Key = std::pair<std::string, int>;

    std::map<Key, std::map<int, double>> rates() const {
        std::map<Key, std::map<int, double>> result = medians_;
        for (auto [key, by_workers] : iterations_) {
            for (auto& [workers, values] : by_workers) {
                std::ranges::sort(values);
                const std::size_t n = values.size();
                result[key][workers] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
            }
        }
        return result;
    }

    std::map<Key, std::map<int, std::vector<double>>> iterations_;
    std::map<Key, std::map<int, double>> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour only on a terminal, as Google Benchmark's own default reporter does.
    ScalingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
