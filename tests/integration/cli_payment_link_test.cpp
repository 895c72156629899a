// Payment links from a terminal: `request` prints one, `send` takes one in place of its options.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main/core/rules.h"
#include "support/devnode_process.h"
#include "support/run_process.h"
#include "wallet/wallet.h"

using namespace ostrova;
using ostrova::testing::Devnode;
using ostrova::testing::run_process;

namespace {

// Runs ostrova-cli as a child process, with the recovery phrase on standard input, and compares
// its exit status and output with exact texts. The first test fixes the form of a printed link and
// the wording of refusals. The second turns the drawn QR code back into an image and has zbarimg
// read it, so the drawing is checked by an independent decoder. The last carries a link printed
// for one wallet into a send from another, against a devnode of its own, and looks for the
// payments in the receiver's history.
const std::string alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about\n";
const std::string bob_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string alice = "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb";
// Refused sends are pointed here. The error expected is about the arguments, so the refusal has to
// come before the node is contacted; a request that went out would fail with another text.
const std::string nowhere = "http://127.0.0.1:9";

std::vector<std::string> cli(std::vector<std::string> args) {
    args.insert(args.begin(), OSTROVA_CLI_PATH);
    return args;
}

TEST(CliPaymentLink, RequestPrintsTheLink) {
    const auto plain = run_process(cli({"request", "--amount", "2.5"}), alice_phrase);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "ostrova:" + alice + "?amount=2.5\n");

