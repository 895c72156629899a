/*
 * Tests the development node on two levels: first its check functions called directly on header
 * text, transaction bodies, decimals, timestamps and hashes, then a whole Node answering requests
 * in-process through handle(). Inputs are signed by two fixed wallets on clocks pinned to t0, so
 * nothing waits for real time. The refusal tables start from one accepted input, spoil one aspect
 * of it and compare the beginning of the error text. In the node tests the requests build on each
 * other: balances, accepted nonces and the current challenge carry over from one call to the next,
 * so reordering calls changes what later lines should expect. The last test covers command-line
 * parsing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/blake3.h"
#include "crypto/bytes.h"
#include "devnode/checks.h"
#include "devnode/node.h"
#include "devnode/options.h"
#include "models/json.h"
#include "wallet/transaction.h"
#include "wallet/wallet.h"

using namespace ostrova;
using namespace ostrova::devnode;
using crypto::to_hex;

namespace {

// The two phrases must differ: many cases below depend on alice and bob having different addresses
// and keys, for instance when one wallet authenticates and the other one signs.
constexpr std::string_view alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view bob_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Seconds since the Unix epoch. It is both the default signing time and the moment NodeFixture's
// clock starts at, so a header signed at t0 is fresh for a new node.
constexpr std::int64_t t0 = 1'700'000'000;
constexpr std::string_view balance_path = "/api/v1/wallet/balance";

// The wallet is derived from its phrase on the first call and then kept for the rest of the run.
// The tests rely on that lifetime when they take its address, as in `&alice()`.
const Wallet& alice() {
    static const Wallet w = Wallet::from_mnemonic(alice_phrase).value();
    return w;
}
const Wallet& bob() {
    static const Wallet w = Wallet::from_mnemonic(bob_phrase).value();
    return w;
}

// The number is captured by value, so the returned clock stays usable after this function has
// ended and gives the same instant however often it is asked.
UtcClock clock_at(std::int64_t seconds) {
    return [seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
}

std::string to_upper(std::string text) {
    // std::toupper is undefined for a negative argument, and a plain char may be negative, hence
    // the detour through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

Hash32 hash_of(std::string_view hex) {
    return parse_hash32(hex).value();
}

// A transfer body with the members in the given order; `nonce_text` replaces the nonce's JSON text when set.
std::string body_in_order(const TransactionRequest& r, const std::vector<std::string>& order,
                          std::string nonce_text = {}) {
    std::string out = "{";
    for (const auto& key : order) {
        // A size above 1 means that something already follows the opening brace, so a comma is
        // due. The first key therefore gets none.
        if (out.size() > 1) out += ',';
        out += '"' + key + "\":";
        // The nonce goes in unquoted, as a JSON number. `nonce_text` is inserted raw, so a caller
        // can write -1 or 1.5, and a caller who wants a JSON string has to bring the quotes along.
        if (key == "nonce") {
            out += nonce_text.empty() ? std::to_string(r.nonce) : nonce_text;
        } else {
            // A key that matches none of the names falls through to the timestamp, so a misspelt
            // key in `order` would quietly carry the timestamp's text. "memo" may be listed only
            // when the request has one, because value() needs it to be set.
            const std::string& text = key == "from"        ? r.from
                                      : key == "to"        ? r.to
                                      : key == "amount"    ? r.amount
                                      : key == "fee"       ? r.fee
                                      : key == "signature" ? r.signature
                                      : key == "memo"      ? r.memo.value()
                                                           : r.timestamp;
            models::append_json_string(out, text);
        }
    }
    return out + "}";
}

// The key order check_transaction accepts for a body without a memo. RefusesWithTheReason first
// confirms that a body in this order passes, then uses it for the bad-nonce cases.
const std::vector<std::string> tx_keys = {"from", "to", "amount", "fee", "nonce", "signature", "timestamp"};

// Re-signs a request after a field was changed, so that only the change itself can be what is refused.
TransactionRequest resigned(TransactionRequest r, const Wallet& signer) {
    // The signed message covers from, to, amount and nonce. Fee, timestamp and memo are not part
    // of it, so after a change to one of those the signature would still have matched.
    const auto digest = crypto::blake3(crypto::as_bytes(transaction_message(r.from, r.to, r.amount, r.nonce)));
    r.signature = signer.sign_transaction(digest);
    return r;
}

// Tests that send several different transfers from one wallet pass a different `at` for each, such
// as t0 + 1 and t0 + 2, so that no two of them are signed at the same time.
TransactionRequest send(const Wallet& from, const Wallet& to, std::string amount, std::int64_t at = t0) {
    return build_signed_transaction(from, to.address(), std::move(amount), "", clock_at(at));
}

// --- X-Wallet-Auth ---------------------------------------------------------------------------------------------------

TEST(DevnodeAuth, AcceptsTheWalletsOwnHeaderWithinTheWindow) {
    const auto header = alice().auth_header(balance_path, clock_at(t0));
    // The window is inclusive on both sides: a header exactly 300 seconds old, or 300 seconds
    // ahead, still passes. The next test shows that 301 is refused in either direction.
    for (const std::int64_t now : {t0, t0 + 300, t0 - 300}) {
        const auto token = verify_auth(header, balance_path, now, 300);
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(token->address, alice().address());
        EXPECT_EQ(token->public_key, alice().public_key());
        EXPECT_EQ(token->timestamp, t0);
    }
}

// Each case starts from a header that verifies and spoils one thing, so the reported reason
// belongs to that change. The table also fixes which kind of error wins: anything wrong with the
// form of the header is "malformed", while a well-formed header with altered content ends in "bad
// signature".
TEST(DevnodeAuth, RefusesWithTheReason) {
    const std::string good = alice().auth_header(balance_path, clock_at(t0));
    const std::string sig = nlohmann::json::parse(good)["signature"];
    std::string flipped_sig = sig;
    // Picking the digit by what is there guarantees a real change. The result is still hex of the
    // same length, so the case gets past the form checks and fails on the signature itself.
    flipped_sig[10] = flipped_sig[10] == '0' ? '1' : '0';
    // Replaces the first occurrence in the good header. If `from` does not occur, find() gives
    // npos and replace() throws std::out_of_range, so a case that no longer matches the header's
    // format fails loudly and does not test the unchanged header.
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string h = good;
        h.replace(h.find(from), from.size(), to);
        return h;
    };
    const std::string t = std::to_string(t0);

    // A header of nullopt stands for a request that carried none, which is different from one with
    // malformed text. `error` needs to hold only the beginning of the expected message.
    struct Case {
        std::string name;
        std::optional<std::string> header;
        std::string path;
        std::int64_t now;
        std::string error;
    };
    const std::string p(balance_path);
    const Case cases[] = {
        {"absent", std::nullopt, p, t0, "missing X-Wallet-Auth header"},
        {"signed for another path", good, "/api/v1/transactions/history", t0, "bad signature"},
        {"too old", good, p, t0 + 301, "stale timestamp"},
        {"too far ahead", good, p, t0 - 301, "stale timestamp"},
        {"tampered signature", with(sig, flipped_sig), p, t0, "bad signature"},
        {"timestamp changed after signing", with(":" + t + "}", ":" + std::to_string(t0 + 1) + "}"), p, t0,
         "bad signature"},
        {"someone else's address", with(alice().address(), bob().address()), p, t0, "bad signature"},
        {"other scheme", with("Ed25519", "ECDSA"), p, t0, "unsupported X-Wallet-Auth scheme"},
        {"not JSON", "osv123", p, t0, "malformed X-Wallet-Auth"},
        {"reordered keys",
         R"({"scheme":"Ed25519","address":")" + alice().address() + R"(","signature":")" + sig + R"(","timestamp":)" +
             t + "}",
         p, t0, "malformed X-Wallet-Auth"},
        {"extra key", with("}", R"(,"x":1})"), p, t0, "malformed X-Wallet-Auth"},
        {"duplicate key", with("}", R"(,"timestamp":1})"), p, t0, "malformed X-Wallet-Auth"},
        {"spaces", with(R"(","scheme")", R"(", "scheme")"), p, t0, "malformed X-Wallet-Auth: not in compact form"},
        {"escaped character", with("Ed25519", "\\u0045d25519"), p, t0, "malformed X-Wallet-Auth: not in compact form"},
        {"fractional timestamp", with(":" + t + "}", ":" + t + ".0}"), p, t0, "malformed X-Wallet-Auth"},
        {"timestamp as text", with(":" + t + "}", ":\"" + t + "\"}"), p, t0, "malformed X-Wallet-Auth"},
        {"upper-case address", with(alice().address().substr(3), to_upper(alice().address().substr(3))), p, t0,
         "malformed X-Wallet-Auth: bad address"},
        {"short signature", with(sig, sig.substr(2)), p, t0, "malformed X-Wallet-Auth"},
    };
    for (const auto& c : cases) {
        const auto result = verify_auth(c.header, c.path, c.now, 300);
        // This has to be an ASSERT: error() on the next line may only be read when the check has
        // refused.
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
}

// --- Transactions ----------------------------------------------------------------------------------------------------

TEST(DevnodeTransaction, AcceptsWhatTheWalletSigns) {
    // The memo is set on the finished request without signing again. Both rounds must still pass,
    // because the memo is not in the signed message.
    auto request = send(alice(), bob(), "12.5");
    for (const std::optional<std::string>& memo : {std::optional<std::string>{}, std::optional<std::string>{"rent"}}) {
        request.memo = memo;
        const auto checked = check_transaction(models::encode(request), alice().address());
        ASSERT_TRUE(checked) << checked.error();
        // 12.5 has an exact binary representation, so comparing doubles for equality is sound
        // here. The other amounts in these tests that are compared this way are exact too.
        EXPECT_EQ(checked->amount, 12.5);
        EXPECT_EQ(checked->request.to, bob().address());
        EXPECT_EQ(checked->request.memo, memo);
    }
}

TEST(DevnodeTransaction, RefusesWithTheReason) {
    const auto base = send(alice(), bob(), "12.5");
    // Edits a copy of the request and signs it again as alice. The signature then fits the new
    // content, and the refusal must come from the rule about the edited field.
    const auto change = [&](auto edit) {
        auto r = base;
        edit(r);
        return models::encode(resigned(r, alice()));
    };
    const std::string body = models::encode(base);
    // Edits the encoded text and leaves the old signature in place. That suits the cases meant to
    // break the signature, and those that break the JSON shape in ways a TransactionRequest cannot
    // express, such as a missing or repeated key.
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string b = body;
        b.replace(b.find(from), from.size(), to);
        return b;
    };
    std::string flipped = base.signature;
    flipped[0] = flipped[0] == 'a' ? 'b' : 'a';
    // body_in_order reads the memo with value(), so the "memo before timestamp" case needs a
    // request that has one.
    auto with_memo = base;
    with_memo.memo = "hi";

    struct Case {
        std::string name;
        std::string body;
        std::string error;
    };
    // Changing the sender to bob while alice signs is reported as a sender mismatch and not as a
    // bad signature, so the sender is compared before the signature can decide. An amount of 1e999
    // does not fit a double and counts as invalid, not as a very large amount. Wrong order,
    // missing, unknown and repeated keys share one message with text that is not JSON at all.
    const Case cases[] = {
        {"amount changed after signing", with(R"("amount":"12.5")", R"("amount":"125")"), "bad signature"},
        {"tampered signature", with(base.signature, flipped), "bad signature"},
        {"signed by another key", models::encode(resigned(base, bob())), "bad signature"},
        {"sender is not the authenticated wallet", change([](TransactionRequest& r) { r.from = bob().address(); }),
         "sender does not match X-Wallet-Auth"},
        {"malformed recipient", change([](TransactionRequest& r) { r.to = "osv1234"; }), "invalid recipient address"},
        {"upper-case recipient", change([](TransactionRequest& r) { r.to = "osv" + to_upper(r.to.substr(3)); }),
         "invalid recipient address"},
        {"zero amount", change([](TransactionRequest& r) { r.amount = "0.0"; }), "amount must be positive"},
        {"negative amount", change([](TransactionRequest& r) { r.amount = "-1"; }), "amount must be positive"},
        {"amount not a number", change([](TransactionRequest& r) { r.amount = "ten"; }), "invalid amount"},
        {"amount overflows", change([](TransactionRequest& r) { r.amount = "1e999"; }), "invalid amount"},
        {"nonzero fee", change([](TransactionRequest& r) { r.fee = "0.1"; }), "fee must be \"0\""},
        {"timestamp not RFC 3339", change([](TransactionRequest& r) { r.timestamp = "yesterday"; }),
         "timestamp is not RFC 3339"},
        {"keys out of order", body_in_order(base, {"from", "to", "amount", "nonce", "fee", "signature", "timestamp"}),
         "transaction must be a JSON object"},
        {"memo before timestamp",
         body_in_order(with_memo, {"from", "to", "amount", "fee", "nonce", "signature", "memo", "timestamp"}),
         "transaction must be a JSON object"},
        {"missing key", with(R"("fee":"0",)", ""), "transaction must be a JSON object"},
        {"unknown key", with("}", R"(,"extra":1})"), "transaction must be a JSON object"},
        {"duplicate key", with("}", R"(,"to":"x"})"), "transaction must be a JSON object"},
        {"nonce as text", body_in_order(base, tx_keys, '"' + std::to_string(base.nonce) + '"'),
         "nonce must be an unsigned integer"},
        {"negative nonce", body_in_order(base, tx_keys, "-1"), "nonce must be an unsigned integer"},
        {"fractional nonce", body_in_order(base, tx_keys, "1.5"), "nonce must be an unsigned integer"},
        {"not JSON", "from=me", "transaction must be a JSON object"},
    };
    // The control for the cases built with body_in_order: the same helper with the right order and
    // the real nonce is accepted, so their refusals come from the order or the nonce and not from
    // how the helper writes JSON.
    ASSERT_TRUE(check_transaction(body_in_order(base, tx_keys), alice().address()));
    for (const auto& c : cases) {
        const auto result = check_transaction(c.body, alice().address());
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
}

TEST(DevnodeTransaction, DecimalGrammar) {
    // The whole text must be one number: an optional sign, digits with an optional point on either
    // side, and an optional exponent. ".5" and "5." each have a digit and pass, while "." and "e5"
    // have none before the exponent and fail. "1e" lacks the exponent's digits. Spaces, hex, "inf"
    // and "nan" are refused, as is 1e999, which exceeds a double's range.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"1", 1.0},
        {"12.5", 12.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"+2", 2.0},
        {"-3", -3.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"0", 0.0},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"1e999", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << text;
}

TEST(DevnodeTransaction, Rfc3339) {
    // Ties the two functions together: whatever rfc3339_utc writes for the current time,
    // is_rfc3339 must accept.
    EXPECT_TRUE(is_rfc3339(rfc3339_utc(std::chrono::system_clock::now())));
    // Unusual but valid forms: a leap day in a leap year, a leap second written as 60, a
    // lower-case t, a fraction of a second, and offsets with either sign in place of Z.
    for (const auto* good : {"2024-02-29T23:59:60Z", "2024-01-01t00:00:00.5-05:30", "1999-12-31T12:00:00+00:00"}) {
        EXPECT_TRUE(is_rfc3339(good)) << good;
    }
    // Each text breaks one rule: 29 February in 2023, hour 24, no offset, no time, a point without
    // digits after it, a one-digit month, and an offset without its colon.
    for (const auto* bad : {"2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:00:00", "2024-01-01",
                            "2024-01-01T00:00:00.Z", "2024-1-01T00:00:00Z", "2024-01-01T00:00:00+0100"}) {
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
    }
}

// --- Proof of work ---------------------------------------------------------------------------------------------------

TEST(DevnodePow, HashChainMatchesIndependentBlake3) {
    // b3sum of bytes 00..1f followed by 08 07 06 05 04 03 02 01, then of each digest in turn.
    Hash32 challenge{};
    for (std::size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<std::uint8_t>(i);
    // The eight bytes all differ, so a nonce fed to the hash in the wrong byte order would give
    // another digest. The lowest byte, 08, goes first.
    const std::uint64_t nonce = 0x0102030405060708;
    // The count says how many further hashes follow the first one. With 0 the digest of the 40
    // input bytes (32 of challenge, 8 of nonce) is the result; with 1 that digest is hashed once
    // more, and with 2 twice more.
    EXPECT_EQ(to_hex(pow_hash(challenge, nonce, 0)),
              "746e52cc1ef34b76b2ee34fc81de9f6e73bc4fda971548daf7f51f640963c457");
    EXPECT_EQ(to_hex(pow_hash(challenge, nonce, 1)),
              "9d1eb7270f4dcf5a397352c56d30e8ec5fe34762a51e240859a1db46cbf5b5f8");
    EXPECT_EQ(to_hex(pow_hash(challenge, nonce, 2)),
              "0d61dc28108835624608b8bc7f903c0cc6cdb63cad8fc4411d76990edf766a4d");
}

TEST(DevnodePow, TargetComparisonIsBigEndian) {
    // Equality meets the target. 00fe followed by ff bytes is below 00ff even though its later
    // bytes are larger, because the first byte that differs decides. Raising the last byte to 01
    // is already too much. A comparison starting from the last byte would get the 00fe and 0100
    // cases wrong.
    const Hash32 target = hash_of("00ff000000000000000000000000000000000000000000000000000000000000");
    EXPECT_TRUE(meets_target(target, target));
    EXPECT_TRUE(meets_target(hash_of("00feffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"), target));
    EXPECT_FALSE(meets_target(hash_of("00ff000000000000000000000000000000000000000000000000000000000001"), target));
    EXPECT_FALSE(meets_target(hash_of("0100000000000000000000000000000000000000000000000000000000000000"), target));

    Hash32 all_ff{};
    all_ff.fill(0xff);
    EXPECT_TRUE(meets_target(all_ff, all_ff));
}

TEST(DevnodePow, Targets) {
    // The target is the given number of zero bits followed by ones. For 9 bits that is one zero
    // byte (8 bits) and then 0111 1111, so the text starts with 007f; 12 bits are exactly three
    // zero hex digits. The ends of the range, 0 and 256, must work too and give all ones and all
    // zeros.
    EXPECT_EQ(to_hex(target_for_leading_zero_bits(0)), std::string(64, 'f'));
    EXPECT_EQ(to_hex(target_for_leading_zero_bits(12)), "000" + std::string(61, 'f'));
    EXPECT_EQ(to_hex(target_for_leading_zero_bits(9)), "007f" + std::string(60, 'f'));
    EXPECT_EQ(to_hex(target_for_leading_zero_bits(256)), std::string(64, '0'));
}

// --- The node behind HTTP --------------------------------------------------------------------------------------------

// A node on a clock the test moves by hand.
struct NodeFixture {
    // The time is shared through a pointer so that the node's clock, the signing clock in call()
    // and advance() all refer to the same instant.
    std::shared_ptr<std::chrono::system_clock::time_point> now =
        std::make_shared<std::chrono::system_clock::time_point>(std::chrono::seconds(t0));
    std::unique_ptr<Node> node;

    explicit NodeFixture(NodeConfig config) {
        // The init-capture copies the shared pointer. The node's clock therefore keeps the time
        // alive by itself and does not depend on the address of this fixture.
        node = std::make_unique<Node>(std::move(config), [now = now] { return *now; });
    }
    void advance(std::chrono::milliseconds by) { *now += by; }

    // Sends one request and returns the parsed envelope. With a signer, the header is made for
    // this very path at the fixture's current time, so it is fresh; without one, no header is
    // sent. The default status of 200 also holds for refusals such as a duplicate nonce, which the
    // node reports inside the envelope, so callers have to look at "success" or "error"
    // themselves.
    nlohmann::json call(std::string method, std::string path, const Wallet* signer = nullptr, std::string body = {},
                        int expected_status = 200) {
        Request request{std::move(method), path, std::nullopt, std::move(body)};
        if (signer != nullptr) request.auth = signer->auth_header(path, [this] { return *now; });
        const Response response = node->handle(request);
        EXPECT_EQ(response.status, expected_status) << path << ": " << response.body;
        auto envelope = nlohmann::json::parse(response.body);
        // The three members are success, data and error; the count stays the same for answers and
        // for refusals.
        EXPECT_EQ(envelope.size(), 3u);
        return envelope;
    }
    nlohmann::json data(std::string path, const Wallet& signer) {
        auto envelope = call("GET", std::move(path), &signer);
        EXPECT_EQ(envelope["success"], true) << envelope.dump();
        return envelope["data"];
    }
    double balance(const Wallet& w) { return data("/api/v1/wallet/balance", w)["balance_osv"].get<double>(); }
    // Unlike data(), this does not check "success", because the tests use it for submissions that
    // should be refused as well.
    nlohmann::json post(std::string path, const Wallet& signer, std::string body) {
        return call("POST", std::move(path), &signer, std::move(body));
    }
};

NodeConfig funded_alice() {
    NodeConfig config;
    config.funds = {{alice().address(), 100.0}};
    return config;
}

TEST(DevnodeNode, TransferMovesFundsOnceAndShowsInBothHistories) {
    NodeFixture f(funded_alice());
    const auto request = send(alice(), bob(), "30.25", t0);
    const std::string body = models::encode(request);

    const auto accepted = f.post("/api/v1/transactions", alice(), body);
    ASSERT_EQ(accepted["success"], true) << accepted.dump();
    // The id is the BLAKE3 digest of the body bytes as they were sent, so the same transfer with a
    // different JSON spelling would have another id.
    const std::string id = to_hex(crypto::blake3(crypto::as_bytes(body)));
    EXPECT_EQ(accepted["data"]["tx_id"], id);
    EXPECT_EQ(f.balance(alice()), 69.75);
    EXPECT_EQ(f.balance(bob()), 30.25);

    for (const Wallet* w : {&alice(), &bob()}) {
        const auto history = f.data("/api/v1/transactions/history", *w);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0]["id"], id);
        EXPECT_EQ(history[0]["from"], alice().address());
        EXPECT_EQ(history[0]["to"], bob().address());
        EXPECT_EQ(history[0]["amount"], 30.25);
        EXPECT_EQ(history[0]["fee"], 0.0);
        EXPECT_EQ(history[0]["tx_type"], "transfer");
        EXPECT_TRUE(is_rfc3339(history[0]["timestamp"].get<std::string>()));
    }

    // The same bytes are sent again with a valid header. The nonce gives the repeat away, and
    // bob's balance checked below shows that nothing was credited twice.
    const auto replay = f.post("/api/v1/transactions", alice(), body);
    EXPECT_EQ(replay["success"], false);
    EXPECT_TRUE(replay["data"].is_null());
    EXPECT_EQ(replay["error"], "duplicate nonce: transaction already accepted");
    EXPECT_EQ(f.balance(bob()), 30.25);

    f.advance(std::chrono::milliseconds(5));
    const auto too_much =
        f.post("/api/v1/transactions", alice(), models::encode(send(alice(), bob(), "69.76", t0 + 1)));
    EXPECT_EQ(too_much["error"], "insufficient funds");
    // The recipient is changed after signing, so the request is signed again. Without that, the
    // wrong signature would be reported and the rule against paying oneself would not be reached.
    const auto to_self = f.post("/api/v1/transactions", alice(),
                                models::encode(resigned(
                                    [] {
                                        auto r = send(alice(), bob(), "1", t0 + 2);
                                        r.to = alice().address();
                                        return r;
                                    }(),
                                    alice())));
    EXPECT_EQ(to_self["error"], "cannot send to the sending address");
    // The whole balance may go.
    EXPECT_EQ(f.post("/api/v1/transactions", alice(), models::encode(send(alice(), bob(), "69.75", t0 + 3)))["success"],
              true);
    EXPECT_EQ(f.balance(alice()), 0.0);

    // Newest first.
    const auto history = f.data("/api/v1/transactions/history", bob());
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["amount"], 69.75);
    EXPECT_EQ(history[1]["amount"], 30.25);
}

TEST(DevnodeNode, TransactionSignedByAnotherWalletIsRefused) {
    NodeFixture f(funded_alice());
    // Bob authenticates, but the body moves Alice's money.
    const auto body = models::encode(send(alice(), bob(), "1"));
    // Both signatures are valid taken separately: bob's on the header and alice's on the body.
    // What is refused is the combination, and alice's balance must stay untouched.
    const auto answer = f.post("/api/v1/transactions", bob(), body);
    EXPECT_EQ(answer["error"], "sender does not match X-Wallet-Auth");
    EXPECT_EQ(f.balance(alice()), 100.0);
}

TEST(DevnodeNode, MiningCreditsTheMinerAndAdvancesTheChain) {
    NodeConfig config;
    // With every byte at ff any hash meets the target, so a single proof of work is enough and the
    // test needs no search for a nonce.
    config.target.fill(0xff);
    config.vdf_iterations = 3;
    config.block_reward = 50.0;
    config.sync_seconds = 0;
    NodeFixture f(config);

    const auto challenge = f.call("GET", "/api/v1/mining/challenge")["data"];
    EXPECT_EQ(challenge["difficulty_target"], std::string(64, 'f'));
    EXPECT_EQ(challenge["vdf_iterations"], 3);
    // The challenge is for the block after the tip. Once that block is accepted, the status
    // reports height 1001 and the next challenge is for 1002.
    EXPECT_EQ(challenge["block_height"], 1001);
    const Hash32 challenge_hash = hash_of(challenge["challenge_hash"].get<std::string>());

    models::MiningSubmission s;
    s.miner_address = bob().address();
    s.nonce = 42;
    s.hash = to_hex(pow_hash(challenge_hash, s.nonce, 3));
    s.difficulty_target = challenge["difficulty_target"];
    s.challenge_hash = challenge["challenge_hash"];
    s.hash_rate = 1234.5;

    auto wrong_hash = s;
    // Two iterations where the challenge asks for three: the text is well formed and meets the
    // target, but it is not what the node computes for this nonce. Neither this refusal nor the
    // one for alice's header uses up the challenge, because the correct submission below still
    // succeeds.
    wrong_hash.hash = to_hex(pow_hash(challenge_hash, s.nonce, 2));
    EXPECT_EQ(f.post("/api/v1/mining/submit", bob(), models::encode(wrong_hash))["error"], "hash mismatch");
    EXPECT_EQ(f.post("/api/v1/mining/submit", alice(), models::encode(s))["error"],
              "miner address does not match X-Wallet-Auth");

    const auto accepted = f.post("/api/v1/mining/submit", bob(), models::encode(s));
    ASSERT_EQ(accepted["success"], true) << accepted.dump();
    EXPECT_EQ(accepted["data"]["reward"], 50.0);
    EXPECT_EQ(f.balance(bob()), 50.0);
    const auto history = f.data("/api/v1/transactions/history", bob());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["from"], "coinbase");
    EXPECT_EQ(history[0]["to"], bob().address());
    EXPECT_EQ(history[0]["tx_type"], "mining_reward");
    EXPECT_EQ(history[0]["amount"], 50.0);

    // The block is taken: the same solution again is for an old challenge.
    EXPECT_EQ(f.post("/api/v1/mining/submit", bob(), models::encode(s))["error"], "stale challenge");
    const auto next = f.call("GET", "/api/v1/mining/challenge")["data"];
    EXPECT_NE(next["challenge_hash"], challenge["challenge_hash"]);
    EXPECT_EQ(next["block_height"], 1002);
    const auto status = f.call("GET", "/api/v1/status")["data"];
    EXPECT_EQ(status["highest_network_height"], 1001);
    EXPECT_EQ(status["current_height"], 1001);
    // Still a single reward: the repeated solution, refused as stale above, paid nothing.
    EXPECT_EQ(f.balance(bob()), 50.0);
}

TEST(DevnodeNode, HashAboveTargetIsRefused) {
    NodeConfig config;
    config.target = target_for_leading_zero_bits(256);  // nothing but an all-zero hash meets it
    config.vdf_iterations = 0;
    NodeFixture f(config);
    const auto challenge = f.call("GET", "/api/v1/mining/challenge")["data"];

    // The hash is left empty at first because it is computed from the challenge text held in this
    // same struct. The initialisers are positional and must follow the order in which the fields
    // are declared.
    models::MiningSubmission s{
        bob().address(), 7, "", challenge["difficulty_target"], challenge["challenge_hash"], 0.0};
    s.hash = to_hex(pow_hash(hash_of(s.challenge_hash), s.nonce, 0));
    EXPECT_EQ(f.post("/api/v1/mining/submit", bob(), models::encode(s))["error"], "hash above target");

    // Claims the easiest possible target, which the hash would meet. The node compares the claim
    // with its own target and refuses, so a miner cannot choose the difficulty.
    auto easier = s;
    easier.difficulty_target = std::string(64, 'f');
    EXPECT_EQ(f.post("/api/v1/mining/submit", bob(), models::encode(easier))["error"], "difficulty target mismatch");
    EXPECT_EQ(f.balance(bob()), 0.0);
}

TEST(DevnodeNode, SyncsThenGrowsWithTimedBlocks) {
    NodeConfig config;
    config.network_height = 1000;
    config.sync_seconds = 10;
    config.block_seconds = 30;
    NodeFixture f(config);
    // Asks the node again on each call, since the heights depend on the clock at the time of the
    // request.
    const auto status = [&] { return f.call("GET", "/api/v1/status")["data"]; };

    auto s = status();
    // Syncing starts at 600 of 1000 blocks and closes the gap evenly over the configured 10
    // seconds: after 5 seconds the height is 600 + 400 × 5/10 = 800, and after 10 it is 1000.
    EXPECT_EQ(s["current_height"], 600);
    EXPECT_EQ(s["highest_network_height"], 1000);
    EXPECT_EQ(s["status"], "syncing");
    EXPECT_EQ(s["peer_count"], 8);
    const auto first_challenge = f.call("GET", "/api/v1/mining/challenge")["data"]["challenge_hash"];

    f.advance(std::chrono::seconds(5));
    EXPECT_EQ(status()["current_height"], 800);
    f.advance(std::chrono::seconds(5));
    s = status();
    EXPECT_EQ(s["current_height"], 1000);
    EXPECT_EQ(s["status"], "synced");

    f.advance(std::chrono::seconds(20));  // 30 s since start: the first timed block
    s = status();
    EXPECT_EQ(s["current_height"], 1001);
    EXPECT_EQ(s["highest_network_height"], 1001);
    EXPECT_NE(f.call("GET", "/api/v1/mining/challenge")["data"]["challenge_hash"], first_challenge);

    f.advance(std::chrono::seconds(95));  // three more intervals passed unobserved
    // The clock now stands 125 seconds after the start, which holds four whole 30-second
    // intervals, so the height is 1000 + 4. Nothing was asked in between, and a single request
    // must catch up on all the blocks missed.
    EXPECT_EQ(status()["highest_network_height"], 1004);
}

TEST(DevnodeNode, DemoFundsNewWalletsOnce) {
    // Alice is unknown to this configuration and receives the demo balance, while bob is listed
    // with 5. After a transfer of 400, alice has 600 and bob 405, which shows that the demo
    // balance is neither renewed for her nor added for him.
    NodeConfig config;
    config.demo = true;
    config.funds = {{bob().address(), 5.0}};
    NodeFixture f(config);

    EXPECT_EQ(f.balance(alice()), demo_balance);
    const auto tokens = f.data("/api/v1/multi-token-balance", alice())["tokens"];
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0]["symbol"], "OUSD");
    EXPECT_EQ(tokens[0]["decimals"], 2);
    EXPECT_EQ(tokens[0]["balance"], "15000000");  // 1500.0000 once divided by 10^(2 × 2)
    EXPECT_TRUE(parse_address(tokens[0]["token_address"].get<std::string>()));
    ASSERT_EQ(f.post("/api/v1/transactions", alice(), models::encode(send(alice(), bob(), "400")))["success"], true);
    EXPECT_EQ(f.balance(alice()), 600.0);  // not topped up again
    EXPECT_EQ(f.balance(bob()), 405.0);    // funded from the command line: no demo balance on top

    NodeFixture plain{NodeConfig{}};
    EXPECT_EQ(plain.balance(alice()), 0.0);
    EXPECT_TRUE(plain.data("/api/v1/multi-token-balance", alice())["tokens"].empty());
}

TEST(DevnodeNode, RoutingAndAuthFailures) {
    NodeFixture f{NodeConfig{}};
    EXPECT_EQ(f.call("GET", "/api/v1/nothing", nullptr, {}, 404)["success"], false);
    // A trailing slash makes a different path, which is not found.
    EXPECT_EQ(f.call("GET", "/api/v1/status/", nullptr, {}, 404)["success"], false);

    // No token is sent, yet the answer is 405 and not 401: the method is checked before
    // authentication. The response also names the method that would be allowed.
    Request wrong_method{"POST", "/api/v1/wallet/balance", std::nullopt, "{}"};
    const auto answer = f.node->handle(wrong_method);
    EXPECT_EQ(answer.status, 405);
    EXPECT_EQ(answer.allow, "GET");
    EXPECT_EQ(f.node->handle({"GET", "/api/v1/transactions", std::nullopt, {}}).status, 405);
    EXPECT_EQ(f.node->handle({"HEAD", "/api/v1/status", std::nullopt, {}}).status, 200);

    for (const char* path : {"/api/v1/wallet/balance", "/api/v1/multi-token-balance", "/api/v1/transactions/history"}) {
        const auto e = f.call("GET", path, nullptr, {}, 401);
        EXPECT_EQ(e["error"], "missing X-Wallet-Auth header") << path;
    }
    // The body "{}" is no valid transaction or submission either. The missing header is what gets
    // reported, so authentication comes before any look at the body.
    for (const char* path : {"/api/v1/transactions", "/api/v1/mining/submit"}) {
        EXPECT_EQ(f.call("POST", path, nullptr, "{}", 401)["error"], "missing X-Wallet-Auth header") << path;
    }
    // Public endpoints ignore a broken token rather than fail on it.
    Request status{"GET", "/api/v1/status", std::string("junk"), {}};
    EXPECT_EQ(f.node->handle(status).status, 200);

    // A token signed for one endpoint does not open another.
    Request replayed{"GET", "/api/v1/transactions/history", alice().auth_header(balance_path, clock_at(t0)), {}};
    const auto refused = f.node->handle(replayed);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.error, "bad signature");

    // Stale by the node's own clock.
    f.advance(std::chrono::seconds(301));
    // The header was made at t0 and the node's clock is now 301 seconds further on, one second
    // past the window used in the direct checks.
    Request stale{"GET", std::string(balance_path), alice().auth_header(balance_path, clock_at(t0)), {}};
    EXPECT_EQ(f.node->handle(stale).error, "stale timestamp");
}

// --- Command line ----------------------------------------------------------------------------------------------------

TEST(DevnodeOptions, ParsesAndRefuses) {
    const std::string fund = "--fund=" + alice().address() + "=12.5";
    // Options take their value either after "=" or as the next argument, and the list uses both
    // forms. The elements are string_views, so `fund` has to outlive the list.
    const std::vector<std::string_view> args = {"--port",       "0",     "--demo", fund,     "--difficulty",
                                                "12",           "--vdf", "0",      "--hang", "/api/v1/status",
                                                "--fail-every", "3",     "--withhold-sends"};
    const auto options = parse_options(args);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->port, 0);
    EXPECT_TRUE(options->node.demo);
    ASSERT_EQ(options->node.funds.size(), 1u);
    EXPECT_EQ(options->node.funds[0].second, 12.5);
    EXPECT_EQ(to_hex(options->node.target), "000" + std::string(61, 'f'));
    EXPECT_EQ(options->node.vdf_iterations, 0u);
    EXPECT_EQ(options->hang_paths, std::vector<std::string>{"/api/v1/status"});
    EXPECT_EQ(options->fail_every, 3u);
    EXPECT_TRUE(options->withhold_sends);
    EXPECT_FALSE(parse_options(std::vector<std::string_view>{})->withhold_sends);

    // Values just past a limit (port 65536, difficulty 257), a missing value, an address or a
    // target that is too short, an unknown option, a stray word, and switches that take no value
    // but were given one.
    const std::vector<std::vector<std::string_view>> bad = {
        {"--port", "65536"}, {"--port"}, {"--fund", "osv12=1"}, {"--target", "ff"}, {"--difficulty", "257"},
        {"--frobnicate"},    {"stray"},  {"--demo=yes"},        {"--withhold-sends=1"},
    };
    for (const auto& b : bad) EXPECT_FALSE(parse_options(b)) << b[0];
    const std::string all_ff(64, 'f');
    // A target and a difficulty both set the node's target, so giving the two together is refused.
    const std::vector<std::string_view> both = {"--target", all_ff, "--difficulty", "3"};
    EXPECT_FALSE(parse_options(both));
}

}  // namespace
