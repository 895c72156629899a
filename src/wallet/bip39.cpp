#include "wallet/bip39.h"

#include <algorithm>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "crypto/hashes.h"

namespace ostrova::bip39 {
namespace {

constexpr std::size_t bits_per_word = 11;

// Splits NFKD-normalised text on runs of Unicode white space. The words are part of a secret phrase,
// so the caller wipes them.
std::vector<std::string> normalized_words(std::string_view phrase) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(phrase.data(), static_cast<int32_t>(phrase.size())));
    icu::UnicodeString normalized;
    if (U_SUCCESS(status)) normalized = nfkd->normalize(text, status);
    if (U_FAILURE(status)) normalized = text;  // ICU data missing: compare the text as typed

    std::vector<std::string> words;
    icu::UnicodeString word;
    auto flush = [&] {
        if (word.isEmpty()) return;
        words.emplace_back();
        word.toUTF8String(words.back());
        word.remove();
    };
    for (int32_t i = 0; i < normalized.length();) {
        const UChar32 c = normalized.char32At(i);
        if (u_isUWhiteSpace(c)) {
            flush();
        } else {
            word.append(c);
        }
        i = normalized.moveIndex32(i, 1);
    }
    flush();
    // UnicodeString has no wiping API; overwrite the buffers we can reach before they are freed.
    for (icu::UnicodeString* s : {&text, &normalized}) {
        const int32_t len = s->length();
        if (UChar* buffer = s->getBuffer(len); buffer != nullptr) {
            crypto::secure_wipe(buffer, static_cast<std::size_t>(len) * sizeof(UChar));
            s->releaseBuffer(0);
        }
    }
    return words;
}

void wipe(std::vector<std::string>& words) {
    for (std::string& w : words) crypto::secure_wipe(w.data(), w.size());
}

int word_index(std::string_view word) {
    const auto it = std::lower_bound(english_words.begin(), english_words.end(), word);
    if (it == english_words.end() || *it != word) return -1;
    return static_cast<int>(it - english_words.begin());
}

bool valid_entropy_length(std::size_t bytes) { return bytes >= 16 && bytes <= 32 && bytes % 4 == 0; }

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
    std::string phrase;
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
    std::vector<std::string> words = normalized_words(phrase);
    const std::size_t count = words.size();
    if (count < 12 || count > 24 || count % 3 != 0) {
        wipe(words);
        return std::unexpected("mnemonic has an invalid word count: " + std::to_string(count) +
                               ". Word count must be 12, 15, 18, 21, or 24");
    }

    std::vector<int> indices(count);
    for (std::size_t i = 0; i < count; ++i) {
        indices[i] = word_index(words[i]);
        if (indices[i] < 0) {
            wipe(words);
            crypto::secure_wipe(indices.data(), indices.size() * sizeof(int));
            return std::unexpected("mnemonic contains an unknown word (word " + std::to_string(i) + ")");
        }
    }
    wipe(words);

    const std::size_t total_bits = count * bits_per_word;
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
    crypto::secure_wipe(indices.data(), indices.size() * sizeof(int));

    auto digest = crypto::sha256(entropy.span());
    const unsigned expected = digest[0] >> (8 - checksum_bits);
    crypto::secure_wipe(digest.data(), digest.size());
    if (checksum != expected) return std::unexpected(std::string("the mnemonic has an invalid checksum"));
    return entropy;
}

}  // namespace ostrova::bip39
