// ostrova-cli as a user runs it: against the real devnode, phrases on standard input.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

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

// A node that gives every request the same answer.
class FixedAnswerNode {
public:
    FixedAnswerNode(int status, std::string body) {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& r) { answer(r); });
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& r) { answer(r); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status_ = status;
        body_ = std::move(body);
    }
    ~FixedAnswerNode() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void answer(httplib::Response& response) const {
        response.status = status_;
        response.set_content(body_, "text/html");
    }
    httplib::Server server_;
    int port_ = 0;
    int status_ = 200;
    std::string body_;
    std::thread thread_;
};

TEST(Cli, AMisbehavingNodeGivesOneShortLineAndNoCrash) {
    std::string html = "<html><head><title>502 Bad Gateway</title></head>\r\n";
    while (html.size() < 100'000) html += "<p>upstream went away</p>\r\n";
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"one-line 16 MiB error body", 500, std::string(16u << 20, 'x'), {"status"},
         "HTTP 500 Internal Server Error: " + std::string(199, 'x') + "\xE2\x80\xA6\n"},
        {"a proxy's error page", 502, html, {"balance"},
         "HTTP 502 Bad Gateway: <html><head><title>502 Bad Gateway</title></head>\n"},
        {"a send answered with deep nesting", 200,
         R"({"success":true,"data":)" + std::string(300'000, '[') + std::string(300'000, ']') + "}",
         {"send", "--to", alice, "--amount", "1"}, "Error: JSON parse error: error decoding response body\n"},
        {"an accepted send repeating a key nobody reads", 200,
         R"({"success":true,"data":{"tx_id":"t"},"error":null,"note":1,"note":2})",
         {"send", "--to", alice, "--amount", "1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedAnswerNode node(c.status, c.body);
        auto args = c.args;
        args.insert(args.end(), {"--node", node.url()});
        const auto result = cli(args, alice_phrase);
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
