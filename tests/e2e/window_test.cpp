// The wallet as a user meets it: the real window (offscreen) and the real core against ostrova-devnode.
// Clicks arrive as the window's own signals; the refresh tick is called by hand instead of every 5 s.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <thread>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtTest/QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "main/app_window.h"
#include "main/core/rules.h"
#include "main/handlers.h"
#include "support/devnode_process.h"
#include "support/miner_threads.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

using namespace ostrova;
using namespace std::chrono_literals;
using ostrova::testing::Devnode;
using ostrova::testing::miner_threads;

namespace {

const QString alice_phrase =
    " abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon  about\n";
const QString bob_phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const QString alice = "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb";

// Lets the event loop run (posted window updates included) until the condition holds or time runs out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 8s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The window and core wired as main() wires them.
class WalletWindow {
public:
    explicit WalletWindow(const std::string& node_url) : window_(load()) {
        state_.runtime = std::make_shared<Runtime>();
        state_.arguments = {"ostrova-wallet"};
        install_handlers(window_, state_);
        window_.set_server_url(QString::fromStdString(node_url));
    }
    ~WalletWindow() { state_.runtime->shutdown(); }

    AppWindow& window() { return window_; }
    QString text(const char* property) const { return window_.get(property).toString(); }
    void tick() { refresh_tick(window_.weak(), state_); }
    void click(const char* signal) { QMetaObject::invokeMethod(window_.window(), signal); }
    void import_wallet(const QString& phrase) {
        QMetaObject::invokeMethod(window_.window(), "import_wallet", Q_ARG(QString, phrase));
    }
    void send(const QString& to, const QString& amount, const QString& memo = {}) {
        QMetaObject::invokeMethod(window_.window(), "send_transaction", Q_ARG(QString, to), Q_ARG(QString, amount),
                                  Q_ARG(QString, memo));
    }
    QVariantList list(const char* property) const { return window_.get_rows(property); }
    const MinerStats& miner() const { return *state_.miner_stats; }

private:
    AppWindow load() {
        auto loaded = load_app_window(engine_);
        if (!loaded) throw std::runtime_error("window not created");
        return *loaded;
    }
    QQmlApplicationEngine engine_;
    AppWindow window_;
    SharedState state_;
};

TEST(Window, ImportShowsTheNodeAndKeepsFiguresWhenItGoesAway) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();

    // Before any wallet: the login screen, defaults, and a tick that does nothing.
    EXPECT_EQ(w.get_active_screen(), 0);
    wallet.tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(wallet.text("xva_balance"), "0.00");

    wallet.import_wallet("abandon");
    EXPECT_EQ(wallet.text("login_error"),
              "Invalid mnemonic: mnemonic has an invalid word count: 1. Word count must be 12, 15, 18, 21, or 24");
    EXPECT_EQ(w.get_active_screen(), 0);

    wallet.import_wallet(alice_phrase);  // blanks around and between words are the codec's business
    EXPECT_EQ(w.get_active_screen(), 1);
    EXPECT_EQ(wallet.text("login_error"), "");
    EXPECT_EQ(wallet.text("wallet_address"), alice);
    EXPECT_TRUE(wallet.text("qr_code_image").startsWith("data:image/png;base64,"));

    wallet.tick();
    ASSERT_TRUE(eventually([&] { return w.get("connected").toBool() && wallet.text("xva_balance") == "1000.0000"; }));
    ASSERT_TRUE(eventually([&] { return wallet.list("tokens").size() == 2; }));
    EXPECT_EQ(wallet.text("xva_value_usd"), "$42500.00");
    EXPECT_EQ(wallet.text("send_balance_display"), "1000.0000 XVA");
    EXPECT_NE(wallet.text("current_height"), "0");
    EXPECT_EQ(wallet.text("current_height"), wallet.text("network_height"));
    EXPECT_FLOAT_EQ(w.get("sync_percent").toFloat(), 100.0f);
    const QVariantMap token = wallet.list("tokens").first().toMap();
    EXPECT_EQ(token["symbol"].toString(), "OUSD");
    EXPECT_EQ(token["balance"].toString(), "1500.0000");

