// ostrova-cli: the wallet's core from a terminal.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "wallet/wallet.h"

namespace {

constexpr std::string_view usage_text =
    "usage: ostrova-cli <command> [options]\n"
    "\n"
    "Commands:\n"
    "  new        create a wallet: prints a fresh 24-word recovery phrase and its address\n"
    "  address    read a recovery phrase from standard input and print its address\n"
    "\n"
    "A recovery phrase is never taken from the command line, where other users could see it in the\n"
    "process list: pipe it in or type it, then end the input (Ctrl-D).\n"
    "\n"
    "  -h, --help  show this help\n";

int fail(std::string_view message) {
    std::cerr << message << '\n';
    return 1;
}

// The phrase is a secret: it is wiped as soon as the wallet has been rebuilt from it.
class StdinPhrase {
public:
    StdinPhrase() : text_(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()) {}
    ~StdinPhrase() { ostrova::crypto::secure_wipe(text_.data(), text_.size()); }
    StdinPhrase(const StdinPhrase&) = delete;
    StdinPhrase& operator=(const StdinPhrase&) = delete;
    std::string_view text() const { return text_; }

private:
    std::string text_;
};

int cmd_new() {
    auto created = ostrova::Wallet::create();
    if (!created) return fail(created.error());
    auto& [wallet, phrase] = *created;
    std::cout << "Recovery phrase (write it down; it is shown only once):\n" << phrase << "\n\n"
              << "Address:\n" << wallet.address() << '\n';
    ostrova::crypto::secure_wipe(phrase.data(), phrase.size());
    return 0;
}

int cmd_address() {
    auto wallet = ostrova::Wallet::from_mnemonic(StdinPhrase().text());
    if (!wallet) return fail(wallet.error());
    std::cout << wallet->address() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << usage_text;
        return 1;
    }
    const std::string_view command = args[0];
    if (command == "-h" || command == "--help" || command == "help") {
        std::cout << usage_text;
        return 0;
    }
    if (args.size() > 1) {
        if (args[1] == "-h" || args[1] == "--help") {
            std::cout << usage_text;
            return 0;
        }
        return fail("ostrova-cli " + std::string(command) + ": unexpected argument '" + std::string(args[1]) + "'");
    }
    if (command == "new") return cmd_new();
    if (command == "address") return cmd_address();
    return fail("ostrova-cli: unknown command '" + std::string(command) + "' (see ostrova-cli --help)");
}
