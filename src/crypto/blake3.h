#pragma once
// BLAKE3 in its default unkeyed hash mode (32-byte output), for inputs of any length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrova::crypto {

inline constexpr std::size_t blake3_out_len = 32;
inline constexpr std::size_t blake3_block_len = 64;
inline constexpr std::size_t blake3_chunk_len = 1024;

using Blake3Digest = std::array<std::uint8_t, blake3_out_len>;

// Incremental hasher; feed any number of update() calls, then finalize() once or more.
class Blake3Hasher {
public:
    Blake3Hasher();
    void update(std::span<const std::uint8_t> input);
    Blake3Digest finalize() const;

private:
    // Chaining value stack of completed subtrees (at most 54 for 2^64 bytes of input).
    std::array<std::array<std::uint32_t, 8>, 54> cv_stack_{};
    std::size_t cv_stack_len_ = 0;
    // The chunk being filled.
    std::array<std::uint32_t, 8> chunk_cv_{};
    std::array<std::uint8_t, blake3_block_len> block_{};
    std::size_t block_len_ = 0;
    std::uint8_t blocks_compressed_ = 0;
    std::uint64_t chunk_counter_ = 0;

    void compress_block_into_chunk();
    void finish_chunk();
};

Blake3Digest blake3(std::span<const std::uint8_t> input);

}  // namespace ostrova::crypto