    // Copy puts the address on the clipboard.
    wallet.click("copy_address");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), alice);

    node.stop();
    wallet.tick();
    ASSERT_TRUE(eventually([&] { return !w.get("connected").toBool(); }));
    EXPECT_EQ(wallet.text("xva_balance"), "1000.0000");
    EXPECT_EQ(wallet.list("tokens").size(), 2);
}

TEST(Window, CreateShowsAPhraseOnceAndConfirmLoadsItsWallet) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();

    wallet.click("create_wallet");
    const QString first = w.get_generated_mnemonic();
    wallet.click("create_wallet");
    const QString phrase = w.get_generated_mnemonic();
    EXPECT_NE(first, phrase);
    EXPECT_EQ(phrase.split(' ').size(), 24);
    EXPECT_TRUE(w.get("show_create_view").toBool());
    EXPECT_EQ(w.get_active_screen(), 0);

    wallet.click("confirm_created");
    EXPECT_EQ(w.get_active_screen(), 1);
    EXPECT_FALSE(w.get("show_create_view").toBool());
    EXPECT_EQ(w.get_generated_mnemonic(), "");  // shown once; not kept in the window
    EXPECT_EQ(wallet.text("wallet_address").toStdString(),
              ostrova::Wallet::from_mnemonic(phrase.toStdString()).value().address());

    wallet.tick();
    EXPECT_TRUE(eventually([&] { return wallet.text("xva_balance") == "1000.0000"; }));
}

TEST(Window, SendMovesFundsAndShowsInBothHistories) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    WalletWindow sender(node.url());
    WalletWindow receiver(node.url());
    AppWindow& w = sender.window();

    sender.send(alice, "1");
    EXPECT_EQ(sender.text("send_status"), "Wallet not connected");

    receiver.import_wallet(bob_phrase);
    const QString bob = receiver.text("wallet_address");
    sender.import_wallet(alice_phrase);
    sender.send(bob.left(66), "1");
    EXPECT_EQ(sender.text("send_status"), "Invalid address (must start with osv, 67 chars)");
    sender.send(bob, "0");
    EXPECT_EQ(sender.text("send_status"), "Invalid amount");

    sender.send(bob, "12.50", "lunch");
    EXPECT_TRUE(w.get("sending").toBool());
    ASSERT_TRUE(eventually([&] { return sender.text("send_status") == "Transaction sent!"; }));
    EXPECT_FALSE(w.get("sending").toBool());

    sender.tick();
    ASSERT_TRUE(eventually([&] { return sender.text("xva_balance") == "987.5000"; }));

    sender.click("refresh_history");
    ASSERT_TRUE(eventually([&] { return !sender.list("transactions").isEmpty() && !w.get("history_loading").toBool(); }));
    const QVariantMap sent = sender.list("transactions").first().toMap();
    EXPECT_EQ(sent["direction"].toString(), "Sent");
    EXPECT_EQ(sent["amount"].toString(), "12.5000 XVA");
    EXPECT_EQ(sent["counterparty"].toString().toStdString(), core::truncate_address(bob.toStdString()));

    receiver.click("refresh_history");
    ASSERT_TRUE(eventually([&] { return !receiver.list("transactions").isEmpty(); }));
    const QVariantMap received = receiver.list("transactions").first().toMap();
    EXPECT_EQ(received["direction"].toString(), "Received");
    EXPECT_EQ(received["counterparty"].toString().toStdString(), core::truncate_address(alice.toStdString()));

    // A send the node refuses shows its reason.
    sender.send(bob, "1e6");
    ASSERT_TRUE(eventually([&] { return sender.text("send_status").startsWith("Error: "); }));
    EXPECT_EQ(sender.text("send_status"), "Error: API error: insufficient funds");
}


