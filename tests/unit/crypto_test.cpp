/*
 * Checks the hex, digest, signature and secret-buffer code against published answers and its own
 * round trips. Hex text is the common form: inputs are decoded by `hex`, and results are encoded
 * again for comparison, so an error in the hex code can show up in the other tests too.
 */
#include <gtest/gtest.h>

#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "crypto/hashes.h"

using namespace ostrova::crypto;

namespace {

// value() throws on malformed text, so a mistyped constant fails its test instead of passing as
// empty input.
Bytes hex(std::string_view text) { return from_hex(text).value(); }

TEST(Hex, LowerCaseOutputAndBothCasesIn) {
    EXPECT_EQ(to_hex(hex("00ff10aB")), "00ff10ab");
    EXPECT_EQ(to_hex({}), "");
    // Refused are odd lengths, characters outside the hex digits, and blanks, which are not
    // skipped.
    for (std::string_view bad : {"0", "abc", "zz", "0g", " 0"}) EXPECT_FALSE(from_hex(bad)) << bad;
}

TEST(Digests, KnownAnswers) {
    EXPECT_EQ(to_hex(sha3_256({})), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_EQ(to_hex(sha3_256(as_bytes("abc"))), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    // 200 bytes crosses the 136-byte rate, so a second block is absorbed.
    const Bytes a3(200, 0xa3);
    EXPECT_EQ(to_hex(sha3_256(a3)), "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787");
    // The second overload writes into a buffer of the caller and must give the same digest as the
    // one that returns it.
    std::array<std::uint8_t, 32> in_place{};
    sha3_256(a3, in_place);
    EXPECT_EQ(in_place, sha3_256(a3));
    // Must not be the pre-standard Keccak-256 (padding 0x01) of the empty input.
    EXPECT_NE(to_hex(sha3_256({})), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    EXPECT_EQ(to_hex(sha256(as_bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

struct Rfc8032Case {
    std::string_view secret, public_key, message, signature;
};

TEST(Ed25519, Rfc8032Vectors) {
    const Rfc8032Case cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595"
         "bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb43"
         "02aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716"
         "ed28dc027beceea1ec40a"},
    };
    for (const auto& c : cases) {
        const Bytes seed = hex(c.secret);
        // The span has a fixed extent, so the seed must hold exactly 32 bytes, that is 64 hex
        // digits.
        auto key = Ed25519PrivateKey::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
        ASSERT_TRUE(key);
        EXPECT_EQ(to_hex(key->public_key()), c.public_key);
        const Bytes message = hex(c.message);
        const auto sig = key->sign(message);
        // Ed25519 signing uses no random input, so the signature can be compared byte for byte.
        EXPECT_EQ(to_hex(sig), c.signature);
        EXPECT_TRUE(ed25519_verify(key->public_key(), message, sig));

        auto tampered = sig;
        // Flipping a single bit is enough to make the signature invalid.
        tampered[0] ^= 1;
        EXPECT_FALSE(ed25519_verify(key->public_key(), message, tampered));
    }
}

TEST(SecretBytes, MoveLeavesSourceEmpty) {
    SecretBytes a(8);
    a.data()[0] = 7;
    SecretBytes b = std::move(a);
    // The moved-from object must report size 0, so that just one object holds the secret.
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(b.data()[0], 7);
}

}  // namespace
