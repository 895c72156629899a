#pragma once
// One Ed25519 key pair recovered from a BIP-39 phrase, and the address that names it.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/ed25519.h"

namespace ostrova {

// UTC wall clock; injectable so that signatures can be pinned in tests.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point system_utc_now();

inline constexpr std::string_view address_prefix = "osv";
inline constexpr std::size_t address_length = 67;

class Wallet {
public:
    // A fresh 24-word wallet and its phrase (words separated by single spaces). A random source that
    // fails ends the process.
    [[nodiscard]] static std::expected<std::pair<Wallet, std::string>, std::string> create();
    [[nodiscard]] static std::expected<Wallet, std::string> from_mnemonic(std::string_view phrase);

    // Copies share the one key, and a move is a copy: no Wallet is ever left without a key to sign with.
    Wallet(const Wallet&) = default;
    Wallet& operator=(const Wallet&) = default;

    const std::string& address() const { return address_; }
    const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }

    std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message) const;
    // The signature of sign() as 128 lower-case hex digits.
    std::string sign_transaction(std::span<const std::uint8_t> message) const;

    // The X-Wallet-Auth value for the given request path, at the clock's current second.
    std::string auth_header(std::span<const std::uint8_t> data, const UtcClock& clock = system_utc_now) const;
    std::string auth_header(std::string_view path, const UtcClock& clock = system_utc_now) const;

private:
    Wallet(std::shared_ptr<const crypto::Ed25519PrivateKey> key, std::array<std::uint8_t, 32> public_key);

    std::shared_ptr<const crypto::Ed25519PrivateKey> signing_key_;
    std::array<std::uint8_t, 32> public_key_;
    std::string address_;
};

std::string address_of(std::span<const std::uint8_t, 32> public_key);

}  // namespace ostrova
