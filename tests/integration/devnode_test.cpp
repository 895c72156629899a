// The real ostrova-devnode executable, driven by the wallet's own client and by raw HTTP.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_client/api_client.h"
#include "crypto/bytes.h"
#include "devnode/checks.h"
#include "models/json.h"
#include "support/devnode_process.h"
#include "support/wallets.h"
#include "wallet/transaction.h"
#include "wallet/wallet.h"

using namespace ostrova;
using namespace std::chrono_literals;
using ostrova::testing::Devnode;

namespace {

// Both phrases are widely published BIP-39 test mnemonics, so nothing of value may be kept under
// them. The tests need two different ones to have a sender and a receiver.
constexpr std::string_view alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::string_view bob_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";

std::shared_ptr<const Wallet> wallet(std::string_view phrase) { return ostrova::testing::shared_wallet(phrase); }


// A request that got no response yields JSON null. With exceptions switched off by the last
// argument, a body that is not JSON yields a discarded value here instead of throwing out of the
// parse.
nlohmann::json envelope_of(const httplib::Result& result) {
    if (!result) return nullptr;
    return nlohmann::json::parse(result->body, nullptr, false);
}

TEST(DevnodeProcess, WalletSeesBalancesTokensAndASendInBothHistories) {
    const auto alice = wallet(alice_phrase);
    const auto bob = wallet(bob_phrase);
    Devnode node({"--demo", "--fund", alice->address() + "=100", "--sync-seconds", "0", "--block-seconds", "0"});
    const ApiClient as_alice(node.url(), alice);
    const ApiClient as_bob(node.url(), bob);

    const auto status = as_alice.get_public<models::StatusResponse>("/api/v1/status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->status, "synced");
    EXPECT_EQ(status->current_height, status->highest_network_height);

    const auto balance = as_alice.get_auth<models::BalanceResponse>("/api/v1/wallet/balance");
    ASSERT_TRUE(balance) << balance.error();
    // Exact comparison of doubles holds up because the amounts in this test are whole numbers or
    // halves, which binary floating point represents without rounding. An amount such as 0.1 would
    // need a tolerance.
    EXPECT_EQ(balance->balance_osv, 100.0);
    const auto tokens = as_alice.get_auth<models::MultiTokenBalanceResponse>("/api/v1/multi-token-balance");
    ASSERT_TRUE(tokens) << tokens.error();
    ASSERT_EQ(tokens->tokens.size(), 2u);
    EXPECT_EQ(tokens->tokens[0].symbol, "OUSD");
    // The node was given no explicit amount for Bob, so this also pins the figure that his later
    // balance of 1025.5 starts from.
    EXPECT_EQ(as_bob.get_auth<models::BalanceResponse>("/api/v1/wallet/balance")->balance_osv, 1000.0);

    const auto sent = as_alice.send_transaction<models::Json>(build_signed_transaction(*alice, bob->address(), "25.5", "lunch"));
    ASSERT_TRUE(sent) << sent.error();
    const std::string tx_id = (*sent)["tx_id"];
    // 100 - 25.5 = 74.5 and 1000 + 25.5 = 1025.5: the receiver gains exactly what the sender
    // loses, so a fee introduced in the node would break this pair.
    EXPECT_EQ(as_alice.get_auth<models::BalanceResponse>("/api/v1/wallet/balance")->balance_osv, 74.5);
    EXPECT_EQ(as_bob.get_auth<models::BalanceResponse>("/api/v1/wallet/balance")->balance_osv, 1025.5);
    // One transaction has to show up under the same id for sender and receiver alike. The size is
    // asserted before the first entry is read, since indexing an empty history would be undefined.
    for (const ApiClient* client : {&as_alice, &as_bob}) {
        const auto history = client->get_auth<models::TransactionHistory>("/api/v1/transactions/history");
        ASSERT_TRUE(history) << history.error();
        ASSERT_EQ(history->size(), 1u);
        EXPECT_EQ((*history)[0].id, tx_id);
        EXPECT_EQ((*history)[0].amount, 25.5);
        EXPECT_EQ((*history)[0].tx_type, "transfer");
    }

    // 80 is less than the 100 Alice began with but more than the 74.5 she has left, so the refusal
    // also shows that the first send was really debited.
    const auto too_much = as_alice.send_transaction(build_signed_transaction(*alice, bob->address(), "80", ""));
    ASSERT_FALSE(too_much);
    EXPECT_EQ(too_much.error(), "API error: insufficient funds");

    EXPECT_EQ(node.stop(), 0);  // SIGTERM is a clean exit
}

TEST(DevnodeProcess, RefusesForgedAndStaleRequests) {
    const auto alice = wallet(alice_phrase);
    const auto bob = wallet(bob_phrase);
    Devnode node({"--fund", alice->address() + "=100", "--block-seconds", "0"});
    auto client = node.raw();
    // The auth header is passed separately from the body, so a test can pair a damaged body with a
    // valid header.
    const auto post = [&](const std::string& path, const std::string& body, const std::string& auth) {
        return client.Post(path, httplib::Headers{{"X-Wallet-Auth", auth}}, body, "application/json");
    };

    auto request = build_signed_transaction(*alice, bob->address(), "10", "");
    // The replacement always differs from what was there: '0' becomes '1' and anything else
    // becomes '0'. The length stays the same, so the signature is wrong without being cut short.
    request.signature[5] = request.signature[5] == '0' ? '1' : '0';
    const auto tampered =
        post("/api/v1/transactions", models::encode(request), alice->auth_header("/api/v1/transactions"));
    ASSERT_TRUE(tampered);
    // A refused transaction still answers HTTP 200 and reports the failure only in the envelope,
    // unlike the authentication failures below, which answer 401. Callers therefore have to read
    // "success".
    EXPECT_EQ(tampered->status, 200);
    EXPECT_EQ(tampered->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(envelope_of(tampered), nlohmann::json::parse(R"({"success":false,"data":null,"error":"bad signature"})"));

    // The header is built with Alice's real wallet and for the right path; only the clock handed
    // to it is an hour behind, which leaves its age as the one thing to refuse.
    const auto an_hour_ago = [] { return std::chrono::system_clock::now() - 1h; };
    const auto stale = client.Get("/api/v1/wallet/balance",
                                  {{"X-Wallet-Auth", alice->auth_header("/api/v1/wallet/balance", an_hour_ago)}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 401);
    EXPECT_EQ(envelope_of(stale)["error"], "stale timestamp");

    const auto no_token = client.Get("/api/v1/transactions/history");
    ASSERT_TRUE(no_token);
    EXPECT_EQ(no_token->status, 401);
    EXPECT_EQ(envelope_of(no_token)["error"], "missing X-Wallet-Auth header");

    const auto unknown = client.Get("/api/v2/status");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // Even a path the node does not know is answered with the JSON envelope, so a client can parse
    // errors and results the same way.
    EXPECT_EQ(envelope_of(unknown)["success"], false);
    // The path exists but not for this method, so the answer has to be 405 with the permitted
    // method in Allow, not the 404 of an unknown path.
    const auto wrong_method = client.Delete("/api/v1/status");
    ASSERT_TRUE(wrong_method);
    EXPECT_EQ(wrong_method->status, 405);
    EXPECT_EQ(wrong_method->get_header_value("Allow"), "GET");

    // None of it moved money, and the log names no credential.
    const ApiClient as_alice(node.url(), alice);
    EXPECT_EQ(as_alice.get_auth<models::BalanceResponse>("/api/v1/wallet/balance")->balance_osv, 100.0);
    // Lines are written after the answer has gone out; once the node has stopped, all of them are there.
    ASSERT_EQ(node.stop(), 0);
    const std::string log = node.log();
    EXPECT_NE(log.find("POST /api/v1/transactions 200 bad signature"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /api/v1/wallet/balance 401 stale timestamp"), std::string::npos) << log;
    // The request still holds the altered signature, which is the one that was sent. Searching for
    // its first 32 characters also catches a log line that cuts the signature off later; the
    // quoted key below would give away a logged body.
    EXPECT_EQ(log.find(request.signature.substr(0, 32)), std::string::npos);
    EXPECT_EQ(log.find("\"signature\""), std::string::npos);
}

TEST(DevnodeProcess, ProofOfWorkIsCheckedAndCredited) {
    const auto miner = wallet(bob_phrase);
    Devnode node({"--difficulty", "6", "--vdf", "100", "--reward", "12.5", "--block-seconds", "0"});
    const ApiClient client(node.url(), miner);

    const auto challenge = client.get_public<models::MiningChallenge>("/api/v1/mining/challenge");
    ASSERT_TRUE(challenge) << challenge.error();
    EXPECT_EQ(challenge->vdf_iterations, 100u);
    // Difficulty 6 means six leading zero bits: the first byte 0x03 is 00000011 in binary and the
    // other 31 bytes are all ones. One hash in 2^6 = 64 has that form.
    EXPECT_EQ(challenge->difficulty_target, "03" + std::string(62, 'f'));
    const auto challenge_hash = devnode::parse_hash32(challenge->challenge_hash).value();
    const auto target = devnode::parse_hash32(challenge->difficulty_target).value();

    // The nonce starts at 0 and the hash stays empty until the search below has found a match. The
    // target and challenge hash go back exactly as the node sent them.
    models::MiningSubmission submission{miner->address(),          0,     "", challenge->difficulty_target,
                                        challenge->challenge_hash, 1000.0};
    devnode::Hash32 hash{};
    // One in 64 attempts succeeds; give up only after odds of about e^-160.
    for (; submission.nonce < 10'000; ++submission.nonce) {
        hash = devnode::pow_hash(challenge_hash, submission.nonce, challenge->vdf_iterations);
        // Leaving by break skips the increment, so the nonce still belongs to the hash just
        // computed. If the loop runs out instead, the hash is that of a failed attempt and the
        // assertion below stops the test.
        if (devnode::meets_target(hash, target)) break;
    }
    ASSERT_TRUE(devnode::meets_target(hash, target));
    submission.hash = crypto::to_hex(hash);

    auto wrong = submission;
    wrong.nonce += 1;  // the hash no longer belongs to the nonce
    // The wrong submission has to go first: once a solution is accepted the challenge is used up,
    // and the answer would be "stale challenge" instead. The acceptance that follows shows that a
    // refused attempt leaves the challenge open.
    const auto mismatch = client.post_auth<models::AnyValue>("/api/v1/mining/submit", wrong);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), "API error: hash mismatch");

    const auto accepted = client.post_auth<models::Json>("/api/v1/mining/submit", submission);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ((*accepted)["accepted"], true);
    // The node was started without funding this wallet, so the whole balance is the one reward of
    // 12.5.
    EXPECT_EQ(client.get_auth<models::BalanceResponse>("/api/v1/wallet/balance")->balance_osv, 12.5);
    const auto history = client.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
    ASSERT_TRUE(history && history->size() == 1);
    EXPECT_EQ((*history)[0].tx_type, "mining_reward");
    EXPECT_EQ((*history)[0].from, "coinbase");

    // Sending the identical, correct solution again must fail, or one piece of work could be paid
    // twice.
    const auto again = client.post_auth<models::AnyValue>("/api/v1/mining/submit", submission);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "API error: stale challenge");
    const auto next = client.get_public<models::MiningChallenge>("/api/v1/mining/challenge");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->block_height, challenge->block_height + 1);
    EXPECT_NE(next->challenge_hash, challenge->challenge_hash);
}

TEST(DevnodeProcess, FaultSwitches) {
    const auto alice = wallet(alice_phrase);
    Devnode node({"--fail-every", "2", "--hang", "/api/v1/mining/challenge"});
    auto client = node.raw();

    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        const auto r = client.Get("/api/v1/status");
        // This checks only that some answer arrived; a 500 passes it and is recorded like a 200.
        ASSERT_TRUE(r);
        statuses.push_back(r->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 500, 200, 500}));

