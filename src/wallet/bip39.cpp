#include "wallet/bip39.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include "crypto/hashes.h"

namespace ostrova::bip39 {
namespace {

constexpr std::size_t bits_per_word = 11;
constexpr std::size_t max_word_length = 8;

// Overwrites the whole buffer of an ICU string, spare capacity included, and leaves it empty.
// UnicodeString has no wiping API of its own.
void wipe(icu::UnicodeString& text) {
    if (char16_t* buffer = text.getBuffer(-1); buffer != nullptr) {
        crypto::secure_wipe(buffer, static_cast<std::size_t>(text.getCapacity()) * sizeof(char16_t));
        text.releaseBuffer(0);
    }
}

// The phrase after NFKD, as UTF-8 in one buffer that is sized once and wiped when it goes, and its
// words as views into that buffer: no word is ever copied anywhere else.
struct Words {
    crypto::SecretBytes text;
    std::vector<std::string_view> list;
};

std::expected<Words, std::string> normalized_words(std::string_view phrase) {
    if (phrase.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::unexpected(std::string("the phrase could not be normalised: it is too long"));
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(phrase.data(), static_cast<int32_t>(phrase.size())));
    // Room for the usual case (NFKD changes nothing) from the start, so that ICU does not leave the
    // phrase behind in buffers it outgrows; only compatibility characters that expand still grow it.
    icu::UnicodeString normalized(text.length(), 0, 0);
    if (U_SUCCESS(status)) nfkd->normalize(text, normalized, status);
    wipe(text);
    // Comparing the text as typed would turn a missing normaliser into wrong "unknown word" answers.
    if (U_FAILURE(status) || normalized.isBogus()) {
        wipe(normalized);
        return std::unexpected(std::string("the phrase could not be normalised: ") + u_errorName(status));
    }

    // At most three UTF-8 bytes per UTF-16 unit (a surrogate pair takes four for its two units).
    Words words{crypto::SecretBytes(static_cast<std::size_t>(normalized.length()) * 3), {}};
    auto* out = reinterpret_cast<char*>(words.text.data());
    int32_t length = 0;
    u_strToUTF8(out, static_cast<int32_t>(words.text.size()), &length, normalized.getBuffer(), normalized.length(),
                &status);
    wipe(normalized);
    if (U_FAILURE(status)) {
        return std::unexpected(std::string("the phrase could not be normalised: ") + u_errorName(status));
    }

    std::size_t word_start = 0;
    bool in_word = false;
    for (int32_t i = 0; i <= length;) {
        const int32_t at = i;
        UChar32 c = ' ';
        if (i < length) {
            // ICU's decoding macro narrows ints to bytes on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
            U8_NEXT(out, i, length, c);
#pragma GCC diagnostic pop
        } else {
            ++i;
        }
        if (u_isUWhiteSpace(c)) {
            if (in_word) words.list.emplace_back(out + word_start, static_cast<std::size_t>(at) - word_start);
            in_word = false;
        } else if (!in_word) {
            word_start = static_cast<std::size_t>(at);
            in_word = true;
        }
    }
    return words;
}

// The longest word of the list: a longer word has no lower-case form in it.
constexpr std::size_t longest_word = 8;

// A word with its ASCII capitals made small, in a buffer of the caller's that it wipes; empty when the word
// is longer than any word of the list or has no capital.
std::string_view lower_case_word(std::string_view word, std::array<char, longest_word>& buffer) {
    if (word.size() > buffer.size()) return {};
    bool changed = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        changed = changed || (c >= 'A' && c <= 'Z');
        buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return changed ? std::string_view(buffer.data(), word.size()) : std::string_view();
}

// Holds one lower-cased word of a phrase and wipes it when it goes.
struct LowerCaseBuffer {
    std::array<char, longest_word> chars{};
    LowerCaseBuffer() = default;
    LowerCaseBuffer(const LowerCaseBuffer&) = delete;
    LowerCaseBuffer& operator=(const LowerCaseBuffer&) = delete;
    ~LowerCaseBuffer() { crypto::secure_wipe(chars.data(), chars.size()); }
};

bool starts_a_word(std::string_view prefix) {
    const auto first = std::lower_bound(english_words.begin(), english_words.end(), prefix);
    return first != english_words.end() && first->starts_with(prefix);
}

int word_index(std::string_view word) {
    const auto it = std::lower_bound(english_words.begin(), english_words.end(), word);
    if (it == english_words.end() || *it != word) return -1;
    return static_cast<int>(it - english_words.begin());
}

bool valid_entropy_length(std::size_t bytes) {
    return bytes >= 16 && bytes <= 32 && bytes % 4 == 0;
}

bool valid_word_count(std::size_t count) {
    return count >= 12 && count <= 24 && count % 3 == 0;
}

// Word numbers are the entropy itself: they live where secrets live and are wiped when they go.
using WordIndices = std::vector<int, crypto::LockedAllocator<int>>;

// The entropy that the words carry, or nothing when the checksum bits of the last word do not fit it.
std::optional<crypto::SecretBytes> entropy_of(const WordIndices& indices) {
    const std::size_t total_bits = indices.size() * bits_per_word;
    const std::size_t checksum_bits = total_bits / 33;
    const std::size_t entropy_bytes = (total_bits - checksum_bits) / 8;
    crypto::SecretBytes entropy(entropy_bytes);
    unsigned checksum = 0;
    for (std::size_t i = 0; i < total_bits; ++i) {
        const unsigned b = (static_cast<unsigned>(indices[i / bits_per_word]) >> (10 - i % bits_per_word)) & 1u;
        if (i < entropy_bytes * 8) {
            entropy.data()[i / 8] = static_cast<std::uint8_t>(entropy.data()[i / 8] | b << (7 - i % 8));
        } else {
            checksum = checksum << 1 | b;
        }
    }
    auto digest = crypto::sha256(entropy.span());
    const bool fits = checksum == digest[0] >> (8 - checksum_bits);
    crypto::secure_wipe(digest.data(), digest.size());
    crypto::secure_wipe(&checksum, sizeof checksum);
    if (!fits) return std::nullopt;
    return entropy;
}

// Where a word of the text stands, in UTF-16 code units.
struct Span {
    std::size_t begin;
    std::size_t length;
};

// The words of the text as given, split on the same whitespace as normalized_words.
std::vector<Span, crypto::LockedAllocator<Span>> word_spans(std::string_view text) {
    std::vector<Span, crypto::LockedAllocator<Span>> spans;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::size_t units = 0;
    bool in_word = false;
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
        U8_NEXT(bytes, i, length, c);
#pragma GCC diagnostic pop
        const std::size_t width = c > 0xFFFF ? 2 : 1;
        if (c >= 0 && u_isUWhiteSpace(c)) {
            in_word = false;
        } else if (in_word) {
            spans.back().length += width;
        } else {
            spans.push_back({units, width});
            in_word = true;
        }
        units += width;
    }
    return spans;
}

}  // namespace

