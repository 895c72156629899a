/*
 * Keeps account balances, tokens and histories in a map and applies funding, transfers and rewards
 * to them. Accounts come into being on first use through account(), while find() only looks. The
 * `seen` flag makes the demo gifts a one-time matter and is set by fund() and greet(), not by
 * receiving money.
 */
#include "devnode/ledger.h"

#include "crypto/blake3.h"
#include "crypto/bytes.h"
#include "wallet/wallet.h"

namespace ostrova::devnode {

namespace {

// Token contracts have addresses like wallets; these are fixed so that a wallet sees the same ones every run.
std::string token_address(std::string_view symbol) {
    const std::string seed = "ostrova-devnode demo token " + std::string(symbol);
    return std::string(address_prefix) + crypto::to_hex(crypto::blake3(crypto::as_bytes(seed)));
}

}  // namespace

std::vector<models::TokenBalance> demo_tokens() {
    // Worked through: 15000000 / 10^4 = 1500 and 25000000000 / 10^8 = 250.
    return {
        {token_address("OUSD"), "Ostrova USD", "OUSD", "15000000", 2, 1.0},
        {token_address("OGLD"), "Ostrova Gold", "OGLD", "25000000000", 4, 62.5},
    };
}

Account& Ledger::account(const std::string& address) {
    auto it = accounts_.find(address);
    if (it == accounts_.end()) it = accounts_.emplace(address, Account{}).first;
    return it->second;
}

void Ledger::fund(const std::string& address, double amount) {
    Account& a = account(address);
    a.balance += amount;
    // Funding an address again adds to its balance but leaves its tokens alone.
    if (demo_ && !a.seen) a.tokens = demo_tokens();
    a.seen = true;
}

Account& Ledger::greet(const std::string& address) {
    Account& a = account(address);
    if (!a.seen && demo_) {
        // Added rather than assigned, since an unseen account may already have received a transfer
        // or reward.
        a.balance += demo_balance;
        a.tokens = demo_tokens();
    }
    a.seen = true;
    return a;
}

const Account* Ledger::find(std::string_view address) const {
    const auto it = accounts_.find(address);
    return it == accounts_.end() ? nullptr : &it->second;
}

std::expected<void, std::string> Ledger::transfer(const TransactionRequest& request, double amount,
                                                  const std::string& id, const std::string& timestamp) {
    if (request.to == request.from) return std::unexpected(std::string("cannot send to the sending address"));
    // All refusals come before the first change to a balance, nonce or history.
    if (spent_nonces_.contains({request.from, request.nonce})) {
        return std::unexpected(std::string("duplicate nonce: transaction already accepted"));
    }
    Account& sender = account(request.from);
    if (amount > sender.balance) return std::unexpected(std::string("insufficient funds"));

    sender.balance -= amount;
    // Inserting into a std::map leaves references valid, so `sender` survives the creation of a
    // new recipient.
    Account& recipient = account(request.to);
    recipient.balance += amount;
    // Recorded only on success, so a transfer refused for lack of funds can be retried with the
    // same nonce.
    spent_nonces_.insert({request.from, request.nonce});

    const models::TransactionRecord record{id, request.from, request.to, amount, 0.0, timestamp, "transfer"};
    sender.history.push_back(record);
    recipient.history.push_back(record);
    return {};
}

void Ledger::reward(const std::string& miner, double amount, const std::string& id, const std::string& timestamp) {
    Account& a = account(miner);
    a.balance += amount;
    a.history.push_back({id, "coinbase", miner, amount, 0.0, timestamp, "mining_reward"});
}

}  // namespace ostrova::devnode
