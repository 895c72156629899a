// The recovery-phrase reader. A phrase that reads gives entropy whose own phrase reads back to it, and the help
// shown while a phrase is typed agrees with the reader: a checksum it calls fitting is one the reader accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wallet/bip39.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace bip39 = ostrova::bip39;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto entropy = bip39::mnemonic_to_entropy(text);
    // The cursor anywhere in the text, or past it.
    const auto check = bip39::check_phrase(text, size == 0 ? 0 : data[0] % (size + 2));
    if ((check.checksum == bip39::ChecksumVerdict::fits) != entropy.has_value()) std::abort();
    if (check.unknown_word < 0 || check.unknown_word > check.word_count) std::abort();
    if (check.completion >= static_cast<int>(bip39::english_words.size())) std::abort();
    if (!entropy) {
        if (entropy.error().empty()) std::abort();
        return 0;
    }
    const auto phrase = bip39::entropy_to_mnemonic(entropy->span());
    if (!phrase) std::abort();
    const auto back = bip39::mnemonic_to_entropy(*phrase);
    if (!back || !std::ranges::equal(back->span(), entropy->span())) std::abort();
    return 0;
}
