#pragma once
// Internals shared by the BLAKE3 hasher and its compression kernels. Not part of the public API.
//
// The portable kernel lives in blake3_portable.cpp; wider kernels (several independent messages per call)
// are meant to sit beside it and reuse the constants, schedule and byte-order helpers declared here.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/blake3.h"

namespace ostrova::crypto {

inline constexpr std::size_t blake3_block_words = blake3_block_len / 4;
inline constexpr std::size_t blake3_rounds = 7;

// Domain flags, OR-ed into the last word of the compression state.
inline constexpr std::uint8_t blake3_chunk_start = 1 << 0;
inline constexpr std::uint8_t blake3_chunk_end = 1 << 1;
inline constexpr std::uint8_t blake3_parent = 1 << 2;
inline constexpr std::uint8_t blake3_root = 1 << 3;

// Also the key of the unkeyed mode: every chunk and parent node starts from it.
inline constexpr Blake3ChainingValue blake3_iv = {
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
};

// How the message words are reordered between rounds: word i of round r+1 is word perm[i] of round r.
inline constexpr std::array<std::uint8_t, blake3_block_words> blake3_msg_permutation = {
    2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8,
};

using Blake3Schedule = std::array<std::array<std::uint8_t, blake3_block_words>, blake3_rounds>;

// schedule[r][i] is the index of the original message word used in slot i of round r. Kernels index the
// message through it instead of shuffling words between rounds, so every access is a compile-time constant.
inline constexpr Blake3Schedule blake3_msg_schedule = [] {
    Blake3Schedule schedule{};
    for (std::size_t i = 0; i < blake3_block_words; ++i) schedule[0][i] = static_cast<std::uint8_t>(i);
    for (std::size_t r = 1; r < blake3_rounds; ++r) {
        for (std::size_t i = 0; i < blake3_block_words; ++i) {
            schedule[r][i] = schedule[r - 1][blake3_msg_permutation[i]];
        }
    }
    return schedule;
}();

// Byte-order helpers: correct on any host, and a plain load or store on little-endian ones.
[[nodiscard]] constexpr std::uint32_t load32_le(std::span<const std::uint8_t, 4> in) {
    const auto word = std::bit_cast<std::uint32_t>(std::array{in[0], in[1], in[2], in[3]});
    return std::endian::native == std::endian::little ? word : std::byteswap(word);
}

constexpr void store32_le(std::span<std::uint8_t, 4> out, std::uint32_t word) {
    if constexpr (std::endian::native != std::endian::little) word = std::byteswap(word);
    const auto bytes = std::bit_cast<std::array<std::uint8_t, 4>>(word);
    std::ranges::copy(bytes, out.begin());
}

// Replaces cv with the chaining value of the compression (the first 8 output words). block_len is the count
// of meaningful bytes in block, whose tail must be zero.
void blake3_compress_in_place_portable(std::span<std::uint32_t, blake3_cv_words> cv,
                                       std::span<const std::uint8_t, blake3_block_len> block, std::uint8_t block_len,
                                       std::uint64_t counter, std::uint8_t flags);

// The whole hash of a message of at most blake3_block_len bytes: one compression that is at once the
// start, the end and the root of the only chunk. This is the mining hot path. A longer input is a caller
// bug, caught only by the assert in debug builds.
void blake3_hash_single_block(std::span<const std::uint8_t> input, std::span<std::uint8_t, blake3_out_len> out);

}  // namespace ostrova::crypto
