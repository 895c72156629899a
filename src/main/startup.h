#pragma once
// What ostrova-wallet does around creating its QGuiApplication, shared with the window benchmark so that
// both start the same way.
#include <memory>
#include <string>

#include <QSGRendererInterface>

class QSocketNotifier;

class QQuickWindow;

#include "main/core/command_line.h"

namespace ostrova {

// Before the QGuiApplication exists: nothing the graphics stack loads later may cache on disk. Qt's shader
// pipeline cache is an application attribute; Mesa and NVIDIA read their switches from the environment when a
// driver is loaded, so they have to be in this process's environment before the first window.
void keep_graphics_off_disk();

struct SceneGraphDecision {
    // Unknown when the choice is left to Qt.
    QSGRendererInterface::GraphicsApi api = QSGRendererInterface::Unknown;
    // One line for benchmarks and diagnostics.
    std::string reason;
    // What finding out took.
    double cost_ms = 0;
};

// After the QGuiApplication, before the first window: picks the scene graph and tells Qt Quick.
SceneGraphDecision set_up_scene_graph(core::Renderer requested);

// The window icon and the desktop entry the window belongs to.
void set_application_identity();

// Before the window is shown: the window opens no larger than its screen's available area, and its minimum size
// gives way to that area where the screen is smaller (a laptop at a high scale factor); the window's screen area
// scrolls then. Followed when the window moves to another screen or the desktop's panels change.
void fit_window_to_screen(QQuickWindow& window);

// SIGTERM (a desktop's log-out), SIGINT and SIGHUP end the window as closing it does: the event loop stops and
// what was built around it is taken down, the runtime's jobs dropped and the wallet's keys wiped. The process
// then ends by that same signal (end_by_ending_signal), without exit handlers or static destructors, which
// would run under the feet of the miner's detached threads. A second signal ends the process at once.
// Made after the QGuiApplication; a signal that comes earlier ends the process as it always would.
class EndingSignals {
public:
    EndingSignals();
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Once everything main built is gone: if an ending signal stopped the event loop, ends the process by it.
void end_by_ending_signal();

}  // namespace ostrova
