// Portable (one message at a time) BLAKE3 compression.
#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

#include "crypto/blake3_impl.h"

namespace ostrova::crypto {

namespace {

inline constexpr std::size_t state_words = 16;

using State = std::array<std::uint32_t, state_words>;
using MessageWords = std::array<std::uint32_t, blake3_block_words>;

template <typename F, std::size_t... I>
inline void unrolled_impl(F& f, std::index_sequence<I...> /*indices*/) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}

// Calls f(std::integral_constant<std::size_t, i>) for i = 0..N-1, unrolled by construction: GCC at -O2
// leaves short loops rolled, which would push the whole state through memory. Every index the rounds use
// is then a constant, so the state lives in registers rather than in an array.
template <std::size_t N, typename F>
inline void unrolled(F&& f) {
    unrolled_impl(f, std::make_index_sequence<N>{});
}

inline void g(State& v, std::size_t a, std::size_t b, std::size_t c, std::size_t d, std::uint32_t x, std::uint32_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = std::rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = std::rotr(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 7);
}

template <std::size_t R>
inline void round(State& v, const MessageWords& m) {
    constexpr auto s = blake3_msg_schedule[R];
    // Columns, then diagonals.
    g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

inline State compress_state(std::span<const std::uint32_t, blake3_cv_words> cv, const MessageWords& m,
                            std::uint8_t block_len, std::uint64_t counter, std::uint8_t flags) {
    // One row per line of the 4x4 state.
    // clang-format off
    State v = {cv[0],        cv[1],        cv[2],        cv[3],
               cv[4],        cv[5],        cv[6],        cv[7],
               blake3_iv[0], blake3_iv[1], blake3_iv[2], blake3_iv[3],
               static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(counter >> 32), block_len, flags};
    // clang-format on
    unrolled<blake3_rounds>([&](auto r) { round<r>(v, m); });
    return v;
}

inline MessageWords load_block(std::span<const std::uint8_t, blake3_block_len> block) {
    MessageWords m;
    unrolled<blake3_block_words>([&](auto i) { m[i] = load32_le(block.subspan<4 * i, 4>()); });
    return m;
}

}  // namespace

void blake3_compress_in_place_portable(std::span<std::uint32_t, blake3_cv_words> cv,
                                       std::span<const std::uint8_t, blake3_block_len> block, std::uint8_t block_len,
                                       std::uint64_t counter, std::uint8_t flags) {
    const State v = compress_state(cv, load_block(block), block_len, counter, flags);
    unrolled<blake3_cv_words>([&](auto i) { cv[i] = v[i] ^ v[i + 8]; });
}

void blake3_hash_single_block(std::span<const std::uint8_t> input, std::span<std::uint8_t, blake3_out_len> out) {
    assert(input.size() <= blake3_block_len);
    std::array<std::uint8_t, blake3_block_len> block{};
    std::ranges::copy(input, block.begin());
    const State v = compress_state(blake3_iv, load_block(block), static_cast<std::uint8_t>(input.size()), 0,
                                   blake3_chunk_start | blake3_chunk_end | blake3_root);
    unrolled<blake3_cv_words>([&](auto i) { store32_le(out.subspan<4 * i, 4>(), v[i] ^ v[i + 8]); });
}

}  // namespace ostrova::crypto
