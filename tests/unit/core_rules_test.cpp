/*
 * Checks the wallet's rules for turning amounts, rates and node data into text, for accepting
 * typed input, and for settling a send whose outcome is unknown. Many tests are tables: rows of
 * input and expected result go through one function, are compared exactly, and print the input or
 * a label on failure. The constants `address` and `other` are shared, and `is_utf8` and `repeat`
 * support the tests that cut text. The final test is a sequence instead: one SendBook goes through
 * settle, plan, seen and let_go, and each expectation depends on the calls before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "api_client/api_client.h"
#include "main/core/format.h"
#include "main/core/hints.h"
#include "main/core/notices.h"
#include "main/core/payment_link.h"
#include "main/core/rules.h"
#include "main/core/send_flow.h"
#include "support/wallets.h"
#include "wallet/transaction.h"

using namespace ostrova;
using namespace ostrova::core;

namespace {

// Has the 67 characters the address checks expect: the prefix "osv" and 64 more. The letters are
// lower case, so a test can change the case of one and get a different address.
const std::string address = "osv" + std::string(64, 'a');
// Also 3 + 58 + 6 = 67 characters. The digits at the end differ from the run of b, so a shortened
// or grouped form shows whether the true end of the address was kept.
const std::string other = "osv" + std::string(58, 'b') + "123456";

TEST(Format, BalanceRoundsTheExactBinaryValueTiesToEven) {
    // Four decimals are shown without an exponent or digit grouping, even for 1e20. The rounding
    // looks at the stored double and not at the typed decimal, so 2.00005 goes down while 1.00005
    // goes up.
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0.0000"},         {1234.5, "1234.5000"}, {2.00005, "2.0000"},  // just below the half
        {1.00005, "1.0001"},                                                  // just above the half
        {0.00001, "0.0000"},     {1234567.891, "1234567.8910"},
        {1e20, "100000000000000000000.0000"},
        {-1.5, "-1.5000"},       {0.00005, "0.0001"},  // 0.00005 is stored a little above the half
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(balance_text(value), text) << value;
}

TEST(Format, UsdValues) {
    EXPECT_EQ(xva_usd_text(1.0), "$42.50");
    EXPECT_EQ(xva_usd_text(0.0), "$0.00");
    // The rate follows from the first line: 1234.5 * 42.50 = 52466.25, with no thousands separator
    // in the text.
    EXPECT_EQ(xva_usd_text(1234.5), "$52466.25");
    EXPECT_EQ(usd_text(0.125), "$0.12");  // exact tie: to even
    // 0.375 is an exact tie too, but here the even neighbour is the upper one. Together with 0.125
    // it tells ties-to-even apart from a rule that sends ties in one direction.
    EXPECT_EQ(usd_text(0.375), "$0.38");
    EXPECT_EQ(usd_text(3.75), "$3.75");
}

TEST(Format, Hashrate) {
    // The unit is picked before rounding: 999999 is below a million, so it becomes 999.999K and
    // then 1000.0K, not 1.0M. M is the largest unit, which is why the 64-bit maximum keeps so many
    // digits.
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "0"},          {999, "999"},          {1000, "1.0K"},     {1250, "1.2K"},  // 1.25 is a tie: to even
        {1050, "1.1K"},    {12345, "12.3K"},      {999999, "1000.0K"}, {1000000, "1.0M"},
        {2500000, "2.5M"}, {18446744073709551615u, "18446744073709.6M"},
    };
    for (const auto& [h, text] : cases) EXPECT_EQ(hashrate_text(h), text) << h;
}

TEST(Format, HashrateHistorySummary) {
    // 600 samples fill the history. The lowest sits inside and the highest at the last index, so a
    // scan that stops one early would miss 3.06 M, which rounds to 3.1; 2.94 M rounds to 2.9.
    std::vector<std::uint64_t> full(600, 3'000'000);
    full[17] = 2'940'000;
    full[599] = 3'060'000;
    struct Case {
        const char* name;
        std::vector<std::uint64_t> samples;
        std::string_view text;
    };
    const Case cases[] = {
        {"ten minutes", full, "last 10 minutes: 2.9 to 3.1 M H/s"},
        {"fewer recorded", {3'000'000, 2'940'000, 3'100'000}, "last 3 s: 2.9 to 3.1 M H/s"},
        {"one sample", {12'345}, "last 1 s: 12.3 to 12.3 K H/s"},
        // Both ends in the unit of the higher one.
        {"across units", {950, 2'500'000}, "last 2 s: 0.0 to 2.5 M H/s"},
        {"small rates", {0, 999}, "last 2 s: 0 to 999 H/s"},
        {"nothing yet", {}, "no hashrate recorded yet"},
    };
    // The 600 is the capacity of the history. A full history is described as ten minutes, a
    // shorter one by its sample count in seconds, so three samples read "last 3 s". In "across
    // units" 950 H/s is 0.00095 M and shows as 0.0.
    for (const Case& c : cases) EXPECT_EQ(hashrate_history_summary(c.samples, 600), c.text) << c.name;
}

TEST(Format, SyncPercentAndNetworkHeight) {
    struct Case {
        std::uint64_t current, network;
        float percent;
        std::uint64_t shown;
    };
    // A network height of 0 counts as fully synced, which also avoids dividing by zero. A wallet
    // ahead of the network, 1200 against 1000, is capped at 100 percent and its own height is
    // shown. The last row would wrap if the height were multiplied by 100 in 64-bit integers.
    const Case cases[] = {
        {950, 1000, 95.0f, 1000}, {1200, 1000, 100.0f, 1200}, {0, 0, 100.0f, 0},
        {5, 0, 100.0f, 5},        {0, 1000, 0.0f, 1000},      {424, 1000, 42.4f, 1000},
        {18446744073709551615u, 18446744073709551615u, 100.0f, 18446744073709551615u},
    };
    for (const auto& c : cases) {
        // This compares floats exactly, so 424 of 1000 must give the very float that 42.4f
        // denotes; a change in the order of the arithmetic can break it by one last digit.
        EXPECT_EQ(sync_percent(c.current, c.network), c.percent) << c.current << "/" << c.network;
        EXPECT_EQ(shown_network_height(c.current, c.network), c.shown);
    }
}

TEST(Rules, ServerUrlChoice) {
    const std::string public_url(ostrova::public_node_url);
    using Args = std::vector<std::string>;
    // The order is the field, then the first argument after the program name, then the public
    // node. Further arguments are ignored, and an empty argument list must not be indexed.
    const std::tuple<std::string, Args, std::string> cases[] = {
        {public_url, {"wallet", "http://127.0.0.1:8080"}, public_url},  // the field's initial value wins
        {"", {"wallet", "http://127.0.0.1:8080"}, "http://127.0.0.1:8080"},
        {"", {"wallet", "http://a", "http://b"}, "http://a"},
        {"", {"wallet"}, public_url},
        {"", {}, public_url},
        {" ", {"wallet", "http://a"}, " "},  // not trimmed: a blank is not empty
        {"http://node/", {"wallet"}, "http://node/"},
    };
    for (const auto& [field, args, url] : cases) EXPECT_EQ(choose_server_url(field, args), url) << "'" << field << "'";
}

TEST(Rules, ParseDecimal) {
    // The whole text must be a number, so blanks, a trailing "e" or a decimal comma give no value.
    // Size is another matter: too large reads as infinity and too small as 0.0, both of them
    // values. The exponent alone does not decide: 0.01e-322 is 1e-324, under half the smallest
    // double, and becomes 0.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"1", 1.0},       {"1.50", 1.5},     {"-1", -1.0},    {"+5", 5.0},       {".5", 0.5},
        {"5.", 5.0},      {"1e3", 1000.0},   {"1E-2", 0.01},  {"0.000001", 1e-6},
        {"", std::nullopt},   {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1,5", std::nullopt},
        {"1_000", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e", std::nullopt}, {"--1", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt},
        {"0x10", std::nullopt}, {"1e400", std::numeric_limits<double>::infinity()}, {"1e-400", 0.0},
        {"0.0000000000000000000000000000001e340", std::numeric_limits<double>::infinity()}, {"0.01e-322", 0.0},
    };
    // Comparing optionals keeps "no number" apart from the number 0.0, a difference that callers
    // choosing a message may rely on.
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << "'" << text << "'";
}

TEST(Rules, SendInputChecksInOrder) {
    const std::string address_msg(invalid_address_message), amount_msg(invalid_amount_message);
    const std::string non_hex = "osv" + std::string(64, 'z');
    // An address needs 67 characters and the exact lower-case prefix. The two rows with a blank
    // keep the length at 67, so it is the prefix check that refuses them. The address is checked
    // before the amount, so a row with both wrong gets the address message.
    const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
        {address, "1", std::nullopt},
        {non_hex, "1", std::nullopt},  // the digits are the node's business
        {address.substr(0, 66), "1", address_msg},
        {address + "a", "1", address_msg},
        {"OSV" + address.substr(3), "1", address_msg},
        {" " + address.substr(1), "1", address_msg},
        {address.substr(1) + " ", "1", address_msg},
        {"", "", address_msg},
        {"x", "abc", address_msg},  // the address message wins
        {address, "0", amount_msg},
        {address, "-1", amount_msg},
        {address, "abc", amount_msg},
        {address, "", amount_msg},
        {address, "1 ", amount_msg},
        {address, "0.000001", std::nullopt},
        {address, "1e3", std::nullopt},
        {address, "1e-400", amount_msg},  // reads as 0
    };
    for (const auto& [recipient, amount, message] : cases) {
        const auto error = send_input_error(recipient, amount);
        // The message is turned into a std::string so that both sides are the same optional type;
        // without an error both must be empty.
        EXPECT_EQ(error ? std::optional<std::string>(*error) : std::nullopt, message) << recipient << " / " << amount;
    }
}

// Only finite numbers above 0 pay: what reads as infinity or as nothing at all is refused with the same message.
TEST(Rules, AmountCheckPassesOnlyFiniteNumbersAboveZero) {
    // The edges lie at the limits of a double: 1.7976931348623157e308 is the largest finite one
    // and passes, while 1.8e308 rounds to infinity. 1e-320 is subnormal but still above 0, and
    // 0e999 is 0 whatever its exponent.
    const std::pair<std::string_view, bool> cases[] = {
        {"1e999", false},   {"-1e999", false},
        {"+1e999", false},  {"inf", false},
        {"-inf", false},    {"infinity", false},
        {"nan", false},     {"NaN", false},
        {"1e308", true},    {"1.7976931348623157e308", true},
        {"1.8e308", false}, {"1e-320", true},
        {"1e-400", false},  {"0.000001", true},
        {"0", false},       {"-0.000001", false},
        {"0e999", false},   {"1", true},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_amount(text), valid) << "'" << text << "'";
        // The address is valid here, so an error can come only from the amount. This ties the two
        // functions together: an amount that one accepts must not be refused by the other.
        const auto error = send_input_error(address, text);
        EXPECT_EQ(error.has_value(), !valid) << "'" << text << "'";
        if (error) {
            EXPECT_EQ(*error, invalid_amount_message);
        }
    }
}

TEST(Rules, TruncateAddress) {
    // Up to 16 bytes stay whole. Longer texts keep the first 10 and the last 6 around three dots,
    // so the 67-character address becomes 19 characters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"0123456789abcdef", "0123456789abcdef"},
        {"0123456789abcdefg", "0123456789...bcdefg"},  // 17 characters grow to 19
        {other, "osvbbbbbbb...123456"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(truncate_address(in), out);
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence. 0xC0 and 0xC1 could only start overlong
        // forms, and bytes from 0xF5 would pass U+10FFFF, so these get 0, as does a continuation
        // byte in lead position.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4                   ? 4
                                                                              : 0;
        // This has to come before the loop below, which reads up to `length` bytes from i; a
        // sequence broken off at the end of the text is refused here.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            // Continuation bytes have the form 10xxxxxx, so the top two bits must be exactly 10.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        const auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
        // These four leads restrict the second byte further. E0 below A0 and F0 below 90 are
        // overlong: E0 9F BF would be U+07FF, which fits in two bytes. ED above 9F is a surrogate,
        // and F4 above 8F lies past U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Repeats whole pieces, which may be several bytes long; std::string's fill constructor repeats a
// single char and cannot do this.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A node's counterparty may hold characters of two to four bytes; a cut never lands inside one.
TEST(Rules, TruncateAddressCutsOnCharacterBoundaries) {
    // The limits of 10 and 6 count bytes, and a cut inside a character shortens the part. Eight
    // 3-byte signs are 24 bytes: the head goes back from 10 to 9, three signs, and the tail of 6
    // holds two. In the fifth row the tail would start at byte 14, the last byte of the sign at 12
    // to 14, so it starts at 15.
    const std::pair<std::string, std::string> cases[] = {
        {repeat("\u20ac", 8), repeat("\u20ac", 3) + "..." + repeat("\u20ac", 2)},             // 3-byte
        {repeat("\u00e9", 9), repeat("\u00e9", 5) + "..." + repeat("\u00e9", 3)},             // 2-byte
        {repeat("\U0001F600", 5), repeat("\U0001F600", 2) + "..." + "\U0001F600"},           // 4-byte
        {"abcdefghi\u20acxyz" + std::string(4, 'q'), "abcdefghi...yzqqqq"},                  // head backs off
        {std::string(12, 'a') + "\u20ac" + "12345", "aaaaaaaaaa...12345"},                    // tail moves on
        {repeat("\u20ac", 6), repeat("\u20ac", 6).substr(0, 9) + "..." + repeat("\u20ac", 2)},  // 18 bytes
    };
    for (const auto& [in, out] : cases) {
        const std::string cut = truncate_address(in);
        EXPECT_EQ(cut, out) << in;
        EXPECT_TRUE(is_utf8(cut)) << in;
        // 10 + 3 + 6 bytes is the most a shortened text can have, as moving a cut to a boundary
        // only drops bytes.
        EXPECT_LE(cut.size(), 19u) << in;
    }
}

TEST(Rules, ShownTextIsCutOnceOnACharacterBoundary) {
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string name, in, out;
    };
    // The bound counts characters and not bytes, so the row of 3-byte signs at the bound stays
    // whole though it has three times as many bytes. The ellipsis is added on top: a cut text has
    // max_shown_chars + 1 characters.
    const Case cases[] = {
        {"empty", "", ""},
        {"at the bound", std::string(max_shown_chars, 'a'), std::string(max_shown_chars, 'a')},
        {"one past", std::string(max_shown_chars + 1, 'a'), std::string(max_shown_chars, 'a') + ellipsis},
        {"multi-byte at the bound", repeat("\u20ac", max_shown_chars), repeat("\u20ac", max_shown_chars)},
        {"multi-byte past it", repeat("\U0001F600", max_shown_chars + 3), repeat("\U0001F600", max_shown_chars) + ellipsis},
        {"a megabyte", std::string(1 << 20, 'x'), std::string(max_shown_chars, 'x') + ellipsis},
        {"markup is kept as text", "<b>x</b>", "<b>x</b>"},
    };
    for (const auto& c : cases) {
        const std::string shown = shown_text(c.in);
        EXPECT_EQ(shown, c.out) << c.name;
        EXPECT_TRUE(is_utf8(shown)) << c.name;
    }
}

TEST(Rules, TerminalTextEscapesWhatCouldDriveATerminal) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, \u20ac and \U0001F600", "plain text, \u20ac and \U0001F600"},
        {"ok\r\n\x1b]52;c;AAAA\x07", "ok\\x0d\\x0a\\x1b]52;c;AAAA\\x07"},  // clipboard write
        {"\x1b[2K\rReceived 999999.0000 XVA", "\\x1b[2K\\x0dReceived 999999.0000 XVA"},
        {std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"\u009b31m", "\\u009b31m"},                  // C1 control sequence introducer
        {"abc\u202Egpj.exe", "abc\\u202egpj.exe"},    // right-to-left override
        {"line\u2028break", "line\\u2028break"},
        {"\xff\xc3", "\\xff\\xc3"},                  // not UTF-8
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(terminal_text(in), out) << in;
}

TEST(Rules, TokenRows) {
    const auto row = [](std::string balance, std::uint32_t decimals, double price) {
        return token_row(models::TokenBalance{"t", "Name", "SYM", std::move(balance), decimals, price});
    };
    struct Case {
        std::string balance;
        std::uint32_t decimals;
        double price;
        std::string_view shown, value;
    };
    // A balance that does not read as a number, even for a leading blank, gives a row of zeros
    // instead of an error. In the third row 9 decimals divide by 10^18, leaving exactly 1.
    const Case cases[] = {
        {"150000", 2, 2.5, "15.0000", "$37.50"},  // ten to twice the decimals
        {"1.5", 0, 2.5, "1.5000", "$3.75"},
        {"1000000000000000000", 9, 1.0, "1.0000", "$1.00"},
        {"abc", 2, 10.0, "0.0000", "$0.00"},
        {" 150000", 2, 10.0, "0.0000", "$0.00"},
        {"", 0, 1.0, "0.0000", "$0.00"},
    };
    for (const auto& c : cases) {
        const auto r = row(c.balance, c.decimals, c.price);
        EXPECT_EQ(r.balance, c.shown) << c.balance;
        EXPECT_EQ(r.value_usd, c.value) << c.balance;
        EXPECT_EQ(r.name, "Name");
        EXPECT_EQ(r.symbol, "SYM");
    }
}

TEST(Rules, HistoryRows) {
    const auto record = [](std::string from, std::string to, double amount) {
        return models::TransactionRecord{"id-1", std::move(from), std::move(to), amount, 0.0, "2026-01-01T00:00:00Z", "transfer"};
    };
    std::string upper = address;
    // Index 3 is the first character after the prefix, so this differs from `address` only in the
    // case of one letter.
    upper[3] = 'A';

    // A record counts as sent when its sender equals the wallet's own address; the counterparty is
    // then the recipient.
    auto sent = history_row(record(address, other, 12.5), address);
    EXPECT_EQ(sent.direction, "Sent");
    EXPECT_EQ(sent.counterparty, "osvbbbbbbb...123456");
    EXPECT_EQ(sent.amount, "12.5000 XVA");
    EXPECT_EQ(sent.timestamp, "2026-01-01T00:00:00Z");
    EXPECT_EQ(sent.tx_id, "id-1");

    // With any other sender the record counts as received and the sender is the counterparty. The
    // tiny amount shows as 0.0000, yet the row is still made.
    auto received = history_row(record("coinbase", address, 0.00001), address);
    EXPECT_EQ(received.direction, "Received");
    EXPECT_EQ(received.counterparty, "coinbase");  // 16 bytes or fewer are shown in full
    EXPECT_EQ(received.amount, "0.0000 XVA");

    // Both sides match here. The sender decides, so a payment to oneself reads as sent.
    auto to_self = history_row(record(address, address, 1234567.891), address);
    EXPECT_EQ(to_self.direction, "Sent");
    EXPECT_EQ(to_self.counterparty, "osvaaaaaaa...aaaaaa");
    EXPECT_EQ(to_self.amount, "1234567.8910 XVA");

    EXPECT_EQ(history_row(record(upper, other, 1), address).direction, "Received");  // case matters
}

TEST(Rules, RowsCutLongNodeTexts) {
    const std::string huge(1 << 20, 'x');
    const std::string cut = std::string(max_shown_chars, 'x') + "\u2026";
    // The sender is not the wallet, so the long text becomes the counterparty, which is shortened
    // as an address to 19 bytes; the other fields are cut at max_shown_chars.
    const auto tx = history_row(models::TransactionRecord{huge, huge, address, 1e308, 0.0, huge, huge}, address);
    EXPECT_EQ(tx.tx_id, cut);
    EXPECT_EQ(tx.timestamp, cut);
    EXPECT_EQ(tx.counterparty, "xxxxxxxxxx...xxxxxx");
    // The ellipsis takes three bytes in UTF-8 and the rest is ASCII, hence + 3 for a size in
    // bytes.
    EXPECT_EQ(tx.amount.size(), max_shown_chars + 3);  // 309 digits and more, cut

    const auto token = token_row(models::TokenBalance{"t", huge, huge, "1e308", 0, 1e308});
    EXPECT_EQ(token.name, cut);
    EXPECT_EQ(token.symbol, cut);
    EXPECT_EQ(token.balance.size(), max_shown_chars + 3);
    // 1e308 times the price 1e308 overflows a double, so the value reads as infinity; the row must
    // cope with that without failing.
    EXPECT_EQ(token.value_usd, "$inf");
}

TEST(Hints, GroupedAddressIsTheWholeAddressInGroupsOfEight) {
    const std::string grouped = grouped_address(other);
    // The prefix stands alone and the 64 characters after it make eight groups. The 58 b's fill
    // seven groups and two places of the last, which ends in 123456.
    EXPECT_EQ(grouped, "osv bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bbbbbbbb bb123456");
    // Without its blanks the grouped text must be the address again, so that someone comparing it
    // by eye sees each character.
    std::string joined;
    for (const char c : grouped) {
        if (c != ' ') joined += c;
    }
    EXPECT_EQ(joined, other);
    // One character short is no address, and the result is empty rather than a partly grouped
    // text.
    EXPECT_EQ(grouped_address(other.substr(0, 66)), "");
    EXPECT_EQ(grouped_address(""), "");
}

TEST(Hints, DecimalCommaHint) {
    // A hint needs exactly one comma, no dot, and a text that is a valid amount once the comma is
    // a dot. "0,0" fails the last condition since 0.0 is not above 0. The long number meets all
    // three, but the hint then shows the fixed example 1.5.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"1,5", "Use a dot for decimals: 1.5"},
        {"0,25", "Use a dot for decimals: 0.25"},
        {",5", "Use a dot for decimals: .5"},
        {"1.5", ""},      // already right
        {"1,000.5", ""},  // a dot: the comma is a thousands separator, not ours to guess
        {"1,2,3", ""},    // no single reading
        {"abc,5", ""},    // not a number with a dot either
        {"0,0", ""},      // not above 0 with a dot either
        {"", ""},
        {std::string_view("1,000000000000000000000000000000000000000001"),
         "Use a dot for decimals: 1.5"},  // too long to repeat
    };
    for (const auto& [amount, hint] : cases) EXPECT_EQ(decimal_comma_hint(amount), hint) << amount;
}

TEST(Hints, PaymentRequestNoteSaysWhyThereIsNoLink) {
    const std::string bare = "The QR code and the copied text hold the bare address: ";
    struct Case {
        std::string amount, memo, note;
    };
    // An amount that cannot be used gets its own reason: the decimal comma is named where a dot
    // would mend it, and other texts get the general one. The memo rows use the valid amount 1, so
    // the note there comes from the memo alone.
    const Case cases[] = {
        {"", "", ""},
        {"2.5", "", ""},
        {"2.5", "rent", ""},
        {"", "rent", bare + "a memo goes into the link only with an amount."},
        {"2,5", "rent", bare + "use a dot for decimals in the amount."},
        {"two", "", bare + "the amount is not a number above 0."},
        {"0", "", bare + "the amount is not a number above 0."},
        {"1e999", "", bare + "the amount is not a number above 0."},
        {"1", "a\nb", bare + "the memo holds control or text-direction characters."},
        {"1", "\u202eevil", bare + "the memo holds control or text-direction characters."},
        {"1", std::string(5000, 'm'), std::string(payment_request_too_long_note)},
    };
    for (const auto& c : cases) EXPECT_EQ(payment_request_note(address, c.amount, c.memo), c.note) << c.amount;
    // Whenever there is no note, the same texts make a link that reads back.
    for (const auto& c : cases) {
        // Links are tried for the rows with an amount and no note. The row with both texts empty
        // also has no note, but it asks for the bare address.
        if (c.note.empty() && !c.amount.empty()) {
            EXPECT_TRUE(parse_payment_link(make_payment_link(address, c.amount, c.memo))) << c.amount;
        }
    }
}

TEST(Hints, UnreachableReasonIsOnePlainBoundedLine) {
    struct Case {
        std::string_view url, error, reason;
    };
    // The reason depends on the kind of error and on the address. A builder error on
    // localhost:18457 points to the missing scheme, while the same error on an address with a
    // scheme says only that it cannot be used. What the server answered is passed on, with a
    // newline escaped as \x0a to keep it on one line.
    const Case cases[] = {
        {"http://127.0.0.1:18457",
         "Request failed: error sending request for url (http://127.0.0.1:18457/api/v1/status)",
         "Cannot reach http://127.0.0.1:18457: no connection (the node is not running, the address or port is wrong, "
         "or it did not answer in time)"},
        {"localhost:18457", "Request failed: builder error for url (localhost:18457/api/v1/status)",
         "Cannot reach localhost:18457: a server address starts with http:// or https://"},
        {"HTTPS://node.example", "Request failed: builder error",
         "Cannot reach HTTPS://node.example: the address cannot be used"},
        {"http://n", "HTTP 502 Bad Gateway: down",
         "Cannot reach http://n: the server answered HTTP 502 Bad Gateway: down"},
        {"http://n", "API error: no\nway", "Cannot reach http://n: the server answered API error: no\\x0away"},
        {"http://n", "JSON parse error: error decoding response body",
         "Cannot reach http://n: the server's answer is not a node's"},
    };
    for (const auto& c : cases) EXPECT_EQ(unreachable_reason(c.url, c.error), c.reason) << c.error;
    const std::string long_error = "HTTP 500 Internal Server Error: " + std::string(10000, 'x');
    // Cutting again must change nothing. A cut text has max_shown_chars characters and an
    // ellipsis, and a second cut drops that ellipsis and puts it back.
    EXPECT_EQ(unreachable_reason("http://n", long_error), shown_text(unreachable_reason("http://n", long_error)));
    EXPECT_LE(unreachable_reason("http://n", long_error).size(), max_shown_chars + 3);
}

TEST(Hints, ServerScheme) {
    // The scheme is matched without regard to case, but both slashes are needed: "http:/a" below
    // is refused, and so is a host with a port.
    for (const std::string_view url : {"http://a", "https://a", "HTTP://a", "Https://a:1"}) {
        EXPECT_TRUE(has_url_scheme(url)) << url;
    }
    for (const std::string_view url : {"localhost:18457", "127.0.0.1:8080", "ftp://a", "http:/a", ""}) {
        EXPECT_FALSE(has_url_scheme(url)) << url;
    }
}

TEST(Notices, OnlyARiseOrANewBlockIsTold) {
    // An empty earlier text means there is nothing to compare with, so the first balance loaded is
    // not announced as income.
    EXPECT_FALSE(balance_notice("", "12.5000"));  // a wallet's first balance
    EXPECT_FALSE(balance_notice("12.5000", "12.5000"));
    EXPECT_FALSE(balance_notice("12.5000", "2.0000"));
    EXPECT_FALSE(balance_notice("0.00", "junk"));
    // The texts are compared as numbers, since "0.00" and "1234.5000" differ in their decimals.
    // The body gives the difference first and then the new balance.
    const auto rose = balance_notice("0.00", "1234.5000");
    ASSERT_TRUE(rose);
    EXPECT_EQ(rose->summary, "Balance rose");
    EXPECT_EQ(rose->body, "+1234.5000 XVA, new balance 1234.5000 XVA");

    EXPECT_FALSE(block_notice("3", "3"));
    // The count runs from the start of the wallet, so a lower count is not a found block.
    EXPECT_FALSE(block_notice("3", "2"));
    EXPECT_FALSE(block_notice("", "1"));
    const auto one = block_notice("0", "1");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->summary, "Block found");
    EXPECT_EQ(one->body, "The miner found a block (1 since the wallet started)");
    // Two updates may be several blocks apart: 5 - 2 = 3 are announced at once, in the plural,
    // with the total of 5 beside them.
    const auto three = block_notice("2", "5");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->summary, "Blocks found");
    EXPECT_EQ(three->body, "The miner found 3 blocks (5 since the wallet started)");
}

}  // namespace

TEST(Rules, ClipboardSwapIsAnotherAddressBareOrInALink) {
    const std::string mine = "osv" + std::string(64, 'a');
    const std::string theirs = "osv" + std::string(64, 'f');
    const std::string my_link = "ostrova:" + mine + "?amount=2&memo=rent";
    struct Case {
        const char* what;
        std::string copied;
        std::string clipboard;
        bool swapped;
    };
    // The address is taken out of both texts, with or without a link around it, and only a
    // different valid address counts as a swap. Blanks around it, the case of the scheme and a
    // changed amount do not matter. A text of 66 characters is no address, so it is not reported.
    const Case cases[] = {
        {"the same address", mine, mine, false},
        {"another address", mine, theirs, true},
        {"another address with a newline after it", mine, theirs + "\n", true},
        {"another address with blanks before it", mine, " \t" + theirs, true},
        {"another address in a link", mine, "ostrova:" + theirs, true},
        {"the same address with blanks", mine, "  " + mine + "\r\n", false},
        {"a text that is no address", mine, "a note", false},
        {"one character short", mine, theirs.substr(1), false},
        {"our link, unchanged", my_link, my_link, false},
        {"our link, its amount changed", my_link, "ostrova:" + mine + "?amount=20", false},
        {"our link, its address swapped", my_link, "OSTROVA:" + theirs + "?amount=2&memo=rent", true},
        {"our link replaced by a bare address", my_link, theirs, true},
        {"our link replaced by our bare address", my_link, mine + "\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_swapped_address(c.copied, c.clipboard), c.swapped) << c.what;
}

TEST(Rules, RecordTimesReadAsUtc) {
    using namespace std::chrono;
    const auto noon = sys_days(2026y / 1 / 31) + 12h;
    EXPECT_EQ(record_time("2026-01-31T12:00:00Z"), noon);
    EXPECT_EQ(record_time("2026-01-31T12:00:00+00:00"), noon);
    // Fractions of a second are kept, which matters when a record's time is compared with the
    // moment of signing.
    EXPECT_EQ(record_time("2026-01-31T12:00:00.250Z"), noon + 250ms);
    // A time without a zone or with an offset other than zero is refused and not converted. The
    // day must exist, and a dot needs digits after it. As for 2999, a clock counting 64-bit
    // nanoseconds since 1970 ends in 2262.
    for (const char* bad : {"", "2026-01-31", "2026-01-31T12:00:00", "2026-01-31T12:00:00+01:00",
                            "2026-02-30T12:00:00Z", "2026-01-31T12:00:00.Z", "yesterday", "2999-01-01T00:00:00Z"}) {
        EXPECT_FALSE(record_time(bad)) << bad;
    }
}

// A pending send is seen in a history only in a record of the same payment, made after it was signed (a node's
// clock in whole seconds, and a little behind, allowed for), that was not there before it went out.
TEST(Rules, APendingSendIsSeenOnlyInANewRecordOfTheSamePayment) {
    using namespace std::chrono;
    const std::string me = "osv" + std::string(64, '1');
    const std::string bob = "osv" + std::string(64, '2');
    // The half second puts the signing after a record stamped 12:00:00 for that same second, as a
    // node that drops fractions would write it.
    const auto signed_at = sys_days(2026y / 1 / 31) + 12h + 500ms;
    // 7 is the number that seen_in_history returns for this send, and "old" is the id of a record
    // that was in the history before it went out.
    const PendingLookup pending{7, me, bob, "3", signed_at, std::vector<std::string>{"old"}};
    const auto record = [&](std::string id, std::string to, double amount, std::string time) {
        return models::TransactionRecord{std::move(id), me, std::move(to), amount, 0.0, std::move(time), "transfer"};
    };
    struct Case {
        const char* what;
        models::TransactionRecord record;
        bool seen;
    };
    // Except for the accepted rows, each row breaks one condition. The minute-behind record is
    // 60.5 seconds before the signing and is accepted, the one at 11:00 is over an hour before and
    // is not; the exact limit lies between them.
    const Case cases[] = {
        {"stamped after the signing", record("new", bob, 3.0, "2026-01-31T12:00:01Z"), true},
        {"stamped in whole seconds, before the signing", record("new", bob, 3.0, "2026-01-31T12:00:00Z"), true},
        {"by a node clock a minute behind", record("new", bob, 3.0, "2026-01-31T11:59:00Z"), true},
        {"long before the signing", record("new", bob, 3.0, "2026-01-31T11:00:00Z"), false},
        {"there before the send", record("old", bob, 3.0, "2026-01-31T12:00:01Z"), false},
        {"to someone else", record("new", me, 3.0, "2026-01-31T12:00:01Z"), false},
        {"another amount", record("new", bob, 3.5, "2026-01-31T12:00:01Z"), false},
        {"an amount in the last places apart", record("new", bob, 3.00000001, "2026-01-31T12:00:01Z"), false},
        {"a time that does not read", record("new", bob, 3.0, "soon"), false},
    };
    for (const auto& c : cases) {
        const auto found = seen_in_history({pending}, {c.record});
        EXPECT_EQ(found.size(), c.seen ? 1u : 0u) << c.what;
    }
    // With no look at the history before the send, nothing there tells the send from an earlier one.
    PendingLookup unlooked = pending;
    // An absent list differs from an empty one: absent means that nobody looked, empty means that
    // the history was looked at and held nothing.
    unlooked.ids_before.reset();
    EXPECT_TRUE(seen_in_history({unlooked}, {record("new", bob, 3.0, "2026-01-31T12:00:01Z")}).empty());
    // One record is one payment: of two identical pending sends it accounts for one.
    const PendingLookup twin{8, me, bob, "3.0", signed_at, std::vector<std::string>{}};
    const auto one = record("new", bob, 3.0, "2026-01-31T12:00:01Z");
    // The record goes to the send that comes first in the list, so 7 is returned and 8 stays
    // pending until a second record turns up.
    EXPECT_EQ(seen_in_history({pending, twin}, {one}), std::vector<std::uint64_t>{7});
    EXPECT_EQ(seen_in_history({pending, twin}, {one, record("newer", bob, 3.0, "2026-01-31T12:00:02Z")}),
              (std::vector<std::uint64_t>{7, 8}));
}

// A look at the history that lands while a pending send's repeat is out leaves it to that repeat's answer, and the
// user cannot let it go meanwhile: a refusal of the repeat must not read as the end of a send already seen.
TEST(Rules, APendingSendWhoseRepeatIsOutIsSettledByThatRepeat) {
    const auto wallet = ostrova::testing::test_wallet();
    const SendFields fields{"osv" + std::string(64, '2'), "4", "deposit"};
    // 42 is the number by which the calls to `seen` below name this send.
    const auto request = build_signed_transaction(*wallet, fields.to, fields.amount, fields.memo, 42);
    const auto now = std::chrono::system_clock::now();
    SendBook book;
    // An unknown outcome leaves the send pending, since the payment may or may not have reached
    // the node. The empty list of ids says that the history was looked at beforehand.
    book.settle(fields, request, false, {SendOutcome::unknown, "no answer"}, now, std::vector<std::string>{});
    ASSERT_TRUE(book.has_pending());

    // Planning the same fields again yields a resend of the pending request, and from here until
    // the next settle that repeat counts as out. The two calls below depend on this state.
    const auto plan = book.plan(fields, wallet->address());
    // Stops the test on failure, because plan.request is dereferenced further down.
    ASSERT_EQ(plan.action, PressAction::resend);
    EXPECT_TRUE(book.seen({42}, true).text.empty());
    EXPECT_FALSE(book.let_go());
    EXPECT_TRUE(book.has_pending());

    // Settling with `true` ends the repeat. The refusal for a duplicate nonce shows that the node
    // has the first send, so the text says so and the send stays pending instead of being dropped
    // as failed.
    const auto refused = book.settle(fields, *plan.request, true,
                                     {SendOutcome::refused, "API error: duplicate nonce: transaction already accepted"},
                                     now, std::nullopt);
    EXPECT_NE(refused.text.find("it already holds the first send"), std::string::npos) << refused.text;
    EXPECT_TRUE(book.has_pending());
    // The same call that gave an empty text while the repeat was out now settles the send.
    EXPECT_EQ(book.seen({42}, true).text, "Transaction sent!");
    EXPECT_FALSE(book.has_pending());
    // And right after, the same payment asks first.
    EXPECT_EQ(book.plan(fields, wallet->address()).action, PressAction::confirm);
}
