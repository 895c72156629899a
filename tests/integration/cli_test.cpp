// ostrova-cli as a user runs it: against the real devnode, phrases on standard input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "main/core/rules.h"
#include "support/devnode_process.h"
#include "support/run_process.h"
#include "wallet/wallet.h"

using namespace ostrova;
using ostrova::testing::Devnode;
using ostrova::testing::ProcessResult;

namespace {

const std::string alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about\n";
const std::string bob_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string alice = "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb";

ProcessResult cli(std::vector<std::string> args, const std::string& phrase = "") {
    args.insert(args.begin(), OSTROVA_CLI_PATH);
    return ostrova::testing::run_process(std::move(args), phrase);
}

std::string address_of(const std::string& phrase) { return Wallet::from_mnemonic(phrase).value().address(); }

TEST(Cli, NewPhraseGivesItsAddressBack) {
    const auto created = cli({"new", "--json"});
    ASSERT_EQ(created.status, 0) << created.err;
    const auto json = nlohmann::json::parse(created.out);
    const std::string phrase = json["mnemonic"];
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
    const auto address = cli({"address"}, phrase);
    EXPECT_EQ(address.status, 0);
    EXPECT_EQ(address.out, json["address"].get<std::string>() + "\n");
}

TEST(Cli, ErrorsAreOneLineOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        std::string input, err;
    };
    const Case cases[] = {
        {{"address"}, "abandon", "Invalid mnemonic: mnemonic has an invalid word count: 1. Word count must be 12, 15, 18, 21, or 24\n"},
        {{"balance", "--node", "http://127.0.0.1:9"}, "", "Invalid mnemonic: mnemonic has an invalid word count: 0. Word count must be 12, 15, 18, 21, or 24\n"},
        {{"status", "--node", "http://127.0.0.1:9/"}, "", "Request failed: error sending request for url (http://127.0.0.1:9/api/v1/status)\n"},
        {{"status", "--node", "not a url"}, "", "Request failed: builder error\n"},
        {{"send", "--to", "osv123", "--amount", "1", "--node", "http://127.0.0.1:9"}, alice_phrase,
         "Invalid address (must start with osv, 67 chars)\n"},
        {{"send", "--to", alice, "--amount", "1 ", "--node", "http://127.0.0.1:9"}, alice_phrase, "Invalid amount\n"},
        {{"send", "--to", alice}, alice_phrase, "ostrova-cli send: --to and --amount are required\n"},
        {{"frobnicate"}, "", "ostrova-cli: unknown command 'frobnicate' (see ostrova-cli --help)\n"},
    };
    for (const auto& c : cases) {
        const auto result = cli(c.args, c.input);
        EXPECT_EQ(result.status, 1) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
    }
}

TEST(Cli, AccountCommandsAgainstTheDevnode) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    const std::string& url = node.url();
    const std::string bob = address_of(bob_phrase);

    const auto status = cli({"status", "--node", url, "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    const auto status_json = nlohmann::json::parse(status.out);
    EXPECT_EQ(status_json["current_height"], status_json["network_height"]);
    EXPECT_EQ(status_json["sync_percent"], 100.0);

    const auto balance = cli({"balance", "--node", url}, alice_phrase);
    ASSERT_EQ(balance.status, 0) << balance.err;
    EXPECT_EQ(balance.out, "1000.0000 XVA  ($42500.00)\n");

    const auto tokens = cli({"tokens", "--node", url, "--json"}, alice_phrase);
    ASSERT_EQ(tokens.status, 0) << tokens.err;
    const auto token_rows = nlohmann::json::parse(tokens.out);
    ASSERT_EQ(token_rows.size(), 2u);
    EXPECT_EQ(token_rows[0]["symbol"], "OUSD");
    EXPECT_EQ(token_rows[0]["balance"], "1500.0000");

    const auto sent = cli({"send", "--to", bob, "--amount", "12.50", "--memo", "lunch", "--node", url}, alice_phrase);
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "Transaction sent!\n");
    EXPECT_EQ(cli({"balance", "--node", url}, alice_phrase).out, "987.5000 XVA  ($41968.75)\n");

    const auto alice_history = nlohmann::json::parse(cli({"history", "--node", url, "--json"}, alice_phrase).out);
    ASSERT_FALSE(alice_history.empty());
    EXPECT_EQ(alice_history[0]["direction"], "Sent");
    EXPECT_EQ(alice_history[0]["amount"], "12.5000 XVA");
    EXPECT_EQ(alice_history[0]["counterparty"], core::truncate_address(bob));
    const auto bob_history = nlohmann::json::parse(cli({"history", "--node", url, "--json"}, bob_phrase).out);
    ASSERT_FALSE(bob_history.empty());
    EXPECT_EQ(bob_history[0]["direction"], "Received");
    EXPECT_EQ(bob_history[0]["counterparty"], core::truncate_address(alice));

    const auto too_much = cli({"send", "--to", bob, "--amount", "1e6", "--node", url}, alice_phrase);
    EXPECT_EQ(too_much.status, 1);
    EXPECT_EQ(too_much.err, "Error: API error: insufficient funds\n");
}

}  // namespace
