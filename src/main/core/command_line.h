#pragma once
// The desktop program's own command line, and the rule that picks the scene graph for the display at hand.
// Qt-free, so the rules are tested without a display.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ostrova::core {

// The release, as the build names it ("0.1.0").
std::string_view program_version();

// Which scene graph draws the window.
enum class Renderer {
    automatic,  // software when the display's OpenGL would render on the processor anyway, else OpenGL
    software,   // Qt Quick's own rasteriser: no OpenGL loaded at all
    opengl,
};

struct WalletCommandLine {
    bool help = false;
    bool version = false;
    bool sandbox_report = false;
    Renderer renderer = Renderer::automatic;
    // The last argument with the scheme "ostrova:" (a payment link), empty when none; it never counts as the node.
    std::string payment_link;
    // The program name, then every argument that is not ours, in order: the toolkit's own options and the
    // node URL. The toolkit takes its options out of these before the URL is looked for.
    std::vector<std::string> rest;
};

// --help, --version, --sandbox-report, --renderer=software|opengl (or "--renderer VALUE") and a payment link
// anywhere on the line.
std::expected<WalletCommandLine, std::string> parse_wallet_command_line(const std::vector<std::string>& args);

// What is left once the toolkit has taken its own options: any remaining option is unknown, and the rest
// (program name first) is what the server-URL rule reads, so the node URL may stand before or after options.
std::expected<std::vector<std::string>, std::string> node_arguments(const std::vector<std::string>& remaining);

std::string wallet_help_text();

// True for the names Mesa and others give their renderers that run on the processor.
bool is_software_gl_renderer(std::string_view gl_renderer);

// What can be learnt about the display's OpenGL without loading any of it.
struct DisplayFacts {
    std::string platform;             // Qt's platform plugin: "xcb", "wayland", "offscreen", ...
    bool software_gl_forced = false;  // the driver is told to render in software (LIBGL_ALWAYS_SOFTWARE)
    bool x_direct_rendering = false;  // the X server offers DRI3 or DRI2, so a GPU driver can be reached
    bool x_vendor_gl = false;         // the X server carries a vendor's own GLX (NV-GLX), which needs no DRI
};

enum class SceneGraphChoice {
    software,
    opengl,
    ask_gl_renderer,  // undecided: create a GL context and read its renderer string
};

// Without DRI an X server leaves Mesa only its software rasteriser (Xvfb, VNC servers, Xwayland without a
// GPU); the platforms that draw into memory have no OpenGL to speak of. Only where a GPU may be present is
// the GL stack loaded to find out, and there the window would load it anyway.
SceneGraphChoice choose_scene_graph(Renderer requested, const DisplayFacts& facts);

}  // namespace ostrova::core
