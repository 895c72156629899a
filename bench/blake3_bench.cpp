#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "crypto/blake3.h"
#include "crypto/blake3_impl.h"

namespace {

using namespace ostrova::crypto;

// Rounds of re-hashing after the first hash in the chained case, as the miner does per candidate.
constexpr int chain_rounds = 100;

std::vector<std::uint8_t> pattern_input(std::size_t length) {
    std::vector<std::uint8_t> input(length);
    for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
    return input;
}

void BM_Blake3OneShot(benchmark::State& state) {
    auto input = pattern_input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Varying the input keeps the compiler from hoisting the hash out of the loop.
        ++input[0];
        benchmark::DoNotOptimize(blake3(input));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Blake3OneShot)->Arg(32)->Arg(40);

void BM_Blake3SingleBlock(benchmark::State& state) {
    auto input = pattern_input(static_cast<std::size_t>(state.range(0)));
    Blake3Digest out{};
    for (auto _ : state) {
        ++input[0];
        blake3_hash_single_block(input, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Blake3SingleBlock)->Arg(32)->Arg(40);

// h = blake3(40-byte preimage), then h = blake3(h) chain_rounds times; every hash is counted as an item.
void BM_Blake3Chain(benchmark::State& state) {
    auto preimage = pattern_input(40);
    for (auto _ : state) {
        ++preimage[0];
        Blake3Digest h = blake3(preimage);
        for (int i = 0; i < chain_rounds; ++i) h = blake3(h);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations() * (chain_rounds + 1));
}
BENCHMARK(BM_Blake3Chain);

void BM_Blake3ChainSingleBlock(benchmark::State& state) {
    auto preimage = pattern_input(40);
    for (auto _ : state) {
        ++preimage[0];
        Blake3Digest h{};
        blake3_hash_single_block(preimage, h);
        for (int i = 0; i < chain_rounds; ++i) {
            const Blake3Digest previous = h;
            blake3_hash_single_block(previous, h);
        }
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations() * (chain_rounds + 1));
}
BENCHMARK(BM_Blake3ChainSingleBlock);

// Long inputs go through the chunk tree; reported as bytes per second.
void BM_Blake3Long(benchmark::State& state) {
    const auto input = pattern_input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(blake3(input));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Blake3Long)->Arg(1024)->Arg(64 * 1024);

}  // namespace