// A node that does not answer the status request must not make every tick pile up another one behind it.
TEST(Window, RefreshDoesNotStackJobsBehindASlowNode) {
    httplib::Server server;
    std::atomic<int> status_requests{0}, balance_requests{0};
    std::atomic<bool> release{false};
    server.Get("/api/v1/status", [&](const httplib::Request&, httplib::Response& res) {
        ++status_requests;
        while (!release.load()) std::this_thread::sleep_for(10ms);
        res.set_content(R"({"data":{"current_height":5,"highest_network_height":10}})", "application/json");
    });
    server.Get("/api/v1/wallet/balance", [&](const httplib::Request&, httplib::Response& res) {
        ++balance_requests;
        res.set_content(R"({"data":{"balance_osv":2.5}})", "application/json");
    });
    server.Get("/api/v1/multi-token-balance", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"data":{"tokens":[]}})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    // However the test ends, the held request is let go so that the server can stop.
    struct Stop {
        httplib::Server& server;
        std::atomic<bool>& release;
        std::thread& serving;
        ~Stop() {
            release = true;
            server.stop();
            serving.join();
        }
    } stop{server, release, serving};

    {
        WalletWindow wallet("http://127.0.0.1:" + std::to_string(port));
        wallet.import_wallet(alice_phrase);
        // Tick after tick: the balance job finishes each time and runs again; the status job still hangs.
        ASSERT_TRUE(eventually([&] {
            wallet.tick();
            return balance_requests.load() >= 3;
        }));
        EXPECT_EQ(wallet.text("xva_balance"), "2.5000");
        EXPECT_EQ(status_requests.load(), 1);  // the first one still hangs; later ticks skipped it

        release = true;
        ASSERT_TRUE(eventually([&] { return wallet.window().get("connected").toBool(); }));
        ASSERT_TRUE(eventually([&] {
            wallet.tick();  // once the answer is in, the next tick asks again
            return status_requests.load() == 2;
        }));
        EXPECT_EQ(wallet.text("current_height"), "5");
        EXPECT_FLOAT_EQ(wallet.window().get("sync_percent").toFloat(), 50.0f);
    }
}


// The same wallet without a mouse: the keys a user presses reach the window as keys, nothing else.
class Keyboard {
public:
    explicit Keyboard(QQuickWindow* window) : window_(window) {}
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window_, key, modifiers);
    }
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(window_, c.toLatin1());
    }
    // The focused control as a screen reader announces it.
    QString focused() const {
        QQuickItem* item = window_->activeFocusItem();
        QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }

private:
    QQuickWindow* window_;
};

TEST(Window, KeyboardOnlyImportSendAndBack) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    WalletWindow receiver(node.url());
    receiver.import_wallet(bob_phrase);
    const QString bob = receiver.text("wallet_address");

    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();
    QQuickWindow* quick = w.window();
    quick->show();
    quick->requestActivate();
    ASSERT_TRUE(eventually([&] { return quick->isActive() && quick->activeFocusItem() != nullptr; }));
    Keyboard keys(quick);

    // The server field holds the focus at start; Tab moves on to the phrase, Enter imports it.
    EXPECT_EQ(keys.focused(), "Server URL");
    keys.press(Qt::Key_Tab);
    EXPECT_EQ(keys.focused(), "Recovery phrase");
    keys.type(alice_phrase.trimmed());
    keys.press(Qt::Key_Return);
    ASSERT_EQ(w.get_active_screen(), 1);
    EXPECT_EQ(wallet.text("wallet_address"), alice);

    // Dashboard: Copy, then the shortcuts Receive and Send; Space opens the send screen with the recipient focused.
    for (int i = 0; i < 3; ++i) keys.press(Qt::Key_Tab);
    EXPECT_EQ(keys.focused(), "Send");
    keys.press(Qt::Key_Space);
    ASSERT_EQ(w.get_active_screen(), 2);
    EXPECT_EQ(keys.focused(), "Recipient Address");
    keys.type(bob);
    keys.press(Qt::Key_Tab);
    keys.type("2.5");
    keys.press(Qt::Key_Tab);
    keys.type("by keys");
    keys.press(Qt::Key_Enter);
    ASSERT_TRUE(eventually([&] { return wallet.text("send_status") == "Transaction sent!"; }));

    receiver.click("refresh_history");
    ASSERT_TRUE(eventually([&] { return !receiver.list("transactions").isEmpty(); }));
    EXPECT_EQ(receiver.list("transactions").first().toMap()["amount"].toString(), "2.5000 XVA");

    keys.press(Qt::Key_Escape);
    EXPECT_EQ(w.get_active_screen(), 1);
}