    const auto json = run_process(cli({"request", "--json", "--amount", "1e3", "--memo", "Café rent"}), alice_phrase);
    ASSERT_EQ(json.status, 0) << json.err;
    // The amount stays as typed, 1e3 and not 1000. The memo is percent-encoded byte by byte: é is
    // C3 A9 in UTF-8, and a space becomes %20, not a plus sign.
    EXPECT_EQ(nlohmann::json::parse(json.out)["link"], "ostrova:" + alice + "?amount=1e3&memo=Caf%C3%A9%20rent");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each text is the whole of standard error, line end included. An option that belongs to
    // another command is refused by name instead of being ignored.
    const Case refused[] = {
        {{"request"}, "ostrova-cli request: --amount is required\n"},
        {{"request", "--amount", "1e999"}, "Invalid amount\n"},
        {{"request", "--amount", "-1"}, "Invalid amount\n"},
        {{"request", "--amount", "1", "--to", alice},
         "ostrova-cli request: --to, --amount, --memo and --nonce belong to send\n"},
        {{"request", "--amount", "1", "--memo", "a\x1b[2Jb"},
         "Payment link refused: the memo holds control or text-direction characters\n"},
        {{"balance", "--amount", "1"}, "ostrova-cli balance: --to, --amount, --memo and --nonce belong to send\n"},
        {{"address", "--qr"}, "ostrova-cli address: --qr belongs to request\n"},
    };
    for (const auto& c : refused) {
        const auto result = run_process(cli(c.args), alice_phrase);
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

// The half blocks back into modules (light where drawn), 4 pixels a module, through a QR reader.
std::string read_terminal_qr(const std::string& text) {
    // One line of text gives two rows of modules. All lines must have the same number of
    // characters, because the image width is taken from the first row alone.
    std::vector<std::vector<bool>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<bool> top, bottom;
        for (std::size_t i = 0; i < line.size();) {
            const std::string_view rest = std::string_view(line).substr(i);
            const bool full = rest.starts_with("\u2588"), upper = rest.starts_with("\u2580"),
                       lower = rest.starts_with("\u2584");
            top.push_back(full || upper);
            bottom.push_back(full || lower);
            // The three block characters take 3 bytes each in UTF-8; anything else counts as one
            // dark byte in both rows. A full block, an upper half and a space give 1,1,0 above and
            // 1,0,0 below.
            i += full || upper || lower ? 3 : 1;
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    constexpr int scale = 4;
    const auto path = std::filesystem::temp_directory_path() / ("ostrova-cli-qr-" + std::to_string(getpid()) + ".pgm");
    {
        // The inner scope closes the stream, so the pixels are flushed to disk before zbarimg
        // opens the file.
        std::ofstream pgm(path, std::ios::binary);
        // Binary greyscale, one byte a pixel: 25 modules across would make a width of 100.
        pgm << "P5\n" << rows.front().size() * scale << ' ' << rows.size() * scale << "\n255\n";
        for (const auto& row : rows) {
            for (int repeat = 0; repeat < scale; ++repeat) {
                for (const bool light : row) pgm << std::string(scale, light ? '\xff' : '\0');
            }
        }
    }
    const auto scan = run_process({OSTROVA_ZBARIMG_PATH, "--quiet", "--raw", path.string()});
    std::filesystem::remove(path);
    // A failed scan comes back as text that cannot equal a link, so the caller's comparison fails
    // and shows the reader's own error.
    return scan.status == 0 ? scan.out : "<unreadable: " + scan.err + ">";
}

TEST(CliPaymentLink, RequestQrReadsBackAsTheLink) {
#ifndef OSTROVA_ZBARIMG_PATH
    GTEST_SKIP() << "zbarimg is not installed (scripts/setup installs it)";
#else
    const auto result = run_process(cli({"request", "--amount", "0.001", "--memo", "Café", "--qr"}), alice_phrase);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string link = "ostrova:" + alice + "?amount=0.001&memo=Caf%C3%A9";
    // Has to hold before the cut below, which skips the link and two line ends to reach the
    // drawing.
    ASSERT_TRUE(result.out.starts_with(link + "\n\n")) << result.out;
    EXPECT_EQ(read_terminal_qr(result.out.substr(link.size() + 2)), link + "\n");

    const auto json = run_process(cli({"request", "--amount", "1", "--qr", "--json"}), alice_phrase);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto answer = nlohmann::json::parse(json.out);
    EXPECT_EQ(read_terminal_qr(answer["qr"].get<std::string>()), answer["link"].get<std::string>() + "\n");
#endif
}

TEST(CliPaymentLink, SendTakesTheLinkAndOptionsWin) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    const std::string bob = Wallet::from_mnemonic(bob_phrase).value().address();
    const auto request = run_process(cli({"request", "--amount", "3", "--memo", "for the bike"}), bob_phrase);
    ASSERT_EQ(request.status, 0) << request.err;
    // Drops the line end, which is not part of the link.
    const std::string link = request.out.substr(0, request.out.size() - 1);

    const auto sent = run_process(cli({"send", link, "--node", node.url()}), alice_phrase);
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_TRUE(sent.out.starts_with("Transaction sent!\nNonce: ")) << sent.out;
    // The link asks for 3 and the option says 4. The option also stands before the link, so the
    // link is accepted in either position.
    const auto given = run_process(cli({"send", "--amount", "4", link, "--node", node.url()}), alice_phrase);
    ASSERT_EQ(given.status, 0) << given.err;

    const auto history =
        nlohmann::json::parse(run_process(cli({"history", "--json", "--node", node.url()}), bob_phrase).out);
    // A multiset ignores the order of the rows but keeps repeats: were the option ignored, the
    // result would be 3 and 3, which a plain set would fold into one.
    std::multiset<std::string> amounts;
    for (const auto& row : history) {
        if (row["counterparty"] == alice) amounts.insert(row["amount_text"].get<std::string>());
    }
    EXPECT_EQ(amounts, (std::multiset<std::string>{"3", "4"}));

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A link without an amount fills in only the receiver. An unreadable --amount is an error even
    // when the link holds a good one, and a second link is refused, not taken in place of the
    // first.
    const Case refused[] = {
        {{"send", "ostrova://" + bob + "?amount=1", "--node", nowhere},
         "ostrova-cli send: Payment link refused: no \"//\" may follow \"ostrova:\"\n"},
        {{"send", "ostrova:" + bob + "?amount=1&req-x=1", "--node", nowhere},
         "ostrova-cli send: Payment link refused: it requires a feature this wallet does not have\n"},
        {{"send", "ostrova:" + bob, "--node", nowhere}, "ostrova-cli send: --to and --amount are required\n"},
        {{"send", "ostrova:" + bob + "?amount=1", "--amount", "abc", "--node", nowhere}, "Invalid amount\n"},
        {{"send", "ostrova:" + bob + "?amount=1", "ostrova:" + bob + "?amount=2", "--node", nowhere},
         "ostrova-cli send: unexpected argument 'ostrova:" + bob + "?amount=2'\n"},
    };
    for (const auto& c : refused) {
        const auto result = run_process(cli(c.args), alice_phrase);
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
