#include "wallet/wallet.h"

#include "crypto/bytes.h"
#include "crypto/fatal.h"
#include "crypto/hashes.h"
#include "crypto/random.h"
#include "wallet/bip39.h"

namespace ostrova {

std::chrono::system_clock::time_point system_utc_now() { return std::chrono::system_clock::now(); }

std::string address_of(std::span<const std::uint8_t, 32> public_key) {
    return std::string(address_prefix) + crypto::to_hex(public_key);
}

Wallet::Wallet(std::shared_ptr<const crypto::Ed25519PrivateKey> key, std::array<std::uint8_t, 32> public_key)
    : signing_key_(std::move(key)), public_key_(public_key), address_(address_of(public_key_)) {}

std::expected<std::pair<Wallet, std::string>, std::string> Wallet::create() {
    crypto::Secret<32> entropy;
    // Nothing the user typed can make the operating system's random source fail, and a wallet must
    // never come from weaker randomness.
    if (!crypto::secure_random(entropy.bytes)) fatal("the random source failed");
    auto phrase = bip39::entropy_to_mnemonic(entropy.bytes);
    if (!phrase) return std::unexpected("Failed to generate mnemonic: " + phrase.error());
    // Rebuilding from the text makes a created wallet and an imported one identical by construction.
    auto wallet = from_mnemonic(*phrase);
    if (!wallet) {
        crypto::secure_wipe(phrase->data(), phrase->size());
        return std::unexpected(wallet.error());
    }
    return std::pair<Wallet, std::string>(std::move(*wallet), std::move(*phrase));
}

std::expected<Wallet, std::string> Wallet::from_mnemonic(std::string_view phrase) {
    auto entropy = bip39::mnemonic_to_entropy(phrase);
    if (!entropy) return std::unexpected("Invalid mnemonic: " + entropy.error());

    // The key seed is SHA3-256 of the entropy alone: no passphrase, no PBKDF2, no derivation path.
    crypto::Secret<32> seed;
    crypto::sha3_256(entropy->span(), seed.bytes);
    std::shared_ptr<const crypto::Ed25519PrivateKey> key = crypto::Ed25519PrivateKey::from_seed(seed.bytes);
    // Any 32 bytes are a valid Ed25519 seed, so only a crypto library without Ed25519 fails here.
    if (!key) fatal("the signing key could not be built");
    const auto pub = key->public_key();
    return Wallet(std::move(key), pub);
}

std::array<std::uint8_t, 64> Wallet::sign(std::span<const std::uint8_t> message) const {
    return signing_key_->sign(message);
}

std::string Wallet::sign_transaction(std::span<const std::uint8_t> message) const {
    return crypto::to_hex(sign(message));
}

std::string Wallet::auth_header(std::span<const std::uint8_t> data, const UtcClock& clock) const {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(clock().time_since_epoch()).count();
    const auto t = static_cast<std::int64_t>(seconds);

    crypto::Bytes signed_bytes(public_key_.begin(), public_key_.end());
    for (int i = 0; i < 8; ++i) signed_bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(t) >> (8 * i)));
    signed_bytes.insert(signed_bytes.end(), data.begin(), data.end());
    const auto digest = crypto::sha3_256(signed_bytes);

    // Keys in this fixed order (also their byte order); the node rebuilds the signed bytes from them.
    std::string header = "{\"address\":\"";
    header += address_;
    header += "\",\"scheme\":\"Ed25519\",\"signature\":\"";
    header += sign_transaction(digest);
    header += "\",\"timestamp\":";
    header += std::to_string(t);
    header += '}';
    return header;
}

std::string Wallet::auth_header(std::string_view path, const UtcClock& clock) const {
    return auth_header(crypto::as_bytes(path), clock);
}

}  // namespace ostrova
