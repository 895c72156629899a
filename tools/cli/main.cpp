// ostrova-cli: the wallet's core from a terminal.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
#include "main/core/payment_link.h"
#include "main/core/qr.h"
#include "main/core/rules.h"
#include "main/core/send_flow.h"
#include "mine_commands.h"
#include "miner/miner.h"
#include "wallet/bip39.h"
#include "wallet/transaction.h"
#include "wallet/wallet.h"

namespace {

using ostrova::ApiClient;
using ostrova::Wallet;
using OrderedJson = nlohmann::ordered_json;
namespace core = ostrova::core;
namespace models = ostrova::models;

// The default worker count is worked out for this machine, so that the help says what `mine` will do here.
std::string usage_text() {
    return std::string(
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
    "             --to ADDRESS --amount AMOUNT [--memo TEXT] [--nonce N], or a payment link ostrova:ADDRESS?amount=...\n"
    "             in their place (options given as well win over the link's fields)\n"
    "             --nonce N   sign with nonce N instead of the clock's milliseconds: the same send\n"
    "                         with the same nonce is the same transaction, which the node takes once\n"
    "  find-sent  look a sent payment up in the history: its time and id (phrase from standard input)\n"
    "             --to ADDRESS --amount AMOUNT [--since TIME]   (TIME in UTC: 2026-01-31T12:00:00Z)\n"
    "  request    print a payment link that pays this wallet       (phrase from standard input)\n"
    "             --amount AMOUNT [--memo TEXT] [--qr]   (--qr: its QR code as text, under the link)\n"
    "  mine       mine for the wallet until Ctrl-C or SIGTERM      (phrase from standard input)\n"
    "             [--threads N]   N workers instead of the default: one per logical processor up to four,\n"
    "                             two fewer from five up (5 → 3, 16 → 14); on this machine ") +
           std::to_string(ostrova::default_mining_threads()) + std::string("\n"
    "             [--on-battery]  keep mining on battery power instead of pausing until mains is back\n"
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
    "process list: pipe it in, or type it at the prompt and press Enter. Errors go to standard error\n"
    "as one line, with exit status 1.\n"
    "\n"
    "send prints the nonce it signed with. When the whole transaction went out but no complete answer\n"
    "of the node came back (no answer, a cut or unreadable one, any 5xx, a proxy's page), the node may\n"
    "have it: send then exits with status 75, and running it again with the same --to, --amount and\n"
    "--nonce resends the same transaction, which cannot be paid twice. A repeat with --nonce that the\n"
    "node refuses exits with 75 too: the node may refuse it because it holds the first; find-sent tells.\n"
    "\n"
    "Exit status: 0 done (send: the node took it; find-sent: found); 1 an error, or send refused by the\n"
    "node; 3 find-sent found no such payment; 75 send's outcome is unknown.\n";
}

// Node text goes to a terminal: its control characters are shown as escapes, never obeyed.
std::string shown(std::string_view text) { return core::terminal_text(text); }

int fail(std::string_view message) {
    std::cerr << shown(message) << '\n';
    return 1;
}

// A send that may or may not have reached the node; scripts must not sign it anew.
constexpr int unknown_outcome_status = 75;
// find-sent found no such payment.
constexpr int not_found_status = 3;

struct Options {
    std::string command;
    std::string node{ostrova::public_node_url};
    bool json = false;
    bool qr = false;
    bool on_battery = false;
    std::optional<std::string> to, amount, memo, nonce, threads, since;
};

// Parses "<command> [options]"; on a usage error returns the message instead.
std::variant<Options, std::string> parse_args(const std::vector<std::string_view>& args) {
    Options options;
    options.command = args.empty() ? "" : std::string(args[0]);
    std::optional<std::string_view> link;
    const std::map<std::string_view, std::optional<std::string>*> valued = {
        {"--to", &options.to}, {"--amount", &options.amount}, {"--memo", &options.memo},
        {"--nonce", &options.nonce}, {"--threads", &options.threads}, {"--since", &options.since}};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--qr") {
            options.qr = true;
        } else if (arg == "--on-battery") {
            options.on_battery = true;
        } else if (arg == "--node" || valued.contains(arg)) {
            if (i + 1 == args.size()) return "ostrova-cli: " + std::string(arg) + " needs a value";
            const std::string value(args[++i]);
            if (arg == "--node") {
                options.node = value;
            } else {
                *valued.at(arg) = value;
            }
        } else if (options.command == "send" && core::is_payment_link(arg) && !link) {
            link = arg;
        } else {
            return "ostrova-cli " + options.command + ": unexpected argument '" + std::string(arg) + "'";
        }
    }
    if (link) {
        auto fields = core::parse_payment_link(*link);
        if (!fields) return "ostrova-cli send: " + fields.error();
        if (!options.to) options.to = std::move(fields->address);
        if (!options.amount && !fields->amount.empty()) options.amount = std::move(fields->amount);
        if (!options.memo && !fields->memo.empty()) options.memo = std::move(fields->memo);
    }
    if (options.command != "mine" && options.threads) {
        return "ostrova-cli " + options.command + ": --threads belongs to mine";
    }
    if (options.command != "mine" && options.on_battery) {
        return "ostrova-cli " + options.command + ": --on-battery belongs to mine";
    }
    const bool is_send = options.command == "send";
    const bool is_request = options.command == "request";
    const bool is_find = options.command == "find-sent";
    if (is_find) {
        if (options.memo || options.nonce) return std::string("ostrova-cli find-sent: --memo and --nonce belong to send");
        if (options.qr) return std::string("ostrova-cli find-sent: --qr belongs to request");
        if (!options.to || !options.amount) return std::string("ostrova-cli find-sent: --to and --amount are required");
        return options;
    }
    if (options.since) return "ostrova-cli " + options.command + ": --since belongs to find-sent";
    if ((!is_send && (options.to || options.nonce)) || (!is_send && !is_request && (options.amount || options.memo))) {
        return "ostrova-cli " + options.command + ": --to, --amount, --memo and --nonce belong to send";
    }
    if (is_request && !options.amount) return std::string("ostrova-cli request: --amount is required");
    if (!is_request && options.qr) return "ostrova-cli " + options.command + ": --qr belongs to request";
    if (is_send && (!options.to || !options.amount)) return std::string("ostrova-cli send: --to and --amount are required");
    return options;
}

