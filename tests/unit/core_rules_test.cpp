#include <gtest/gtest.h>

#include "api_client/api_client.h"
#include "main/core/format.h"
#include "main/core/rules.h"

using namespace ostrova;
using namespace ostrova::core;

namespace {

const std::string address = "osv" + std::string(64, 'a');
const std::string other = "osv" + std::string(58, 'b') + "123456";

TEST(Format, BalanceRoundsTheExactBinaryValueTiesToEven) {
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0.0000"},         {1234.5, "1234.5000"}, {2.00005, "2.0000"},  // just below the half
        {1.00005, "1.0001"},                                                  // just above the half
        {0.00001, "0.0000"},     {1234567.891, "1234567.8910"},
        {1e20, "100000000000000000000.0000"},
        {-1.5, "-1.5000"},       {0.00005, "0.0001"},  // 0.00005 is stored a little above the half
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(balance_text(value), text) << value;
}

TEST(Format, UsdValues) {
    EXPECT_EQ(xva_usd_text(1.0), "$42.50");
    EXPECT_EQ(xva_usd_text(0.0), "$0.00");
    EXPECT_EQ(xva_usd_text(1234.5), "$52466.25");
    EXPECT_EQ(usd_text(0.125), "$0.12");  // exact tie: to even
    EXPECT_EQ(usd_text(0.375), "$0.38");
    EXPECT_EQ(usd_text(3.75), "$3.75");
}

TEST(Format, Hashrate) {
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "0"},          {999, "999"},          {1000, "1.0K"},     {1250, "1.2K"},  // 1.25 is a tie: to even
        {1050, "1.1K"},    {12345, "12.3K"},      {999999, "1000.0K"}, {1000000, "1.0M"},
        {2500000, "2.5M"}, {18446744073709551615u, "18446744073709.6M"},
    };
    for (const auto& [h, text] : cases) EXPECT_EQ(hashrate_text(h), text) << h;
}

TEST(Format, SyncPercentAndNetworkHeight) {
    struct Case {
        std::uint64_t current, network;
        float percent;
        std::uint64_t shown;
    };
    const Case cases[] = {
        {950, 1000, 95.0f, 1000}, {1200, 1000, 100.0f, 1200}, {0, 0, 100.0f, 0},
        {5, 0, 100.0f, 5},        {0, 1000, 0.0f, 1000},      {424, 1000, 42.4f, 1000},
        {18446744073709551615u, 18446744073709551615u, 100.0f, 18446744073709551615u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sync_percent(c.current, c.network), c.percent) << c.current << "/" << c.network;
        EXPECT_EQ(shown_network_height(c.current, c.network), c.shown);
    }
}

TEST(Rules, ServerUrlChoice) {
    const std::string public_url(ostrova::public_node_url);
    using Args = std::vector<std::string>;
    const std::tuple<std::string, Args, std::string> cases[] = {
        {public_url, {"wallet", "http://127.0.0.1:8080"}, public_url},  // the field's initial value wins
        {"", {"wallet", "http://127.0.0.1:8080"}, "http://127.0.0.1:8080"},
        {"", {"wallet", "http://a", "http://b"}, "http://a"},
        {"", {"wallet"}, public_url},
        {"", {}, public_url},
        {" ", {"wallet", "http://a"}, " "},  // not trimmed: a blank is not empty
        {"http://node/", {"wallet"}, "http://node/"},
    };
    for (const auto& [field, args, url] : cases) EXPECT_EQ(choose_server_url(field, args), url) << "'" << field << "'";
}

