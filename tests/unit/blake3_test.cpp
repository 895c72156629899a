#include "crypto/blake3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "crypto/blake3_impl.h"
#include "crypto/bytes.h"

namespace {

using namespace ostrova::crypto;

// The customary test input: byte i is i mod 251, so no chunk or block repeats another.
Bytes pattern_input(std::size_t length) {
    Bytes input(length);
    for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
    return input;
}

struct Vector {
    std::size_t length;
    std::string_view digest;
};

// Lengths sit on either side of block and chunk edges and of the points where the tree gains a level.
constexpr Vector vectors[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
    {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
    {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
    {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
    {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
    {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
    {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
    {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
    {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
    {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
    {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
    {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
    {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
    {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
    {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
    {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
    {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
    {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
    {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
};

std::string_view expected_digest(std::size_t length) {
    const auto* it = std::ranges::find(vectors, length, &Vector::length);
    return it == std::end(vectors) ? std::string_view{} : it->digest;
}

// Feeds input in pieces whose sizes cycle through `pieces`.
Blake3Digest hash_in_pieces(std::span<const std::uint8_t> input, std::span<const std::size_t> pieces) {
    Blake3Hasher hasher;
    std::size_t next = 0;
    while (!input.empty()) {
        const std::size_t take = std::min(pieces[next], input.size());
        hasher.update(input.first(take));
        input = input.subspan(take);
        next = (next + 1) % pieces.size();
    }
    return hasher.finalize();
}

TEST(Blake3, OneShotMatchesKnownDigests) {
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.length);
        const Bytes input = pattern_input(v.length);
        EXPECT_EQ(to_hex(blake3(input)), v.digest);

        // blake3() takes a shortcut for short inputs, so the hasher is checked on its own as well.
        Blake3Hasher hasher;
        hasher.update(input);
        EXPECT_EQ(to_hex(hasher.finalize()), v.digest);
    }
}

TEST(Blake3, PiecewiseUpdatesMatchKnownDigests) {
    // Piece patterns that end blocks and chunks at every possible offset, including empty updates and
    // pieces that leave a chunk exactly full before the next byte arrives.
    const std::vector<std::vector<std::size_t>> patterns = {
        {1}, {7}, {63}, {64}, {65}, {1023}, {1024}, {1025}, {1, 0, 7, 1023, 64, 1025, 0, 2048},
    };
    for (const std::size_t length : {65, 1024, 1025, 3073, 4096, 8193, 31744}) {
        const Bytes input = pattern_input(length);
        for (const auto& pieces : patterns) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", first piece " << pieces.front());
            EXPECT_EQ(to_hex(hash_in_pieces(input, pieces)), expected_digest(length));
        }
    }
}

TEST(Blake3, SingleBlockPathAgreesWithHasherForEveryShortLength) {
    const Bytes input = pattern_input(blake3_block_len);
    for (std::size_t length = 0; length <= blake3_block_len; ++length) {
        SCOPED_TRACE(length);
        const std::span<const std::uint8_t> message(input.data(), length);
        Blake3Hasher hasher;
        hasher.update(message);
        Blake3Digest single{};
        blake3_hash_single_block(message, single);
        EXPECT_EQ(single, hasher.finalize());
        EXPECT_EQ(single, blake3(message));
    }
}

TEST(Blake3, SingleBlockPathIgnoresBytesPastTheMessage) {
    // The miner hashes a prefix of a larger buffer; whatever follows the prefix must not leak in.
    Bytes buffer = pattern_input(blake3_block_len);
    Blake3Digest before{};
    blake3_hash_single_block(std::span(buffer).first(40), before);
    std::ranges::fill(std::span(buffer).subspan(40), 0xff);
    Blake3Digest after{};
    blake3_hash_single_block(std::span(buffer).first(40), after);
    EXPECT_EQ(before, after);
}

TEST(Blake3, FinalizeLeavesTheHasherUsable) {
    const Bytes input = pattern_input(4097);
    const auto prefix = std::span(input).first(2500);  // two finished chunks, already merged, plus a partial one

    Blake3Hasher hasher;
    hasher.update(prefix);
    const Blake3Digest first = hasher.finalize();
    EXPECT_EQ(first, hasher.finalize());
    EXPECT_EQ(first, blake3(prefix));

    hasher.update(std::span(input).subspan(prefix.size()));
    EXPECT_EQ(to_hex(hasher.finalize()), expected_digest(input.size()));
}

}  // namespace
