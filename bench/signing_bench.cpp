// What keeping the signing key in our locked buffer costs: OpenSSL is handed a key object for each signature
// and drops it after, against signing with one key object held for the wallet's life.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "crypto/ed25519.h"
#include "wallet/wallet.h"

namespace {

constexpr std::array<std::uint8_t, 32> seed = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const std::array<std::uint8_t, 32> digest{};

void BM_SignLockedKey(benchmark::State& state) {
    const auto key = ostrova::crypto::Ed25519PrivateKey::from_seed(seed);
    for (auto _ : state) benchmark::DoNotOptimize(key->sign(digest));
}
BENCHMARK(BM_SignLockedKey);

// The former way, for comparison: one EVP_PKEY kept (its key bytes in ordinary heap memory).
void BM_SignHeldOpenSslKey(benchmark::State& state) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
    std::array<std::uint8_t, 64> sig{};
    for (auto _ : state) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t len = sig.size();
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), sig.data(), &len, digest.data(), digest.size());
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_SignHeldOpenSslKey);

// One X-Wallet-Auth header, as every account request makes.
void BM_AuthHeader(benchmark::State& state) {
    const auto wallet = ostrova::Wallet::from_mnemonic(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    for (auto _ : state) benchmark::DoNotOptimize(wallet->auth_header(std::string_view("/api/v1/wallet/balance")));
}
BENCHMARK(BM_AuthHeader);

}  // namespace