std::expected<std::string, std::string> entropy_to_mnemonic(std::span<const std::uint8_t> entropy) {
    if (!valid_entropy_length(entropy.size())) {
        return std::unexpected("entropy was not between 128-256 bits or not a multiple of 32 bits: " +
                               std::to_string(entropy.size() * 8) + " bits");
    }
    const std::size_t checksum_bits = entropy.size() / 4;
    const std::size_t word_count = (entropy.size() * 8 + checksum_bits) / bits_per_word;
    auto checksum = crypto::sha256(entropy);

    // Bit i of entropy ‖ checksum, most significant bit of each byte first.
    auto bit = [&](std::size_t i) -> unsigned {
        const std::uint8_t byte = i / 8 < entropy.size() ? entropy[i / 8] : checksum[i / 8 - entropy.size()];
        return (byte >> (7 - i % 8)) & 1u;
    };
    // Reserved up front: a growing string would leave parts of the phrase behind in freed buffers.
    std::string phrase;
    phrase.reserve(word_count * (max_word_length + 1));
    for (std::size_t w = 0; w < word_count; ++w) {
        unsigned index = 0;
        for (std::size_t b = 0; b < bits_per_word; ++b) index = index << 1 | bit(w * bits_per_word + b);
        if (w != 0) phrase += ' ';
        phrase += english_words[index];
    }
    crypto::secure_wipe(checksum.data(), checksum.size());
    return phrase;
}

