#include "main/notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>

namespace ostrova {
namespace {

// The desktop entry's name: the service shows the wallet's name and icon with the notification.
constexpr const char* desktop_entry = "network.ostrova.Wallet";

}  // namespace

DesktopNotifier::DesktopNotifier(AppWindow window, QObject* parent)
    : QObject(parent), window_(window.weak()), blocks_(window.get("blocks_found").toString()) {
    QObject::connect(window.window(), SIGNAL(xva_balanceChanged()), this, SLOT(on_balance()));
    QObject::connect(window.window(), SIGNAL(blocks_foundChanged()), this, SLOT(on_blocks()));
    QObject::connect(window.window(), SIGNAL(wallet_addressChanged()), this, SLOT(on_wallet()));
}

void DesktopNotifier::on_balance() {
    auto window = window_.upgrade();
    if (!window) return;
    const QString now = window->get("xva_balance").toString();
    if (auto notice = core::balance_notice(to_std(balance_), to_std(now))) notify(*notice);
    balance_ = now;
}

void DesktopNotifier::on_blocks() {
    auto window = window_.upgrade();
    if (!window) return;
    const QString now = window->get("blocks_found").toString();
    if (auto notice = core::block_notice(to_std(blocks_), to_std(now))) notify(*notice);
    blocks_ = now;
}

// Another wallet's first balance is no rise over the last one's.
void DesktopNotifier::on_wallet() {
    balance_.clear();
}

void DesktopNotifier::notify(const core::Notice& notice) {
    auto window = window_.upgrade();
    // The user who is looking at the window sees the change there.
    if (!window || window->window()->isActive()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(notifications_service, notifications_path, notifications_service,
                                                       QStringLiteral("Notify"));
    call << QStringLiteral("Ostrova Wallet") << 0u << QString::fromLatin1(desktop_entry) << to_qstring(notice.summary)
         << to_qstring(notice.body) << QStringList{}
         << QVariantMap{{QStringLiteral("desktop-entry"), QString::fromLatin1(desktop_entry)}} << -1;
    // Not waited for: an answer, an error or none at all changes nothing here.
    bus.send(call);
}

}  // namespace ostrova