    // The short limit is what ends the wait on the path that never answers.
    const ApiClient impatient(node.url(), alice, 300ms);
    const auto hung = impatient.get_public<models::MiningChallenge>("/api/v1/mining/challenge");
    EXPECT_FALSE(hung);

    // A request still held does not keep the node from stopping.
    std::thread held([&] { node.raw().Get("/api/v1/mining/challenge"); });
    // Gives the other thread time to connect and send, so that the stop meets a request already
    // being held.
    std::this_thread::sleep_for(100ms);
    // A failed EXPECT lets the test go on to the join. An ASSERT would return while the thread is
    // still joinable, and its destructor would then end the whole test program.
    EXPECT_EQ(node.stop(), 0);
    held.join();
}

}  // namespace

// --drop-kept-send plays the connection that dies after taking a whole send: only a send on a kept-alive connection,
// only the first, taken into the ledger and answered with nothing.
TEST(DevnodeProcess, DropsTheFirstSendOnAKeptAliveConnection) {
    const auto alice = wallet(alice_phrase);
    const auto bob = wallet(bob_phrase);
    Devnode node({"--fund", alice->address() + "=100", "--block-seconds", "0", "--drop-kept-send"});
    std::uint64_t nonce = 0;
    const auto send = [&](httplib::Client& client, const std::string& amount) {
        // Each send takes the next nonce (1, 2, 3), which keeps the three transactions distinct.
        const auto request = build_signed_transaction(*alice, bob->address(), amount, "", ++nonce);
        return client.Post("/api/v1/transactions",
                           httplib::Headers{{"X-Wallet-Auth", alice->auth_header("/api/v1/transactions")}},
                           models::encode(request), "application/json");
    };
    auto fresh = node.raw();
    EXPECT_TRUE(send(fresh, "1"));  // the first request of its connection: answered

    auto kept = node.raw();
    kept.set_keep_alive(true);
    // This request opens the connection, so the send after it is the second on that connection and
    // meets the condition for being dropped.
    ASSERT_TRUE(kept.Get("/api/v1/status"));
    EXPECT_FALSE(send(kept, "2"));  // no answer
    // The dropped connection is gone, so this opens another and makes the next send a kept-alive
    // one again. Without it, an answer to that send would not show that the switch is spent.
    ASSERT_TRUE(kept.Get("/api/v1/status"));
    EXPECT_TRUE(send(kept, "4"));  // the switch acts once

    const auto balance = kept.Get("/api/v1/wallet/balance",
                                  httplib::Headers{{"X-Wallet-Auth", alice->auth_header("/api/v1/wallet/balance")}});
    ASSERT_TRUE(balance);
    // The amounts 1, 2 and 4 give each combination its own balance: 100 - 7 = 93 means all three
    // were booked once, 95 would mean the unanswered one was lost, and 91 that it was booked
    // twice.
    EXPECT_EQ(envelope_of(balance)["data"]["balance_osv"], 93.0);  // all three taken
    EXPECT_EQ(node.log_count("on a kept-alive connection accepted, connection closed without an answer"), 1u);
}
