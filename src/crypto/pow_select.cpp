// Choosing the proof-of-work kernel by timing the candidates on the core at hand. Which kernel is fastest
// depends on the core, not only on its instruction sets: how many ports take each operation at each vector
// width, and whether wide code lowers the clock.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "crypto/pow.h"

namespace ostrova::crypto {

namespace {

// Re-hashes per attempt while timing: the node's default, so the mix of preimage and re-hash work is the usual.
constexpr std::uint32_t timing_vdf = 100;
// Attempts run untimed before each timed run, so that the core's clock has moved to what this code gets, and
// the timed ones: together about a millisecond with the wide kernels.
constexpr std::uint64_t settling_attempts = 256;
constexpr std::uint64_t timed_attempts = 1024;
// Rounds go on until this much wall time has gone by, but at least min_rounds and at most max_rounds.
constexpr auto timing_budget = std::chrono::milliseconds(40);
constexpr int min_rounds = 3;
constexpr int max_rounds = 12;

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

std::vector<PowKernel> pow_kernel_candidates() {
    std::vector<PowKernel> candidates;
    for (const PowKernel kernel : all_pow_kernels) {
        if (kernel != PowKernel::portable && pow_kernel_supported(kernel)) candidates.push_back(kernel);
    }
    if (candidates.empty()) candidates.push_back(PowKernel::portable);
    return candidates;
}

PowKernelChoice choose_pow_kernel(const std::function<bool()>& should_stop) {
    const std::vector<PowKernel> candidates = pow_kernel_candidates();
    if (candidates.size() == 1) return {candidates.front(), PowKernelChoice::Basis::only_candidate, {}};

    PowWork work;
    for (std::size_t i = 0; i < work.challenge.size(); ++i) work.challenge[i] = static_cast<std::uint8_t>(i * 37 + 11);
    work.target.fill(0);  // nothing solves: the time is the search alone
    work.vdf_iterations = timing_vdf;
    const PowSolutionSink ignore = [](std::uint64_t, const std::array<std::uint8_t, 32>&) {};

    // Seconds per attempt, the least of the rounds: another thread on the core, or an interrupt, only ever
    // adds time, so the least is the run that was disturbed least.
    std::vector<double> best(candidates.size(), 0.0);
    std::uint64_t nonce = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < max_rounds; ++round) {
        if (round >= min_rounds && std::chrono::steady_clock::now() - start >= timing_budget) break;
        // Each round starts with a different candidate, so none always runs after the same other one.
        for (std::size_t step = 0; step < candidates.size(); ++step) {
            if (should_stop && should_stop()) return {best_pow_kernel(), PowKernelChoice::Basis::stopped, {}};
            const std::size_t c = (step + static_cast<std::size_t>(round)) % candidates.size();
            pow_search(candidates[c], work, nonce, settling_attempts, ignore);
            nonce += settling_attempts;
            const double before = thread_seconds();
            pow_search(candidates[c], work, nonce, timed_attempts, ignore);
            const double seconds = (thread_seconds() - before) / timed_attempts;
            nonce += timed_attempts;
            if (seconds > 0 && (best[c] == 0 || seconds < best[c])) best[c] = seconds;
        }
    }

    PowKernelChoice choice{best_pow_kernel(), PowKernelChoice::Basis::timed, {}};
    double fastest = 0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const double rate = best[c] > 0 ? (1.0 + timing_vdf) / best[c] : 0.0;
        choice.timings.push_back({candidates[c], rate});
        if (rate > fastest) {
            fastest = rate;
            choice.kernel = candidates[c];
        }
    }
    return choice;
}

std::string pow_kernel_choice_text(const PowKernelChoice& choice) {
    std::string text(pow_kernel_name(choice.kernel));
    switch (choice.basis) {
        case PowKernelChoice::Basis::only_candidate:
            return text + (choice.kernel == PowKernel::portable ? " (no vector kernel here)"
                                                                : " (the only vector kernel here)");
        case PowKernelChoice::Basis::stopped:
            return text + " (not timed: stopped)";
        case PowKernelChoice::Basis::timed:
            break;
    }
    text += " (timed here:";
    for (std::size_t i = 0; i < choice.timings.size(); ++i) {
        char rate[32];
        std::snprintf(rate, sizeof rate, " %.1f", choice.timings[i].hashes_per_second / 1e6);
        text += (i == 0 ? " " : ", ") + std::string(pow_kernel_name(choice.timings[i].kernel)) + rate;
    }
    return text + " M hashes/s)";
}

}  // namespace ostrova::crypto
