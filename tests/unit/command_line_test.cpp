/*
 * Checks how the wallet reads its command line and how it picks a way to draw, mostly through
 * tables of cases. Arguments first go through parse_wallet_command_line(), which takes out the
 * wallet's own options and payment links; what remains is meant for Qt, then node_arguments(), and
 * last choose_server_url(). The scene graph tests stand apart: one classifies GL renderer names,
 * the other maps a requested renderer and facts about the display to a choice.
 */
#include <gtest/gtest.h>

#include "api_client/api_client.h"
#include "main/core/command_line.h"
#include "main/core/rules.h"

using namespace ostrova::core;

namespace {

using Args = std::vector<std::string>;

// The program name stays first in the rest, and a renderer value may follow an equals sign or come
// as the next argument. In the fourth case both "--renderer" and "opengl" must go, or "opengl"
// would be left behind as a stray argument.
TEST(WalletCommandLine, OurOptionsAreTakenOutAndTheRestKeepsItsOrder) {
    struct Case {
        Args args;
        Renderer renderer;
        Args rest;
    };
    const Case cases[] = {
        {{"w"}, Renderer::automatic, {"w"}},
        {{"w", "http://127.0.0.1:8080"}, Renderer::automatic, {"w", "http://127.0.0.1:8080"}},
        {{"w", "--renderer=software", "http://a"}, Renderer::software, {"w", "http://a"}},
        {{"w", "http://a", "--renderer", "opengl"}, Renderer::opengl, {"w", "http://a"}},
        {{"w", "--renderer=opengl", "--renderer=software"}, Renderer::software, {"w"}},  // the last one counts
        // Not ours: left for Qt, whose options come out before the URL is looked for.
        {{"w", "-platform", "xcb", "http://a", "http://b"},
         Renderer::automatic,
         {"w", "-platform", "xcb", "http://a", "http://b"}},
    };
    for (const auto& c : cases) {
        const auto line = parse_wallet_command_line(c.args);
        // Stops the test here on a failed parse, since the lines below dereference the result. The
        // argument count is only a label for the failing case.
        ASSERT_TRUE(line) << c.args.size();
        EXPECT_EQ(line->renderer, c.renderer);
        EXPECT_EQ(line->rest, c.rest);
        EXPECT_FALSE(line->help || line->version || line->sandbox_report);
    }
}

TEST(WalletCommandLine, HelpAndVersionAnywhere) {
    EXPECT_TRUE(parse_wallet_command_line({"w", "http://a", "--help"})->help);
    EXPECT_TRUE(parse_wallet_command_line({"w", "-h"})->help);
    EXPECT_TRUE(parse_wallet_command_line({"w", "--renderer=software", "--version"})->version);
    // Unlike the checks above, this one also reads the rest: the option has to be taken out, with
    // the URL left in place.
    const auto report = parse_wallet_command_line({"w", "http://a", "--sandbox-report"});
    EXPECT_TRUE(report->sandbox_report);
    EXPECT_EQ(report->rest, Args({"w", "http://a"}));
    // Only asks for some text, so a new version number needs no change here.
    EXPECT_FALSE(program_version().empty());
}

// A missing value and an empty one are different errors: "--renderer" at the end needs a value,
// while "--renderer=" names the unknown renderer ''. Names are case-sensitive, so "Software" is
// refused. Messages are compared whole, and rewording one means changing it here too.
TEST(WalletCommandLine, BadRendererValues) {
    const std::pair<Args, std::string> cases[] = {
        {{"w", "--renderer"}, "ostrova-wallet: --renderer needs a value: software or opengl"},
        {{"w", "--renderer=vulkan"},
         "ostrova-wallet: unknown renderer 'vulkan' (software or opengl; see ostrova-wallet --help)"},
        {{"w", "--renderer="}, "ostrova-wallet: unknown renderer '' (software or opengl; see ostrova-wallet --help)"},
        {{"w", "--renderer", "Software"},
         "ostrova-wallet: unknown renderer 'Software' (software or opengl; see ostrova-wallet --help)"},
    };
    for (const auto& [args, error] : cases) {
        const auto line = parse_wallet_command_line(args);
        ASSERT_FALSE(line) << args.back();
        EXPECT_EQ(line.error(), error);
    }
}

// The scheme tells a payment link from the node URL, in any order; the last link counts.
TEST(WalletCommandLine, PaymentLinkIsNotTheNode) {
    const std::string link = "ostrova:osv" + std::string(64, 'a');
    // The last case holds two links. "OSTROVA:x" shows that the scheme is matched in either case:
    // it must leave the rest like any link, though the later one replaces it as the payment link.
    const std::pair<Args, Args> cases[] = {
        {{"w", link}, {"w"}},
        {{"w", link, "http://a"}, {"w", "http://a"}},
        {{"w", "http://a", "OSTROVA:x", link}, {"w", "http://a"}},
    };
    for (const auto& [args, rest] : cases) {
        const auto line = parse_wallet_command_line(args);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->payment_link, link);
        EXPECT_EQ(line->rest, rest);
    }
    EXPECT_EQ(parse_wallet_command_line({"w", "http://a"})->payment_link, "");
}