TEST(Rules, ParseDecimal) {
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"1", 1.0},       {"1.50", 1.5},     {"-1", -1.0},    {"+5", 5.0},       {".5", 0.5},
        {"5.", 5.0},      {"1e3", 1000.0},   {"1E-2", 0.01},  {"0.000001", 1e-6},
        {"", std::nullopt},   {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1,5", std::nullopt},
        {"1_000", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e", std::nullopt}, {"--1", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt},
        {"0x10", std::nullopt}, {"1e400", std::numeric_limits<double>::infinity()}, {"1e-400", 0.0},
        {"0.0000000000000000000000000000001e340", std::numeric_limits<double>::infinity()}, {"0.01e-322", 0.0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << "'" << text << "'";
}

TEST(Rules, SendInputChecksInOrder) {
    const std::string address_msg(invalid_address_message), amount_msg(invalid_amount_message);
    const std::string non_hex = "osv" + std::string(64, 'z');
    const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
        {address, "1", std::nullopt},
        {non_hex, "1", std::nullopt},  // the digits are the node's business
        {address.substr(0, 66), "1", address_msg},
        {address + "a", "1", address_msg},
        {"OSV" + address.substr(3), "1", address_msg},
        {" " + address.substr(1), "1", address_msg},
        {address.substr(1) + " ", "1", address_msg},
        {"", "", address_msg},
        {"x", "abc", address_msg},  // the address message wins
        {address, "0", amount_msg},
        {address, "-1", amount_msg},
        {address, "abc", amount_msg},
        {address, "", amount_msg},
        {address, "1 ", amount_msg},
        {address, "0.000001", std::nullopt},
        {address, "1e3", std::nullopt},
        {address, "1e-400", amount_msg},  // reads as 0
    };
    for (const auto& [recipient, amount, message] : cases) {
        const auto error = send_input_error(recipient, amount);
        EXPECT_EQ(error ? std::optional<std::string>(*error) : std::nullopt, message) << recipient << " / " << amount;
    }
}

TEST(Rules, TruncateAddress) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"0123456789abcdef", "0123456789abcdef"},
        {"0123456789abcdefg", "0123456789...bcdefg"},  // 17 characters grow to 19
        {other, "osvbbbbbbb...123456"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(truncate_address(in), out);
    EXPECT_NO_THROW(truncate_address("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));  // cut inside a character
}

TEST(Rules, TokenRows) {
    const auto row = [](std::string balance, std::uint32_t decimals, double price) {
        return token_row(models::TokenBalance{"t", "Name", "SYM", std::move(balance), decimals, price});
    };
    struct Case {
        std::string balance;
        std::uint32_t decimals;
        double price;
        std::string_view shown, value;
    };
    const Case cases[] = {
        {"150000", 2, 2.5, "15.0000", "$37.50"},  // ten to twice the decimals
        {"1.5", 0, 2.5, "1.5000", "$3.75"},
        {"1000000000000000000", 9, 1.0, "1.0000", "$1.00"},
        {"abc", 2, 10.0, "0.0000", "$0.00"},
        {" 150000", 2, 10.0, "0.0000", "$0.00"},
        {"", 0, 1.0, "0.0000", "$0.00"},
    };
    for (const auto& c : cases) {
        const auto r = row(c.balance, c.decimals, c.price);
        EXPECT_EQ(r.balance, c.shown) << c.balance;
        EXPECT_EQ(r.value_usd, c.value) << c.balance;
        EXPECT_EQ(r.name, "Name");
        EXPECT_EQ(r.symbol, "SYM");
    }
}

TEST(Rules, HistoryRows) {
    const auto record = [](std::string from, std::string to, double amount) {
        return models::TransactionRecord{"id-1", std::move(from), std::move(to), amount, 0.0, "2026-01-01T00:00:00Z", "transfer"};
    };
    std::string upper = address;
    upper[3] = 'A';

    auto sent = history_row(record(address, other, 12.5), address);
    EXPECT_EQ(sent.direction, "Sent");
    EXPECT_EQ(sent.counterparty, "osvbbbbbbb...123456");
    EXPECT_EQ(sent.amount, "12.5000 XVA");
    EXPECT_EQ(sent.timestamp, "2026-01-01T00:00:00Z");
    EXPECT_EQ(sent.tx_id, "id-1");

    auto received = history_row(record("coinbase", address, 0.00001), address);
    EXPECT_EQ(received.direction, "Received");
    EXPECT_EQ(received.counterparty, "coinbase");  // 16 bytes or fewer are shown in full
    EXPECT_EQ(received.amount, "0.0000 XVA");

    auto to_self = history_row(record(address, address, 1234567.891), address);
    EXPECT_EQ(to_self.direction, "Sent");
    EXPECT_EQ(to_self.counterparty, "osvaaaaaaa...aaaaaa");
    EXPECT_EQ(to_self.amount, "1234567.8910 XVA");

    EXPECT_EQ(history_row(record(upper, other, 1), address).direction, "Received");  // case matters
}

}  // namespace
