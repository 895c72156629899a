// BLAKE3 tree mode: chunks of up to 16 blocks, merged pairwise into parent nodes, the last node hashed as root.
#include "crypto/blake3.h"

#include <algorithm>
#include <bit>

#include "crypto/blake3_impl.h"

namespace ostrova::crypto {

namespace {

inline constexpr std::size_t blocks_per_chunk = blake3_chunk_len / blake3_block_len;
inline constexpr auto full_block = static_cast<std::uint8_t>(blake3_block_len);

std::uint8_t chunk_start_flag(std::size_t blocks_compressed) {
    return blocks_compressed == 0 ? blake3_chunk_start : std::uint8_t{0};
}

// A parent node's message is its two children's chaining values side by side.
Blake3ChainingValue parent_cv(const Blake3ChainingValue& left, const Blake3ChainingValue& right,
                              std::uint8_t extra_flags) {
    std::array<std::uint8_t, blake3_block_len> block;
    const std::span<std::uint8_t, blake3_block_len> out(block);
    for (std::size_t i = 0; i < blake3_cv_words; ++i) {
        store32_le(out.subspan(4 * i).first<4>(), left[i]);
        store32_le(out.subspan(4 * (i + blake3_cv_words)).first<4>(), right[i]);
    }
    Blake3ChainingValue cv = blake3_iv;
    blake3_compress_in_place_portable(cv, block, full_block, 0, blake3_parent | extra_flags);
    return cv;
}

Blake3Digest to_digest(const Blake3ChainingValue& cv) {
    Blake3Digest digest;
    const std::span<std::uint8_t, blake3_out_len> out(digest);
    for (std::size_t i = 0; i < blake3_cv_words; ++i) store32_le(out.subspan(4 * i).first<4>(), cv[i]);
    return digest;
}

}  // namespace

Blake3Hasher::Blake3Hasher() : chunk_cv_(blake3_iv) {}

void Blake3Hasher::compress_block_into_chunk(std::span<const std::uint8_t, blake3_block_len> block) {
    blake3_compress_in_place_portable(chunk_cv_, block, full_block, chunk_counter_,
                                      chunk_start_flag(blocks_compressed_));
    ++blocks_compressed_;
}

void Blake3Hasher::finish_chunk() {
    blake3_compress_in_place_portable(chunk_cv_, block_, static_cast<std::uint8_t>(block_len_), chunk_counter_,
                                      chunk_start_flag(blocks_compressed_) | blake3_chunk_end);
    push_chunk_cv(chunk_cv_);
    chunk_cv_ = blake3_iv;
    block_len_ = 0;
    blocks_compressed_ = 0;
    ++chunk_counter_;
}

// With n chunks done, every trailing zero bit of n marks a subtree that has just become complete: merge
// that many times with the stack top, so the stack holds one entry per set bit of n.
void Blake3Hasher::push_chunk_cv(const Blake3ChainingValue& cv) {
    Blake3ChainingValue merged = cv;
    for (int n = std::countr_zero(chunk_counter_ + 1); n > 0; --n) {
        --cv_stack_len_;
        merged = parent_cv(cv_stack_[cv_stack_len_], merged, 0);
    }
    cv_stack_[cv_stack_len_] = merged;
    ++cv_stack_len_;
}

void Blake3Hasher::update(std::span<const std::uint8_t> input) {
    while (!input.empty()) {
        // More input follows, so a full buffered block is neither the end of the message nor, unless it
        // completes the chunk, the end of the chunk.
        if (block_len_ == blake3_block_len) {
            if (blocks_compressed_ + 1 == blocks_per_chunk) {
                finish_chunk();
            } else {
                compress_block_into_chunk(block_);
                block_len_ = 0;
            }
        }
        // Skip the buffer for whole blocks known to be followed by more input and not to close the chunk.
        while (block_len_ == 0 && input.size() > blake3_block_len && blocks_compressed_ + 1 < blocks_per_chunk) {
            compress_block_into_chunk(input.first<blake3_block_len>());
            input = input.subspan(blake3_block_len);
        }
        const std::size_t take = std::min(blake3_block_len - block_len_, input.size());
        std::ranges::copy(input.first(take), block_.begin() + static_cast<std::ptrdiff_t>(block_len_));
        block_len_ += take;
        input = input.subspan(take);
    }
}

Blake3Digest Blake3Hasher::finalize() const {
    std::array<std::uint8_t, blake3_block_len> last_block{};
    std::ranges::copy(std::span(block_).first(block_len_), last_block.begin());
    const std::uint8_t chunk_flags = chunk_start_flag(blocks_compressed_) | blake3_chunk_end;
    const auto last_len = static_cast<std::uint8_t>(block_len_);

    Blake3ChainingValue cv = chunk_cv_;
    if (cv_stack_len_ == 0) {
        blake3_compress_in_place_portable(cv, last_block, last_len, chunk_counter_, chunk_flags | blake3_root);
        return to_digest(cv);
    }
    blake3_compress_in_place_portable(cv, last_block, last_len, chunk_counter_, chunk_flags);
    // The unfinished chunk is the rightmost leaf; fold it into the stacked subtrees from the smallest up.
    for (std::size_t i = cv_stack_len_; i-- > 0;) cv = parent_cv(cv_stack_[i], cv, i == 0 ? blake3_root : 0);
    return to_digest(cv);
}

Blake3Digest blake3(std::span<const std::uint8_t> input) {
    Blake3Digest digest;
    if (input.size() <= blake3_block_len) {
        blake3_hash_single_block(input, digest);
        return digest;
    }
    Blake3Hasher hasher;
    hasher.update(input);
    return hasher.finalize();
}

}  // namespace ostrova::crypto
