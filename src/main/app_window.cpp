#include "main/app_window.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringEncoder>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace ostrova {

QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_std(const QString& text) { return text.toStdString(); }

crypto::SecretText secret_utf8(QStringView text) {
    QStringEncoder utf8(QStringEncoder::Utf8);
    crypto::SecretText out(static_cast<std::size_t>(utf8.requiredSpace(text.size())));
    const char* end = utf8.appendToBuffer(out.spare(), text);
    out.grow_into_spare(static_cast<std::size_t>(end - out.spare()));
    return out;
}

void wipe_in_place(QString& text) {
    if (text.isNull()) return;
    auto& d = text.data_ptr();
    // The whole allocation: room before and after the characters may hold what an edit moved out of the way.
    auto* begin = const_cast<char16_t*>(d.data()) - d.freeSpaceAtBegin();
    crypto::secure_wipe(begin, static_cast<std::size_t>(d.constAllocatedCapacity()) * sizeof(char16_t));
    text = QString();
}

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

QVariant transaction_row(const core::TxRecord& row) {
    return QVariantMap{{"amount", to_qstring(row.amount)},
                       {"counterparty", to_qstring(row.counterparty)},
                       {"direction", to_qstring(row.direction)},
                       {"timestamp", to_qstring(row.timestamp)},
                       {"tx_id", to_qstring(row.tx_id)}};
}

void AppWindow::set_transactions(const std::vector<core::TxRecord>& rows) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) list.append(transaction_row(row));
    set_transactions(TransactionRows::make(std::move(list)));
}

void AppWindow::set_transactions(std::unique_ptr<TransactionRows> rows) {
    auto* previous = qobject_cast<TransactionRows*>(get("transactions").value<QObject*>());
    rows->setParent(root_);
    set("transactions", QVariant::fromValue<QObject*>(rows.release()));
    // Views still hold the old model until they have seen the new one.
    if (previous != nullptr && previous->parent() == root_) previous->deleteLater();
}

std::unique_ptr<TransactionRows> TransactionRows::make(QVariantList rows) {
    std::unique_ptr<TransactionRows> model(new TransactionRows(std::move(rows)));
    if (auto* app = QCoreApplication::instance()) model->moveToThread(app->thread());
    return model;
}

int TransactionRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TransactionRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::UserRole || index.row() >= rows_.size()) return {};
    return rows_.at(index.row());
}

QHash<int, QByteArray> TransactionRows::roleNames() const { return {{Qt::UserRole, "row"}}; }

}  // namespace ostrova
