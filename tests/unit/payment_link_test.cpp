/*
 * Checks that payment link text is turned into an address, an amount and a memo, or refused with a
 * one-line reason, and that links built from those parts read back the same. A table drives
 * parse_payment_link through accepted and refused texts, and separate tests cover the length
 * limit, the scheme test and the link builder. The last test passes amounts too large for a double
 * to send_input_error, so that the send form's check is held to the same bound. The tests share
 * two constant strings and change nothing, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/core/payment_link.h"
#include "main/core/rules.h"

using namespace ostrova::core;

namespace {

// 3 + 64 = 67 characters, the length that the refusal text for a bad address names.
const std::string address = "osv" + std::string(64, 'a');
// The shortest link the table accepts; rows add their query to it, so each differs from a good
// link only in what it tests.
const std::string link = "ostrova:" + address;

// One row of the table. The last member has a default, so a row may stop after parsed, and the
// loop then checks only that the text is refused.
struct Case {
    const char* what;
    std::string text;
    std::optional<PaymentLink> parsed;  // nothing: refused
    std::string error = {};             // the refusal's line, when it matters
};

TEST(PaymentLink, Table) {
    // Amounts are compared as text, so "1e3" must come back as written, not as 1000. Only the
    // scheme ignores case: "OSTROVA:" is read, but an address starting "OSV" is refused. The
    // 66-character row drops the leading "o", so it breaks the prefix as well as the length.
    // Forbidden characters are tried both escaped and raw, because the refusal differs: "the memo
    // holds" for an escaped one, "it holds" for one that stands raw in the link.
    const Case cases[] = {
        {"plain address", link, PaymentLink{address, "", ""}},
        {"amount and memo", link + "?amount=1.5&memo=rent", PaymentLink{address, "1.5", "rent"}},
        {"memo before amount", link + "?memo=rent&amount=2", PaymentLink{address, "2", "rent"}},
        {"percent-encoded UTF-8 memo", link + "?memo=Caf%C3%A9%20%E2%82%AC5%2B1",
         PaymentLink{address, "", "Café €5+1"}},
        {"plus is a plus", link + "?memo=a+b", PaymentLink{address, "", "a+b"}},
        {"upper-case scheme", "OSTROVA:" + address + "?amount=3", PaymentLink{address, "3", ""}},
        {"mixed-case scheme", "OsTrOvA:" + address, PaymentLink{address, "", ""}},
        {"unknown label ignored", link + "?label=x&amount=1", PaymentLink{address, "1", ""}},
        {"parameter without value ignored", link + "?foo&amount=1e3", PaymentLink{address, "1e3", ""}},
        {"empty memo", link + "?memo=", PaymentLink{address, "", ""}},
        {"slashes after the scheme", "ostrova://" + address, std::nullopt,
         "Payment link refused: no \"//\" may follow \"ostrova:\""},
        {"another scheme", "bitcoin:" + address, std::nullopt,
         "Payment link refused: it does not start with \"ostrova:\""},
        {"missing address", "ostrova:?amount=1", std::nullopt,
         "Payment link refused: Invalid address (must start with osv, 67 chars)"},
        {"66-character address", "ostrova:" + address.substr(1), std::nullopt,
         "Payment link refused: Invalid address (must start with osv, 67 chars)"},
        {"upper-case address prefix", "ostrova:OSV" + address.substr(3), std::nullopt},
        {"amount beyond a double", link + "?amount=1e999", std::nullopt, "Payment link refused: Invalid amount"},
        {"negative amount", link + "?amount=-1", std::nullopt, "Payment link refused: Invalid amount"},
        {"zero amount", link + "?amount=0", std::nullopt},
        {"letters for an amount", link + "?amount=abc", std::nullopt},
        {"empty amount", link + "?amount=", std::nullopt},
        {"inf", link + "?amount=inf", std::nullopt},
        {"nan", link + "?amount=nan", std::nullopt},
        {"repeated amount", link + "?amount=1&amount=2", std::nullopt,
         "Payment link refused: it names the amount twice"},
        {"repeated memo", link + "?memo=a&memo=b", std::nullopt},
        {"required parameter", link + "?req-foo=1", std::nullopt,
         "Payment link refused: it requires a feature this wallet does not have"},
        {"required parameter after valid ones", link + "?amount=1&memo=x&req-x", std::nullopt},
        {"broken escape", link + "?memo=%4", std::nullopt, "Payment link refused: the memo has a broken %-escape"},
        {"non-hex escape", link + "?memo=%G1", std::nullopt},
        {"memo not UTF-8", link + "?memo=%FF", std::nullopt},
        {"newline in memo", link + "?memo=a%0Ab", std::nullopt,
         "Payment link refused: the memo holds control or text-direction characters"},
        {"escape character in memo", link + "?memo=%1B%5B2J", std::nullopt},
        {"right-to-left override in memo", link + "?memo=%E2%80%AEcod.exe", std::nullopt},
        {"raw bidi isolate in memo", link + "?memo=\xE2\x81\xA6x", std::nullopt,
         "Payment link refused: it holds control or text-direction characters"},
        {"control character in the address", "ostrova:osv" + std::string(63, 'a') + "\x1b", std::nullopt},
        {"zero-width space in memo", link + "?memo=Invoice%201%E2%80%8B23", std::nullopt,
         "Payment link refused: the memo holds invisible characters"},
        {"byte-order mark in memo", link + "?memo=%EF%BB%BFrent", std::nullopt,
         "Payment link refused: the memo holds invisible characters"},
        {"soft hyphen in memo", link + "?memo=re%C2%ADnt", std::nullopt},
        {"word joiner in memo", link + "?memo=re%E2%81%A0nt", std::nullopt},
        {"invisible plus in memo", link + "?memo=1%E2%81%A42", std::nullopt},
        {"tag character in memo", link + "?memo=rent%F3%A0%81%81", std::nullopt},
        {"combining grapheme joiner in memo", link + "?memo=re%CD%8Fnt", std::nullopt},
        {"Hangul fillers in memo", link + "?memo=%E3%85%A4%E1%85%9F%E1%85%A0", std::nullopt},
        {"Arabic number sign (a format character) in memo", link + "?memo=%D8%80", std::nullopt},
        {"raw zero-width joiner in the link", link + "?memo=a\xE2\x80\x8D", std::nullopt,
         "Payment link refused: it holds invisible characters"},
        {"visible accents and symbols pass", link + "?memo=%C3%A9%E2%82%AC%F0%9F%99%82",
         PaymentLink{address, "", "é€🙂"}},
        {"100 kB link", link + "?memo=" + std::string(100 * 1024, 'm'), std::nullopt,
         "Payment link refused: longer than 4096 characters"},
    };
    for (const auto& c : cases) {
        const auto result = parse_payment_link(c.text);
        if (c.parsed) {
            // An ASSERT leaves the whole test, so a failure here also skips the rows after it;
            // going on would read the fields of a result that has none.
            ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
            EXPECT_EQ(result->address, c.parsed->address) << c.what;
            EXPECT_EQ(result->amount, c.parsed->amount) << c.what;
            EXPECT_EQ(result->memo, c.parsed->memo) << c.what;
        } else {
            // error() below has a meaning only when there is no value, so this has to stop the
            // test too.
            ASSERT_FALSE(result.has_value()) << c.what;
            if (!c.error.empty()) {
                EXPECT_EQ(result.error(), c.error) << c.what;
            }
            // Checked for each refused row, even those with no expected text: a reason must stay
            // on one line, also when the memo itself carries a newline, as in "a%0Ab".
            EXPECT_EQ(result.error().find('\n'), std::string::npos) << c.what;
        }
    }
}

TEST(PaymentLink, LongestLinkIsAccepted) {
    const std::string head = link + "?memo=";
    // Fills the link up to exactly the limit. The head is 8 + 67 + 6 = 81 characters, so with the
    // 4096 that the table's refusal names, 4015 letters follow.
    const std::string text = head + std::string(max_payment_link_length - head.size(), 'm');
    ASSERT_TRUE(parse_payment_link(text).has_value());
    // One character more is refused, which pins the limit as inclusive.
    EXPECT_FALSE(parse_payment_link(text + "m").has_value());
}

TEST(PaymentLink, SchemeTellsLinksFromNodeUrls) {
    // Only the scheme and its colon count here: this text has no address, and parsing it would be
    // refused, yet it is still recognised as a link.
    EXPECT_TRUE(is_payment_link("ostrova:"));
    EXPECT_TRUE(is_payment_link("OSTROVA:osv"));
    EXPECT_FALSE(is_payment_link("http://127.0.0.1:8080"));
    EXPECT_FALSE(is_payment_link("https://node.ostrova.network"));
    EXPECT_FALSE(is_payment_link("ostrova"));
    // Leading blanks are not trimmed, so the scheme must be the very first thing in the text.
    EXPECT_FALSE(is_payment_link(" ostrova:" + address));
}

TEST(PaymentLink, MadeLinksReadBack) {
    // An empty amount or memo leaves its parameter out; writing "?amount=" instead would give a
    // link that the parser refuses.
    EXPECT_EQ(make_payment_link(address, "", ""), link);
    EXPECT_EQ(make_payment_link(address, "2.5", ""), link + "?amount=2.5");
    // "&" and "=" must be escaped or they would end the memo or split it, and a space becomes %20
    // because the parser reads "+" as a plain plus.
    EXPECT_EQ(make_payment_link(address, "", "a b&c=d"), link + "?memo=a%20b%26c%3Dd");
    EXPECT_EQ(make_payment_link(address, "1", "Café"), link + "?amount=1&memo=Caf%C3%A9");
    // The memo holds the characters that have a meaning in a link (%, ?, &, #), so it survives
    // only if writing and reading agree on the escapes.
    const auto back = parse_payment_link(make_payment_link(address, "0.001", "100% of it? yes & no #1"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->amount, "0.001");
    EXPECT_EQ(back->memo, "100% of it? yes & no #1");
}

// The send form's amount check is the link's: what one refuses, the other does too.
TEST(PaymentLink, NonFiniteAmountsAreRefusedBySendToo) {
    // Each is beyond the largest double, about 1.8e308, in one direction or the other.
    for (const char* amount : {"1e999", "-1e999", "1e400"}) {
        EXPECT_EQ(send_input_error(address, amount), invalid_amount_message) << amount;
    }
    // Still below that bound, so it passes: size alone is no reason to refuse while the number
    // stays finite.
    EXPECT_EQ(send_input_error(address, "1e308"), std::nullopt);
}

}  // namespace
