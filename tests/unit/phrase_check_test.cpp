// The numbers behind the login screen's phrase help, against the codec that the import itself runs.
#include <gtest/gtest.h>

#include <string>

#include "wallet/bip39.h"

namespace {

using ostrova::bip39::check_phrase;
using ostrova::bip39::ChecksumVerdict;

std::string repeat(const std::string& word, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i == 0 ? "" : " ") + word;
    return out;
}

// 24 × "abandon" with "art" last fits its checksum; with "abandon" last it does not.
const std::string fits24 = repeat("abandon", 23) + " art";
const std::string wrong24 = repeat("abandon", 24);
constexpr std::size_t end_of_text = static_cast<std::size_t>(-1);

int index_of(std::string_view word) {
    for (std::size_t i = 0; i < ostrova::bip39::english_words.size(); ++i) {
        if (ostrova::bip39::english_words[i] == word) return static_cast<int>(i);
    }
    return -1;
}

struct Case {
    const char* name;
    std::string phrase;
    std::size_t cursor;  // end_of_text: after the last character
    int count;
    int unknown;
    std::size_t unknown_begin;
    std::size_t unknown_length;
    const char* completion;  // nullptr: none
    std::size_t completion_typed;
    ChecksumVerdict checksum;
};

TEST(PhraseCheck, TableOfTypedPhrases) {
    using enum ChecksumVerdict;
    const Case cases[] = {
        {"empty", "", 0, 0, 0, 0, 0, nullptr, 0, not_checked},
        {"one whole word", "abandon", end_of_text, 1, 0, 0, 0, nullptr, 0, not_checked},
        {"23 words", repeat("abandon", 23), end_of_text, 23, 0, 0, 0, nullptr, 0, not_checked},
        {"unknown word in the middle", repeat("abandon", 6) + " abandn " + repeat("abandon", 16) + " art", end_of_text,
         24, 7, 48, 6, nullptr, 0, not_checked},
        {"unique prefix being typed", "abou", end_of_text, 1, 0, 0, 0, "about", 4, not_checked},
        {"ambiguous prefix being typed", "ab", end_of_text, 1, 0, 0, 0, nullptr, 0, not_checked},
        {"short unique prefix", "zon", end_of_text, 1, 0, 0, 0, "zone", 3, not_checked},
        {"prefix of no word while typed", "abx", end_of_text, 1, 1, 0, 3, nullptr, 0, not_checked},
        {"prefix left behind is unknown", "abou abandon", end_of_text, 2, 1, 0, 4, nullptr, 0, not_checked},
        {"prefix typed in the middle", "abandon abou abandon", 12, 3, 0, 0, 0, "about", 4, not_checked},
        {"cursor inside the word", "abandon abou abandon", 10, 3, 2, 8, 4, nullptr, 0, not_checked},
        {"24 known words, wrong checksum", wrong24, end_of_text, 24, 0, 0, 0, nullptr, 0, does_not_fit},
        {"24 known words, right checksum", fits24, end_of_text, 24, 0, 0, 0, nullptr, 0, fits},
        {"12 words, right checksum", repeat("abandon", 11) + " about", end_of_text, 12, 0, 0, 0, nullptr, 0, fits},
        // "act" also starts "action": a whole word while it is typed counts as known.
        {"whole last word that starts others", repeat("abandon", 10) + " acoustic act", end_of_text, 12, 0, 0, 0,
         nullptr, 0, fits},
        {"25 words", fits24 + " abandon", end_of_text, 25, 0, 0, 0, nullptr, 0, not_checked},
        {"capitals are other words", "Abandon " + repeat("abandon", 22) + " art", end_of_text, 24, 1, 0, 7, nullptr, 0,
         not_checked},
        {"capitals complete to the lower-case word", "ABOU", end_of_text, 1, 1, 0, 4, "about", 4, not_checked},
        {"extra blanks and a trailing newline", "  " + repeat("abandon", 23) + " \t  art\n", end_of_text, 24, 0, 0, 0,
         nullptr, 0, fits},
        // Positions count UTF-16 units: the emoji is two.
        {"position after a character outside the BMP", "abandon \xF0\x9F\x99\x82x abandn", end_of_text, 3, 2, 8, 3,
         nullptr, 0, not_checked},
        // Bytes that are not UTF-8 (never from the window, possible from a pipe) are one unknown character each.
        {"bytes that are not UTF-8", "\xFF abou", 6, 2, 1, 0, 1, "about", 4, not_checked},
        {"cursor past the end", "abou", 1000, 1, 1, 0, 4, nullptr, 0, not_checked},
        // Full-width letters become the list's letters under NFKD, as in the import.
        {"compatibility letters", "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x8F\xEF\xBD\x95", end_of_text, 1, 0, 0, 0, "about",
         4, not_checked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t cursor = c.cursor;
        if (cursor == end_of_text) {
            // The cases put non-ASCII only where the cursor is not needed, or count it below.
            cursor = 0;
            for (std::size_t i = 0; i < c.phrase.size();) {
                const auto b = static_cast<unsigned char>(c.phrase[i]);
                const std::size_t bytes = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                cursor += bytes == 4 ? 2 : 1;
                i += bytes;
            }
        }
        const auto check = check_phrase(c.phrase, cursor);
        EXPECT_EQ(check.word_count, c.count);
        EXPECT_EQ(check.unknown_word, c.unknown);
        if (c.unknown != 0) {
            EXPECT_EQ(check.unknown_begin, c.unknown_begin);
            EXPECT_EQ(check.unknown_length, c.unknown_length);
        }
        EXPECT_EQ(check.completion, c.completion == nullptr ? -1 : index_of(c.completion));
        EXPECT_EQ(check.completion_typed, c.completion_typed);
        EXPECT_EQ(check.checksum, c.checksum);
    }
}

// The list is all lower case and the lookup exact: a word that is only wrong in its capitals is said to be, and
// the word being typed completes to its lower-case form in place of the typed letters.
TEST(PhraseCheck, CapitalsAreNamedAndCompleteToLowerCase) {
    struct CapitalCase {
        const char* name;
        std::string phrase;
        bool in_lower_case;
        const char* completion;  // nullptr: none
        bool replaces;
    };
    const CapitalCase cases[] = {
        {"a whole word with a capital", "Wink", true, "wink", true},
        {"all capitals, a unique prefix", "abandon ZON", true, "zone", true},
        {"a prefix of several words", "ZO", true, nullptr, false},
        {"an earlier word with a capital", "Abandon abou", true, "about", false},
        {"capitals that are no word", "Xylophone", false, nullptr, false},
        {"longer than any word", "ABANDONED", false, nullptr, false},
        {"lower case needs no replacing", "abou", false, "about", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = check_phrase(c.phrase, c.phrase.size());
        EXPECT_EQ(check.unknown_in_lower_case, c.in_lower_case);
        EXPECT_EQ(check.completion, c.completion == nullptr ? -1 : index_of(c.completion));
        EXPECT_EQ(check.completion_replaces_typed, c.replaces);
    }
    // The import is not changed by it: a capital is still refused there.
    EXPECT_FALSE(ostrova::bip39::mnemonic_to_entropy("Abandon " + repeat("abandon", 10) + " about"));
}

// Whatever the help says of whole phrases, the import says the same.
TEST(PhraseCheck, AgreesWithTheImport) {
    const std::string phrases[] = {fits24,
                                   wrong24,
                                   repeat("abandon", 11) + " about",
                                   "abandon abandn",
                                   repeat("abandon", 23),
                                   "Abandon " + repeat("abandon", 22) + " art"};
    for (const auto& phrase : phrases) {
        SCOPED_TRACE(phrase);
        // Cursor at the start: no word is being typed.
        const auto check = check_phrase(phrase, 0);
        const auto entropy = ostrova::bip39::mnemonic_to_entropy(phrase);
        EXPECT_EQ(check.checksum == ChecksumVerdict::fits, entropy.has_value());
        if (check.unknown_word != 0) {
            ASSERT_FALSE(entropy);
            if (check.word_count % 3 == 0 && check.word_count >= 12 && check.word_count <= 24) {
                EXPECT_EQ(entropy.error(),
                          "mnemonic contains an unknown word (word " + std::to_string(check.unknown_word - 1) + ")");
            }
        }
    }
}

}  // namespace
