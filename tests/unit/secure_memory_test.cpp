// A process that holds keys: its own view of the hardening, and where the key material sits.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "crypto/secure_memory.h"
#include "support/proc_status.h"
#include "support/wallets.h"
#include "wallet/wallet.h"

using namespace ostrova;
using namespace ostrova::crypto;

namespace {

// AddressSanitizer maps shadow memory that reads as writable but faults, so the whole-memory scan cannot run there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// As the programs do: before anything else of the test exists.
class SecretsKeptIn : public ::testing::Environment {
public:
    void SetUp() override { keep_secrets_in_process(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SecretsKeptIn);

// kB of the process's locked memory, as the kernel counts it.
long locked_kib() {
    return ostrova::testing::proc_status_number("self", "VmLck:");
}

TEST(KeepSecretsInProcess, NoCoreFileAndNotDumpable) {
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(core.rlim_max, 0u);
}

TEST(KeepSecretsInProcess, LockedWhereTheSystemAllows) {
    rlimit memlock{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &memlock), 0);
    const long kib = locked_kib();
    std::cout << "VmLck: " << kib << " kB (RLIMIT_MEMLOCK " << memlock.rlim_cur << " bytes)\n";
    // Below 64 KiB the heap stays unlocked, and that is all: nothing else may depend on it.
    if (memlock.rlim_cur != RLIM_INFINITY && memlock.rlim_cur < 64 * 1024)
        GTEST_SKIP() << "the system locks too little";
    EXPECT_GE(kib, 64);
}

// The key seed of testing::zero_phrase (SHA3-256 of 16 zero bytes). Constant, so it sits in read-only memory
// that the scan below does not look at.
constexpr std::array<std::uint8_t, 32> zero_phrase_seed = {
    0x61, 0x66, 0x46, 0x96, 0x88, 0x8a, 0x11, 0x02, 0x78, 0xff, 0x67, 0x26, 0x20, 0xc8, 0x52, 0x17,
    0xe6, 0x9a, 0xa6, 0x62, 0xa8, 0x33, 0x04, 0x05, 0x2f, 0x10, 0x14, 0xd3, 0x95, 0xf5, 0x45, 0xbf};

// Every place in the process's writable memory (heap, stacks, data) that holds the bytes, in or outside the
// locked heap.
struct Copies {
    int locked = 0;
    int elsewhere = 0;
};
Copies copies_in_memory(std::span<const std::uint8_t, 32> needle) {
    Copies found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        // Readable and writable only: guard pages and the program's own read-only data stay out.
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || line.find("[vvar") != std::string::npos) continue;
        const auto dash = range.find('-');
        const auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Every byte: a copy on the stack or inside a packed record need not start on an aligned address.
        const auto* p = reinterpret_cast<const std::uint8_t*>(begin);
        const auto* last = reinterpret_cast<const std::uint8_t*>(end) - needle.size();
        for (; p != nullptr && p <= last; ++p) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1));
            if (p == nullptr) break;
            if (std::memcmp(p, needle.data(), needle.size()) == 0) (is_locked(p) ? found.locked : found.elsewhere) += 1;
        }
    }
    return found;
}

// OpenSSL 3.0 keeps an Ed25519 EVP_PKEY's private key in ordinary heap memory, so the key is ours, locked, and
// OpenSSL's copy exists only during a signature. After building the wallet and signing, the seed is nowhere
// else in writable memory: no heap block, no stack frame (left as the code under test left it).
TEST(LockedHeap, HoldsTheOneCopyOfTheSigningKey) {
    if (address_sanitizer) GTEST_SKIP() << "the memory scan cannot read AddressSanitizer's shadow";
    {
        auto wallet = Wallet::from_mnemonic(ostrova::testing::zero_phrase);
        ASSERT_TRUE(wallet);
        const auto copy = *wallet;  // copies share the one key
        EXPECT_EQ(copy.sign(as_bytes("m")), wallet->sign(as_bytes("m")));
        (void)wallet->auth_header(std::string_view("/api/v1/wallet/balance"));
        const Copies found = copies_in_memory(zero_phrase_seed);
        EXPECT_EQ(found.locked, 1);
        EXPECT_EQ(found.elsewhere, 0);
    }
    const Copies after = copies_in_memory(zero_phrase_seed);
    EXPECT_EQ(after.locked + after.elsewhere, 0);

    const auto key = Ed25519PrivateKey::from_seed(zero_phrase_seed);
    ASSERT_TRUE(key);
    EXPECT_TRUE(is_locked(key->seed_bytes()));
}

TEST(LockedHeap, HoldsOurSecretBuffersAndFallsBackWhenFull) {
    Secret<32> seed;
    SecretBytes entropy(32);
    SecretText phrase(512);
    EXPECT_TRUE(is_locked(seed.data()));
    EXPECT_TRUE(is_locked(entropy.data()));
    EXPECT_TRUE(is_locked(phrase.buffer()));
    for (auto b : seed.bytes) EXPECT_EQ(b, 0);

    // Larger than the whole locked heap: ordinary memory, still usable and still wiped on release.
    SecretBytes large(1 << 20);
    EXPECT_FALSE(is_locked(large.data()));
    large.data()[large.size() - 1] = 0x5a;
    EXPECT_EQ(large.data()[large.size() - 1], 0x5a);
}

TEST(SecretText, KeepsItsOneBufferAndRefusesToGrow) {
    SecretText text(8);
    const void* buffer = text.buffer();
    EXPECT_TRUE(text.append("abcd"));
    EXPECT_TRUE(text.append("efgh"));
    EXPECT_FALSE(text.append("i"));
    EXPECT_EQ(text.view(), "abcdefgh");
    EXPECT_EQ(text.buffer(), buffer);
    EXPECT_EQ(text.spare_size(), 0u);
}

}  // namespace
