/*
 * Turns the command line into an Options value, or into a message naming the first argument that
 * cannot be used. parse_options walks the arguments once from left to right, splits off or fetches
 * each value, and converts it with a strict parser before storing it. A repeated option overwrites
 * its earlier value, except --fund and --hang, which add to a list. The arguments must not include
 * the program name, which would be refused as unexpected. Rules that span several options are
 * checked after the loop.
 */
#include "devnode/options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

namespace ostrova::devnode {

// The defaults quoted here are plain text, not taken from NodeConfig, so changing block_seconds or
// default_difficulty_bits there means editing this text too.
const std::string_view usage_text =
    "usage: ostrova-devnode [options]\n"
    "\n"
    "A local node for trying the wallet offline. It speaks the node API, checks every signature and every\n"
    "proof of work, and keeps everything in memory: each run starts from an empty ledger.\n"
    "\n"
    "Network:\n"
    "  --port N             port to listen on (default 8080); 0 picks a free one\n"
    "  --bind HOST          address to listen on (default 127.0.0.1)\n"
    "  On start one line goes to standard output: \"ostrova-devnode listening on http://HOST:PORT\".\n"
    "  Each request is logged to standard error; credentials and signatures never are.\n"
    "\n"
    "Ledger:\n"
    "  --fund ADDR=AMOUNT   give an address a starting balance (repeatable)\n"
    "  --demo               a wallet showing up for the first time gets 1000.0 and two demo tokens\n"
    "                       (1500 OUSD, 250 OGLD); --fund addresses get the tokens only\n"
    "  --auth-window SECS   accepted X-Wallet-Auth clock skew either way (default 300)\n"
    "\n"
    "Chain:\n"
    "  --height N           network height at start (default 1000); the node reports itself syncing from\n"
    "                       60 % of it and catches up within --sync-seconds\n"
    "  --sync-seconds S     catch-up time (default 10; 0 starts synced)\n"
    "  --block-seconds N    a new block (and challenge) every N seconds even when nobody mines (default 30;\n"
    "                       0: only mined blocks)\n"
    "\n"
    "Mining:\n"
    "  --target HEX64       difficulty target: a solution's final hash, read big-endian, is at most this\n"
    "  --difficulty BITS    target with BITS leading zero bits (0-256); excludes --target\n"
    "                       (default 22: about 4.2 million attempts per block, a few seconds for a\n"
    "                       two-core laptop at 100 VDF iterations)\n"
    "  --vdf N              VDF iterations per attempt (default 100)\n"
    "  --reward AMOUNT      block reward (default 50.0)\n"
    "\n"
    "Faults, for reliability tests:\n"
    "  --delay-ms N         delay every response by N milliseconds\n"
    "  --fail-every N       answer every Nth request with HTTP 500\n"
    "  --hang PATH          never answer requests to PATH until the node stops (repeatable)\n"
    "  --withhold-sends     take every valid transaction into the ledger, then never answer the request\n"
    "  --drop-kept-send     the first transaction that arrives on a connection which served a request\n"
    "                       before is taken into the ledger, and the connection closed without an answer\n"
    "                       that carried it until the node stops (an answer lost on the way back)\n"
    "\n"
    "  -h, --help           show this help\n"
    "\n"
    "SIGINT or SIGTERM stops the node.\n";

namespace {

// Accepts plain decimal digits that fill the whole text and fit T. Signs, spaces and trailing
// characters are refused, so "80a" fails because parsing stops before the end, and 70000 fails for
// a 16-bit T as out of range.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Negative amounts are refused in either mode; allow_zero only decides about zero itself. A
// starting balance and the sync time may be zero, a block reward may not.
std::optional<double> parse_amount(std::string_view text, bool allow_zero) {
    const auto value = parse_decimal(text);
    if (!value || *value < 0.0 || (!allow_zero && *value == 0.0)) return std::nullopt;
    return value;
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const std::string_view> args) {
    Options options;
    bool have_target = false;
    bool have_difficulty = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inline_value;
        // Splits at the first equals sign, so --fund=ADDR=5 gives the name --fund and the value
        // ADDR=5. Only names with two dashes are split; a stray ADDR=5 stays whole and is quoted
        // in full by the error.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            // An empty value still counts as given: --port= fails as a bad port and does not
            // swallow the next argument.
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Captures name by reference after the split, so messages show the option without its
        // value.
        const auto bad = [&](std::string_view why) {
            return std::unexpected(std::string(name) + ": " + std::string(why));
        };

        if (name == "-h" || name == "--help") {
            // Parsing goes on, so a bad option after --help is still an error.
            options.help = true;
            continue;
        }
        if (name == "--demo") {
            // Without this test --demo=false would switch the demo on.
            if (inline_value) return bad("takes no value");
            options.node.demo = true;
            continue;
        }
        if (name == "--withhold-sends") {
            if (inline_value) return bad("takes no value");
            options.withhold_sends = true;
            continue;
        }
        if (name == "--drop-kept-send") {
            if (inline_value) return bad("takes no value");
            options.drop_kept_send = true;
            continue;
        }

        // Checked before a value is fetched, so a misspelt last option is reported as unknown and
        // not as missing its value. Each name listed here needs a branch below; without one its
        // value would be consumed and dropped without an error.
        static constexpr std::string_view valued[] = {
            "--port",   "--bind",          "--fund",   "--auth-window",  "--target",   "--difficulty", "--vdf",
            "--reward", "--block-seconds", "--height", "--sync-seconds", "--delay-ms", "--fail-every", "--hang"};
        if (std::ranges::find(valued, name) == std::ranges::end(valued)) {
            return std::unexpected((name.starts_with("-") ? "unknown option " : "unexpected argument ") +
                                   std::string(name));
        }
        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            // Advancing i consumes the next argument whatever it looks like, even with a leading
            // dash. So --reward -5 is refused as an amount, not as an unknown option.
            value = args[++i];
        } else {
            return bad("missing value");
        }

