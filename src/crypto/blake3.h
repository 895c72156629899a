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
inline constexpr std::size_t blake3_cv_words = 8;
using Blake3ChainingValue = std::array<std::uint32_t, blake3_cv_words>;

using Blake3Digest = std::array<std::uint8_t, blake3_out_len>;

// Incremental hasher; feed any number of update() calls, then finalize() once or more.
class Blake3Hasher {
public:
    Blake3Hasher();
    void update(std::span<const std::uint8_t> input);
    [[nodiscard]] Blake3Digest finalize() const;

private:
    // 2^64 bytes of input make at most 2^54 chunks, so at most 54 completed subtrees wait at once.
    static constexpr std::size_t max_subtrees = 54;

    // Chaining values of completed subtrees, largest (leftmost) first.
    std::array<Blake3ChainingValue, max_subtrees> cv_stack_{};
    std::size_t cv_stack_len_ = 0;
    // The chunk being filled. Its newest block stays buffered, even when full, until more input
    // arrives: only then is it known not to be the last block of the chunk or of the message.
    Blake3ChainingValue chunk_cv_{};
    std::array<std::uint8_t, blake3_block_len> block_{};
    std::size_t block_len_ = 0;
    std::size_t blocks_compressed_ = 0;
    std::uint64_t chunk_counter_ = 0;

    void compress_block_into_chunk(std::span<const std::uint8_t, blake3_block_len> block);
    void finish_chunk();
    void push_chunk_cv(const Blake3ChainingValue& cv);
};

[[nodiscard]] Blake3Digest blake3(std::span<const std::uint8_t> input);

}  // namespace ostrova::crypto
