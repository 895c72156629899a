#pragma once
// What ostrova-wallet does around creating its QGuiApplication, shared with the window benchmark so that
// both start the same way.
#include <string>

#include <QSGRendererInterface>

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

}  // namespace ostrova
