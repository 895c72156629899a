#include "crypto/ed25519.h"

#include <algorithm>

#include <openssl/evp.h>

#include "crypto/fatal.h"

namespace ostrova::crypto {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// OpenSSL's copy, wiped by OpenSSL when it is freed.
PkeyPtr openssl_key(std::span<const std::uint8_t, 32> seed) {
    return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

}  // namespace

std::unique_ptr<Ed25519PrivateKey> Ed25519PrivateKey::from_seed(std::span<const std::uint8_t, 32> seed) {
    std::unique_ptr<Ed25519PrivateKey> key(new Ed25519PrivateKey());
    std::copy(seed.begin(), seed.end(), key->seed_.bytes.begin());
    {
        PkeyPtr pkey = openssl_key(key->seed_.bytes);
        std::size_t len = key->public_key_.size();
        if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key->public_key_.data(), &len) != 1 ||
            len != key->public_key_.size()) {
            return nullptr;
        }
    }
    wipe_stack_below();
    return key;
}

Ed25519Signature Ed25519PrivateKey::sign(std::span<const std::uint8_t> message) const {
    Ed25519Signature sig{};
    {
        std::size_t len = sig.size();
        PkeyPtr pkey = openssl_key(seed_.bytes);
        MdCtxPtr ctx(EVP_MD_CTX_new());
        if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
            EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != sig.size()) {
            fatal("signature operation failed");
        }
    }
    wipe_stack_below();
    return sig;
}

// Deeper than any OpenSSL call chain of a signature; a few microseconds.
constexpr std::size_t stack_wipe_bytes = 32 * 1024;

[[gnu::noinline]] void wipe_stack_below() noexcept {
    unsigned char frame[stack_wipe_bytes];
    secure_wipe(frame, sizeof frame);
}

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature) {
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    if (!key) return false;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace ostrova::crypto