std::expected<crypto::SecretBytes, std::string> mnemonic_to_entropy(std::string_view phrase) {
    auto words = normalized_words(phrase);
    if (!words) return std::unexpected(std::move(words.error()));
    const std::size_t count = words->list.size();
    if (!valid_word_count(count)) {
        return std::unexpected("mnemonic has an invalid word count: " + std::to_string(count) +
                               ". Word count must be 12, 15, 18, 21, or 24");
    }

    WordIndices indices(count);
    for (std::size_t i = 0; i < count; ++i) {
        indices[i] = word_index(words->list[i]);
        if (indices[i] < 0) {
            return std::unexpected("mnemonic contains an unknown word (word " + std::to_string(i) + ")");
        }
    }
    auto entropy = entropy_of(indices);
    if (!entropy) return std::unexpected(std::string("the mnemonic has an invalid checksum"));
    return std::move(*entropy);
}

PhraseCheck check_phrase(std::string_view phrase, std::size_t cursor) {
    PhraseCheck check;
    auto words = normalized_words(phrase);
    if (!words) return check;
    const std::size_t count = words->list.size();
    check.word_count = static_cast<int>(std::min<std::size_t>(count, INT32_MAX));

    // The words of the text as given, for where they stand and which one the cursor ends. NFKD keeps the
    // whitespace between words, so these and its words match one for one (short of the odd compatibility
    // character that expands to several words, where a position may point a little off).
    const std::vector<Span, crypto::LockedAllocator<Span>> spans = word_spans(phrase);
    std::size_t typed = count;
    for (std::size_t i = 0; i < spans.size() && i < count; ++i) {
        if (spans[i].begin + spans[i].length == cursor) typed = i;
    }

    bool typed_can_grow = false;
    LowerCaseBuffer lower;
    if (typed < count) {
        const std::string_view as_typed = words->list[typed];
        typed_can_grow = starts_a_word(as_typed);
        // The lower-case form completes a word typed with capitals; as it stands no word of the list starts so.
        const std::string_view lowered = typed_can_grow ? std::string_view() : lower_case_word(as_typed, lower.chars);
        const std::string_view prefix = lowered.empty() ? as_typed : lowered;
        const auto starts = [prefix](std::string_view word) { return word.starts_with(prefix); };
        const auto first = std::lower_bound(english_words.begin(), english_words.end(), prefix);
        const bool fits = first != english_words.end() && starts(*first);
        const bool only_one = fits && (first + 1 == english_words.end() || !starts(*(first + 1)));
        if (only_one && (first->size() > prefix.size() || !lowered.empty())) {
            check.completion = static_cast<int>(first - english_words.begin());
            check.completion_typed = as_typed.size();
            check.completion_replaces_typed = !lowered.empty();
        }
    }

    WordIndices indices(count);
    for (std::size_t i = 0; i < count; ++i) {
        indices[i] = word_index(words->list[i]);
        if (indices[i] >= 0 || (i == typed && typed_can_grow)) continue;
        check.unknown_word = static_cast<int>(std::min<std::size_t>(i + 1, INT32_MAX));
        const std::string_view lowered = lower_case_word(words->list[i], lower.chars);
        check.unknown_in_lower_case =
            !lowered.empty() && (word_index(lowered) >= 0 || (i == typed && starts_a_word(lowered)));
        if (i < spans.size()) {
            check.unknown_begin = spans[i].begin;
            check.unknown_length = spans[i].length;
        }
        return check;
    }
    const bool all_known = std::ranges::all_of(indices, [](int index) { return index >= 0; });
    if (all_known && valid_word_count(count)) {
        check.checksum = entropy_of(indices) ? ChecksumVerdict::fits : ChecksumVerdict::does_not_fit;
    }
    return check;
}

}  // namespace ostrova::bip39
