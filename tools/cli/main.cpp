// ostrova-cli: the wallet's core from a terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_client/api_client.h"
#include "api_client/node_ports.h"
#include "crypto/bytes.h"
#include "crypto/sandbox.h"
#include "crypto/secure_memory.h"
#include "main/core/command_line.h"
#include "main/core/format.h"
#include "main/core/rules.h"
#include "mine_commands.h"
#include "wallet/transaction.h"
#include "wallet/wallet.h"

namespace {

using ostrova::ApiClient;
using ostrova::Wallet;
using OrderedJson = nlohmann::ordered_json;
namespace core = ostrova::core;
namespace models = ostrova::models;

const std::string usage_text = std::string(
    "usage: ostrova-cli <command> [options]\n"
    "\n"
    "Commands:\n"
    "  new        create a wallet: prints a fresh 24-word recovery phrase and its address\n"
    "  address    print the address of the recovery phrase read from standard input\n"
    "  status     the node's heights and sync progress\n"
    "  balance    the XVA balance and its US-dollar value          (phrase from standard input)\n"
    "  tokens     the token balances                               (phrase from standard input)\n"
    "  history    the transaction history, newest as the node sends it (phrase from standard input)\n"
    "  send       sign and send XVA                                (phrase from standard input)\n"
    "             --to ADDRESS --amount AMOUNT [--memo TEXT]\n"
    "  mine       mine for the wallet until Ctrl-C or SIGTERM      (phrase from standard input)\n"
    "             [--threads N]   workers instead of all logical processors but two\n"
    "  bench      proof-of-work attempts per second of one thread, for each kernel this CPU runs\n"
    "\n"
    "Options:\n"
    "  --node URL   the node's base URL (default: ") + std::string(ostrova::public_node_url) + ")\n"
    "  --json       machine-readable output\n"
    "  -h, --help   show this help\n"
    "  --version    print the version\n"
    "  --sandbox-report [--node URL]\n"
    "               say what the kernel took away from this program, and exit\n"
    "\n"
    "A recovery phrase is never taken from the command line, where other users could see it in the\n"
    "process list: pipe it in or type it, then end the input (Ctrl-D). Errors go to standard error\n"
    "as one line, with exit status 1.\n";

// Node text goes to a terminal: its control characters are shown as escapes, never obeyed.
std::string shown(std::string_view text) { return core::terminal_text(text); }

int fail(std::string_view message) {
    std::cerr << shown(message) << '\n';
    return 1;
}

struct Options {
    std::string command;
    std::string node{ostrova::public_node_url};
    bool json = false;
    std::optional<std::string> to, amount, memo, threads;
};

// Parses "<command> [options]"; on a usage error returns the message instead.
std::variant<Options, std::string> parse_args(const std::vector<std::string_view>& args) {
    Options options;
    options.command = args.empty() ? "" : std::string(args[0]);
    const std::map<std::string_view, std::optional<std::string>*> valued = {
        {"--to", &options.to}, {"--amount", &options.amount}, {"--memo", &options.memo},
        {"--threads", &options.threads}};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--node" || valued.contains(arg)) {
            if (i + 1 == args.size()) return "ostrova-cli: " + std::string(arg) + " needs a value";
            const std::string value(args[++i]);
            if (arg == "--node") {
                options.node = value;
            } else {
                *valued.at(arg) = value;
            }
        } else {
            return "ostrova-cli " + options.command + ": unexpected argument '" + std::string(arg) + "'";
        }
    }
    if (options.command != "mine" && options.threads) {
        return "ostrova-cli " + options.command + ": --threads belongs to mine";
    }
    const bool is_send = options.command == "send";
    if (!is_send && (options.to || options.amount || options.memo)) {
        return "ostrova-cli " + options.command + ": --to, --amount and --memo belong to send";
    }
    if (is_send && (!options.to || !options.amount)) return std::string("ostrova-cli send: --to and --amount are required");
    return options;
}

// Far more than any phrase with any amount of blank space around its words.
constexpr std::size_t max_phrase_bytes = 16 * 1024;

