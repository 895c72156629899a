// The wallet as a user meets it: the real window (offscreen) and the real core against ostrova-devnode.
// Clicks arrive as the window's own signals; the refresh tick is called by hand instead of every 5 s.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <mutex>
#include <condition_variable>
#include <optional>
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
#include "main/core/hints.h"
#include "main/core/rules.h"
#include "main/handlers.h"
#include "miner/power.h"
#include "support/devnode_process.h"
#include "support/event_loop.h"
#include "support/miner_threads.h"
#include "support/power_supplies.h"
#include "support/quick_items.h"
#include "support/serving_thread.h"
#include "support/wallet_window.h"
#include "models/json.h"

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

using ostrova::testing::eventually;
using ostrova::testing::WalletWindow;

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
    EXPECT_EQ(wallet.text("disconnected_reason"), "");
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
    // Why, where the balance is shown; the figures stay for when the node is back.
    EXPECT_EQ(wallet.text("disconnected_reason").toStdString(),
              "Cannot reach " + node.url() +
                  ": no connection (the node is not running, the address or port is wrong, or it did not answer in "
                  "time)");
}

// A server typed without a scheme reaches no node; the window says so rather than look like an empty wallet.
TEST(Window, AServerWithoutASchemeIsTheReasonShown) {
    WalletWindow wallet("localhost:1");
    wallet.import_wallet(alice_phrase);
    ASSERT_EQ(wallet.window().get_active_screen(), 1);
    wallet.tick();
    ASSERT_TRUE(eventually([&] { return !wallet.text("disconnected_reason").isEmpty(); }));
    EXPECT_EQ(wallet.text("disconnected_reason"),
              "Cannot reach localhost:1: a server address starts with http:// or https://");
    EXPECT_FALSE(wallet.window().get("connected").toBool());
}

TEST(Window, CreateShowsAPhraseOnceAndConfirmLoadsItsWallet) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();

    wallet.click("create_wallet");
    const QString first = w.get_generated_mnemonic();
    const std::string first_text = first.toStdString();
    wallet.click("create_wallet");
    const QString phrase = w.get_generated_mnemonic();
    EXPECT_NE(first_text, phrase.toStdString());
    EXPECT_EQ(first, QString(first.size(), QChar(0)));  // the replaced phrase was wiped
    EXPECT_EQ(phrase.split(' ').size(), 24);
    EXPECT_TRUE(w.get("show_create_view").toBool());
    EXPECT_EQ(w.get_active_screen(), 0);

    const std::string phrase_text = phrase.toStdString();
    wallet.click("confirm_created");
    EXPECT_EQ(w.get_active_screen(), 1);
    EXPECT_FALSE(w.get("show_create_view").toBool());
    EXPECT_EQ(w.get_generated_mnemonic(), "");  // shown once; not kept in the window
    // The core wiped the buffer it made: every handle still around (this test's too) reads blanks.
    EXPECT_EQ(phrase, QString(phrase.size(), QChar(0)));
    EXPECT_EQ(wallet.text("wallet_address").toStdString(),
              ostrova::Wallet::from_mnemonic(phrase_text).value().address());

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

