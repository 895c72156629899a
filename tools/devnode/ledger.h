#pragma once
// Accounts, balances and histories, in memory. Not thread-safe: the node serialises access.
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/records.h"

namespace ostrova::devnode {

using models::TransactionRequest;

// What --demo gives a wallet the first time it shows up.
inline constexpr double demo_balance = 1000.0;
// Two tokens whose balances, read the way the wallet reads them (text / 10^(2 × decimals)), are 1500 and 250.
[[nodiscard]] std::vector<models::TokenBalance> demo_tokens();

struct Account {
    double balance = 0.0;
    std::vector<models::TokenBalance> tokens;
    std::vector<models::TransactionRecord> history;  // oldest first
    bool seen = false;                               // has made an authenticated request, or was funded at start
};

class Ledger {
public:
    explicit Ledger(bool demo) : demo_(demo) {}

    // An account funded from the command line; it gets the demo tokens but not the demo balance.
    void fund(const std::string& address, double amount);

    // The account of a wallet that has just authenticated; in demo mode its first appearance is rewarded.
    Account& greet(const std::string& address);

    // nullptr for a wallet the node has never heard of.
    [[nodiscard]] const Account* find(std::string_view address) const;

    // Moves `amount` and records the transfer on both sides. The error is the text the node answers with.
    [[nodiscard]] std::expected<void, std::string> transfer(const TransactionRequest& request, double amount,
                                                            const std::string& id, const std::string& timestamp);

    void reward(const std::string& miner, double amount, const std::string& id, const std::string& timestamp);

private:
    Account& account(const std::string& address);

    bool demo_;
    std::map<std::string, Account, std::less<>> accounts_;
    // (sender, nonce) of every accepted transfer: a signed body can be spent only once.
    std::set<std::pair<std::string, std::uint64_t>> spent_nonces_;
};

}  // namespace ostrova::devnode
