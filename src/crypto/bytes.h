#pragma once
// Byte containers, hex text and secret wiping shared by every module.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secure_memory.h"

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

// A fixed-size secret on the locked heap (ordinary memory when there is none), wiped when it goes out of scope.
template <std::size_t N>
class Secret {
    std::uint8_t* storage_;

public:
    std::span<std::uint8_t, N> bytes;

    Secret() : storage_(static_cast<std::uint8_t*>(allocate_locked(N))), bytes(storage_, N) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { free_locked(storage_, N); }

    std::uint8_t* data() { return storage_; }
    const std::uint8_t* data() const { return storage_; }
    static constexpr std::size_t size() { return N; }
};

// A variable-size secret buffer on the locked heap, wiped on destruction and on move-from.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    // The allocator wipes what it frees, so a buffer is wiped whenever it goes; moving hands the one buffer over.
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() = default;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> span() const { return bytes_; }

private:
    std::vector<std::uint8_t, LockedAllocator<std::uint8_t>> bytes_;
};

// Secret text (a recovery phrase) in one buffer of fixed capacity: it never grows, so no copy of it is ever left
// behind in a block given up for a larger one; it lives where SecretBytes lives and is wiped the same way.
class SecretText {
public:
    explicit SecretText(std::size_t capacity) : bytes_(capacity) {}

    // False, and nothing appended, when the text would outgrow the capacity.
    [[nodiscard]] bool append(std::string_view part);
    // For readers that fill the spare room in place and then say how much they wrote.
    char* spare() { return reinterpret_cast<char*>(bytes_.data()) + size_; }
    std::size_t spare_size() const { return bytes_.size() - size_; }
    void grow_into_spare(std::size_t written) { size_ += std::min(written, spare_size()); }

    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return bytes_.size(); }
    const void* buffer() const { return bytes_.data(); }

private:
    SecretBytes bytes_;
    std::size_t size_ = 0;
};

}  // namespace ostrova::crypto
