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

}  // namespace ostrova::bip39
