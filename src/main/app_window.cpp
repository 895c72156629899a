/*
 * Connects the C++ side of the program to a window written in QML. Loading yields a handle on the
 * root object; the window's signals reach C++ through a bridge object, and values go back as
 * properties set on the root. Tables are kept as one flat run of cells in a list model, which is
 * replaced whole at each update, the old cells being handed back to the caller. Text typed as a
 * secret has its own path: encoded straight into a secret buffer, with the QString wiped in place.
 */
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

#include "main/phrase_help.h"
#include "main/screen_hints.h"

namespace ostrova {

QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_std(const QString& text) { return text.toStdString(); }

crypto::SecretText secret_utf8(QStringView text) {
    QStringEncoder utf8(QStringEncoder::Utf8);
    // requiredSpace is an upper bound, so the encoder cannot overrun the spare room; the length
    // then grows only by the bytes really written.
    crypto::SecretText out(static_cast<std::size_t>(utf8.requiredSpace(text.size())));
    const char* end = utf8.appendToBuffer(out.spare(), text);
    out.grow_into_spare(static_cast<std::size_t>(end - out.spare()));
    return out;
}

// Overwrites the buffer without detaching, so other QStrings sharing it lose their text too. A
// string over a literal has capacity 0, and nothing is written.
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
    // Both come before load(), which creates the window's objects and evaluates their bindings.
    expose_phrase_help(engine);
    expose_screen_hints(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Ostrova/Ui/AppWindow.qml")));
    // load() returns nothing: a failure shows as an empty root list, and the cast also turns away
    // a root that is not a window.
    if (engine.rootObjects().isEmpty() || !qobject_cast<QQuickWindow*>(engine.rootObjects().first())) {
        return std::nullopt;
    }
    return AppWindow(engine.rootObjects().first());
}

QQuickWindow* AppWindow::window() const { return qobject_cast<QQuickWindow*>(root_); }

// One bridge per window, owned by it, connected on first use.
CallbackBridge* AppWindow::bridge() const {
    // Returning the existing bridge keeps the signals from being connected twice, which would run
    // each slot twice per signal.
    if (auto* existing = root_->findChild<CallbackBridge*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    auto* bridge = new CallbackBridge;
    bridge->setParent(root_);
    // Signals declared in QML have no C++ member to point at, hence the string form. Signatures
    // are matched at run time: a mismatch still compiles and only logs a warning.
    QObject::connect(root_, SIGNAL(create_wallet()), bridge, SLOT(on_create_wallet()));
    QObject::connect(root_, SIGNAL(confirm_created()), bridge, SLOT(on_confirm_created()));
    QObject::connect(root_, SIGNAL(import_wallet(QString)), bridge, SLOT(on_import_wallet(QString)));
    QObject::connect(root_, SIGNAL(send_transaction(QString,QString,QString)), bridge,
                     SLOT(on_send_transaction(QString,QString,QString)));
    QObject::connect(root_, SIGNAL(refresh_history()), bridge, SLOT(on_refresh_history()));
    QObject::connect(root_, SIGNAL(toggle_mining()), bridge, SLOT(on_toggle_mining()));
    QObject::connect(root_, SIGNAL(copy_address()), bridge, SLOT(on_copy_address()));
    QObject::connect(root_, SIGNAL(let_pending_send_go()), bridge, SLOT(on_let_pending_send_go()));
    QObject::connect(root_, SIGNAL(choose_mining_threads(int)), bridge, SLOT(on_choose_mining_threads(int)));
    QObject::connect(root_, SIGNAL(choose_pause_on_battery(bool)), bridge, SLOT(on_choose_pause_on_battery(bool)));
    return bridge;
}

// The window shows images by URL; the RGBA modules travel as an in-memory PNG data URL (nothing touches disk).
QUrl qr_image_url(const core::RgbaImage& image) {
    // The image is square and borrows the pixels without copying: width 100 means 400 bytes a line
    // and 40000 in all.
    const QImage picture(image.pixels.data(), image.width, image.width, image.width * 4, QImage::Format_RGBA8888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

void AppWindow::set_qr_code_image(const core::RgbaImage& image) { set("qr_code_image", qr_image_url(image)); }

// The order of the cells must match the field names in token_rows.
void append_row(TextRows::Cells& cells, const core::TokenInfo& row) {
    cells.push_back(to_qstring(row.balance));
    cells.push_back(to_qstring(row.name));
    cells.push_back(to_qstring(row.symbol));
    cells.push_back(to_qstring(row.value_usd));
}

void append_row(TextRows::Cells& cells, const core::TxRecord& row) {
    // Every row shares one of the two direction texts.
    static const QString sent = QStringLiteral("Sent");
    static const QString received = QStringLiteral("Received");
    cells.push_back(to_qstring(row.amount));
    cells.push_back(to_qstring(row.counterparty));
    // A direction other than these two is shown as it came.
    cells.push_back(row.direction == "Sent" ? sent : row.direction == "Received" ? received : to_qstring(row.direction));
    cells.push_back(to_qstring(row.timestamp));
    cells.push_back(to_qstring(row.tx_id));
}

std::unique_ptr<TextRows> token_rows(TextRows::Cells cells) {
    return TextRows::make({"balance", "name", "symbol", "value_usd"}, std::move(cells));
}

std::unique_ptr<TextRows> transaction_rows(TextRows::Cells cells) {
    return TextRows::make({"amount", "counterparty", "direction", "timestamp", "tx_id"}, std::move(cells));
}

TextRows::Cells AppWindow::replace_rows(const char* name, std::unique_ptr<TextRows> rows) {
    auto* previous = qobject_cast<TextRows*>(get(name).value<QObject*>());
    // The parent must live in the same thread, which make() arranges; after release() below, the
    // root is the model's only owner.
    rows->setParent(root_);
    set(name, QVariant::fromValue<QObject*>(rows.release()));
    if (previous == nullptr || previous->parent() != root_) return {};
    // The views have moved to the new model; one that has not yet sees the old one emptied.
    TextRows::Cells cells = previous->take_cells();
    // Deletion waits for the event loop, so a view still holding the old model is not left with a
    // dangling pointer.
    previous->deleteLater();
    return cells;
}

std::unique_ptr<TextRows> TextRows::make(QStringList fields, Cells cells) {
    std::unique_ptr<TextRows> model(new TextRows(std::move(fields), std::move(cells)));
    // Lets a model be built on a worker thread: only the thread an object lives in may move it
    // away, and here that is still the creating one.
    if (auto* app = QCoreApplication::instance()) model->moveToThread(app->thread());
    return model;
}

int TextRows::rowCount(const QModelIndex& parent) const {
    // Ten cells with five fields make two rows; the empty check avoids dividing by zero.
    return parent.isValid() || fields_.isEmpty() ? 0 : static_cast<int>(cells_.size() / fields_.size());
}

QVariantMap TextRows::row(qsizetype index) const {
    QVariantMap map;
    // With four fields, row 2 starts at cell 8. The index is not checked here: callers stay below
    // rowCount().
    const auto first = static_cast<std::size_t>(index * fields_.size());
    for (qsizetype i = 0; i < fields_.size(); ++i) map.insert(fields_[i], cells_[first + static_cast<std::size_t>(i)]);
    return map;
}

QVariant TextRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::UserRole || index.row() >= rowCount()) return {};
    return row(index.row());
}

QVariantList TextRows::rows() const {
    QVariantList list;
    for (int i = 0; i < rowCount(); ++i) list.append(row(i));
    return list;
}

TextRows::Cells TextRows::take_cells() {
    beginResetModel();
    // Emptied between the two reset calls, so views that read again at the end find no rows.
    Cells cells = std::exchange(cells_, {});
    endResetModel();
    return cells;
}

// The single role carries the whole row as a map, so a delegate reads its fields as row.name and
// the like.
QHash<int, QByteArray> TextRows::roleNames() const { return {{Qt::UserRole, "row"}}; }

}  // namespace ostrova
