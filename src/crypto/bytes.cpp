/*
 * Converts between bytes and hex text, wipes memory through OpenSSL, and moves or fills the secret
 * buffers without leaving a second copy of their contents.
 */
#include "crypto/bytes.h"

#include <algorithm>

#include <openssl/crypto.h>

namespace ostrova::crypto {

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Bytes> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_value(text[2 * i]);
        const int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Both digits are known to be 0 to 15 here, so "4f" gives 4 << 4 | 15 = 79.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    // The span borrows the text's memory, so the text must outlive it.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void secure_wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Without this test a self-move would clear the buffer it is meant to keep.
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

bool SecretText::append(std::string_view part) {
    // Checked before copying, so a refused part leaves the text untouched: with capacity 10 and
    // size 8, three characters fail and two fit.
    if (part.size() > spare_size()) return false;
    std::copy(part.begin(), part.end(), spare());
    size_ += part.size();
    return true;
}

}  // namespace ostrova::crypto