        if (name == "--port") {
            // The 16-bit type sets the upper limit: 65535 fits, 65536 is refused. Zero passes.
            const auto port = parse_unsigned<std::uint16_t>(value);
            if (!port) return bad("expected a port number 0-65535");
            options.port = *port;
        } else if (name == "--bind") {
            if (value.empty()) return bad("expected a host address");
            options.bind = value;
        } else if (name == "--fund") {
            // The address ends at the first equals sign. It is validated here, so a typing error
            // stops the start instead of funding an address no wallet can have.
            const auto eq = value.find('=');
            if (eq == std::string_view::npos) return bad("expected ADDR=AMOUNT");
            const auto address = value.substr(0, eq);
            if (!parse_address(address)) return bad("not an address (osv and 64 lower-case hex digits)");
            const auto amount = parse_amount(value.substr(eq + 1), true);
            if (!amount) return bad("expected a non-negative amount");
            // Repeating an address adds another entry, and the Node constructor calls fund once
            // for each entry in order.
            options.node.funds.emplace_back(std::string(address), *amount);
        } else if (name == "--auth-window") {
            // Parsed as 32 bits and stored in a signed 64-bit field, so the window can be neither
            // negative nor overflowing.
            const auto seconds = parse_unsigned<std::uint32_t>(value);
            if (!seconds) return bad("expected a number of seconds");
            options.node.auth_window_seconds = *seconds;
        } else if (name == "--target") {
            const auto target = parse_hash32(value);
            if (!target) return bad("expected 64 hex digits");
            // Writes the same field as --difficulty, so whichever came last would win unnoticed;
            // have_target lets the check after the loop refuse the pair.
            options.node.target = *target;
            have_target = true;
        } else if (name == "--difficulty") {
            const auto bits = parse_unsigned<unsigned>(value);
            // The upper limit is the full width of a hash, 64 hex digits of 4 bits each.
            if (!bits || *bits > 256) return bad("expected a number of bits 0-256");
            options.node.target = target_for_leading_zero_bits(*bits);
            have_difficulty = true;
        } else if (name == "--vdf") {
            const auto n = parse_unsigned<std::uint32_t>(value);
            if (!n) return bad("expected a number of iterations");
            options.node.vdf_iterations = *n;
        } else if (name == "--reward") {
            const auto amount = parse_amount(value, false);
            if (!amount) return bad("expected a positive amount");
            options.node.block_reward = *amount;
        } else if (name == "--block-seconds") {
            // Zero is valid and turns timed blocks off, which Node::catch_up tests for.
            const auto n = parse_unsigned<std::uint32_t>(value);
            if (!n) return bad("expected a number of seconds");
            options.node.block_seconds = *n;
        } else if (name == "--height") {
            const auto n = parse_unsigned<std::uint64_t>(value);
            // Up to 2^53 = 9007199254740992 a double holds every whole number exactly, and
            // Node::status converts this height to double to work out the sync gap.
            if (!n || *n > (std::uint64_t{1} << 53)) return bad("expected a block height");
            options.node.network_height = *n;
        } else if (name == "--sync-seconds") {
            // Fractions such as 0.5 are possible because this is a decimal, unlike the other time
            // options. Zero makes Node::status report full progress at once.
            const auto seconds = parse_amount(value, true);
            if (!seconds) return bad("expected a non-negative number of seconds");
            options.node.sync_seconds = *seconds;
        } else if (name == "--delay-ms") {
            const auto n = parse_unsigned<std::uint32_t>(value);
            if (!n) return bad("expected a number of milliseconds");
            options.delay_ms = *n;
        } else if (name == "--fail-every") {
            const auto n = parse_unsigned<std::uint64_t>(value);
            if (!n) return bad("expected a count");
            options.fail_every = *n;
        } else if (name == "--hang") {
            // Only the leading slash is checked; the path is not compared with the node's routes.
            if (!value.starts_with("/")) return bad("expected a path starting with /");
            options.hang_paths.emplace_back(value);
        }
    }
    // Tested after the loop so that the order of the two does not matter. Giving the same one
    // twice is allowed, and the later value stands.
    if (have_target && have_difficulty)
        return std::unexpected(std::string("--target and --difficulty exclude each other"));
    return options;
}

}  // namespace ostrova::devnode