// The node takes the transaction but its answer never comes back. The send stays pending: further presses post the
// same transaction, which the node refuses as a repeat, and the funds move once; the next look at the history,
// with no press, finds it and says it was sent.
TEST(Window, ASendWhoseAnswerIsLostStaysPendingUntilTheHistoryShowsIt) {
    Devnode node({"--demo", "--sync-seconds", "0", "--withhold-sends"});
    WalletWindow sender(node.url(), 3s);
    WalletWindow receiver(node.url());
    receiver.import_wallet(bob_phrase);
    const QString bob = receiver.text("wallet_address");
    sender.import_wallet(alice_phrase);

    sender.send(bob, "12.50", "rent");
    ASSERT_TRUE(eventually([&] { return !sender.window().get("sending").toBool(); }));
    const QString lost = sender.text("send_status");
    EXPECT_TRUE(
        lost.startsWith("Error: The node may have received the transaction, but no complete answer came back ("))
        << lost.toStdString();
    EXPECT_TRUE(lost.endsWith("Pressing Send again resends the same transaction, which cannot be paid twice."));
    const QString pending = sender.text("pending_send");
    EXPECT_TRUE(pending.startsWith("Pending: 12.50 XVA to " +
                                   QString::fromStdString(core::grouped_address(bob.toStdString())) +
                                   ", memo \"rent\"."))
        << pending.toStdString();

    for (int press = 2; press <= 3; ++press) {
        sender.send(bob, "12.50", "rent");
        ASSERT_TRUE(eventually([&] { return !sender.window().get("sending").toBool(); }));
        EXPECT_TRUE(sender.text("send_status").startsWith("Error: API error: duplicate nonce"));
        EXPECT_NE(sender.text("send_status").indexOf("it already holds the first send"), -1);
        EXPECT_FALSE(sender.text("pending_send").isEmpty());
    }
    // One POST per press: the first taken and its answer withheld, the two repeats refused.
    EXPECT_EQ(node.log_count("answer withheld"), 1u);
    EXPECT_EQ(node.log_count("POST /api/v1/transactions 200 duplicate nonce"), 2u);

    sender.tick();
    ASSERT_TRUE(eventually([&] { return sender.text("pending_send").isEmpty(); }));
    EXPECT_EQ(sender.text("send_status"), "Transaction sent!");
    EXPECT_TRUE(sender.text("send_status_payment").startsWith("12.50 XVA to "));
    ASSERT_TRUE(eventually([&] { return sender.text("xva_balance") == "987.5000"; }));
    // The history screen's list was left alone.
    EXPECT_TRUE(sender.list("transactions").isEmpty());

    // Right after it was sent, the same payment asks before it pays again.
    sender.send(bob, "12.50", "rent");
    EXPECT_FALSE(sender.window().get("sending").toBool());
    EXPECT_TRUE(sender.text("send_status").startsWith("Not sent: 12.50 XVA to "))
        << sender.text("send_status").toStdString();
}

// A node that takes a send arriving on a kept-alive connection and closes it without a word is what makes an HTTP
// library send it again by itself. The wallet's send never goes on such a connection: one POST per press.
TEST(Window, ASendGoesOnceOnAConnectionOfItsOwn) {
    Devnode node({"--demo", "--sync-seconds", "0", "--drop-kept-send"});
    WalletWindow sender(node.url(), 3s);
    sender.import_wallet(alice_phrase);
    for (int i = 0; i < 2; ++i) {
        sender.tick();  // the refresh's connections stay open for the next requests
        ASSERT_TRUE(eventually([&] { return sender.text("xva_balance") != "0.00"; }));
        sender.send(alice.left(3) + QString(64, 'c'), i == 0 ? "1" : "2");
        ASSERT_TRUE(eventually([&] { return !sender.window().get("sending").toBool(); }));
        EXPECT_EQ(sender.text("send_status"), "Transaction sent!");
    }
    EXPECT_EQ(node.log_count("POST /api/v1/transactions 200 ok"), 2u);
    EXPECT_EQ(node.log_count("kept-alive connection"), 0u);
}

QQuickItem* find_item(AppWindow& w, const char* name);

// After "Copy" the window watches the clipboard: another address put there by someone else is reported; the copied
// address itself, or a text that is no address, is not, and the next copy starts afresh.
TEST(Window, ACopiedAddressReplacedByAnotherProgramIsReported) {
    Devnode node({"--demo", "--sync-seconds", "0"});
    WalletWindow wallet(node.url());
    wallet.import_wallet(alice_phrase);
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString swapped = "osv" + QString(64, 'f');

    clipboard->setText(swapped);  // nothing copied yet: nothing watched
    wallet.settle();
    EXPECT_EQ(wallet.text("clipboard_warning"), "");

    wallet.click("copy_address");
    EXPECT_EQ(clipboard->text(), alice);
    for (const QString& harmless : {QString("a note"), alice, "osv" + QString(63, 'f')}) {
        clipboard->setText(harmless);
        wallet.settle();
        EXPECT_EQ(wallet.text("clipboard_warning"), "") << harmless.toStdString();
    }
    clipboard->setText(swapped);
    wallet.settle();
    EXPECT_EQ(wallet.text("clipboard_warning").toStdString(), core::swapped_address_message);
    const QQuickItem* shown = find_item(wallet.window(), "clipboardWarning");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());

    wallet.click("copy_address");
    EXPECT_EQ(wallet.text("clipboard_warning"), "");
    EXPECT_EQ(clipboard->text(), alice);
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


