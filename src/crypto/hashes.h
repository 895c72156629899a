#pragma once
// Standard digests through OpenSSL 3.
#include <array>
#include <cstdint>
#include <span>

namespace ostrova::crypto {

// FIPS 202 SHA3-256 (domain padding 0x06), not the pre-standard Keccak-256.
std::array<std::uint8_t, 32> sha3_256(std::span<const std::uint8_t> data);
// Writes the digest straight into out, for digests that are secrets (a key seed): no copy is left behind.
void sha3_256(std::span<const std::uint8_t> data, std::span<std::uint8_t, 32> out);
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

}  // namespace ostrova::crypto
