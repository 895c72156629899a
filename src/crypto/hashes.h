#pragma once
// Standard digests through OpenSSL 3.
#include <array>
#include <cstdint>
#include <span>

namespace ostrova::crypto {

// FIPS 202 SHA3-256 (domain padding 0x06), not the pre-standard Keccak-256.
std::array<std::uint8_t, 32> sha3_256(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 64> sha512(std::span<const std::uint8_t> data);

}  // namespace ostrova::crypto
