#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus, while the window is not the
// active one: a block the miner found, a balance that rose. What they say is the core's (core/notices.h).
// Nothing is written anywhere; with no bus or no service that answers, nothing happens at all.
#include <QObject>
#include <QString>

#include "main/app_window.h"
#include "main/core/notices.h"

namespace ostrova {

inline constexpr const char* notifications_service = "org.freedesktop.Notifications";
inline constexpr const char* notifications_path = "/org/freedesktop/Notifications";

// Watches the window's balance and blocks-found texts, as they are shown. Lives on the GUI thread.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(AppWindow window, QObject* parent = nullptr);

private slots:
    void on_balance();
    void on_blocks();
    void on_wallet();

private:
    void notify(const core::Notice& notice);
    WeakWindow window_;
    QString balance_;  // the balance shown for the loaded wallet; empty until its first
    QString blocks_;
};

}  // namespace ostrova
