/*
 * Fills a caller's buffer from OpenSSL's random generator, returning false on failure.
 */
#include "crypto/random.h"

#include <climits>

#include <openssl/rand.h>

namespace ostrova::crypto {

bool secure_random(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int length, which the cast below could otherwise corrupt.
    if (out.size() > INT_MAX) return false;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace ostrova::crypto
