#include "mine_commands.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <thread>

#include "api_client/runtime.h"
#include "crypto/pow.h"
#include "crypto/random.h"
#include "main/core/format.h"
#include "miner/miner.h"
#include "miner/miner_stats.h"

namespace ostrova::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto progress_interval = 5s;
constexpr auto drain_poll = 100ms;
constexpr auto bench_duration = 1s;
constexpr int interrupted_status = 130;

// SIGINT and SIGTERM, taken synchronously by the main thread.
class StopSignals {
public:
    // Must run before any thread is created, so that every thread inherits the blocked mask and the
    // signals can only ever reach wait().
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }

    // True when one of the signals arrived within `limit`.
    bool wait(std::chrono::milliseconds limit) const {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
        const timespec timeout{.tv_sec = static_cast<time_t>(seconds.count()),
                               .tv_nsec = static_cast<long>((limit - seconds).count() * 1'000'000)};
        return sigtimedwait(&set_, nullptr, &timeout) > 0;
    }

private:
    sigset_t set_{};
};

void print_progress(const MinerStats& stats) {
    std::cout << "Hashrate: " << core::hashrate_text(stats.hashrate.load())
              << " H/s  Blocks found: " << stats.blocks_found.load()
              << "  Refused: " << stats.submissions_refused.load();
    if (stats.paused.load()) std::cout << "  " << core::battery_pause_text;
    std::cout << std::endl;
}

// Attempts per second of the calling thread; the target admits no hash, so no time goes to solutions.
double attempts_per_second(crypto::PowKernel kernel, std::uint32_t vdf_iterations) {
    crypto::PowWork work;
    if (!crypto::secure_random(work.challenge)) work.challenge.fill(0x5a);
    work.vdf_iterations = vdf_iterations;
    const std::uint64_t step = vdf_iterations > 0 ? 1'000 : 10'000;
    const auto ignore = [](std::uint64_t, const std::array<std::uint8_t, 32>&) {};
    std::uint64_t nonce = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        crypto::pow_search(kernel, work, nonce, step, ignore);
        nonce += step;
        elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed < bench_duration);
    return static_cast<double>(nonce) / elapsed.count();
}

}  // namespace

std::expected<std::size_t, std::string> parse_thread_count(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > max_mining_threads) {
        return std::unexpected("ostrova-cli mine: --threads needs a whole number from 1 to " +
                               std::to_string(max_mining_threads));
    }
    return value;
}

int mine(std::shared_ptr<const ApiClient> client, std::optional<std::size_t> threads, bool pause_on_battery) {
    const StopSignals signals;
    auto runtime = std::make_shared<Runtime>();
    auto stats = std::make_shared<MinerStats>();
    const std::string address = client->wallet() ? client->wallet()->address() : std::string();
    std::cout << "Mining for " << address << " at " << client->base_url() << " (Ctrl-C stops)" << std::endl;
    start_mining(stats, std::move(client), address, runtime,
                 MinerOptions{.threads = threads, .pause_on_battery = pause_on_battery});

    while (!signals.wait(progress_interval)) print_progress(*stats);
    std::cout << "Stopping..." << std::endl;
    stop_mining(*stats);
    // Each miner thread holds the statistics; once this is the last holder, all of them have ended.
    while (stats.use_count() > 1) {
        if (signals.wait(drain_poll)) {
            std::cerr << "ostrova-cli mine: stopped without waiting for the miner threads" << std::endl;
            std::_Exit(interrupted_status);  // they are still running: no exit handlers under their feet
        }
    }
    print_progress(*stats);
    return 0;
}

int bench() {
    std::cout << "Proof-of-work attempts per second of one thread:" << std::endl;
    // One column for the names, as wide as the longest kernel name there is, so the figures line up.
    std::size_t name_width = 0;
    for (const auto kernel : crypto::all_pow_kernels) {
        name_width = std::max(name_width, crypto::pow_kernel_name(kernel).size());
    }
    for (const auto kernel : crypto::all_pow_kernels) {
        if (!crypto::pow_kernel_supported(kernel)) continue;
        for (const std::uint32_t vdf : {100u, 0u}) {
            const double rate = attempts_per_second(kernel, vdf);
            const std::string_view name = crypto::pow_kernel_name(kernel);
            std::cout << "  " << std::left << std::setw(static_cast<int>(name_width) + 1) << name
                      << "vdf " << std::right << std::setw(3) << vdf << "  " << std::setw(12) << std::fixed
                      << std::setprecision(0) << rate << " attempts/s" << std::endl;
        }
    }
    // What the miner's start-up timing picks on this core, timed the same way.
    std::cout << "Kernel chosen at the start of mining: " << crypto::pow_kernel_choice_text(crypto::choose_pow_kernel())
              << std::endl;
    return 0;
}

}  // namespace ostrova::cli