// What Qt leaves over is what the server-URL rule reads: the first remaining argument is the node.
TEST(WalletCommandLine, NodeArgumentsFeedTheServerUrlRule) {
    const auto arguments = node_arguments({"w", "http://a", "http://b"});
    ASSERT_TRUE(arguments);
    EXPECT_EQ(choose_server_url("", *arguments), "http://a");
    // With nothing but the program name left, the public node is chosen.
    EXPECT_EQ(choose_server_url("", *node_arguments({"w"})), std::string(ostrova::public_node_url));

    // An option still present at this stage is an error, though the parser let "-platform"
    // through: Qt has to take its own options out in between. The expected message is built from
    // the last argument, so a new case must put the unknown option at the end.
    for (const Args& unknown : {Args{"w", "--rendrer=software"}, Args{"w", "http://a", "-x"}}) {
        const auto rejected = node_arguments(unknown);
        ASSERT_FALSE(rejected);
        EXPECT_EQ(rejected.error(),
                  "ostrova-wallet: unknown option '" + unknown.back() + "' (see ostrova-wallet --help)");
    }
}

// The name may stand anywhere in the string, as "swrast" does in "Mesa DRI swrast". Unrecognised
// names count as hardware, and so does an empty one.
TEST(SceneGraph, SoftwareGlRendererNames) {
    const std::pair<std::string_view, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},  // LLVM is not llvmpipe
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl", false},
        {"", false},
    };
    for (const auto& [renderer, software] : cases) EXPECT_EQ(is_software_gl_renderer(renderer), software) << renderer;
}

TEST(SceneGraph, ChoiceFromWhatTheDisplayOffers) {
    using enum SceneGraphChoice;
    struct Case {
        Renderer requested;
        DisplayFacts facts;
        SceneGraphChoice choice;
    };
    // Facts not named here keep their defaults, which the first case relies on to mean no direct
    // rendering. Designated initialisers have to follow the order in which DisplayFacts declares
    // its fields.
    const DisplayFacts xvfb{.platform = "xcb"};
    const DisplayFacts x_with_dri{.platform = "xcb", .x_direct_rendering = true};
    // On xcb, either direct rendering or a vendor GL is enough to go on and ask the GL renderer,
    // but forced software GL wins over direct rendering. Wayland needs neither fact, and offscreen
    // goes straight to software.
    const Case cases[] = {
        {Renderer::automatic, xvfb, software},  // no DRI: Mesa could only rasterise on the processor
        {Renderer::automatic, x_with_dri, ask_gl_renderer},
        {Renderer::automatic, {.platform = "xcb", .x_vendor_gl = true}, ask_gl_renderer},
        {Renderer::automatic, {.platform = "xcb", .software_gl_forced = true, .x_direct_rendering = true}, software},
        {Renderer::automatic, {.platform = "wayland"}, ask_gl_renderer},
        {Renderer::automatic, {.platform = "offscreen"}, software},
        // Asked for: taken whatever the display offers.
        {Renderer::opengl, xvfb, opengl},
        {Renderer::software, x_with_dri, software},
    };
    for (const auto& c : cases) {
        // Several cases share the platform "xcb", so the label alone does not tell which of them
        // failed; compare the printed choices as well.
        EXPECT_EQ(choose_scene_graph(c.requested, c.facts), c.choice) << c.facts.platform;
    }
}

}  // namespace
