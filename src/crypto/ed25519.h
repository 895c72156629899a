#pragma once
// Pure Ed25519 (RFC 8032: no pre-hash, no context) through OpenSSL 3.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "crypto/bytes.h"

namespace ostrova::crypto {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// An Ed25519 private key whose 32 bytes live in one locked, wiped buffer of ours. OpenSSL 3.0 keeps the private
// key of an EVP_PKEY in ordinary, swappable heap memory, so it is given one only for the length of a signature.
class Ed25519PrivateKey {
public:
    // Fails (empty result) only when OpenSSL cannot build a key.
    static std::unique_ptr<Ed25519PrivateKey> from_seed(std::span<const std::uint8_t, 32> seed);
    Ed25519PrivateKey(const Ed25519PrivateKey&) = delete;
    Ed25519PrivateKey& operator=(const Ed25519PrivateKey&) = delete;

    Ed25519PublicKey public_key() const { return public_key_; }
    // Deterministic; ends the process with "signature operation failed" if OpenSSL fails.
    Ed25519Signature sign(std::span<const std::uint8_t> message) const;
    // Where the key's bytes are, for tests.
    const std::uint8_t* seed_bytes() const { return seed_.data(); }

private:
    Ed25519PrivateKey() = default;
    Secret<32> seed_;
    Ed25519PublicKey public_key_{};
};

// Overwrites the stack below the caller: hash and curve code copy key bytes into frames they leave unwiped.
void wipe_stack_below() noexcept;

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 64> signature);

}  // namespace ostrova::crypto
