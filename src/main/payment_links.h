#pragma once
// Payment links reaching the window: from the command line, or handed over by a second start of the program over
// the session bus. A link only ever fills the send screen; the user presses Send.
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "main/app_window.h"
#include "main/core/payment_link.h"

namespace ostrova {

// Holds at most one link until the dashboard first appears; a later link replaces it. Lives on the GUI thread.
// A link fills the send form only when the form is empty and no send is in flight or pending; otherwise the send
// screen offers it in one line (link_offer) until the user uses or dismisses it, and the form stays as it was.
class LinkInbox : public QObject {
    Q_OBJECT
public:
    explicit LinkInbox(AppWindow window, QObject* parent = nullptr);

    // A good link fills or is offered when a wallet is shown, else waits; a bad one fills nothing and says why in
    // one line where the user is looking (the login error, or the send screen's link line, never its status).
    void receive(const QString& text);
    // Several links in one hand-over are refused whole: which one was meant cannot be told.
    void refuse(const QString& reason);
    bool has_pending() const { return pending_.has_value(); }

private slots:
    void on_screen_changed();
    void on_use_offer();
    void on_dismiss_offer();

private:
    void deliver(AppWindow& window, const core::PaymentLink& link);
    void show_offer(AppWindow& window, const QString& text, bool usable);
    WeakWindow window_;
    std::optional<core::PaymentLink> pending_;
    std::optional<core::PaymentLink> offered_;
};

// The receive screen's request: while it names a valid amount, the window's payment_link and payment_link_qr hold
// the link to this wallet and its QR picture; otherwise both are empty and the screen shows the bare address.
class PaymentRequests : public QObject {
    Q_OBJECT
public:
    explicit PaymentRequests(AppWindow window, QObject* parent = nullptr);

private slots:
    void on_request(const QString& amount, const QString& memo);
    void on_copy();

private:
    WeakWindow window_;
};

// The desktop's way to reach a running program: org.freedesktop.Application at the path derived from the desktop
// entry's name, on the session bus, which only the same user's programs can reach.
inline constexpr const char* desktop_service_name = "network.ostrova.Wallet";
inline constexpr const char* desktop_object_path = "/network/ostrova/Wallet";

class DesktopService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    DesktopService(AppWindow window, LinkInbox& inbox, QObject* parent = nullptr);
    ~DesktopService() override;
    DesktopService(const DesktopService&) = delete;
    DesktopService& operator=(const DesktopService&) = delete;

    // Claims the name on the session bus; false when there is no bus or another wallet holds the name.
    bool publish();

public slots:
    void Activate(const QVariantMap& platform_data);
    void Open(const QStringList& uris, const QVariantMap& platform_data);
    void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& platform_data);

private:
    void raise();
    WeakWindow window_;
    bool published_ = false;
    LinkInbox& inbox_;
};

// Gives the link to a wallet already running in this session. False when none answers: this process is then the
// wallet and keeps the link itself.
bool hand_to_running_wallet(const QString& link);

}  // namespace ostrova
