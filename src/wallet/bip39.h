#pragma once
// BIP-39 phrases with the English word list (compiled in).
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace ostrova::bip39 {

extern const std::array<std::string_view, 2048> english_words;

// Entropy of 16, 20, 24, 28 or 32 bytes to its phrase: words joined by single spaces.
std::expected<std::string, std::string> entropy_to_mnemonic(std::span<const std::uint8_t> entropy);

// Phrase to entropy: NFKD, split on whitespace runs, exact (case-sensitive) lookup, checksum.
// Errors are the bare BIP-39 messages, without the "Invalid mnemonic: " prefix, or the normaliser's failure.
std::expected<crypto::SecretBytes, std::string> mnemonic_to_entropy(std::string_view phrase);

// Help while a phrase is typed. Only numbers: nothing of the phrase is kept in it.
enum class ChecksumVerdict { not_checked, fits, does_not_fit };

struct PhraseCheck {
    int word_count = 0;
    // Of the first word not in the list, counted from 1; 0 when there is none. The word being typed is not
    // counted as unknown while some word of the list still starts with it.
    int unknown_word = 0;
    // Where that word stands in the text as given, in UTF-16 code units (as a text field counts).
    std::size_t unknown_begin = 0;
    std::size_t unknown_length = 0;
    // Whether that word, in lower case, is a word of the list (or, while it is being typed, the start of one):
    // the list is all lower case and the lookup exact, so a capital is all that is wrong with it.
    bool unknown_in_lower_case = false;
    // The only word of the list that the word being typed can become (an index into english_words), and how
    // many of its letters are typed already; -1 when none or more than one fit, or the word is already whole.
    // A word typed with capitals completes to its lower-case form: the completion then replaces the typed letters
    // rather than adding to them, and is offered even when the word is whole.
    int completion = -1;
    std::size_t completion_typed = 0;
    bool completion_replaces_typed = false;
    // Checked with 12, 15, 18, 21 or 24 words that are all in the list.
    ChecksumVerdict checksum = ChecksumVerdict::not_checked;
};

// Reads the phrase the way mnemonic_to_entropy does (NFKD, whitespace runs, exact lookup). `cursor` is where the
// text cursor stands, in UTF-16 code units; the word being typed is the one that ends there.
PhraseCheck check_phrase(std::string_view phrase, std::size_t cursor);

}  // namespace ostrova::bip39