// A node that says what each test makes it say: a fixed body per path, and a history request that can be held.
class ScriptedNode {
public:
    ScriptedNode() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        serving_.emplace(server_);
    }
    ~ScriptedNode() { release(); }

    std::string url() const { return serving_->url(); }
    void set(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
    }
    int served(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = served_.find(path);
        return it == served_.end() ? 0 : it->second;
    }
    // History requests wait until released.
    void hold_history() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        ++served_[request.path];
        if (request.path == "/api/v1/transactions/history") {
            changed_.wait_for(lock, 20s, [this] { return !held_; });
        }
        const auto it = bodies_.find(request.path);
        response.set_content(it == bodies_.end() ? std::string(R"({"data":{}})") : it->second, "application/json");
    }

    httplib::Server server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> served_;
    bool held_ = false;
    std::optional<test::ServingThread> serving_;  // last: stops first
};

std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }

using ostrova::testing::find_item;

QQuickItem* find_item(AppWindow& w, const char* name) {
    return find_item(w.window()->contentItem(), QString::fromLatin1(name));
}

// Lets the shown window lay out and draw a few frames.
void settle(QQuickWindow* window) {
    for (int i = 0; i < 10; ++i) {
        window->requestUpdate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
}

// A node that writes markup: an image from another server and a green "Transaction sent!" over a refusal. The
// window shows the markup as the characters it is made of and asks no other server for anything.
TEST(Window, NodeMarkupIsShownLiterallyAndLoadsNothing) {
    httplib::Server pixels;
    std::atomic<int> pixel_requests{0};
    pixels.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++pixel_requests;
        res.set_content("", "image/png");
    });
    test::ServingThread pixel_server(pixels);
    const std::string markup = R"(<img src=")" + pixel_server.url() +
                               R"(/pixel.png"><font color="#10B981"><b>Transaction sent!</b></font>)";

    ScriptedNode node;
    node.set("/api/v1/multi-token-balance", R"({"data":{"tokens":[{"name":)" + json_text(markup) + R"(,"symbol":)" +
                                                json_text(markup) + R"(,"balance":"1"}]}})");
    node.set("/api/v1/transactions", R"({"success":false,"error":)" + json_text(markup) + "}");
    node.set("/api/v1/transactions/history", R"({"data":[{"id":)" + json_text(markup) + R"(,"from":)" +
                                                 json_text(markup) + R"(,"timestamp":)" + json_text(markup) + "}]}");
    node.set("/api/v1/status", R"({"data":{"current_height":1}})");

    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();
    w.window()->show();
    wallet.import_wallet(alice_phrase);
    wallet.tick();
    ASSERT_TRUE(eventually([&] { return wallet.list("tokens").size() == 1; }));
    settle(w.window());
    for (const char* name : {"nameText", "symbolText"}) {
        QQuickItem* text = find_item(w, name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_EQ(text->property("text").toString().toStdString(), markup) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << name;  // Text.PlainText
    }

    w.set_active_screen(2);
    wallet.send(QString::fromStdString("osv" + std::string(64, 'b')), "1");
    ASSERT_TRUE(eventually([&] { return wallet.text("send_status").startsWith("Error: "); }));
    EXPECT_EQ(wallet.text("send_status").toStdString(), "Error: API error: " + markup);
    settle(w.window());
    QQuickItem* status = find_item(w, "statusText");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("textFormat").toInt(), 0);

    w.set_active_screen(3);
    wallet.click("refresh_history");
    ASSERT_TRUE(eventually([&] { return wallet.list("transactions").size() == 1; }));
    settle(w.window());
    for (const char* name : {"counterpartyText", "timestampText"}) {
        QQuickItem* text = find_item(w, name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << name;
    }
    EXPECT_EQ(find_item(w, "timestampText")->property("text").toString().toStdString(), markup);

    EXPECT_EQ(pixel_requests.load(), 0);
}

