/*
 * Sorts the wallet program's arguments into its own settings and a remainder, and decides how the
 * window is drawn. Parsing happens in two passes: parse_wallet_command_line lets unknown options
 * through for the toolkit, and node_arguments refuses those still there once the toolkit has taken
 * its own. Bad input comes back as a finished message in std::unexpected. choose_scene_graph works
 * from facts alone; when they do not settle it, it asks for the GL renderer string, which
 * is_software_gl_renderer can judge.
 */
#include "main/core/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "api_client/api_client.h"
#include "main/core/payment_link.h"

#ifndef OSTROVA_VERSION
#error "OSTROVA_VERSION is set by the build"
#endif

namespace ostrova::core {

std::string_view program_version() {
    return OSTROVA_VERSION;
}

namespace {

// Matches exactly, so "Software", "automatic" and an empty value are refused; automatic is had
// only by leaving the option out.
std::expected<Renderer, std::string> parse_renderer(std::string_view value) {
    if (value == "software") return Renderer::software;
    if (value == "opengl") return Renderer::opengl;
    return std::unexpected("ostrova-wallet: unknown renderer '" + std::string(value) +
                           "' (software or opengl; see ostrova-wallet --help)");
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
    // non-ASCII byte can be.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return !std::ranges::search(text, part, {}, lower, lower).empty();
}

}  // namespace

// The last --renderer or payment link wins, but the first bad renderer value ends the parse with
// an error.
std::expected<WalletCommandLine, std::string> parse_wallet_command_line(const std::vector<std::string>& args) {
    WalletCommandLine line;
    if (!args.empty()) line.rest.push_back(args.front());
    constexpr std::string_view renderer_option = "--renderer";
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--sandbox-report") {
            line.sandbox_report = true;
        } else if (arg == renderer_option || (arg.starts_with(renderer_option) && arg[renderer_option.size()] == '=')) {
            // "--renderer VALUE" or "--renderer=VALUE".
            std::string_view value;
            // With "--renderer=" the value is empty, which parse_renderer refuses.
            if (arg != renderer_option) {
                value = arg.substr(renderer_option.size() + 1);
            } else if (i + 1 < args.size()) {
                // Stepping i takes the value off the line, whatever it looks like: "--renderer
                // --version" fails with unknown renderer '--version' and does not set version.
                value = args[++i];
            } else {
                return std::unexpected("ostrova-wallet: --renderer needs a value: software or opengl");
            }
            auto renderer = parse_renderer(value);
            if (!renderer) return std::unexpected(renderer.error());
            line.renderer = *renderer;
        } else if (is_payment_link(arg)) {
            line.payment_link = arg;
        } else {
            // Unknown options stay in order with their values, so "-platform offscreen" reaches
            // the toolkit as a pair.
            line.rest.emplace_back(arg);
        }
    }
    return line;
}

// Index 0 is the program name and is not checked. A lone "-" is refused too; several plain
// arguments all pass.
std::expected<std::vector<std::string>, std::string> node_arguments(const std::vector<std::string>& remaining) {
    for (std::size_t i = 1; i < remaining.size(); ++i) {
        if (remaining[i].starts_with('-')) {
            return std::unexpected("ostrova-wallet: unknown option '" + remaining[i] + "' (see ostrova-wallet --help)");
        }
    }
    return remaining;
}

std::string wallet_help_text() {
    return "usage: ostrova-wallet [options] [NODE_URL] [ostrova:ADDRESS?amount=A&memo=M]\n"
           "\n"
           "Opens the Ostrova Wallet window. When the login screen's server field is emptied, the wallet talks\n"
           "to NODE_URL, or without one to " +
           std::string(public_node_url) +
           ".\n"
           "\n"
           "A payment link fills the send screen (nothing is sent until you press Send); a wallet already\n"
           "running in this session gets the link and this one exits.\n"
           "\n"
           "Options:\n"
           "  --renderer=software|opengl   draw the window with Qt Quick's software renderer or with OpenGL\n"
           "                               (default: software when the only OpenGL at hand runs on the processor)\n"
           "  --version                    print the version and exit\n"
           "  --sandbox-report             say what the kernel took away from this program, and exit\n"
           "  -h, --help                   show this help and exit\n"
           "\n"
           "Qt's own options (-platform NAME, -display DISPLAY, ...) are accepted as well.\n";
}

bool is_software_gl_renderer(std::string_view gl_renderer) {
    constexpr std::array<std::string_view, 4> software = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    // Finds the name anywhere in the string, so extra text around "llvmpipe" does no harm. An
    // empty renderer string counts as not software.
    return std::ranges::any_of(software,
                               [&](std::string_view name) { return contains_ignoring_case(gl_renderer, name); });
}

SceneGraphChoice choose_scene_graph(Renderer requested, const DisplayFacts& facts) {
    // An explicit request comes before every fact, so opengl is honoured even on "offscreen" or
    // when software GL is forced.
    if (requested == Renderer::software) return SceneGraphChoice::software;
    if (requested == Renderer::opengl) return SceneGraphChoice::opengl;
    if (facts.software_gl_forced) return SceneGraphChoice::software;
    // Either fact is enough: a vendor's GLX without DRI still leads to asking the renderer.
    if (facts.platform == "xcb") {
        return (facts.x_direct_rendering || facts.x_vendor_gl) ? SceneGraphChoice::ask_gl_renderer
                                                               : SceneGraphChoice::software;
    }
    constexpr std::array<std::string_view, 4> drawn_in_memory = {"offscreen", "minimal", "vnc", "linuxfb"};
    if (std::ranges::find(drawn_in_memory, facts.platform) != drawn_in_memory.end()) {
        return SceneGraphChoice::software;
    }
    // Reached by "wayland" and by any platform name not listed above.
    return SceneGraphChoice::ask_gl_renderer;
}

}  // namespace ostrova::core