// The phrase goes straight from the file descriptor into one buffer sized up front: no stream buffer and no
// growing string leaves a copy behind. It is wiped as soon as the wallet has been rebuilt from it.
std::expected<std::shared_ptr<const Wallet>, std::string> wallet_from_stdin() {
    ostrova::crypto::SecretText phrase(max_phrase_bytes);
    for (;;) {
        char probe = 0;
        const bool full = phrase.spare_size() == 0;
        const ssize_t n =
            full ? ::read(STDIN_FILENO, &probe, 1) : ::read(STDIN_FILENO, phrase.spare(), phrase.spare_size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected("ostrova-cli: cannot read the recovery phrase from standard input");
        if (n == 0) break;
        if (full) {
            ostrova::crypto::secure_wipe(&probe, 1);
            return std::unexpected("ostrova-cli: the recovery phrase on standard input is longer than " +
                                   std::to_string(max_phrase_bytes) + " bytes");
        }
        phrase.grow_into_spare(static_cast<std::size_t>(n));
    }
    auto wallet = Wallet::from_mnemonic(phrase.view());
    if (!wallet) return std::unexpected(wallet.error());
    return std::make_shared<const Wallet>(std::move(*wallet));
}

// Node strings are well-formed UTF-8 once decoded and stay so when cut; should one not be, it is written with
// U+FFFD in its place rather than ending the program.
template <class J>
std::string json_text(const J& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void print_json(const OrderedJson& value) { std::cout << json_text(value) << '\n'; }

// JSON text nested one level deeper than it was written.
void print_nested(std::string_view text) {
    for (const char c : text) {
        std::cout << c;
        if (c == '\n') std::cout << "  ";
    }
}

// A JSON array written row by row, as print_json would write it whole: a long list never becomes one tree.
class JsonRows {
public:
    void add(const OrderedJson& row) {
        std::cout << (empty_ ? "[\n  " : ",\n  ");
        print_nested(json_text(row));
        empty_ = false;
    }
    void finish() { std::cout << (empty_ ? "[]\n" : "\n]\n"); }

private:
    bool empty_ = true;
};

int cmd_new(const Options& options) {
    auto created = Wallet::create();
    if (!created) return fail(created.error());
    auto& [wallet, phrase] = *created;
    if (options.json) {
        print_json({{"mnemonic", phrase}, {"address", wallet.address()}});
    } else {
        std::cout << "Recovery phrase (write it down; it is shown only once):\n" << phrase << "\n\n"
                  << "Address:\n" << wallet.address() << '\n';
    }
    ostrova::crypto::secure_wipe(phrase.data(), phrase.size());
    return 0;
}

int cmd_address(const Options& options, const Wallet& wallet) {
    if (options.json) {
        print_json({{"address", wallet.address()}});
    } else {
        std::cout << wallet.address() << '\n';
    }
    return 0;
}

int cmd_status(const Options& options, const ApiClient& client) {
    const auto status = client.get_public<models::StatusResponse>("/api/v1/status");
    if (!status) return fail(status.error());
    const auto network = core::shown_network_height(status->current_height, status->highest_network_height);
    const float percent = core::sync_percent(status->current_height, status->highest_network_height);
    if (options.json) {
        print_json({{"node", client.base_url()},
                    {"current_height", status->current_height},
                    {"network_height", network},
                    {"sync_percent", percent},
                    {"peer_count", status->peer_count},
                    {"status", status->status}});
    } else {
        std::cout << "Node:            " << shown(client.base_url()) << '\n'
                  << "Current height:  " << status->current_height << '\n'
                  << "Network height:  " << network << '\n'
                  << "Synced:          " << core::fixed_text(percent, 1) << "%\n"
                  << "Peers:           " << status->peer_count << '\n';
        if (!status->status.empty()) std::cout << "Status:          " << shown(status->status) << '\n';
    }
    return 0;
}

int cmd_balance(const Options& options, const ApiClient& client) {
    const auto balance = client.get_auth<models::BalanceResponse>("/api/v1/wallet/balance");
    if (!balance) return fail(balance.error());
    const std::string xva = core::balance_text(balance->balance_osv);
    const std::string usd = core::xva_usd_text(balance->balance_osv);
    if (options.json) {
        print_json({{"address", client.wallet()->address()}, {"balance", xva}, {"value_usd", usd}});
    } else {
        std::cout << xva << " XVA  (" << usd << ")\n";
    }
    return 0;
}

int cmd_tokens(const Options& options, const ApiClient& client) {
    const auto tokens = client.get_auth<models::MultiTokenBalanceResponse>("/api/v1/multi-token-balance");
    if (!tokens) return fail(tokens.error());
    JsonRows rows;
    for (const auto& token : tokens->tokens) {
        const auto row = core::token_row(token);
        if (options.json) {
            rows.add({{"name", row.name}, {"symbol", row.symbol}, {"balance", row.balance}, {"value_usd", row.value_usd}});
        } else {
            std::cout << shown(row.symbol) << "  " << shown(row.name) << "  " << shown(row.balance) << "  "
                      << shown(row.value_usd) << '\n';
        }
    }
    if (options.json) rows.finish();
    if (!options.json && tokens->tokens.empty()) std::cout << "No tokens\n";
    return 0;
}

int cmd_history(const Options& options, const ApiClient& client) {
    const auto history = client.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
    if (!history) return fail(history.error());
    JsonRows rows;
    for (const auto& record : *history) {
        const auto row = core::history_row(record, client.wallet()->address());
        if (options.json) {
            rows.add({{"direction", row.direction}, {"amount", row.amount}, {"counterparty", row.counterparty},
                      {"timestamp", row.timestamp}, {"tx_id", row.tx_id}});
        } else {
            std::cout << row.direction << (row.direction == "Sent" ? "      " : "  ") << shown(row.amount) << "  "
                      << shown(row.counterparty) << "  " << shown(row.timestamp) << "  " << shown(row.tx_id) << '\n';
        }
    }
    if (options.json) rows.finish();
    if (!options.json && history->empty()) std::cout << "No transactions yet\n";
    return 0;
}

int cmd_mine(const Options& options) {
    std::optional<std::size_t> threads;
    if (options.threads) {
        const auto parsed = ostrova::cli::parse_thread_count(*options.threads);
        if (!parsed) return fail(parsed.error());
        threads = *parsed;
    }
    auto wallet = wallet_from_stdin();
    if (!wallet) return fail(wallet.error());
    return ostrova::cli::mine(std::make_shared<const ApiClient>(options.node, *wallet), threads);
}

int cmd_send(const Options& options, const ApiClient& client) {
    if (const auto error = core::send_input_error(*options.to, *options.amount)) return fail(*error);
    const auto request =
        ostrova::build_signed_transaction(*client.wallet(), *options.to, *options.amount, options.memo.value_or(""));
    // Only --json shows the node's answer; otherwise it is checked and dropped without becoming a tree.
    if (!options.json) {
        const auto sent = client.send_transaction(request);
        if (!sent) return fail("Error: " + sent.error());
        std::cout << "Transaction sent!\n";
        return 0;
    }
    const auto sent = client.send_transaction<models::Json>(request);
    if (!sent) return fail("Error: " + sent.error());
    // Written around the answer's own tree rather than copied into a second one: the answer may be large.
    std::cout << "{\n  \"status\": \"Transaction sent!\",\n  \"nonce\": " << request.nonce << ",\n  \"response\": ";
    print_nested(json_text(*sent));
    std::cout << "\n}\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ostrova::crypto::keep_secrets_in_process();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    for (const auto arg : args) {
        if (arg == "-h" || arg == "--help" || (args.size() == 1 && arg == "help")) {
            std::cout << usage_text;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "ostrova-cli " << ostrova::core::program_version() << '\n';
            return 0;
        }
    }
    if (args.empty()) {
        std::cerr << usage_text;
        return 1;
    }
    auto parsed = parse_args(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) return fail(*error);
    const Options& options = std::get<Options>(parsed);
    const std::string& command = options.command;
    // Before any thread is started: connections only to the node (and its proxy), as the kernel allows.
    const auto containment = ostrova::crypto::contain_process({ostrova::node_tcp_ports(options.node)});
    if (command == "--sandbox-report") {
        std::cout << containment.text() << '\n';
        return 0;
    }

    if (command == "new") return cmd_new(options);
    if (command == "status") return cmd_status(options, ApiClient(options.node, nullptr));
    if (command == "bench") return ostrova::cli::bench();
    if (command == "mine") return cmd_mine(options);

    using Command = int (*)(const Options&, const ApiClient&);
    const std::map<std::string_view, Command> account_commands = {
        {"balance", cmd_balance}, {"tokens", cmd_tokens}, {"history", cmd_history}, {"send", cmd_send}};
    const auto account_command = account_commands.find(command);
    if (command != "address" && account_command == account_commands.end()) {
        return fail("ostrova-cli: unknown command '" + command + "' (see ostrova-cli --help)");
    }
    auto wallet = wallet_from_stdin();
    if (!wallet) return fail(wallet.error());
    if (command == "address") return cmd_address(options, **wallet);
    return account_command->second(options, ApiClient(options.node, *wallet));
}
