/*
 * Pins the wallet's outputs to exact values along one path: entropy to phrase and back, phrase to
 * key seed, key to address, and key to signatures for API headers and transactions. Many tests
 * start from the same well-known phrase, so a change in derivation shows up as a changed address
 * or signature. Time enters through a clock argument, which makes headers, nonces and timestamps
 * reproducible. Besides the fixed literals, several tests rebuild the signed bytes themselves and
 * check them with ed25519_verify, so they don't rely on the signing side alone. The tests share
 * constants and small helpers but no mutable state: each one builds its own wallets.
 */
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "crypto/blake3.h"
#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "crypto/hashes.h"
#include "wallet/bip39.h"
#include "wallet/transaction.h"
#include "wallet/wallet.h"

using namespace ostrova;
using crypto::from_hex;
using crypto::to_hex;

namespace {

// Sixteen zero bytes of entropy as words: 128 bits plus 4 checksum bits make 132, or twelve 11-bit
// indexes. The first eleven are 0, "abandon"; the last holds 7 zero bits and the checksum 0011,
// which gives index 3, "about".
constexpr std::string_view zero_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Its key seed is SHA3-256 of 16 zero bytes; the values below were computed independently of this code.
constexpr std::string_view zero_address = "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb";

// Yields n + 1 words, because last comes on top of the n repeats: repeat_word("zoo", 11, "wrong")
// is a 12-word phrase. Every repeat brings its own trailing space, so the words end up
// single-spaced with no space at either end.
std::string repeat_word(std::string_view word, int n, std::string_view last) {
    std::string out;
    for (int i = 0; i < n; ++i) (out += word) += ' ';
    return out += last;
}

Wallet zero_wallet() { return Wallet::from_mnemonic(zero_phrase).value(); }

// Captures the instant by value, so the clock outlives the argument and gives the same reading on
// every call. Seconds and milliseconds convert implicitly to the nanoseconds parameter.
UtcClock fixed_clock(std::chrono::nanoseconds since_epoch) {
    return [since_epoch] { return std::chrono::system_clock::time_point(since_epoch); };
}

TEST(Bip39, EntropyPhraseVectors) {
    // The entropies are 16, 24 and 32 bytes long. One checksum bit is added per 32 bits of entropy
    // and a word carries 11 bits, so they give (128+4)/11 = 12, (192+6)/11 = 18 and (256+8)/11 =
    // 24 words.
    const std::pair<std::string_view, std::string> cases[] = {
        {"00000000000000000000000000000000", std::string(zero_phrase)},
        {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow"},
        {"80808080808080808080808080808080", "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
        {"ffffffffffffffffffffffffffffffff", repeat_word("zoo", 11, "wrong")},
        {"9e885d952ad362caeb4efe34a8e91bd2", "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"},
        {"000000000000000000000000000000000000000000000000", repeat_word("abandon", 17, "agent")},
        {"ffffffffffffffffffffffffffffffffffffffffffffffff", repeat_word("zoo", 17, "when")},
        {"0000000000000000000000000000000000000000000000000000000000000000", repeat_word("abandon", 23, "art")},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", repeat_word("zoo", 23, "vote")},
        {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
         "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
         "winner thank year wave sausage worth title"},
        {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
         "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
         "maple dilemma loan word shrug inflict delay length"},
    };
    for (const auto& [entropy_hex, phrase] : cases) {
        const auto entropy = from_hex(entropy_hex).value();
        EXPECT_EQ(bip39::entropy_to_mnemonic(entropy).value(), phrase);
        const auto back = bip39::mnemonic_to_entropy(phrase);
        // Fatal, so that the next line never reads bytes out of a failed result.
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(to_hex(back->span()), entropy_hex);
    }
}

TEST(Bip39, RejectsEntropyOfAnInvalidSize) {
    EXPECT_EQ(bip39::entropy_to_mnemonic(crypto::Bytes(15)).error(),
              "entropy was not between 128-256 bits or not a multiple of 32 bits: 120 bits");
    // 33 bytes are 264 bits, over the upper limit. The 18 bytes below are 144 bits, within the
    // range but not a multiple of 32, so the two lines exercise separate conditions.
    EXPECT_FALSE(bip39::entropy_to_mnemonic(crypto::Bytes(33)));
    EXPECT_FALSE(bip39::entropy_to_mnemonic(crypto::Bytes(18)));
}

TEST(Wallet, PhraseErrors) {
    std::string capitalised(zero_phrase);
    capitalised.replace(0, 7, "ABANDON");
    std::string bad_word(zero_phrase);
    // rfind hits the last word, and the replacement has the same length, so only word 11 changes.
    // Word numbers in the messages count from 0.
    bad_word.replace(bad_word.rfind("about"), 5, "abort");  // not in the list
    // Messages are compared in full, so rewording one breaks this table. The repeat counts are one
    // less than the word counts reported: 22 repeats plus "art" make 23 words. The two checksum
    // cases use listed words and a valid count, so only the checksum can reject them.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Invalid mnemonic: mnemonic has an invalid word count: 0. Word count must be 12, 15, 18, 21, or 24"},
        {"   \t\n", "Invalid mnemonic: mnemonic has an invalid word count: 0. Word count must be 12, 15, 18, 21, or 24"},
        {repeat_word("abandon", 22, "art"),
         "Invalid mnemonic: mnemonic has an invalid word count: 23. Word count must be 12, 15, 18, 21, or 24"},
        {repeat_word("abandon", 12, "about"),
         "Invalid mnemonic: mnemonic has an invalid word count: 13. Word count must be 12, 15, 18, 21, or 24"},
        {capitalised, "Invalid mnemonic: mnemonic contains an unknown word (word 0)"},
        {bad_word, "Invalid mnemonic: mnemonic contains an unknown word (word 11)"},
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
         "Invalid mnemonic: the mnemonic has an invalid checksum"},
        {repeat_word("abandon", 23, "vote"), "Invalid mnemonic: the mnemonic has an invalid checksum"},
    };
    for (const auto& [phrase, message] : cases) {
        const auto wallet = Wallet::from_mnemonic(phrase);
        ASSERT_FALSE(wallet) << phrase;
        EXPECT_EQ(wallet.error(), message) << phrase;
    }
}

TEST(Wallet, WhitespaceAndCompatibilityFormsGiveTheSameWallet) {
    std::string spaced = "  \t" + std::string(zero_phrase) + "\n";
    // Offset 10 is the first gap: three leading blanks, then the seven letters of "abandon".
    // Stopping 10 short of the end leaves the gap before "about" a plain space, so the phrase
    // mixes tabs and spaces between its words.
    std::replace(spaced.begin() + 10, spaced.end() - 10, ' ', '\t');
    std::string line_breaks(zero_phrase);
    std::replace(line_breaks.begin(), line_breaks.end(), ' ', '\n');
    // A no-break space and an ideographic space are white space too; a fullwidth letter folds to ASCII under NFKD.
    std::string unicode = "abandon\u00a0abandon\u3000" + std::string(zero_phrase.substr(16));
    // substr(8) drops "abandon " so that the fullwidth spelling takes its place. The escape takes
    // exactly four hex digits, so the "b" after it stays a letter of the word.
    std::string fullwidth = "\uff41bandon " + std::string(zero_phrase.substr(8));
    for (const std::string& phrase : {spaced, line_breaks, unicode, fullwidth}) {
        const auto wallet = Wallet::from_mnemonic(phrase);
        ASSERT_TRUE(wallet) << phrase << ": " << wallet.error();
        EXPECT_EQ(wallet->address(), zero_address);
    }
}

TEST(Wallet, KeySeedIsSha3OfTheEntropy) {
    const auto wallet = zero_wallet();
    // The seed is a single hash of the raw entropy, not the PBKDF2 stretching of the phrase text
    // that BIP39 describes. Other spellings of a phrase therefore lead to the same key once they
    // decode to the same entropy.
    const auto seed = crypto::sha3_256(crypto::Bytes(16, 0));
    EXPECT_EQ(to_hex(seed), "61664696888a110278ff672620c85217e69aa662a83304052f1014d395f545bf");
    const auto key = crypto::Ed25519PrivateKey::from_seed(seed);
    EXPECT_EQ(key->public_key(), wallet.public_key());
    EXPECT_EQ(wallet.address(), zero_address);
}

TEST(Wallet, CreatedPhraseRoundTrips) {
    const auto a = Wallet::create();
    const auto b = Wallet::create();
    ASSERT_TRUE(a && b);
    const auto& [wallet, phrase] = *a;
    // 23 spaces, none doubled and none at the ends, together prove exactly 24 words.
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
    EXPECT_EQ(phrase.find("  "), std::string::npos);
    EXPECT_NE(phrase.front(), ' ');
    EXPECT_NE(phrase.back(), ' ');
    EXPECT_NE(phrase, b->second);
    EXPECT_EQ(Wallet::from_mnemonic(phrase).value().address(), wallet.address());

    // Three characters of prefix plus 64 hex digits for 32 bytes.
    ASSERT_EQ(wallet.address().size(), 67u);
    EXPECT_EQ(wallet.address().substr(0, 3), "osv");
    EXPECT_EQ(wallet.address().find_first_not_of("0123456789abcdef", 3), std::string::npos);
}

// A wallet must never come from weaker randomness, and no user input can make the system's source fail.
TEST(WalletDeathTest, AFailingRandomSourceEndsTheProcess) {
    // A fresh process, so that OpenSSL has not made its random generator yet and can still be told to make
    // one that does not exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit codes tell the outcomes apart: 2 means the missing generator could not be selected,
    // 3 means create() returned, and 1 is the expected ending. The pattern is anchored at both
    // ends, so any additional text on standard error fails the test too.
    EXPECT_EXIT(
        {
            if (RAND_set_DRBG_type(nullptr, "no-such-generator", nullptr, nullptr, nullptr) != 1) std::_Exit(2);
            (void)Wallet::create();
            std::_Exit(3);
        },
        testing::ExitedWithCode(1), "^the random source failed\n$");
}

TEST(Wallet, AMovedFromWalletStillSignsWithTheSameKey) {
    Wallet original = zero_wallet();
    const Wallet moved = std::move(original);
    Wallet assigned = zero_wallet();
    // Moves from the same object a second time, so this also covers assignment from a wallet that
    // has already been moved from.
    assigned = std::move(original);
    const auto message = crypto::as_bytes("any message");
    // as_const gives the three pointers one type, const Wallet*, which the braced list needs to
    // deduce its element type.
    for (const Wallet* wallet : {&std::as_const(original), &moved, &std::as_const(assigned)}) {  // NOLINT
        EXPECT_EQ(wallet->address(), zero_address);
        // The address alone could survive a move that lost the key; comparing signatures shows
        // that the key still works.
        EXPECT_EQ(wallet->sign_transaction(message), moved.sign_transaction(message));
    }
}

TEST(Wallet, SignTransactionIsVerifiableHex) {
    const auto wallet = zero_wallet();
    const auto message = crypto::as_bytes("any message");
    const std::string sig = wallet.sign_transaction(message);
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Ed25519 signatures are deterministic, so the same key and message must give the same text.
    // The fixed signatures in later tests depend on this.
    EXPECT_EQ(sig, wallet.sign_transaction(message));
    const auto bytes = from_hex(sig).value();
    // The message is verified as passed in, with no hash applied first. The size check above
    // guarantees the 64 bytes that the fixed-size span claims.
    EXPECT_TRUE(crypto::ed25519_verify(wallet.public_key(), message, std::span<const std::uint8_t, 64>(bytes.data(), 64)));
}

TEST(AuthHeader, ExactBytesForFixedKeyTimeAndPath) {
    const auto wallet = zero_wallet();
    // The 999 ms must vanish: the header's timestamp is 1700000000, cut to whole seconds rather
    // than rounded up.
    const auto clock = fixed_clock(std::chrono::seconds(1700000000) + std::chrono::milliseconds(999));
    const std::string header = wallet.auth_header("/api/v1/wallet/balance", clock);
    EXPECT_EQ(header,
              "{\"address\":\"osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb\",\"scheme\":"
              "\"Ed25519\",\"signature\":\"5b114f9cfda2c2bac18e6ea72ba196b1364d6bcdd59ed4f0f69ee8f51db7823f762ede5d"
              "771e07298e0990d611c42475eda42408208870d71c03057b1e029104\",\"timestamp\":1700000000}");
    EXPECT_EQ(header.size(), 266u);
}

// Rebuilds the signed bytes the way a node does, from the header's own members.
TEST(AuthHeader, VerifiesIndependentlyAndDependsOnPathAndSecond) {
    const auto wallet = zero_wallet();
    const std::string path = "/api/v1/transactions";
    const std::int64_t t = 1765000000;
    const std::string header = wallet.auth_header(path, fixed_clock(std::chrono::seconds(t)));

    // Reads one member out of the compact JSON without a parser. The 3 added to the key's length
    // covers its two quotes and the colon. A quoted value ends at the next quote, which suffices
    // for hex; a number ends at the closing brace, so the timestamp has to be the last member. The
    // key must be present.
    const auto field = [&](std::string_view key) {
        const auto start = header.find("\"" + std::string(key) + "\":") + key.size() + 3;
        const auto quoted = header[start] == '"';
        const auto end = header.find_first_of(quoted ? "\"" : "}", start + quoted);
        return header.substr(start + quoted, end - start - quoted);
    };
    // Past the "osv" prefix, the address is the public key itself in hex, so the header carries
    // what is needed to verify it.
    const auto pub = from_hex(field("address").substr(3)).value();
    ASSERT_EQ(field("timestamp"), std::to_string(t));
    crypto::Bytes signed_bytes(pub);
    // Eight bytes, lowest first: 1765000000 is 0x6933c340, so 40 c3 33 69 and then four zero
    // bytes.
    for (int i = 0; i < 8; ++i) signed_bytes.push_back(static_cast<std::uint8_t>(t >> (8 * i)));
    // The path follows without separator or length. The layout stays unambiguous because the key
    // and time before it always take 32 + 8 bytes; with this 20-byte path, 60 bytes are hashed.
    signed_bytes.insert(signed_bytes.end(), path.begin(), path.end());
    const auto sig = from_hex(field("signature")).value();
    EXPECT_TRUE(crypto::ed25519_verify(std::span<const std::uint8_t, 32>(pub.data(), 32), crypto::sha3_256(signed_bytes),
                                       std::span<const std::uint8_t, 64>(sig.data(), 64)));

    // Half a second later is still the same signed second, so the whole header repeats byte for
    // byte.
    EXPECT_EQ(header, wallet.auth_header(path, fixed_clock(std::chrono::seconds(t) + std::chrono::milliseconds(500))));
    EXPECT_NE(field("signature"), wallet.auth_header("/api/v1/mining/submit", fixed_clock(std::chrono::seconds(t))).substr(101, 128));
    EXPECT_NE(header, wallet.auth_header(path, fixed_clock(std::chrono::seconds(t + 1))));
}

TEST(Transaction, Rfc3339FractionRule) {
    using namespace std::chrono;
    const auto base = seconds(1700000000);  // 2023-11-14T22:13:20Z
    // The fraction has 0, 3, 6 or 9 digits, the shortest of these that loses nothing. So 120 ms
    // prints as .120 with its zero kept, and 123456700 ns needs all nine digits because it is not
    // a whole number of microseconds.
    const std::pair<nanoseconds, std::string_view> cases[] = {
        {base, "2023-11-14T22:13:20+00:00"},
        {base + milliseconds(120), "2023-11-14T22:13:20.120+00:00"},
        {base + microseconds(123456), "2023-11-14T22:13:20.123456+00:00"},
        {base + nanoseconds(123456700), "2023-11-14T22:13:20.123456700+00:00"},
        {base + nanoseconds(1), "2023-11-14T22:13:20.000000001+00:00"},
        {seconds(0), "1970-01-01T00:00:00+00:00"},
        {seconds(4102444799) + milliseconds(5), "2099-12-31T23:59:59.005+00:00"},
    };
    for (const auto& [since_epoch, text] : cases) EXPECT_EQ(rfc3339_utc(system_clock::time_point(since_epoch)), text);
}

TEST(Transaction, BuildsAndSignsFromTwoClockReadings) {
    using namespace std::chrono;
    const auto wallet = zero_wallet();
    const std::string recipient = [] {
        std::string r = "osv";
        for (int i = 0; i < 32; ++i) r += "ab";
        return r;
    }();
    // The readings differ so that the test can tell which one feeds which field: the first becomes
    // the nonce, the second the timestamp. The first is 120.999 ms past the second, which rounding
    // would turn into 121.
    const nanoseconds readings[] = {seconds(1700000000) + microseconds(120999), seconds(1700000000) + milliseconds(121)};
    int calls = 0;
    // Counts its calls and stays on the second reading, so an unexpected third call shows up in
    // the count instead of reading past the array.
    const UtcClock clock = [&] { return system_clock::time_point(readings[std::min(calls++, 1)]); };

    const auto tx = build_signed_transaction(wallet, recipient, "1.50", "", clock);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(tx.from, zero_address);
    EXPECT_EQ(tx.to, recipient);
    EXPECT_EQ(tx.amount, "1.50");
    EXPECT_EQ(tx.fee, "0");
    EXPECT_EQ(tx.nonce, 1700000000120u);  // milliseconds are truncated, not rounded
    EXPECT_EQ(tx.timestamp, "2023-11-14T22:13:20.121+00:00");
    // An empty memo argument leaves the field unset rather than storing an empty string.
    EXPECT_FALSE(tx.memo);

    const std::string message = transaction_message(tx.from, tx.to, tx.amount, tx.nonce);
    // The signed text is sender, recipient, amount and nonce joined by colons. Fee and timestamp
    // are not part of it.
    EXPECT_EQ(message, std::string(zero_address) + ":" + recipient + ":1.50:1700000000120");
    EXPECT_EQ(to_hex(crypto::blake3(crypto::as_bytes(message))),
              "2fe0e9f5c79a777e2e570bc4d792f45ff38e1189e3988690ed073dabee128cfe");
    EXPECT_EQ(tx.signature,
              "d77170374a2697f673867ada57d117d68f901658af88f6c12ed6f4db098ec59fdd6d1ba7f8ec8654e14493c5379cd7e9d9e43901"
              "40dffa5027322fe351877b0a");

    // The memo is not signed; the amount text is, as typed.
    calls = 0;
    // Resetting the counter replays the first reading and so the same nonce; without that the
    // signatures would differ whatever the memo did.
    const auto with_memo = build_signed_transaction(wallet, recipient, "1.50", "rent", clock);
    EXPECT_EQ(with_memo.memo, "rent");
    EXPECT_EQ(with_memo.signature, tx.signature);
    calls = 0;
    EXPECT_NE(build_signed_transaction(wallet, recipient, "1.5", "", clock).signature, tx.signature);
}

TEST(Transaction, LongMessagesUseTheTreeMode) {
    // An amount typed as 2,000 digits makes a message of several BLAKE3 chunks; it must still verify.
    const auto wallet = zero_wallet();
    const std::string amount = "1" + std::string(1999, '0');
    const auto tx = build_signed_transaction(wallet, std::string(zero_address), amount, "",
                                             fixed_clock(std::chrono::seconds(1700000000)));
    const auto message = transaction_message(tx.from, tx.to, tx.amount, tx.nonce);
    // Two full 1024-byte chunks are 2048 bytes. This message has 67 + 67 + 2000 + 13 characters
    // and three colons, 2150 in all, so it reaches a third chunk.
    ASSERT_GT(message.size(), 2048u);
    const auto sig = from_hex(tx.signature).value();
    // What gets signed is the 32-byte BLAKE3 hash of the message, not the message text.
    EXPECT_TRUE(crypto::ed25519_verify(wallet.public_key(), crypto::blake3(crypto::as_bytes(message)),
                                       std::span<const std::uint8_t, 64>(sig.data(), 64)));
}

}  // namespace
