#include "main/payment_links.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QQuickWindow>

#include "main/core/hints.h"
#include "main/core/send_flow.h"
#include "main/handlers.h"

namespace ostrova {
namespace {

constexpr int login_screen = 0;
constexpr int dashboard_screen = 1;
constexpr int send_screen = 2;
// A running wallet answers at once; one that hangs must not keep a click on a link waiting long.
constexpr int hand_over_timeout_ms = 5000;

// Words of the link line. A link names its payment the way a send status does.
constexpr const char* refused_whole_text = "Payment link refused: more than one link at a time";

QString offer_text(const core::PaymentLink& link) {
    const std::string amount = link.amount.empty() ? std::string("no amount") : link.amount + " XVA";
    std::string text = "A payment link asks for " + amount + " to " + core::grouped_address(link.address);
    if (!link.memo.empty()) text += ", memo \"" + link.memo + "\"";
    text += ". Use it in place of what the form holds, or dismiss it.";
    return to_qstring(text);
}

// Whether the send form holds text the user may have typed; false when the send screen is not shown.
bool form_has_text(AppWindow& window) {
    QVariant typed;
    QMetaObject::invokeMethod(window.window(), "send_form_has_text", Q_RETURN_ARG(QVariant, typed));
    return typed.toBool();
}

void fill_send_form(AppWindow& window, const core::PaymentLink& link) {
    // An earlier outcome next to freshly filled fields would read as if this payment had been sent.
    window.set_send_status(QString());
    QMetaObject::invokeMethod(window.window(), "fill_send_form", Q_ARG(QVariant, to_qstring(link.address)),
                              Q_ARG(QVariant, to_qstring(link.amount)), Q_ARG(QVariant, to_qstring(link.memo)));
}

}  // namespace

LinkInbox::LinkInbox(AppWindow window, QObject* parent) : QObject(parent), window_(window.weak()) {
    // Queued: the screen switch that reveals the dashboard has finished before the send screen replaces it.
    QObject::connect(window.window(), SIGNAL(active_screenChanged()), this, SLOT(on_screen_changed()),
                     Qt::QueuedConnection);
    QObject::connect(window.window(), SIGNAL(use_link_offer()), this, SLOT(on_use_offer()));
    QObject::connect(window.window(), SIGNAL(dismiss_link_offer()), this, SLOT(on_dismiss_offer()));
}

void LinkInbox::show_offer(AppWindow& window, const QString& text, bool usable) {
    window.set("link_offer", text);
    window.set("link_offer_usable", usable);
}

// The form changes only when nothing could be lost or misread: no send in flight or pending, nothing typed.
void LinkInbox::deliver(AppWindow& window, const core::PaymentLink& link) {
    const bool busy = window.get("sending").toBool() || !window.get("pending_send").toString().isEmpty();
    if (busy || form_has_text(window)) {
        offered_ = link;
        show_offer(window, offer_text(link), true);
        window.set_active_screen(send_screen);
        return;
    }
    offered_.reset();
    show_offer(window, QString(), false);
    fill_send_form(window, link);
}

void LinkInbox::on_use_offer() {
    auto window = window_.upgrade();
    if (!window || !offered_) return;
    // A send under way would report its outcome beside the link's fields.
    if (window->get("sending").toBool()) return;
    const core::PaymentLink link = std::move(*offered_);
    offered_.reset();
    show_offer(*window, QString(), false);
    fill_send_form(*window, link);
}

void LinkInbox::on_dismiss_offer() {
    auto window = window_.upgrade();
    if (!window) return;
    offered_.reset();
    show_offer(*window, QString(), false);
}

void LinkInbox::refuse(const QString& reason) {
    auto window = window_.upgrade();
    if (!window) return;
    if (window->get_active_screen() == login_screen) {
        window->set_login_error(reason);
        return;
    }
    // A link still offered stays so: any program on the bus can send a bad one.
    if (offered_) {
        show_offer(*window, reason + QStringLiteral(". ") + offer_text(*offered_), true);
    } else {
        show_offer(*window, reason, false);
    }
    window->set_active_screen(send_screen);
}

void LinkInbox::receive(const QString& text) {
    auto window = window_.upgrade();
    if (!window) return;
    // Whatever the bus carried, no more is converted than it takes to see that a link is too long.
    auto link = core::parse_payment_link(to_std(text.left(core::max_payment_link_length + 1)));
    const bool wallet_shown = window->get_active_screen() != login_screen;
    if (!link) return refuse(to_qstring(link.error()));
    if (wallet_shown) {
        pending_.reset();
        deliver(*window, *link);
    } else {
        pending_ = std::move(*link);
    }
}

void LinkInbox::on_screen_changed() {
    auto window = window_.upgrade();
    if (!window || !pending_ || window->get_active_screen() != dashboard_screen) return;
    const core::PaymentLink link = std::move(*pending_);
    pending_.reset();
    deliver(*window, link);
}

PaymentRequests::PaymentRequests(AppWindow window, QObject* parent) : QObject(parent), window_(window.weak()) {
    QObject::connect(window.window(), SIGNAL(request_payment(QString, QString)), this,
                     SLOT(on_request(QString, QString)));
    QObject::connect(window.window(), SIGNAL(copy_payment_link()), this, SLOT(on_copy()));
}

void PaymentRequests::on_request(const QString& amount, const QString& memo) {
    auto window = window_.upgrade();
    if (!window) return;
    const std::string address = to_std(window->get("wallet_address").toString());
    const std::string link = core::make_payment_link(address, to_std(amount), to_std(memo));
    // Read back as a payer's wallet would: an amount or memo it would refuse makes no link.
    const auto image =
        !amount.isEmpty() && core::parse_payment_link(link) ? core::generate_qr_image(link) : std::nullopt;
    window->set("payment_link", image ? to_qstring(link) : QString());
    window->set("payment_link_qr", image ? qr_image_url(*image) : QUrl());
    // The core's reason; a link that passes its checks and still has no picture is too long for a QR code.
    QString note;
    if (!image && (!amount.isEmpty() || !memo.isEmpty())) {
        note = to_qstring(core::payment_request_note(address, to_std(amount), to_std(memo)));
        if (note.isEmpty()) note = to_qstring(core::payment_request_too_long_note);
    }
    window->set("payment_request_note", note);
}

void PaymentRequests::on_copy() {
    auto window = window_.upgrade();
    if (!window) return;
    const QString link = window->get("payment_link").toString();
    if (!link.isEmpty()) copy_and_watch(window_, link);
}

DesktopService::DesktopService(AppWindow window, LinkInbox& inbox, QObject* parent)
    : QObject(parent), window_(window.weak()), inbox_(inbox) {}

bool DesktopService::publish() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (!bus.registerObject(desktop_object_path, this, QDBusConnection::ExportAllSlots)) return false;
    // Queued requests are refused: a second wallet stays a plain window rather than wait for the name.
    const auto reply =
        bus.interface()->registerService(desktop_service_name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    published_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (!published_) bus.unregisterObject(desktop_object_path);
    return published_;
}

DesktopService::~DesktopService() {
    if (!published_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(desktop_service_name);
    bus.unregisterObject(desktop_object_path);
}

void DesktopService::raise() {
    if (auto window = window_.upgrade()) {
        window->window()->show();
        window->window()->raise();
        window->window()->requestActivate();
    }
}

void DesktopService::Activate(const QVariantMap&) {
    raise();
}

void DesktopService::Open(const QStringList& uris, const QVariantMap&) {
    raise();
    if (uris.size() > 1) return inbox_.refuse(QString::fromUtf8(refused_whole_text));
    for (const QString& uri : uris) inbox_.receive(uri);
}

void DesktopService::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
    raise();
}

bool hand_to_running_wallet(const QString& link) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(desktop_service_name, desktop_object_path,
                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    // Nothing is started on our behalf: with no wallet running, this process becomes it.
    call.setAutoStartService(false);
    call << QStringList{link} << QVariantMap{};
    return bus.call(call, QDBus::Block, hand_over_timeout_ms).type() == QDBusMessage::ReplyMessage;
}

}  // namespace ostrova