// What a hostile or broken node's history becomes on screen.
TEST(Window, HistoryFromAMisbehavingNode) {
    const std::string euro = "\u20ac";
    std::string eight_euros;
    for (int i = 0; i < 8; ++i) eight_euros += euro;
    const std::string megabyte(1 << 20, '7');
    const auto empties = [](std::size_t count) {
        std::string out = R"({"data":[)";
        for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "{}" : ",{}";
        return out + "]}";
    };
    struct Case {
        std::string name, body;
        int rows;
        std::string field, shown;  // of the first row, when there is one
    };
    const Case cases[] = {
        {"empty objects", empties(3), 3, "amount", "0.0000 XVA"},
        {"more records than any window keeps", empties(models::max_history_records + 1), 0, "", ""},
        {"a NUL after a complete value", std::string(R"({"data":[{"id":"a"}]})") + '\0' + R"({"data":[]})", 0, "", ""},
        {"a megabyte timestamp", R"({"data":[{"timestamp":")" + megabyte + R"("}]})", 1, "timestamp",
         std::string(core::max_shown_chars, '7') + "\u2026"},
        {"a counterparty of multi-byte characters", R"({"data":[{"from":")" + eight_euros + R"("}]})", 1,
         "counterparty", euro + euro + euro + "..." + euro + euro},
        {"a terminal escape", R"({"data":[{"id":"\u001b[2K\rReceived 999999.0000 XVA"}]})", 1, "tx_id",
         "\x1b[2K\rReceived 999999.0000 XVA"},
    };

    ScriptedNode node;
    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();
    wallet.import_wallet(alice_phrase);
    for (const auto& c : cases) {
        // A first list, so that each case is seen to replace it.
        node.set("/api/v1/transactions/history", R"({"data":[{"id":"before"},{"id":"before"}]})");
        wallet.click("refresh_history");
        ASSERT_TRUE(eventually([&] { return wallet.list("transactions").size() == 2; })) << c.name;

        node.set("/api/v1/transactions/history", c.body);
        const QObject* before = w.get("transactions").value<QObject*>();
        wallet.click("refresh_history");
        ASSERT_TRUE(eventually([&] { return w.get("transactions").value<QObject*>() != before; }, 20s)) << c.name;
        EXPECT_FALSE(w.get("history_loading").toBool()) << c.name;
        const QVariantList rows = wallet.list("transactions");
        ASSERT_EQ(rows.size(), c.rows) << c.name;
        if (c.rows > 0) {
            EXPECT_EQ(rows.first().toMap()[QString::fromStdString(c.field)].toString().toStdString(), c.shown)
                << c.name;
        }
    }
}

TEST(Window, TokensFromAMisbehavingNode) {
    ScriptedNode node;
    WalletWindow wallet(node.url());
    wallet.import_wallet(alice_phrase);
    const auto tokens = [](std::size_t count, const std::string& name) {
        std::string out = R"({"data":{"tokens":[)";
        for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "" : ",") + (R"({"name":)" + json_text(name) + "}");
        return out + "]}}";
    };

    node.set("/api/v1/multi-token-balance", tokens(100'000, "T"));
    wallet.tick();
    ASSERT_TRUE(eventually([&] { return wallet.list("tokens").size() == 100'000; }, 20s));

    node.set("/api/v1/multi-token-balance", tokens(1, std::string(1 << 20, 'n')));
    ASSERT_TRUE(eventually([&] {
        wallet.tick();
        return wallet.list("tokens").size() == 1;
    }, 20s));
    EXPECT_EQ(wallet.list("tokens").first().toMap()["name"].toString().toStdString(),
              std::string(core::max_shown_chars, 'n') + "\u2026");

    // An answer that cannot be used changes nothing: the rows stay.
    const int served = node.served("/api/v1/multi-token-balance");
    node.set("/api/v1/multi-token-balance", tokens(models::max_token_records + 1, ""));
    ASSERT_TRUE(eventually([&] {
        wallet.tick();
        return node.served("/api/v1/multi-token-balance") >= served + 2;
    }, 20s));
    EXPECT_EQ(wallet.list("tokens").size(), 1);
}

// Presses while a history job runs start no download of their own: one more runs after it, and its list is shown.
TEST(Window, HistoryRunsOneJobAtATimeAndThenTheNewest) {
    ScriptedNode node;
    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();
    wallet.import_wallet(alice_phrase);
    const std::string path = "/api/v1/transactions/history";

    node.set(path, R"({"data":[{"id":"first"}]})");
    node.hold_history();
    wallet.click("refresh_history");
    ASSERT_TRUE(eventually([&] { return node.served(path) == 1 && w.get("history_loading").toBool(); }));
    for (int i = 0; i < 3; ++i) wallet.click("refresh_history");
    node.set(path, R"({"data":[{"id":"second"},{"id":"second"}]})");
    settle(w.window());
    EXPECT_EQ(node.served(path), 1);

    node.release();
    ASSERT_TRUE(eventually([&] { return !w.get("history_loading").toBool(); }));
    EXPECT_EQ(node.served(path), 2);
    ASSERT_EQ(wallet.list("transactions").size(), 2);
    EXPECT_EQ(wallet.list("transactions").first().toMap()["tx_id"].toString(), "second");

    settle(w.window());
    EXPECT_EQ(node.served(path), 2);  // the remembered press ran once
    wallet.click("refresh_history");
    ASSERT_TRUE(eventually([&] { return node.served(path) == 3; }));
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

// The miner screen's choices go to the run going on, and the battery pause shows in the window.
TEST(Window, MinerFollowsTheScreensChoicesAndShowsItsPauseAndItsRate) {
    Devnode node({"--demo", "--sync-seconds", "0", "--difficulty", "12", "--vdf", "10", "--block-seconds", "0"});
    ostrova::testing::FakePowerSupplies power;
    power.laptop(false);
    ::setenv(power_supply_dir_variable, power.dir().c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv(power_supply_dir_variable); }
    } unset;
    WalletWindow wallet(node.url());
    AppWindow& w = wallet.window();
    wallet.import_wallet(alice_phrase);

    wallet.click("toggle_mining");
    EXPECT_TRUE(w.get("mining").toBool());
    EXPECT_TRUE(w.get("mining_paused").toBool()) << "on battery from the start";
    wallet.click("choose_mining_threads", 1);
    EXPECT_EQ(w.get("mining_threads").toInt(), 1);
    EXPECT_EQ(wallet.miner().threads.load(), 1u);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(wallet.miner().total_hashes.load(), 0u);

    wallet.click("choose_pause_on_battery", false);
    EXPECT_FALSE(w.get("pause_on_battery").toBool());
    EXPECT_FALSE(w.get("mining_paused").toBool());
    ASSERT_TRUE(eventually(
        [&] {
            wallet.miner_tick();
            return !w.get("hashrate_history").toList().isEmpty();
        },
        20s));
    EXPECT_TRUE(wallet.text("hashrate_summary").startsWith("last ")) << wallet.text("hashrate_summary").toStdString();

    // Back on mains with the pause switched on again: it mines on.
    power.laptop(true);
    wallet.click("choose_pause_on_battery", true);
    EXPECT_FALSE(w.get("mining_paused").toBool());

    wallet.click("toggle_mining");
    ASSERT_TRUE(eventually([] { return miner_threads().empty(); }, 10s));
    wallet.miner_tick();
    EXPECT_FALSE(w.get("hashrate_history").toList().isEmpty()) << "the graph stays after a stop";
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

// Every attempt solves, so the workers do little but submit: "Stop Mining" still ends every miner thread within
// about a second, whether the node answers at once or after 100 ms, few submissions reach the node after it
// (those in flight), and the counters agree with what the node received.
TEST(Window, StopMiningIsPromptWhenEveryAttemptSolves) {
    for (const char* delay : {"0", "100"}) {
        SCOPED_TRACE(std::string("answers after ") + delay + " ms");
        Devnode node({"--demo", "--sync-seconds", "0", "--vdf", "0", "--target", std::string(64, 'f'),
                      "--block-seconds", "0", "--delay-ms", delay});
        const std::string submit = "POST /api/v1/mining/submit";
        WalletWindow wallet(node.url());
        wallet.import_wallet(alice_phrase);
        ASSERT_TRUE(eventually([&] { return wallet.window().get("active_screen").toInt() == 1; }));
        wallet.click("toggle_mining");
        ASSERT_TRUE(eventually([&] { return node.log_count(submit) >= 20; }, 20s)) << "nothing submitted";
        std::this_thread::sleep_for(300ms);

        const std::size_t sent_before = node.log_count(submit);
        wallet.click("toggle_mining");
        EXPECT_FALSE(wallet.window().get("mining").toBool());
        const auto stopped_at = std::chrono::steady_clock::now();
        EXPECT_TRUE(eventually([] { return miner_threads().empty(); }, 3s)) << miner_threads().size() << " left";
        const auto took = std::chrono::steady_clock::now() - stopped_at;
        std::this_thread::sleep_for(200ms);  // lets the node log what was already on its way
        const std::size_t sent = node.log_count(submit);
        std::cout << "[ answers after " << delay << " ms: miner threads ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after stop; "
                  << sent - sent_before << " submissions reached the node after it ]\n";
        // Those in flight, one per worker, and on a busy machine a few that went out before the click was handled.
        EXPECT_LE(sent - sent_before, 2 * wallet.miner().threads.load() + 2);
        EXPECT_EQ(wallet.miner().blocks_found.load() + wallet.miner().submissions_refused.load(), sent);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