TEST(Window, MiningFindsCreditedBlocksAndStopsItsThreads) {
    // Easy work so that a block is found within moments, and no timed blocks to move the work meanwhile.
    Devnode node({"--demo", "--sync-seconds", "0", "--difficulty", "12", "--vdf", "10", "--block-seconds", "0"});
    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();

    wallet.click("toggle_mining");  // no wallet yet: nothing starts
    EXPECT_FALSE(w.get("mining").toBool());
    EXPECT_TRUE(miner_threads().empty());

    wallet.import_wallet(alice_phrase);
    wallet.tick();
    EXPECT_EQ(wallet.text("difficulty"), "N/A");
    EXPECT_EQ(wallet.text("reward"), "0");
    wallet.click("toggle_mining");
    EXPECT_TRUE(w.get("mining").toBool());
    EXPECT_FALSE(miner_threads().empty());

    // The tick publishes the miner's figures and the challenge being mined; the node credits the rewards to
    // the wallet.
    ASSERT_TRUE(eventually(
        [&] {
            wallet.tick();
            return wallet.text("blocks_found") != "0" && wallet.text("hashrate") != "0";
        },
        30s));
    EXPECT_EQ(wallet.text("difficulty"), QString::fromStdString("000" + std::string(61, 'f')));
    EXPECT_EQ(wallet.text("reward"), "50.0000");

    wallet.click("toggle_mining");
    EXPECT_FALSE(w.get("mining").toBool());
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([] { return miner_threads().empty(); }, 10s));
    std::cout
        << "[ miner threads ended "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped_at).count()
        << " ms after stop ]\n";

    // Blocks found are exactly the blocks the node credited (50 XVA each on top of the demo's 1000); with
    // blocks this easy, the other solutions were refused as stale and are not among them.
    const std::uint64_t blocks = wallet.miner().blocks_found.load();
    const std::uint64_t refused = wallet.miner().submissions_refused.load();
    std::cout << "[ " << blocks << " blocks, " << refused << " refused ]\n";
    EXPECT_GT(blocks, 0u);
    const QString credited = QString::number(1000.0 + 50.0 * static_cast<double>(blocks), 'f', 4);
    EXPECT_TRUE(eventually(
        [&] {
            wallet.tick();
            return wallet.text("xva_balance") == credited;
        },
        10s))
        << wallet.text("xva_balance").toStdString() << " for " << blocks << " blocks";

    // The last figures stay on screen after the stop.
    const QString shown = wallet.text("blocks_found");
    wallet.tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(wallet.text("blocks_found"), shown);
}

// A node asking for 2^32 - 1 re-hashes per attempt: "Stop Mining" still ends every miner thread at once.
TEST(Window, StopMiningEndsTheThreadsWhateverTheChainLength) {
    Devnode node({"--demo", "--sync-seconds", "0", "--vdf", "4294967295", "--block-seconds", "0"});
    WalletWindow wallet(node.url());
    wallet.import_wallet(alice_phrase);
    wallet.click("toggle_mining");
    // The challenge is in force once the screen shows it: the workers are inside their first chains.
    ASSERT_TRUE(eventually([&] {
        wallet.tick();
        return wallet.text("difficulty") != "N/A";
    }));
    std::this_thread::sleep_for(300ms);

    wallet.click("toggle_mining");
    EXPECT_FALSE(wallet.window().get("mining").toBool());
    const auto stopped_at = std::chrono::steady_clock::now();
    // A batch of that chain would take hours; the bound leaves room for a loaded machine, the printed time says
    // how prompt the stop really was.
    EXPECT_TRUE(eventually([] { return miner_threads().empty(); }, 15s)) << miner_threads().size() << " left";
    std::cout
        << "[ miner threads ended "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped_at).count()
        << " ms after stop ]\n";
    EXPECT_EQ(wallet.miner().blocks_found.load() + wallet.miner().submissions_refused.load(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