// The terminal's settings while the phrase is typed with echo off, for the signal handlers that put them back.
struct termios typed_terminal;
volatile sig_atomic_t echo_is_off = 0;

// Ctrl-C, Ctrl-\\, a hang-up or a kill while the phrase is typed: the terminal gets its echo back, then the
// signal does what it would have done.
extern "C" void restore_echo_and_reraise(int signal_number) {
    if (echo_is_off != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &typed_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Echo off on a terminal standard input for as long as it lives, and back on along every way out: a return, an
// exception, or one of the signals that end the program.
class EchoOff {
public:
    EchoOff() {
        if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &typed_terminal) != 0) return;
        struct sigaction action = {};
        action.sa_handler = restore_echo_and_reraise;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < signals.size(); ++i) ::sigaction(signals[i], &action, &previous_[i]);
        struct termios quiet = typed_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        // Marked before the change, not after it: a key that ends the program can arrive the moment the terminal
        // stops echoing, before this thread runs on, and its handler must then put the echo back. Putting back
        // settings that never changed does no harm.
        echo_is_off = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) echo_is_off = 0;
        active_ = true;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (!active_) return;
        if (echo_is_off != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &typed_terminal);
        echo_is_off = 0;
        for (std::size_t i = 0; i < signals.size(); ++i) ::sigaction(signals[i], &previous_[i], nullptr);
    }
    // Whether the user types into a terminal that shows nothing.
    bool hides_typing() const { return echo_is_off != 0; }

private:
    static constexpr std::array<int, 4> signals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 4> previous_ = {};
    bool active_ = false;
};

// Far more than any phrase with any amount of blank space around its words.
constexpr std::size_t max_phrase_bytes = 16 * 1024;

