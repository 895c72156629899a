#include "crypto/hashes.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

namespace ostrova::crypto {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N) {
        // Only an OpenSSL installation without its default provider gets here; nothing can be signed then.
        std::fputs("digest operation failed\n", stderr);
        std::abort();
    }
    return out;
}

}  // namespace

std::array<std::uint8_t, 32> sha3_256(std::span<const std::uint8_t> data) { return digest<32>(EVP_sha3_256(), data); }
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) { return digest<32>(EVP_sha256(), data); }
std::array<std::uint8_t, 64> sha512(std::span<const std::uint8_t> data) { return digest<64>(EVP_sha512(), data); }

}  // namespace ostrova::crypto
