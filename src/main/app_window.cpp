#include "main/app_window.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QVariantList>
#include <QVariantMap>
#include <QUrl>

namespace ostrova {

QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_std(const QString& text) { return text.toStdString(); }

std::optional<AppWindow> WeakWindow::upgrade() const {
    if (root_.isNull()) return std::nullopt;
    return AppWindow(root_.data());
}

AppWindow::AppWindow(QObject* root) : root_(root) {}

std::optional<AppWindow> load_app_window(QQmlApplicationEngine& engine) {
    // Qt 6.4 does not search the compiled-in module prefix by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Ostrova/Ui/AppWindow.qml")));
    if (engine.rootObjects().isEmpty() || !qobject_cast<QQuickWindow*>(engine.rootObjects().first())) {
        return std::nullopt;
    }
    return AppWindow(engine.rootObjects().first());
}

QQuickWindow* AppWindow::window() const { return qobject_cast<QQuickWindow*>(root_); }

// One bridge per window, owned by it, connected on first use.
CallbackBridge* AppWindow::bridge() const {
    if (auto* existing = root_->findChild<CallbackBridge*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    auto* bridge = new CallbackBridge;
    bridge->setParent(root_);
    QObject::connect(root_, SIGNAL(create_wallet()), bridge, SLOT(on_create_wallet()));
    QObject::connect(root_, SIGNAL(confirm_created()), bridge, SLOT(on_confirm_created()));
    QObject::connect(root_, SIGNAL(import_wallet(QString)), bridge, SLOT(on_import_wallet(QString)));
    QObject::connect(root_, SIGNAL(send_transaction(QString,QString,QString)), bridge,
                     SLOT(on_send_transaction(QString,QString,QString)));
    QObject::connect(root_, SIGNAL(refresh_history()), bridge, SLOT(on_refresh_history()));
    QObject::connect(root_, SIGNAL(toggle_mining()), bridge, SLOT(on_toggle_mining()));
    QObject::connect(root_, SIGNAL(copy_address()), bridge, SLOT(on_copy_address()));
    return bridge;
}

// The window shows images by URL; the RGBA modules travel as an in-memory PNG data URL (nothing touches disk).
void AppWindow::set_qr_code_image(const core::RgbaImage& image) {
    const QImage picture(image.pixels.data(), image.width, image.width, image.width * 4, QImage::Format_RGBA8888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    set("qr_code_image", QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())));
}

void AppWindow::set_tokens(const std::vector<core::TokenInfo>& rows) {
    QVariantList list;
    for (const auto& row : rows) {
        list.append(QVariantMap{{"balance", to_qstring(row.balance)},
                                {"name", to_qstring(row.name)},
                                {"symbol", to_qstring(row.symbol)},
                                {"value_usd", to_qstring(row.value_usd)}});
    }
    set("tokens", list);
}

void AppWindow::set_transactions(const std::vector<core::TxRecord>& rows) {
    QVariantList list;
    for (const auto& row : rows) {
        list.append(QVariantMap{{"amount", to_qstring(row.amount)},
                                {"counterparty", to_qstring(row.counterparty)},
                                {"direction", to_qstring(row.direction)},
                                {"timestamp", to_qstring(row.timestamp)},
                                {"tx_id", to_qstring(row.tx_id)}});
    }
    set("transactions", list);
}

}  // namespace ostrova
