#pragma once
// The one C++ class that touches the QML window: typed setters, getters and handler installers for the
// window contract. It lives on the GUI thread; other threads hold only a WeakWindow.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include "crypto/bytes.h"
#include "main/core/qr.h"
#include "main/core/rules.h"

class QQmlApplicationEngine;
class QQuickWindow;

namespace ostrova {

class AppWindow;

// A list of text rows as a list model whose one role, seen by a delegate as modelData, is a map of the list's
// field names to one row's texts. A long list is made off the GUI thread; the window then takes the finished model
// over in one piece, which costs the GUI thread the same for ten rows or a hundred thousand (a script array of
// them would be built on the GUI thread, row by row). The texts are kept flat, row after row, and a row's map is
// made only when a delegate asks for it: a row costs its texts and little more.
class TextRows : public QAbstractListModel {
    Q_OBJECT
public:
    using Cells = std::vector<QString>;

    // Made on any thread; the model belongs to the GUI thread from the start. `cells` holds whole rows.
    static std::unique_ptr<TextRows> make(QStringList fields, Cells cells);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariantMap row(qsizetype index) const;
    QVariantList rows() const;
    // Empties the model and gives its texts away, so that what freeing them costs can be paid elsewhere.
    Cells take_cells();

private:
    TextRows(QStringList fields, Cells cells) : fields_(std::move(fields)), cells_(std::move(cells)) {}
    QStringList fields_;
    Cells cells_;
};

// The rows of the two lists of the window contract, one append per row.
void append_row(TextRows::Cells& cells, const core::TokenInfo& row);
void append_row(TextRows::Cells& cells, const core::TxRecord& row);
std::unique_ptr<TextRows> token_rows(TextRows::Cells cells);
std::unique_ptr<TextRows> transaction_rows(TextRows::Cells cells);

// Does not keep the window alive; upgrade() only on the GUI thread.
class WeakWindow {
public:
    WeakWindow() = default;
    explicit WeakWindow(QObject* root) : root_(root) {}
    std::optional<AppWindow> upgrade() const;

private:
    QPointer<QObject> root_;
};

// Turns QML signals into calls of installed handlers.
class CallbackBridge : public QObject {
    Q_OBJECT
public:
    std::function<void()> create_wallet, confirm_created, refresh_history, toggle_mining, copy_address,
        let_pending_send_go;
    std::function<void(const QString&)> import_wallet;
    std::function<void(const QString&, const QString&, const QString&)> send_transaction;
    std::function<void(int)> choose_mining_threads;
    std::function<void(bool)> choose_pause_on_battery;

public slots:
    void on_create_wallet() { if (create_wallet) create_wallet(); }
    void on_confirm_created() { if (confirm_created) confirm_created(); }
    void on_import_wallet(const QString& phrase) { if (import_wallet) import_wallet(phrase); }
    void on_send_transaction(const QString& to, const QString& amount, const QString& memo) {
        if (send_transaction) send_transaction(to, amount, memo);
    }
    void on_refresh_history() { if (refresh_history) refresh_history(); }
    void on_toggle_mining() { if (toggle_mining) toggle_mining(); }
    void on_copy_address() { if (copy_address) copy_address(); }
    void on_let_pending_send_go() { if (let_pending_send_go) let_pending_send_go(); }
    void on_choose_mining_threads(int threads) { if (choose_mining_threads) choose_mining_threads(threads); }
    void on_choose_pause_on_battery(bool pause) { if (choose_pause_on_battery) choose_pause_on_battery(pause); }
};

class AppWindow {
public:
    explicit AppWindow(QObject* root);

    QQuickWindow* window() const;
    WeakWindow weak() const { return WeakWindow(root_); }

