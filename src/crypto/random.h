#pragma once
#include <cstdint>
#include <span>

namespace ostrova::crypto {

// Fills the buffer from the operating system's CSPRNG (OpenSSL RAND_bytes); false on failure.
[[nodiscard]] bool secure_random(std::span<std::uint8_t> out);

}  // namespace ostrova::crypto
