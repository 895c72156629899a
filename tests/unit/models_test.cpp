/*
 * Pins down how JSON text becomes model records and how requests are written back as text, by
 * feeding literal bodies in and comparing results. Payload tests go through decode_text, which
 * wraps the text in an envelope and hands back its data; envelope tests call decode_envelope
 * directly, because they need to tell a refused body from an absent payload. The parameterized
 * suites check acceptance or refusal, and separate tests check the decoded values. The encoder
 * tests compare exact bytes, then read encoded text back through parse_strict to show that nothing
 * was lost. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "models/json.h"

namespace ostrova::models {
namespace {

// The payload of an envelope whose "data" is `text`.
template <class T>
std::optional<T> decode_text(std::string_view text) {
    // The text is spliced in as it stands, so {"decimals":1} becomes {"data":{"decimals":1}}, and
    // malformed text makes the whole body malformed.
    auto envelope = decode_envelope<T>(R"({"data":)" + std::string(text) + "}");
    if (!envelope) return std::nullopt;
    // The data is itself optional, so a null payload comes back as nullopt just like a refused
    // envelope. A test that must tell the two apart has to call decode_envelope itself.
    return std::move(envelope->data);
}

// A token and a history record only ever come inside their lists.
template <>
std::optional<TokenBalance> decode_text<TokenBalance>(std::string_view text) {
    // The text becomes the single element of a tokens list, so a refused token shows up as a
    // refused list. Text holding no element would leave the list empty and make at(0) throw
    // instead of returning nullopt.
    auto list = decode_text<MultiTokenBalanceResponse>(R"({"tokens":[)" + std::string(text) + "]}");
    if (!list) return std::nullopt;
    return list->tokens.at(0);
}

// Like the specialization above, this must be declared before the first call with its type;
// otherwise the general template would already have been instantiated for it, which the language
// does not allow.
template <>
std::optional<TransactionRecord> decode_text<TransactionRecord>(std::string_view text) {
    // A history is the array itself, with no key around it, so brackets are enough here.
    auto list = decode_text<TransactionHistory>("[" + std::string(text) + "]");
    if (!list) return std::nullopt;
    return list->at(0);
}

// ---- parse_strict ----

struct ParseCase {
    // A view is enough because the cases below are string literals, which outlive the stored
    // parameters.
    std::string_view text;
    bool accepted;
};

// The empty fixture is there to give the test access to GetParam.
class ParseStrict : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseStrict, AcceptsOnlyOneWellFormedValueWithUniqueKeys) {
    // Acceptance alone is compared, not the parsed tree. The text is streamed into the message
    // because ParseCase has no printer of its own, so a failure would otherwise be hard to tie to
    // its case.
    EXPECT_EQ(parse_strict(GetParam().text).has_value(), GetParam().accepted) << GetParam().text;
}

// Key uniqueness is judged per object. In the case with x in both "a" and "b", the shared x is
// fine and the second y inside "b" is what gets it refused. Whitespace may surround the value, but
// a second value, a trailing comma, a comment or empty input may not pass. The last case is a
// string holding the byte 0xff, which is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStrict,
    testing::Values(ParseCase{R"({"a":1,"b":2})", true}, ParseCase{"  [1, 2]\n\t ", true}, ParseCase{"null", true},
                    // the same key name in sibling or nested objects is not a duplicate
                    ParseCase{R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", true}, ParseCase{R"({"a":1,"a":1})", false},
                    ParseCase{R"({"a":1,"b":{"c":1,"c":2}})", false},
                    ParseCase{R"({"tokens":[{"name":"x"},{"name":"y","name":"z"}]})", false},
                    ParseCase{R"({"a":{"x":1},"b":{"y":2,"x":3,"y":4}})", false}, ParseCase{R"({"a":1} x)", false},
                    ParseCase{R"({"a":1}{"b":2})", false}, ParseCase{"1 2", false}, ParseCase{R"({"a":1,})", false},
                    ParseCase{R"({'a':1})", false}, ParseCase{"", false}, ParseCase{"   ", false},
                    ParseCase{"{\"a\":1} // c", false}, ParseCase{"\"\xff\"", false}));

// ---- decoders ----

TEST(Decode, EmptyObjectGivesEveryDefault) {
    // An empty object is a payload with every key missing, which differs from a null payload.
    // ASSERT_TRUE stops the test before an empty optional would be dereferenced; the same pattern
    // is used throughout.
    const auto status = decode_text<StatusResponse>("{}");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->current_height, 0u);
    EXPECT_EQ(status->highest_network_height, 0u);
    EXPECT_EQ(status->peer_count, 0u);
    EXPECT_EQ(status->status, "");

    const auto balance = decode_text<BalanceResponse>("{}");
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->balance_osv, 0.0);

    const auto token = decode_text<TokenBalance>("{}");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->token_address, "");
    EXPECT_EQ(token->name, "");
    EXPECT_EQ(token->symbol, "");
    EXPECT_EQ(token->balance, "");
    EXPECT_EQ(token->decimals, 0u);
    EXPECT_EQ(token->price_usd, 0.0);

    const auto tokens = decode_text<MultiTokenBalanceResponse>("{}");
    ASSERT_TRUE(tokens);
    EXPECT_TRUE(tokens->tokens.empty());

    const auto record = decode_text<TransactionRecord>("{}");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, "");
    EXPECT_EQ(record->from, "");
    EXPECT_EQ(record->to, "");
    EXPECT_EQ(record->amount, 0.0);
    EXPECT_EQ(record->fee, 0.0);
    EXPECT_EQ(record->timestamp, "");
    EXPECT_EQ(record->tx_type, "");
}

TEST(Decode, ReadsEveryFieldInAnyOrderAndIgnoresUnknownKeys) {
    // The unknown key comes first and holds nested values, so the decoder has to skip a whole
    // subtree and still find the known keys after it.
    const auto status = decode_text<StatusResponse>(
        R"({"extra":[null,{"x":1}],"status":"synced","peer_count":8,"highest_network_height":120,)"
        R"("current_height":118})");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->current_height, 118u);
    EXPECT_EQ(status->highest_network_height, 120u);
    EXPECT_EQ(status->peer_count, 8u);
    EXPECT_EQ(status->status, "synced");

    const auto tokens = decode_text<MultiTokenBalanceResponse>(
        R"({"tokens":[{"price_usd":1.25,"decimals":18,"balance":"1000000000000000000000","symbol":"TK",)"
        R"("name":"Token","token_address":"0xabc","logo":null},{}]})");
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->tokens.size(), 2u);
    const TokenBalance& t = tokens->tokens[0];
    EXPECT_EQ(t.token_address, "0xabc");
    EXPECT_EQ(t.name, "Token");
    EXPECT_EQ(t.symbol, "TK");
    // This amount is larger than an unsigned 64-bit integer can hold, so it has to stay text from
    // end to end.
    EXPECT_EQ(t.balance, "1000000000000000000000");
    EXPECT_EQ(t.decimals, 18u);
    EXPECT_EQ(t.price_usd, 1.25);
    // The second token is an empty object. Its zero shows that the 18 read for the first token
    // does not carry over into the next record.
    EXPECT_EQ(tokens->tokens[1].decimals, 0u);

    const auto challenge = decode_text<MiningChallenge>(
        R"({"block_reward":50,"vdf_iterations":7,"block_height":42,"difficulty_target":"00ff","challenge_hash":"ab"})");
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->challenge_hash, "ab");
    EXPECT_EQ(challenge->difficulty_target, "00ff");
    EXPECT_EQ(challenge->block_height, 42u);
    EXPECT_EQ(challenge->vdf_iterations, 7u);
    EXPECT_EQ(challenge->block_reward, 50.0);
}

TEST(Decode, IntegerIsAcceptedWhereANumberIsExpected) {
    const auto balance = decode_text<BalanceResponse>(R"({"balance_osv":5})");
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->balance_osv, 5.0);
    // -0.125e1 is -1.25, which a double holds exactly, so comparing with EXPECT_EQ is sound here.
    const auto fractional = decode_text<BalanceResponse>(R"({"balance_osv":-0.125e1})");
    ASSERT_TRUE(fractional);
    EXPECT_EQ(fractional->balance_osv, -1.25);
}

struct FieldCase {
    // The whole payload object, not just the value of one field.
    std::string_view json;
    bool accepted;
};

class StatusHeight : public testing::TestWithParam<FieldCase> {};

TEST_P(StatusHeight, AcceptsOnlyIntegersInTheUnsigned64Range) {
    const auto status = decode_text<StatusResponse>(GetParam().json);
    EXPECT_EQ(status.has_value(), GetParam().accepted) << GetParam().json;
}

// The largest accepted height is 2^64 - 1; one more must be refused rather than wrap round to 0.
// 12.0 and 1e3 are whole numbers in value but are refused for their form. A null is refused too,
// so a listed key with null is not treated like a missing key, which would take its default. The
// last cases apply the same type checks to peer_count and status.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusHeight,
    testing::Values(FieldCase{R"({"current_height":0})", true},
                    FieldCase{R"({"current_height":18446744073709551615})", true},
                    FieldCase{R"({"current_height":18446744073709551616})", false},
                    FieldCase{R"({"current_height":12.0})", false}, FieldCase{R"({"current_height":1e3})", false},
                    FieldCase{R"({"current_height":-1})", false}, FieldCase{R"({"current_height":"5"})", false},
                    FieldCase{R"({"current_height":null})", false}, FieldCase{R"({"current_height":true})", false},
                    FieldCase{R"({"peer_count":[]})", false}, FieldCase{R"({"status":5})", false},
                    FieldCase{R"({"status":null})", false}));

TEST(Decode, MinusZeroIsZeroForAnUnsignedKey) {
    // An integer without fraction or exponent whose value, 0, is in range; "-0.0" is a fraction.
    const auto status = decode_text<StatusResponse>(R"({"current_height":-0,"peer_count":7})");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->current_height, 0u);
    // The 32-bit key follows the same rule as the 64-bit one.
    EXPECT_TRUE(decode_text<TokenBalance>(R"({"decimals":-0})"));
    EXPECT_FALSE(decode_text<StatusResponse>(R"({"current_height":-0.0})"));
    EXPECT_FALSE(decode_text<StatusResponse>(R"({"current_height":-0e0})"));
}

TEST(Decode, Unsigned64MaxKeepsEveryBit) {
    const auto status = decode_text<StatusResponse>(R"({"highest_network_height":18446744073709551615})");
    ASSERT_TRUE(status);
    // The suite above checks acceptance alone, so the value is compared here. A detour through
    // double would round 2^64 - 1 up to 2^64 and lose the low bits.
    EXPECT_EQ(status->highest_network_height, std::numeric_limits<std::uint64_t>::max());
}

class TokenField : public testing::TestWithParam<FieldCase> {};

TEST_P(TokenField, RefusesAWrongTypeOrRange) {
    const auto token = decode_text<TokenBalance>(GetParam().json);
    EXPECT_EQ(token.has_value(), GetParam().accepted) << GetParam().json;
}

// decimals is a 32-bit value: 4294967295 is 2^32 - 1 and fits, while 4294967296 would turn into 0
// if it were narrowed without a range check. Types are not converted either way: balance must be a
// string and price_usd must be a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenField,
    testing::Values(FieldCase{R"({"decimals":4294967295})", true}, FieldCase{R"({"decimals":4294967296})", false},
                    FieldCase{R"({"decimals":-1})", false}, FieldCase{R"({"decimals":8.0})", false},
                    FieldCase{R"({"balance":"10"})", true}, FieldCase{R"({"balance":10})", false},
                    FieldCase{R"({"price_usd":"1.5"})", false}, FieldCase{R"({"price_usd":null})", false},
                    FieldCase{R"({"symbol":["TK"]})", false}));

TEST(Decode, DecimalsAtUnsigned32Max) {
    const auto token = decode_text<TokenBalance>(R"({"decimals":4294967295})");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->decimals, 4294967295u);
}

// The first token in the opening two cases is valid, so the refusal has to come from the second.
// There is no partial result: a caller gets the full list or nothing.
TEST(Decode, OneBadTokenFailsTheWholeList) {
    EXPECT_FALSE(decode_text<MultiTokenBalanceResponse>(R"({"tokens":[{"name":"a"},{"balance":1}]})"));
    EXPECT_FALSE(decode_text<MultiTokenBalanceResponse>(R"({"tokens":[{"name":"a"},"b"]})"));
    EXPECT_FALSE(decode_text<MultiTokenBalanceResponse>(R"({"tokens":{"name":"a"}})"));
    EXPECT_FALSE(decode_text<MultiTokenBalanceResponse>(R"({"tokens":null})"));
    // duplicate key inside one token is caught by the parser, not lost to "last one wins"
    EXPECT_FALSE(decode_text<MultiTokenBalanceResponse>(R"({"tokens":[{"balance":"1","balance":"2"}]})"));
}

TEST(Decode, ChallengeRequiresItsThreeKeys) {
    const auto minimal =
        decode_text<MiningChallenge>(R"({"challenge_hash":"ab","difficulty_target":"0f","block_height":1})");
    ASSERT_TRUE(minimal);
    // A missing vdf_iterations gives 100, unlike the counters elsewhere that default to 0.
    EXPECT_EQ(minimal->vdf_iterations, 100u);
    EXPECT_EQ(minimal->block_reward, 0.0);

    // The next three bodies leave out one required key each: block_height, then difficulty_target,
    // then challenge_hash. After them, a block_height that is present but null is refused as well.
    EXPECT_FALSE(decode_text<MiningChallenge>(R"({"challenge_hash":"ab","difficulty_target":"0f"})"));
    EXPECT_FALSE(decode_text<MiningChallenge>(R"({"challenge_hash":"ab","block_height":1})"));
    EXPECT_FALSE(decode_text<MiningChallenge>(R"({"difficulty_target":"0f","block_height":1})"));
    EXPECT_FALSE(
        decode_text<MiningChallenge>(R"({"challenge_hash":"ab","difficulty_target":"0f","block_height":null})"));
    // Being optional does not excuse a bad value. 4294967296 is 2^32, one past the 32-bit range,
    // and it fails the record instead of falling back to 100; the null block_reward below fails in
    // the same way.
    EXPECT_FALSE(decode_text<MiningChallenge>(
        R"({"challenge_hash":"ab","difficulty_target":"0f","block_height":1,"vdf_iterations":4294967296})"));
    EXPECT_FALSE(decode_text<MiningChallenge>(
        R"({"challenge_hash":"ab","difficulty_target":"0f","block_height":1,"block_reward":null})"));
}

TEST(Decode, HistoryIsAnArrayOfRecords) {
    const auto history = decode_text<TransactionHistory>(
        R"([{},{"id":"t1","from":"a","to":"b","amount":1.5,"fee":0,"timestamp":"2024-01-01T00:00:00+00:00",)"
        R"("tx_type":"transfer"}])");
    ASSERT_TRUE(history);
    // The empty record keeps its place in the list with default fields, so positions match the
    // order in which the records were sent.
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0].id, "");
    EXPECT_EQ((*history)[0].amount, 0.0);
    EXPECT_EQ((*history)[0].timestamp, "");
    EXPECT_EQ((*history)[1].id, "t1");
    EXPECT_EQ((*history)[1].amount, 1.5);
    EXPECT_EQ((*history)[1].fee, 0.0);
    EXPECT_EQ((*history)[1].timestamp, "2024-01-01T00:00:00+00:00");
    EXPECT_EQ((*history)[1].tx_type, "transfer");

    const auto empty = decode_text<TransactionHistory>("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Timestamps are kept as text, so a numeric one is refused. The last two cases refuse a list
    // with one element that is not an object, and an object wrapped around the list.
    EXPECT_FALSE(decode_text<TransactionHistory>(R"([{"timestamp":1700000000}])"));
    EXPECT_FALSE(decode_text<TransactionHistory>(R"([{}, 1])"));
    EXPECT_FALSE(decode_text<TransactionHistory>(R"({"transactions":[]})"));
}

TEST(Decode, RecordMustBeAnObject) {
    // The third text is a JSON string whose content merely looks like an object. For the token and
    // the history record, the text is tried as a list element rather than as the payload itself.
    for (const std::string_view text : {"[]", "1", "\"{}\"", "true"}) {
        EXPECT_FALSE(decode_text<StatusResponse>(text)) << text;
        EXPECT_FALSE(decode_text<BalanceResponse>(text)) << text;
        EXPECT_FALSE(decode_text<TokenBalance>(text)) << text;
        EXPECT_FALSE(decode_text<MultiTokenBalanceResponse>(text)) << text;
        EXPECT_FALSE(decode_text<TransactionRecord>(text)) << text;
        EXPECT_FALSE(decode_text<MiningChallenge>(text)) << text;
    }
}

TEST(Decode, AnyJsonPayloadButNull) {
    EXPECT_FALSE(decode_text<AnyValue>("null"));
    // Presence is what counts, not truth: 0 and false are payloads like any other, and EXPECT_TRUE
    // looks at the optional rather than at the value inside. The last text repeats a key, which
    // parse_strict would refuse.
    for (const std::string_view text : {"{}", "[]", "0", "false", "\"ok\"", R"({"a":[{"a":1,"a":2}],"a":null})"}) {
        EXPECT_TRUE(decode_text<AnyValue>(text)) << text;
    }
}

// ---- the envelope as a whole: nesting, repeated keys, what is not JSON ----

std::string nested(std::size_t levels, std::string_view inner = "") {
    // nested(2, "1") gives [[1]], and nested(2) gives [[]], so the result is always exactly that
    // many arrays deep.
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// The depth counts every open array and object from the envelope itself.
TEST(Envelope, NestingPastTheLimitFailsWhereverItIs) {
    const std::size_t room = max_json_depth - 1;  // levels left inside the envelope
    struct Case {
        std::string name;
        // Owned strings, unlike the views in other case tables, because these bodies are
        // concatenated at run time and a view would dangle.
        std::string body;
        bool accepted;
    };
    // The envelope uses one level, so a value under an envelope key may open room more. Inside the
    // data object two levels are already in use, which leaves room - 1; that is why the same
    // nested(room) passes in one place and fails in the other. The huge cases would threaten the
    // call stack of a recursive reader that did not stop at the limit.
    const Case cases[] = {
        {"unlisted envelope key at the limit", R"({"data":{},"x":)" + nested(room) + "}", true},
        {"unlisted envelope key past it", R"({"data":{},"x":)" + nested(room + 1) + "}", false},
        {"inside the data at the limit", R"({"data":{"x":)" + nested(room - 1) + "}}", true},
        {"inside the data past it", R"({"data":{"x":)" + nested(room) + "}}", false},
        {"objects past it", R"({"data":{},"x":)" + [&] {
             // Builds room + 1 nested objects, such as {"a":{"a":1}} for two, to show that objects
             // count towards the depth just as arrays do.
             std::string deep;
             for (std::size_t i = 0; i < room + 1; ++i) deep += R"({"a":)";
             deep += "1";
             return deep + std::string(room + 1, '}');
         }() + "}",
         false},
        {"a huge nesting never closed", R"({"data":)" + std::string(300'000, '['), false},
        {"a huge nesting closed", R"({"data":)" + nested(300'000) + "}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_envelope<StatusResponse>(c.body).has_value(), c.accepted) << c.name;
    }
    // The payloads that are not read, and the tree kept for tools, have the same limit.
    EXPECT_TRUE(decode_envelope<AnyValue>(R"({"data":)" + nested(room) + "}"));
    EXPECT_FALSE(decode_envelope<AnyValue>(R"({"data":)" + nested(room + 1) + "}"));
    EXPECT_FALSE(decode_envelope<AnyValue>(R"({"data":)" + nested(300'000) + "}"));
    EXPECT_TRUE(decode_envelope<Json>(R"({"data":)" + nested(room) + "}"));
    EXPECT_FALSE(decode_envelope<Json>(R"({"data":)" + nested(room + 1) + "}"));
    EXPECT_FALSE(parse_strict(nested(300'000)));
    // No envelope surrounds this text, so the full limit is available, one level more than room.
    EXPECT_TRUE(parse_strict(nested(max_json_depth)));
}

TEST(Envelope, OnlyAListedKeyGivenTwiceFails) {
    struct Case {
        std::string_view name;
        std::string_view body;
        bool accepted;
    };
    // A listed key is one the decoder reads. Repeating it is ambiguous and fails even when both
    // values are equal or null, while repeats among skipped keys pass. This is looser than
    // parse_strict, which refuses a repeated key at any level.
    const Case cases[] = {
        {"unlisted envelope key", R"({"data":{"balance_osv":1},"error":null,"note":1,"note":2})", true},
        {"unlisted key in the data", R"({"data":{"balance_osv":1,"x":1,"x":[]}})", true},
        {"keys inside an unread value", R"({"data":{"balance_osv":1,"x":{"y":1,"y":2}},"z":[{"a":1,"a":1}]})", true},
        {"listed key in the data", R"({"data":{"balance_osv":1,"balance_osv":1}})", false},
        {"listed key in the data, once null", R"({"data":{"balance_osv":null,"balance_osv":1}})", false},
        {"envelope data", R"({"data":{"balance_osv":1},"data":{"balance_osv":1}})", false},
        {"envelope error", R"({"data":{},"error":null,"error":null})", false},
        {"envelope success", R"({"data":{},"success":true,"success":true})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_envelope<BalanceResponse>(c.body).has_value(), c.accepted) << c.name;
    }
    // In a list every element is its own record.
    const auto history = decode_envelope<TransactionHistory>(R"({"data":[{"id":"a","n":1,"n":2},{"id":"b"}]})");
    ASSERT_TRUE(history && history->data);
    // Both elements have an id without clashing, because repeats are tracked per record; the next
    // case repeats id inside one record and fails.
    EXPECT_EQ(history->data->size(), 2u);
    EXPECT_FALSE(decode_envelope<TransactionHistory>(R"({"data":[{"id":"a"},{"id":"b","id":"c"}]})"));
    EXPECT_FALSE(decode_envelope<MultiTokenBalanceResponse>(R"({"data":{"tokens":[],"tokens":[]}})"));
    // The send's and submit's payload is never read: its keys may repeat; the envelope's may not.
    EXPECT_TRUE(decode_envelope<AnyValue>(R"({"data":{"tx_id":"a","tx_id":"b"},"note":1,"note":2})"));
    EXPECT_FALSE(decode_envelope<AnyValue>(R"({"data":1,"data":1})"));
    EXPECT_TRUE(decode_envelope<Json>(R"({"data":{"tx_id":"a","tx_id":"b"},"note":1,"note":2})"));
    EXPECT_FALSE(decode_envelope<Json>(R"({"data":1,"data":1})"));
}

TEST(Envelope, ABodyThatIsNotJsonTextFails) {
    const std::string ok = R"({"data":{"balance_osv":1}})";
    // The bodies cover a UTF-8 byte order mark before and after the text, trailing text, two
    // envelopes in a row, empty and blank input, and valid JSON that is not an object at the top.
    // Plain whitespace around the envelope stays allowed, as the last check shows.
    for (const std::string& body : {"\xEF\xBB\xBF" + ok, ok + "\xEF\xBB\xBF", ok + " x", ok + ok, std::string(),
                                    std::string(" \n"), "[" + ok + "]", std::string("null")}) {
        EXPECT_FALSE(decode_envelope<BalanceResponse>(body)) << body;
        EXPECT_FALSE(decode_envelope<AnyValue>(body)) << body;
        EXPECT_FALSE(decode_envelope<Json>(body)) << body;
    }
    EXPECT_FALSE(parse_strict("\xEF\xBB\xBF{}"));
    EXPECT_TRUE(decode_envelope<BalanceResponse>(" \t\r\n" + ok + " \n"));
}

// The reader would take a NUL for the end of the input and never look at what follows it.
TEST(Envelope, ANulByteAnywhereFails) {
    // Built by count because a literal "\0" converted to a string would end at its first byte and
    // come out empty.
    const std::string nul(1, '\0');
    const std::string ok = R"({"success":true,"data":{"balance_osv":5},"error":null})";
    // The NUL is tried after a complete envelope, before it, between keys and inside a string. The
    // second body hides another complete envelope behind the NUL, so a reader that stopped there
    // would report 5 and miss the rest.
    const std::string bodies[] = {
        ok + nul,
        ok + nul + R"({"success":true,"data":{"balance_osv":7},"error":null})",
        nul + ok,
        R"({"success":true,"data":{"balance_osv":5})" + nul + R"(,"error":null})",
        R"({"data":{"balance_osv":5,"x":")" + nul + R"("}})",
        ok + " " + nul + " ",
    };
    for (const auto& body : bodies) {
        // The size is printed instead of the body, since the body contains a NUL byte.
        EXPECT_FALSE(decode_envelope<BalanceResponse>(body)) << body.size();
        EXPECT_FALSE(decode_envelope<AnyValue>(body)) << body.size();
        EXPECT_FALSE(decode_envelope<Json>(body)) << body.size();
    }
    EXPECT_FALSE(decode_envelope<TransactionHistory>(R"({"data":[{"id":"a"}]})" + nul + "x"));
    EXPECT_FALSE(parse_strict("{}" + nul));
    // The escaped form is an ordinary character.
    const auto escaped = decode_envelope<TransactionHistory>(R"({"data":[{"id":"a\u0000b"}]})");
    ASSERT_TRUE(escaped && escaped->data);
    EXPECT_EQ(escaped->data->at(0).id, std::string("a") + nul + "b");
}

std::string list_of_empty_objects(std::size_t count) {
    std::string out = "[";
    // The comma goes before every element but the first, so 0 gives [], and 3 gives [{},{},{}].
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "{}" : ",{}";
    return out + "]";
}

TEST(Envelope, ListsLongerThanTheirCapFail) {
    // A list of exactly the cap is accepted whole, and one element more fails the decode rather
    // than being cut short.
    const auto at_cap = decode_text<TransactionHistory>(list_of_empty_objects(max_history_records));
    ASSERT_TRUE(at_cap);
    EXPECT_EQ(at_cap->size(), max_history_records);
    EXPECT_FALSE(decode_text<TransactionHistory>(list_of_empty_objects(max_history_records + 1)));

    const auto tokens_at_cap =
        decode_text<MultiTokenBalanceResponse>(R"({"tokens":)" + list_of_empty_objects(max_token_records) + "}");
    ASSERT_TRUE(tokens_at_cap);
    EXPECT_EQ(tokens_at_cap->tokens.size(), max_token_records);
    EXPECT_FALSE(
        decode_text<MultiTokenBalanceResponse>(R"({"tokens":)" + list_of_empty_objects(max_token_records + 1) + "}"));
    // Only the lists that become records are counted.
    EXPECT_TRUE(decode_envelope<AnyValue>(R"({"data":)" + list_of_empty_objects(max_history_records + 1) + "}"));
    // A long list under a key that is skipped builds no records, so the cap does not apply to it.
    EXPECT_TRUE(decode_envelope<StatusResponse>(R"({"data":{},"x":)" + list_of_empty_objects(max_history_records + 1) +
                                                "}"));
}

// Says stop from the first call on, so a decode fails as soon as it asks even once.
bool always_stop() { return true; }

TEST(Envelope, ADecodeAskedToStopGivesUp) {
    const std::string long_history = R"({"data":)" + list_of_empty_objects(100'000) + "}";
    // The same body decodes without the callback, which ties the refusals below to the stop
    // request. It also means that max_history_records must be at least 100,000 for this test to
    // hold.
    EXPECT_TRUE(decode_envelope<TransactionHistory>(long_history));
    EXPECT_FALSE(decode_envelope<TransactionHistory>(long_history, &always_stop));
    EXPECT_FALSE(decode_envelope<Json>(long_history, &always_stop));
    // Here the long list sits under an unlisted key, so the stop request has to be noticed while
    // skipping values too.
    EXPECT_FALSE(decode_envelope<StatusResponse>(R"({"data":{},"x":)" + list_of_empty_objects(100'000) + "}",
                                                 &always_stop));
}

// The tree kept for tools is read in the same pass that checks the envelope.
TEST(Envelope, TheTreeHoldsThePayloadAsSent) {
    // The "data" inside x comes first and must not be taken for the payload, since the key counts
    // at the envelope's own level alone. An empty error and a null success are both acceptable.
    const auto tree = decode_envelope<Json>(
        R"({"x":[{"data":1}],"data":{"tx_id":"a","n":[1,2.5,-3,true,null,"s"],"o":{}},"error":"","success":null})");
    ASSERT_TRUE(tree && tree->data);
    EXPECT_EQ(*tree->data, Json::parse(R"({"tx_id":"a","n":[1,2.5,-3,true,null,"s"],"o":{}})"));
    EXPECT_TRUE(tree->error.empty());

    const auto scalar = decode_envelope<Json>(R"({"data":"ok","error":"bad"})");
    ASSERT_TRUE(scalar && scalar->data);
    EXPECT_EQ(*scalar->data, Json("ok"));
    EXPECT_EQ(scalar->error, "bad");

    const auto absent = decode_envelope<Json>(R"({"data":null})");
    ASSERT_TRUE(absent);
    // A null payload leaves the optional empty instead of holding a JSON null, so callers can test
    // for presence in the same way as with records.
    EXPECT_FALSE(absent->data);
    // The data is usable in the first three bodies, yet a wrong type in error or success still
    // fails the envelope.
    for (const char* body : {R"({"data":1,"error":1})", R"({"data":1,"success":"yes"})", R"({"data":1,"error":[]})",
                             R"([{"data":1}])", R"("data")"}) {
        EXPECT_FALSE(decode_envelope<Json>(body)) << body;
    }
}

TEST(Envelope, DataErrorAndPresence) {
    // Data and an error may arrive together, and success being false does not make the decode
    // fail. Both parts are handed over, so weighing them is left to the caller.
    const auto both = decode_envelope<BalanceResponse>(R"({"success":false,"error":"bad","data":{"balance_osv":2}})");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->error, "bad");
    ASSERT_TRUE(both->data);
    EXPECT_EQ(both->data->balance_osv, 2.0);
    const auto none = decode_envelope<BalanceResponse>(R"({"error":null,"data":null})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->data);
    // A null error reads as an empty string, the same as no error text.
    EXPECT_EQ(none->error, "");
    // A tool's tree is moved out whole.
    const auto tree = decode_envelope<Json>(R"({"data":{"tx_id":"abc","fee":0.001}})");
    ASSERT_TRUE(tree && tree->data);
    EXPECT_EQ(*tree->data, Json::parse(R"({"tx_id":"abc","fee":0.001})"));
}

// ---- encoders ----

TransactionRequest sample_request() {
    // memo is left unset so that tests can start from a request without one. Amounts are strings,
    // which lets "1.50" keep its trailing zero.
    TransactionRequest r;
    r.from = "osv1sender";
    r.to = "osv1receiver";
    r.amount = "1.50";
    r.fee = "0.001";
    r.nonce = 1700000000123;
    r.signature = "deadbeef";
    r.timestamp = "2024-01-01T00:00:00.123+00:00";
    return r;
}

TEST(Encode, TransactionRequestKeysInOrderMemoOnlyWhenNonEmpty) {
    TransactionRequest r = sample_request();
    const std::string without_memo =
        R"({"from":"osv1sender","to":"osv1receiver","amount":"1.50","fee":"0.001","nonce":1700000000123,)"
        R"("signature":"deadbeef","timestamp":"2024-01-01T00:00:00.123+00:00"})";
    // The comparison is on exact text, so key order and the absence of spaces are part of what is
    // checked. An unset memo and an empty one must give the same bytes.
    EXPECT_EQ(encode(r), without_memo);
    r.memo = "";
    EXPECT_EQ(encode(r), without_memo);
    r.memo = "rent";
    EXPECT_EQ(encode(r), R"({"from":"osv1sender","to":"osv1receiver","amount":"1.50","fee":"0.001",)"
                         R"("nonce":1700000000123,"signature":"deadbeef",)"
                         R"("timestamp":"2024-01-01T00:00:00.123+00:00","memo":"rent"})");
}

TEST(Encode, TransactionRequestNonceAtUnsigned64Max) {
    TransactionRequest r;
    r.nonce = std::numeric_limits<std::uint64_t>::max();
    // The maximum would print as -1 through a signed type and lose digits through a double. Empty
    // strings are still written out; memo is the one key left out.
    EXPECT_EQ(encode(r),
              R"({"from":"","to":"","amount":"","fee":"","nonce":18446744073709551615,"signature":"","timestamp":""})");
}

TEST(Encode, MiningSubmissionKeysInOrder) {
    MiningSubmission s;
    s.miner_address = "osv1miner";
    s.nonce = 987654321;
    s.hash = "00ab";
    s.difficulty_target = "0fff";
    s.challenge_hash = "c0ffee";
    s.hash_rate = 1234;
    // hash_rate was set to 1234 but is written as 1234.0, in the form of a floating-point number,
    // while nonce stays a plain integer.
    EXPECT_EQ(encode(s), R"({"miner_address":"osv1miner","nonce":987654321,"hash":"00ab",)"
                         R"("difficulty_target":"0fff","challenge_hash":"c0ffee","hash_rate":1234.0})");
}

TEST(Encode, StringEscapes) {
    struct Case {
        std::string_view raw;
        std::string_view written;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
        {std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"/", R"("/")"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_json_string(out, c.raw);
        EXPECT_EQ(out, c.written);
    }
}

TEST(Encode, EscapedMemoReadsBackToTheSameText) {
    TransactionRequest r = sample_request();
    // The length of 11 counts bytes, with the last character taking two. A backslash followed by
    // the letter n stands right before a real newline, so mixing up the two escapes would change
    // the text read back.
    r.memo = std::string("q\"b\\n\n\x01\x1b\x7f\xc3\xa9", 11);
    const auto json = parse_strict(encode(r));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["memo"].get<std::string>(), *r.memo);
    EXPECT_EQ((*json)["amount"].get<std::string>(), "1.50");
}

TEST(Encode, NumberForm) {
    struct Case {
        double value;
        std::string_view written;
    };
    // Whole values keep a ".0" so that they read back as floating point, and negative zero keeps
    // its sign. Plain notation runs from 0.00001 up to just below 1e16; outside that range an
    // exponent is used, with no plus sign or padding. JSON has no form for NaN or infinity, so
    // those become null.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {1234.0, "1234.0"},
        {1.5, "1.5"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {-2.75, "-2.75"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000123, "0.000123"},
        {1e-6, "1e-6"},
        {1e-7, "1e-7"},
        {1.2345e-7, "1.2345e-7"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e21, "1e21"},
        {-1e21, "-1e21"},
        {1.5e300, "1.5e300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        std::string out = "x";  // appends, never replaces
        append_json_number(out, c.value);
        EXPECT_EQ(out, "x" + std::string(c.written)) << c.written;
    }
}

TEST(Encode, NumberReadsBackToTheSameDouble) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(20240101);
    std::uniform_real_distribution<double> everyday(-1e7, 1e7);
    for (int i = 0; i < 20000; ++i) {
        // half arbitrary bit patterns (every exponent, subnormals), half values a wallet actually shows
        const double value = i % 2 == 0 ? std::bit_cast<double>(random()) : everyday(random);
        // Arbitrary bits can form a NaN or an infinity, which are written as null and so have no
        // number to read back.
        if (!std::isfinite(value)) continue;
        std::string out;
        append_json_number(out, value);
        const auto json = parse_strict(out);
        ASSERT_TRUE(json) << out;
        // A whole value written without its ".0" would be read as an integer and fail here.
        ASSERT_TRUE(json->is_number_float()) << out;
        const double back = json->get<double>();
        // Bits are compared rather than values because 0.0 == -0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << out;
    }
}

}  // namespace
}  // namespace ostrova::models
