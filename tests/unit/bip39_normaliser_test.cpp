// This executable links a Unicode normaliser that cannot be had, as on a system whose ICU data is
// missing: an import must fail then, not compare the phrase as typed.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>

#include "wallet/wallet.h"

U_NAMESPACE_BEGIN
// Takes the place of ICU's own for every caller in this process.
const Normalizer2* Normalizer2::getNFKDInstance(UErrorCode& errorCode) {
    errorCode = U_MISSING_RESOURCE_ERROR;
    return nullptr;
}
U_NAMESPACE_END

namespace {

TEST(Bip39WithoutNormaliser, ImportFailsEvenForAPlainAsciiPhrase) {
    const auto wallet = ostrova::Wallet::from_mnemonic(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    ASSERT_FALSE(wallet);
    EXPECT_EQ(wallet.error(), "Invalid mnemonic: the phrase could not be normalised: U_MISSING_RESOURCE_ERROR");
}

}  // namespace
