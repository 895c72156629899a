#pragma once
// Byte containers, hex text and secret wiping shared by every module.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrova::crypto {

using Bytes = std::vector<std::uint8_t>;
using Hash32 = std::array<std::uint8_t, 32>;

// Lower-case, two digits per byte, high digit first.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Accepts upper and lower case digits; an odd length or any other character fails.
std::optional<Bytes> from_hex(std::string_view text);

std::span<const std::uint8_t> as_bytes(std::string_view text);

// Overwrites memory in a way the optimiser may not remove.
void secure_wipe(void* data, std::size_t size);

// A fixed-size secret that is wiped when it goes out of scope.
template <std::size_t N>
struct Secret {
    std::array<std::uint8_t, N> bytes{};

    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { secure_wipe(bytes.data(), bytes.size()); }

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    static constexpr std::size_t size() { return N; }
};

// A variable-size secret buffer that is wiped on destruction and on move-from.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { secure_wipe(bytes_.data(), bytes_.size()); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> span() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace ostrova::crypto