// The phrase goes straight from the file descriptor into one buffer sized up front: no stream buffer and no
// growing string leaves a copy behind. It is wiped as soon as the wallet has been rebuilt from it.
std::expected<std::shared_ptr<const Wallet>, std::string> wallet_from_stdin() {
    ostrova::crypto::SecretText phrase(max_phrase_bytes);
    {
        // Asked for before the echo goes off, so that whoever sees the echo off has seen the prompt.
        const bool typed = ::isatty(STDIN_FILENO) != 0;
        if (typed) std::cerr << "Recovery phrase (not shown): " << std::flush;
        const EchoOff echo_off;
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
            // A terminal hands over a line at a time: Enter after the words ends the phrase, as Ctrl-D does.
            // Enter before any word is typed ends nothing.
            if (typed && phrase.view().ends_with('\n') &&
                phrase.view().find_first_not_of(" \t\r\n") != std::string_view::npos) {
                break;
            }
        }
        if (typed) {
            // The Enter that ended it was not echoed either.
            std::cerr << '\n';
            // Nothing showed while it was typed.
            if (echo_off.hides_typing()) {
                const int words = ostrova::bip39::check_phrase(phrase.view(), 0).word_count;
                std::cerr << "ostrova-cli: read " << words << (words == 1 ? " word" : " words") << std::endl;
            }
        }
    }
    auto wallet = Wallet::from_mnemonic(phrase.view());
    if (!wallet) return std::unexpected(wallet.error());
    return std::make_shared<const Wallet>(std::move(*wallet));
}

