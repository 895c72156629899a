#pragma once
// Wallets with known phrases for the tests that talk to a node.
#include <memory>
#include <stdexcept>
#include <string_view>

#include "wallet/wallet.h"

namespace ostrova::testing {

// 16 zero bytes of entropy.
inline constexpr std::string_view zero_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

inline std::shared_ptr<const Wallet> shared_wallet(std::string_view phrase) {
    auto restored = Wallet::from_mnemonic(phrase);
    if (!restored) throw std::runtime_error("test wallet: " + restored.error());
    return std::make_shared<const Wallet>(std::move(*restored));
}

// One wallet per process: building it once keeps the tests quick.
inline const std::shared_ptr<const Wallet>& test_wallet() {
    static const std::shared_ptr<const Wallet> wallet = shared_wallet(zero_phrase);
    return wallet;
}

}  // namespace ostrova::testing
