#pragma once
// Pure Ed25519 (RFC 8032: no pre-hash, no context) through OpenSSL 3.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

typedef struct evp_pkey_st EVP_PKEY;

namespace ostrova::crypto {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// An Ed25519 private key held by OpenSSL, which wipes it when the last reference goes.
class Ed25519PrivateKey {
public:
    // Fails (empty result) only when OpenSSL cannot build a key.
    static std::unique_ptr<Ed25519PrivateKey> from_seed(std::span<const std::uint8_t, 32> seed);
    ~Ed25519PrivateKey();
    Ed25519PrivateKey(const Ed25519PrivateKey&) = delete;
    Ed25519PrivateKey& operator=(const Ed25519PrivateKey&) = delete;

    Ed25519PublicKey public_key() const { return public_key_; }
    // Deterministic; ends the process with "signature operation failed" if OpenSSL fails.
    Ed25519Signature sign(std::span<const std::uint8_t> message) const;

private:
    Ed25519PrivateKey(EVP_PKEY* key, const Ed25519PublicKey& pub) : key_(key), public_key_(pub) {}
    EVP_PKEY* key_;
    Ed25519PublicKey public_key_;
};

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature);

}  // namespace ostrova::crypto