    void set_active_screen(int screen) { set("active_screen", screen); }
    int get_active_screen() const { return get("active_screen").toInt(); }
    void set_blocks_found(const QString& text) { set("blocks_found", text); }
    void set_clipboard_warning(const QString& text) { set("clipboard_warning", text); }
    void set_connected(bool connected) { set("connected", connected); }
    void set_disconnected_reason(const QString& text) { set("disconnected_reason", text); }
    void set_current_height(const QString& text) { set("current_height", text); }
    void set_difficulty(const QString& text) { set("difficulty", text); }
    void set_generated_mnemonic(const QString& text) { set("generated_mnemonic", text); }
    QString get_generated_mnemonic() const { return get("generated_mnemonic").toString(); }
    void set_hashrate(const QString& text) { set("hashrate", text); }
    void set_history_loading(bool loading) { set("history_loading", loading); }
    void set_login_error(const QString& text) { set("login_error", text); }
    void set_mining(bool mining) { set("mining", mining); }
    void set_mining_threads(int threads) { set("mining_threads", threads); }
    void set_mining_max_threads(int threads) { set("mining_max_threads", threads); }
    void set_mining_paused(bool paused) { set("mining_paused", paused); }
    void set_pause_on_battery(bool pause) { set("pause_on_battery", pause); }
    void set_hashrate_history(const QVariantList& samples) { set("hashrate_history", samples); }
    void set_hashrate_summary(const QString& text) { set("hashrate_summary", text); }
    void set_network_height(const QString& text) { set("network_height", text); }
    void set_qr_code_image(const core::RgbaImage& image);
    void set_reward(const QString& text) { set("reward", text); }
    void set_xva_balance(const QString& text) { set("xva_balance", text); }
    void set_xva_value_usd(const QString& text) { set("xva_value_usd", text); }
    void set_xva_price_usd(double price) { set("xva_price_usd", price); }
    void set_send_balance_display(const QString& text) { set("send_balance_display", text); }
    void set_send_status(const QString& text) { set("send_status", text); }
    // Which payment the send status speaks of, and the line of the send whose outcome is still open.
    void set_send_status_payment(const QString& text) { set("send_status_payment", text); }
    void set_pending_send(const QString& text) { set("pending_send", text); }
    void set_sending(bool sending) { set("sending", sending); }
    QString get_server_url() const { return get("server_url").toString(); }
    void set_server_url(const QString& text) { set("server_url", text); }
    void set_show_create_view(bool show) { set("show_create_view", show); }
    void set_sync_percent(float percent) { set("sync_percent", static_cast<double>(percent)); }
    // Take a list over whole and give back the texts of the list it replaced: a long list takes a while to free,
    // which the caller does off the GUI thread.
    [[nodiscard]] TextRows::Cells set_tokens(std::unique_ptr<TextRows> rows) { return replace_rows("tokens", std::move(rows)); }
    [[nodiscard]] TextRows::Cells set_transactions(std::unique_ptr<TextRows> rows) {
        return replace_rows("transactions", std::move(rows));
    }
    void set_wallet_address(const QString& text) { set("wallet_address", text); }

    // Generic access for tests and for properties the core never writes.
    QVariant get(const char* name) const { return root_->property(name); }
    void set(const char* name, const QVariant& value) { root_->setProperty(name, value); }
    // The rows of a list property, whether the core set a model or a script array.
    QVariantList get_rows(const char* name) const {
        const QVariant value = get(name);
        if (const auto* rows = qobject_cast<const TextRows*>(value.value<QObject*>())) return rows->rows();
        return value.toList();
    }

    void on_create_wallet(std::function<void()> handler) { bridge()->create_wallet = std::move(handler); }
    void on_confirm_created(std::function<void()> handler) { bridge()->confirm_created = std::move(handler); }
    void on_import_wallet(std::function<void(const QString&)> handler) { bridge()->import_wallet = std::move(handler); }
    void on_send_transaction(std::function<void(const QString&, const QString&, const QString&)> handler) {
        bridge()->send_transaction = std::move(handler);
    }
    void on_refresh_history(std::function<void()> handler) { bridge()->refresh_history = std::move(handler); }
    void on_toggle_mining(std::function<void()> handler) { bridge()->toggle_mining = std::move(handler); }
    void on_copy_address(std::function<void()> handler) { bridge()->copy_address = std::move(handler); }
    void on_let_pending_send_go(std::function<void()> handler) {
        bridge()->let_pending_send_go = std::move(handler);
    }
    void on_choose_mining_threads(std::function<void(int)> handler) {
        bridge()->choose_mining_threads = std::move(handler);
    }
    void on_choose_pause_on_battery(std::function<void(bool)> handler) {
        bridge()->choose_pause_on_battery = std::move(handler);
    }

private:
    CallbackBridge* bridge() const;
    TextRows::Cells replace_rows(const char* name, std::unique_ptr<TextRows> rows);
    QObject* root_;
};

// Loads the compiled-in AppWindow.qml into the engine; empty when the window cannot be created. The window
// starts hidden with the contract's defaults.
std::optional<AppWindow> load_app_window(QQmlApplicationEngine& engine);

// A QR picture as the window shows images: an in-memory PNG data URL.
QUrl qr_image_url(const core::RgbaImage& image);

QString to_qstring(std::string_view text);
std::string to_std(const QString& text);

// A secret typed or shown in the window, as UTF-8 in one locked, wiped buffer: no QByteArray or std::string
// copy is made on the way.
crypto::SecretText secret_utf8(QStringView text);

// Overwrites the characters of a QString buffer that the core made and no one reads any more, even while copies
// of the handle still exist (the QML engine lets go of its own only at its next garbage collection), and leaves
// `text` empty. Length and allocation stay as they were, so any late holder still sees a valid, blank string.
void wipe_in_place(QString& text);

}  // namespace ostrova