// Node strings are well-formed UTF-8 once decoded and stay so when cut; should one not be, it is written with
// U+FFFD in its place rather than ending the program.
// Controls that a terminal acts on are written as JSON escapes, beyond the C0 ones the writer escapes itself.
template <class J>
std::string json_text(const J& value) {
    return core::json_terminal_text(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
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

// Writes straight to standard output, past the stream's buffer, which would keep what it held until exit.
void write_out(std::string_view text) {
    std::cout.flush();
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

int cmd_new(const Options& options) {
    auto created = Wallet::create();
    if (!created) return fail(created.error());
    auto& [wallet, phrase] = *created;
    // The phrase goes out piece by piece, never copied into a line, a JSON tree or its text: it is words of the
    // list and single spaces, so the JSON string needs no escape, and the layout is the one print_json writes.
    const std::string_view address = wallet.address();
    if (options.json) {
        for (const std::string_view part :
             {std::string_view("{\n  \"mnemonic\": \""), std::string_view(phrase),
              std::string_view("\",\n  \"address\": \""), address, std::string_view("\"\n}\n")}) {
            write_out(part);
        }
    } else {
        for (const std::string_view part :
             {std::string_view("Recovery phrase (write it down; it is shown only once):\n"), std::string_view(phrase),
              std::string_view("\n\nAddress:\n"), address, std::string_view("\n")}) {
            write_out(part);
        }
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
                    {"status", core::shown_text(status->status)}});
    } else {
        std::cout << "Node:            " << shown(client.base_url()) << '\n'
                  << "Current height:  " << status->current_height << '\n'
                  << "Network height:  " << network << '\n'
                  << "Synced:          " << core::fixed_text(percent, 1) << "%\n"
                  << "Peers:           " << status->peer_count << '\n';
        if (!status->status.empty()) {
            std::cout << "Status:          " << shown(core::shown_text(status->status)) << '\n';
        }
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

// The shortest text that reads back as the same double: no digit is rounded away, none is made up.
std::string exact_number_text(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

int cmd_history(const Options& options, const ApiClient& client) {
    const auto history = client.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
    if (!history) return fail(history.error());
    JsonRows rows;
    for (const auto& record : *history) {
        const auto row = core::history_row(record, client.wallet()->address());
        if (options.json) {
            // The record's values, not the table's texts: the amount as the number the node sent (and as the
            // shortest text that reads back as it), the addresses whole.
            const bool sent = row.direction == "Sent";
            rows.add({{"tx_id", row.tx_id},
                      {"direction", row.direction},
                      {"amount", record.amount},
                      {"amount_text", exact_number_text(record.amount)},
                      {"from", core::shown_text(record.from)},
                      {"to", core::shown_text(record.to)},
                      {"counterparty", core::shown_text(sent ? record.to : record.from)},
                      {"timestamp", row.timestamp}});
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
    return ostrova::cli::mine(std::make_shared<const ApiClient>(options.node, *wallet), threads, !options.on_battery);
}

// The node's answer as send --json shows it: every string in it, keys included, cut like any other node text.
void cut_node_strings(models::Json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        text = core::shown_text(text);
    } else if (value.is_array()) {
        for (auto& item : value) cut_node_strings(item);
    } else if (value.is_object()) {
        models::Json cut = models::Json::object();
        for (auto& [key, item] : value.items()) {
            cut_node_strings(item);
            cut[core::shown_text(key)] = std::move(item);
        }
        value = std::move(cut);
    }
}

std::optional<std::uint64_t> parse_nonce(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view outcome_name(core::SendOutcome outcome) {
    switch (outcome) {
        case core::SendOutcome::sent:
            return "sent";
        case core::SendOutcome::refused:
            return "refused";
        case core::SendOutcome::unknown:
            break;
    }
    return "unknown";
}

int cmd_send(const Options& options, const ApiClient& client) {
    if (const auto error = core::send_input_error(*options.to, *options.amount)) return fail(*error);
    std::optional<std::uint64_t> nonce;
    if (options.nonce) {
        nonce = parse_nonce(*options.nonce);
        if (!nonce) return fail("ostrova-cli send: --nonce must be a whole number from 0 to 18446744073709551615");
    }
    const auto request = nonce ? ostrova::build_signed_transaction(*client.wallet(), *options.to, *options.amount,
                                                                   options.memo.value_or(""), *nonce)
                               : ostrova::build_signed_transaction(*client.wallet(), *options.to, *options.amount,
                                                                   options.memo.value_or(""));
    // Only --json shows the node's answer; otherwise it is checked and dropped without becoming a tree.
    std::optional<models::Json> answer;
    core::SendReport report;
    if (options.json) {
        auto sent = client.submit_transaction<models::Json>(request);
        report = core::send_report(sent);
        if (sent.answer) answer = std::move(*sent.answer);
    } else {
        report = core::submit(client, request);
    }
    const bool failed = report.outcome != core::SendOutcome::sent;
    // A repeat the node refuses may be refused because the node holds the first: the outcome stays open.
    const bool repeat_refused = nonce && report.outcome == core::SendOutcome::refused;
    std::string error = failed ? core::send_error_text(report, core::resend_with_nonce(request.nonce)) : "";
    if (repeat_refused) {
        error += ". " + core::refused_repeat_note(*options.to, *options.amount, request.nonce,
                                                  std::chrono::system_clock::now());
    }
    if (failed) std::cerr << shown(error) << '\n';
    const int status = !failed                                                     ? 0
                       : report.outcome == core::SendOutcome::unknown || repeat_refused ? unknown_outcome_status
                                                                                  : 1;
    if (!options.json) {
        if (!failed) std::cout << core::transaction_sent_message << '\n';
        std::cout << "Nonce: " << request.nonce << '\n';
        return status;
    }
    // Written around the answer's own tree rather than copied into a second one: the answer may be large.
    std::cout << "{\n  \"status\": "
              << json_text(OrderedJson(failed ? error : std::string(core::transaction_sent_message)))
              << ",\n  \"outcome\": \"" << outcome_name(report.outcome) << "\",\n  \"nonce\": " << request.nonce;
    if (answer) {
        cut_node_strings(*answer);
        std::cout << ",\n  \"response\": ";
        print_nested(json_text(*answer));
    }
    std::cout << "\n}\n";
    return status;
}

// The history's records of one payment from this wallet, to tell whether a send of unknown outcome arrived. A node
// records no nonce or memo: an identical payment made at another time matches as well, which --since narrows.
int cmd_find_sent(const Options& options, const ApiClient& client) {
    if (const auto error = core::send_input_error(*options.to, *options.amount)) return fail(*error);
    std::optional<std::chrono::system_clock::time_point> since;
    if (options.since) {
        since = core::record_time(*options.since);
        if (!since) return fail("ostrova-cli find-sent: --since must be a UTC time such as 2026-01-31T12:00:00Z");
    }
    const auto history = client.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
    if (!history) return fail(history.error());
    // A node records no nonce: with no time to start from, any earlier payment alike is found as well.
    if (!since) std::cerr << "find-sent: without --since, an earlier payment alike matches as well\n";
    const std::string& from = client.wallet()->address();
    JsonRows rows;
    bool found = false;
    for (const auto& record : *history) {
        if (record.from != from || record.to != *options.to) continue;
        if (core::same_payment_ids({record}, from, *options.to, *options.amount).empty()) continue;
        if (since) {
            const auto stamped = core::record_time(record.timestamp);
            if (!stamped || *stamped < *since) continue;
        }
        found = true;
        if (options.json) {
            rows.add({{"tx_id", core::shown_text(record.id)}, {"timestamp", core::shown_text(record.timestamp)}});
        } else {
            std::cout << "Found  " << shown(core::shown_text(record.timestamp)) << "  "
                      << shown(core::shown_text(record.id)) << '\n';
        }
    }
    if (options.json) rows.finish();
    if (!found && !options.json) {
        std::cout << "Not in the history: no payment of " << shown(*options.amount) << " XVA to " << shown(*options.to)
                  << (since ? " since " + shown(*options.since) : std::string()) << '\n';
    }
    return found ? 0 : not_found_status;
}

// Only the wallet's address is needed: nothing reaches the node.
int cmd_request(const Options& options, const ApiClient& client) {
    const std::string address = client.wallet()->address();
    if (const auto error = core::send_input_error(address, *options.amount)) return fail(*error);
    const std::string link = core::make_payment_link(address, *options.amount, options.memo.value_or(""));
    // A link the wallet would refuse to open is not printed (a memo with control characters, or too long).
    if (const auto back = core::parse_payment_link(link); !back) return fail(back.error());
    if (options.json) {
        OrderedJson answer = {{"link", link}};
        if (options.qr) answer["qr"] = core::qr_terminal_text(link);
        print_json(answer);
    } else {
        std::cout << link << '\n';
        if (options.qr) std::cout << '\n' << core::qr_terminal_text(link);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ostrova::crypto::keep_secrets_in_process();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    for (const auto arg : args) {
        if (arg == "-h" || arg == "--help" || (args.size() == 1 && arg == "help")) {
            std::cout << usage_text();
            return 0;
        }
        if (arg == "--version") {
            std::cout << "ostrova-cli " << ostrova::core::program_version() << '\n';
            return 0;
        }
    }
    if (args.empty()) {
        std::cerr << usage_text();
        return 1;
    }
    auto parsed = parse_args(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) return fail(*error);
    const Options& options = std::get<Options>(parsed);
    const std::string& command = options.command;
    // The sandbox leaves no socket to ask a name server with: the commands that reach the node look its name
    // (and its proxy's) up now.
    static const std::set<std::string_view> node_commands = {"status", "mine", "balance", "tokens", "history", "send"};
    if (node_commands.contains(command)) ostrova::pin_host_addresses(ostrova::node_host_addresses(options.node));
    // Before any thread is started: connections only to the node (and its proxy), as the kernel allows.
    const auto containment = ostrova::crypto::contain_process(
        {.program = ostrova::crypto::Program::cli, .tcp_connect_ports = ostrova::node_tcp_ports(options.node)});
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
        {"balance", cmd_balance}, {"tokens", cmd_tokens}, {"history", cmd_history}, {"send", cmd_send},
        {"request", cmd_request}, {"find-sent", cmd_find_sent}};
    const auto account_command = account_commands.find(command);
    if (command != "address" && account_command == account_commands.end()) {
        return fail("ostrova-cli: unknown command '" + command + "' (see ostrova-cli --help)");
    }
    auto wallet = wallet_from_stdin();
    if (!wallet) return fail(wallet.error());
    if (command == "address") return cmd_address(options, **wallet);
    return account_command->second(options, ApiClient(options.node, *wallet));
}
