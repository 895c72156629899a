#pragma once
// The window and core wired as main() wires them, for the end-to-end tests: clicks arrive as the window's own
// signals, and the refresh tick is called by hand instead of every 5 s.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QString>
#include <QVariantList>

#include "main/app_window.h"
#include "main/handlers.h"

namespace ostrova::testing {

class WalletWindow {
public:
    explicit WalletWindow(const std::string& node_url,
                          std::chrono::milliseconds request_timeout = default_request_timeout)
        : window_(load()) {
        state_.runtime = std::make_shared<Runtime>();
        state_.request_timeout = request_timeout;
        state_.arguments = {"ostrova-wallet"};
        install_handlers(window_, state_);
        window_.set_server_url(QString::fromStdString(node_url));
    }
    ~WalletWindow() { state_.runtime->shutdown(); }
    WalletWindow(const WalletWindow&) = delete;
    WalletWindow& operator=(const WalletWindow&) = delete;

    AppWindow& window() { return window_; }
    QString text(const char* property) const { return window_.get(property).toString(); }
    QVariantList list(const char* property) const { return window_.get_rows(property); }
    const MinerStats& miner() const { return *state_.miner_stats; }

    void tick() { refresh_tick(window_.weak(), state_); }
    void miner_tick() { miner_tick_(window_, state_); }
    void click(const char* signal) { QMetaObject::invokeMethod(window_.window(), signal); }
    void click(const char* signal, int value) { QMetaObject::invokeMethod(window_.window(), signal, Q_ARG(int, value)); }
    void click(const char* signal, bool value) {
        QMetaObject::invokeMethod(window_.window(), signal, Q_ARG(bool, value));
    }
    // As the phrase field hands it over.
    void import_wallet(const QString& phrase) {
        QMetaObject::invokeMethod(window_.window(), "import_wallet", Q_ARG(QString, phrase));
    }
    void send(const QString& to, const QString& amount, const QString& memo = {}) {
        QMetaObject::invokeMethod(window_.window(), "send_transaction", Q_ARG(QString, to), Q_ARG(QString, amount),
                                  Q_ARG(QString, memo));
    }
    // Posted updates applied, and what the QML engine only drops at a collection dropped now.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        engine_.collectGarbage();
        QCoreApplication::processEvents();
    }

private:
    AppWindow load() {
        auto loaded = load_app_window(engine_);
        if (!loaded) throw std::runtime_error("window not created");
        return *loaded;
    }
    QQmlApplicationEngine engine_;
    AppWindow window_;
    MinerTick miner_tick_;
    SharedState state_;
};

}  // namespace ostrova::testing
