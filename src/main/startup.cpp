#include "main/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/xcb.h>

namespace ostrova {

void keep_graphics_off_disk() {
    // The QML is compiled in; without this Qt would still try to cache compiled QML on disk.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    // Qt keeps compiled shader programs under ~/.cache for drivers that hand out program binaries.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // The current name, and the one Mesa releases before 21 read.
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    qputenv("MESA_GLSL_CACHE_DISABLE", "true");
    // NVIDIA's proprietary driver keeps a shader cache of its own under ~/.cache/nvidia/GLCache (its GL and its
    // Vulkan alike) and reads none of the switches above.
    qputenv("__GL_SHADER_DISK_CACHE", "0");
}

namespace {

constexpr std::array<int, 3> ending_signals = {SIGTERM, SIGINT, SIGHUP};
// The handler's only way out: a byte written to this pipe, read on the GUI thread.
int signal_pipe[2] = {-1, -1};
std::atomic<int> received_ending_signal{0};

extern "C" void note_ending_signal(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    // Async-signal-safe; a full pipe already holds a signal to act on.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

void default_ending_signals() {
    for (const int s : ending_signals) ::signal(s, SIG_DFL);
}

bool env_flag_set(const char* name) {
    const QByteArray value = qgetenv(name).trimmed().toLower();
    return !value.isEmpty() && value != "0" && value != "false";
}

bool x_server_has(xcb_connection_t* connection, std::string_view extension) {
    const auto cookie = xcb_query_extension(connection, static_cast<std::uint16_t>(extension.size()), extension.data());
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

core::DisplayFacts display_facts() {
    core::DisplayFacts facts;
    facts.platform = QGuiApplication::platformName().toStdString();
    facts.software_gl_forced = env_flag_set("LIBGL_ALWAYS_SOFTWARE");
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* connection = x11->connection()) {
            // One round trip each on the connection Qt has already opened; no GL library is touched.
            facts.x_direct_rendering = x_server_has(connection, "DRI3") || x_server_has(connection, "DRI2");
            facts.x_vendor_gl = x_server_has(connection, "NV-GLX");
        }
    }
    return facts;
}

// Loads the GL driver to read its renderer string; empty when no context can be made.
std::string gl_renderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::string renderer = name ? name : "";
    context.doneCurrent();
    return renderer;
}

}  // namespace

SceneGraphDecision set_up_scene_graph(core::Renderer requested) {
    const auto start = std::chrono::steady_clock::now();
    SceneGraphDecision decision;
    if (requested == core::Renderer::automatic &&
        (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))) {
        decision.reason = "left to Qt (QT_QUICK_BACKEND or QSG_RHI_BACKEND set)";
    } else {
        const core::DisplayFacts facts = display_facts();
        switch (core::choose_scene_graph(requested, facts)) {
            case core::SceneGraphChoice::software:
                decision.api = QSGRendererInterface::Software;
                decision.reason = requested == core::Renderer::software ? "software (asked for)"
                                  : facts.software_gl_forced
                                      ? "software (LIBGL_ALWAYS_SOFTWARE)"
                                      : "software (" + facts.platform + " display without GPU rendering)";
                break;
            case core::SceneGraphChoice::opengl:
                decision.api = QSGRendererInterface::OpenGL;
                decision.reason = "OpenGL (asked for)";
                break;
            case core::SceneGraphChoice::ask_gl_renderer: {
                const std::string renderer = gl_renderer();
                const bool software = renderer.empty() || core::is_software_gl_renderer(renderer);
                decision.api = software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL;
                decision.reason = std::string(software ? "software" : "OpenGL") +
                                  " (GL renderer: " + (renderer.empty() ? "none" : renderer) + ")";
                break;
            }
        }
    }
    if (decision.api != QSGRendererInterface::Unknown) QQuickWindow::setGraphicsApi(decision.api);
    decision.cost_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return decision;
}

void set_application_identity() {
    QGuiApplication::setDesktopFileName(QStringLiteral("network.ostrova.Wallet"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ostrova/network.ostrova.Wallet.svg")));
}

void fit_window_to_screen(QQuickWindow& window) {
    // What the window was laid out for, before any small screen lowered it.
    const QSize laid_out_minimum = window.minimumSize();
    const auto fit = [&window, laid_out_minimum] {
        const QScreen* screen = window.screen();
        if (screen == nullptr) return;
        const QSize room = screen->availableGeometry().size();
        // A screen that reports no area at all leaves the window as it is rather than shrinking it to nothing.
        if (room.isEmpty()) return;
        window.setMinimumSize(laid_out_minimum.boundedTo(room));
        const QSize fitted = window.size().boundedTo(room);
        if (fitted != window.size()) window.resize(fitted);
    };
    const auto room_changes = std::make_shared<QMetaObject::Connection>();
    const auto follow = [&window, fit, room_changes](QScreen* screen) {
        QObject::disconnect(*room_changes);
        if (screen != nullptr) {
            *room_changes = QObject::connect(screen, &QScreen::availableGeometryChanged, &window, fit);
        }
        fit();
    };
    follow(window.screen());
    QObject::connect(&window, &QWindow::screenChanged, &window, follow);
}

EndingSignals::EndingSignals() {
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then the signals end the process as before
    notifier_ = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char byte = 0;
        if (::read(signal_pipe[0], &byte, 1) != 1) return;
        notifier_->setEnabled(false);
        // A second signal, should the teardown hang, ends the process at once.
        default_ending_signals();
        received_ending_signal.store(byte);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = note_ending_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : ending_signals) ::sigaction(s, &action, nullptr);
}

EndingSignals::~EndingSignals() {
    // From here on a signal ends the process the usual way; the pipe stays open for a handler that may still be
    // running on another thread.
    default_ending_signals();
}

void end_by_ending_signal() {
    const int signal_number = received_ending_signal.load();
    if (signal_number == 0) return;
    std::fflush(nullptr);
    default_ending_signals();
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    // raise() delivers to this thread before it returns; this is only reached if the signal was somehow ignored.
    std::_Exit(128 + signal_number);
}

}  // namespace ostrova
