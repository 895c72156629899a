/*
 * Computes one-shot SHA3-256 and SHA-256 digests through OpenSSL's EVP interface. The public
 * functions pick the algorithm and the output buffer; one shared helper does the hashing and ends
 * the process on failure, so callers get no error to handle.
 */
#include "crypto/hashes.h"

#include <openssl/evp.h>

#include "crypto/fatal.h"

namespace ostrova::crypto {
namespace {

template <std::size_t N>
void digest(const EVP_MD* md, std::span<const std::uint8_t> data, std::span<std::uint8_t, N> out) {
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N) {
        // Only an OpenSSL installation without its default provider gets here; nothing can be signed then.
        fatal("digest operation failed");
    }
}

}  // namespace

void sha3_256(std::span<const std::uint8_t> data, std::span<std::uint8_t, 32> out) {
    digest(EVP_sha3_256(), data, out);
}

std::array<std::uint8_t, 32> sha3_256(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> out{};
    sha3_256(data, out);
    return out;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> out{};
    // N is spelled out because it cannot be deduced from a std::array, only from a span.
    digest<32>(EVP_sha256(), data, out);
    return out;
}

}  // namespace ostrova::crypto
