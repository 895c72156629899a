/*
 * Signs and verifies through OpenSSL while the lasting copy of the seed stays in the key object's
 * own buffer. Creating a key derives the public half once and stores it; each signature then
 * builds a short-lived OpenSSL key from both halves. That key is freed before the stack is wiped,
 * so the wipe also covers what freeing it left behind. Verification handles public data and wipes
 * nothing.
 */
#include "crypto/ed25519.h"

#include <algorithm>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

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

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// OpenSSL's copy, wiped by OpenSSL when it is freed.
PkeyPtr openssl_key(std::span<const std::uint8_t, 32> seed) {
    return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

// The same with the public key given: OpenSSL then skips deriving it, a twentieth of the cost.
PkeyPtr openssl_key(std::span<const std::uint8_t, 32> seed, const Ed25519PublicKey& public_key) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "ED25519", nullptr));
    // The constructors take non-const pointers, hence the casts; the import only reads the seed
    // and public key. The end marker is required, since the array is passed without a length.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY, const_cast<std::uint8_t*>(seed.data()),
                                          seed.size()),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(public_key.data()),
                                          public_key.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params) != 1) {
        return nullptr;
    }
    return PkeyPtr(key);
}

}  // namespace

std::unique_ptr<Ed25519PrivateKey> Ed25519PrivateKey::from_seed(std::span<const std::uint8_t, 32> seed) {
    // Owned from the start, so a failed derivation destroys the object and wipes the seed with it.
    std::unique_ptr<Ed25519PrivateKey> key(new Ed25519PrivateKey());
    std::copy(seed.begin(), seed.end(), key->seed_.bytes.begin());
    {
        PkeyPtr pkey = openssl_key(key->seed_.bytes);
        // On entry this is the room available, on return the bytes written; anything but 32 is a
        // failure.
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
        // The public key is hashed into the signature, so it must belong to this seed; from_seed
        // set them together.
        PkeyPtr pkey = openssl_key(seed_.bytes, public_key_);
        MdCtxPtr ctx(EVP_MD_CTX_new());
        // The digest argument is null because Ed25519 does its own hashing, and the message goes
        // in with one call rather than in pieces.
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

// It needs a frame of its own: inlined, the array would sit inside the caller's frame, above the
// stack that the earlier OpenSSL calls used, and miss their leftovers.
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
    // Compared with 1 because a mismatch gives 0 and other errors may be negative, which would
    // convert to true.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace ostrova::crypto
