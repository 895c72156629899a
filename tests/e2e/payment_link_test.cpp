// Payment links end to end: this test process is the running wallet (the real window and core, offscreen, on a
// private session bus), and the real ostrova-wallet started with a link is the second start that hands it over.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QWindow>

#include <QClipboard>
#include <QDir>
#include <QImage>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif
#include <QTemporaryDir>

#include "main/notifications.h"
#include "main/payment_links.h"
#include "support/devnode_process.h"
#include "support/event_loop.h"
#include "support/run_process.h"
#include "support/wallet_window.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

using namespace ostrova;
using namespace std::chrono_literals;
using ostrova::testing::eventually;
using ostrova::testing::WalletWindow;

namespace {

// Loading a wallet does not reach the node, and nothing here sends.
const std::string unreachable_node = "http://127.0.0.1:1";
const QString alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const QString bob = "osv" + QString(64, 'b');
const QString link = "ostrova:" + bob + "?memo=Caf%C3%A9%20rent&amount=2.5";

// The running wallet of the session, as main() sets it up.
struct RunningWallet {
    explicit RunningWallet(const std::string& node_url)
        : wallet(node_url), inbox(wallet.window()), requests(wallet.window()), service(wallet.window(), inbox) {}
    WalletWindow wallet;
    LinkInbox inbox;
    PaymentRequests requests;
    DesktopService service;
};

// Starts `ostrova-wallet <args>` and lets this process answer the bus until it has ended; its exit status, or -1
// when it had to be killed.
int second_start(const QStringList& args, std::chrono::milliseconds limit = 60s) {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(OSTROVA_WALLET_PATH, args);
    if (!process.waitForStarted(30000)) return -1;
    if (!eventually([&] { return process.state() == QProcess::NotRunning; }, limit)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QQuickItem* find_item(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

QString field_text(AppWindow& w, const char* name) {
    QQuickItem* field = find_item(w.window()->contentItem(), name);
    return field ? field->property("text").toString() : QStringLiteral("<no field>");
}

void expect_filled(AppWindow& w, const QString& recipient, const QString& amount, const QString& memo) {
    EXPECT_EQ(w.get_active_screen(), 2);
    EXPECT_EQ(field_text(w, "recipientField"), recipient);
    EXPECT_EQ(field_text(w, "amountField"), amount);
    EXPECT_EQ(field_text(w, "memoField"), memo);
}

TEST(PaymentLinks, SecondStartHandsTheLinkToTheRunningWalletAndExits) {
    RunningWallet running(unreachable_node);
    ASSERT_TRUE(running.service.publish()) << "no session bus, or the name is taken";
    AppWindow& w = running.wallet.window();
    running.wallet.import_wallet(alice_phrase);
    ASSERT_EQ(w.get_active_screen(), 1);
    w.set_send_status("Transaction sent!");  // an earlier send's outcome

    EXPECT_EQ(second_start({link}), 0);
    expect_filled(w, bob, "2.5", QString::fromUtf8("Café rent"));
    EXPECT_EQ(running.wallet.text("send_status"), "");  // the old outcome does not stand beside the new form

    // A second link is offered over what the first filled in, and replaces it only when the user says so; the node
    // URL beside it is no link.
    EXPECT_EQ(second_start({"http://127.0.0.1:1", "OSTROVA:" + bob + "?amount=7"}), 0);
    expect_filled(w, bob, "2.5", QString::fromUtf8("Café rent"));
    EXPECT_TRUE(running.wallet.text("link_offer").startsWith("A payment link asks for 7 XVA to osv bbbbbbbb "));
    EXPECT_TRUE(w.get("link_offer_usable").toBool());
    running.wallet.click("use_link_offer");
    expect_filled(w, bob, "7", "");
    EXPECT_EQ(running.wallet.text("link_offer"), "");

    // A link that does not parse fills nothing and says why in the link's line, never in a send's status.
    w.set_active_screen(1);
    w.set_send_status("Transaction sent!");
    EXPECT_EQ(second_start({"ostrova:" + bob + "?amount=1e999"}), 0);
    expect_filled(w, "", "", "");
    EXPECT_EQ(running.wallet.text("link_offer"), "Payment link refused: Invalid amount");
    EXPECT_FALSE(w.get("link_offer_usable").toBool());
    EXPECT_EQ(running.wallet.text("send_status"), "Transaction sent!");
    EXPECT_EQ(second_start({"ostrova:" + bob + "?memo=" + QString(100 * 1024, 'm')}), 0);
    EXPECT_EQ(running.wallet.text("link_offer"), "Payment link refused: longer than 4096 characters");
    running.wallet.click("dismiss_link_offer");
    EXPECT_EQ(running.wallet.text("link_offer"), "");
}

// Links wait their turn: one arriving while a send is on its way, or over typed fields, or two in one hand-over,
// change nothing the user did not ask for; the node is paid only what was sent.
TEST(PaymentLinks, ALinkNeverTakesOverASendOrTypedFields) {
    const QString alice = "osvb3c368c78240a71c81fa8a2a107b903adbb373bab2800009e46576141b240cdb";
    ostrova::testing::Devnode node(
        {"--fund", alice.toStdString() + "=100", "--sync-seconds", "0", "--block-seconds", "0", "--delay-ms", "1500"});
    RunningWallet running(node.url());
    AppWindow& w = running.wallet.window();
    running.wallet.import_wallet(alice_phrase);
    const QString carol = "osv" + QString(64, 'c');
    const QString carol_link = "ostrova:" + carol + "?amount=50&memo=invoice";

    w.set_active_screen(2);
    running.wallet.send(bob, "3", "rent");
    ASSERT_TRUE(w.get("sending").toBool());
    running.service.Open({carol_link}, {});
    expect_filled(w, "", "", "");
    EXPECT_TRUE(running.wallet.text("link_offer").startsWith("A payment link asks for 50 XVA to osv cccccccc "));
    ASSERT_TRUE(eventually([&] { return !w.get("sending").toBool(); }, 30s));
    EXPECT_EQ(running.wallet.text("send_status"), "Transaction sent!");
    EXPECT_TRUE(running.wallet.text("send_status_payment").startsWith("3 XVA to osv bbbbbbbb "));
    expect_filled(w, "", "", "");
    EXPECT_EQ(node.log_count("POST /api/v1/transactions 200 ok"), 1u);

    // Typed text is not replaced: the link is offered, and dismissed.
    running.wallet.click("dismiss_link_offer");
    find_item(w.window()->contentItem(), "recipientField")->setProperty("text", bob);
    running.service.Open({carol_link}, {});
    expect_filled(w, bob, "", "");
    EXPECT_TRUE(w.get("link_offer_usable").toBool());
    running.wallet.click("dismiss_link_offer");
    expect_filled(w, bob, "", "");

    // Two links in one call: neither is taken.
    running.service.Open({carol_link, "ostrova:" + bob + "?amount=1"}, {});
    expect_filled(w, bob, "", "");
    EXPECT_EQ(running.wallet.text("link_offer"), "Payment link refused: more than one link at a time");

    EXPECT_EQ(running.wallet.text("send_status"), "Transaction sent!");

    // A bad link does not take away one still offered.
    running.service.Open({carol_link}, {});
    running.service.Open({"ostrova:" + bob + "?amount=-1"}, {});
    EXPECT_TRUE(running.wallet.text("link_offer").startsWith(
        "Payment link refused: Invalid amount. A payment link asks for 50 XVA to osv cccccccc "));
    EXPECT_TRUE(w.get("link_offer_usable").toBool());
    running.wallet.click("use_link_offer");
    expect_filled(w, carol, "50", "invoice");
    EXPECT_EQ(node.log_count("POST /api/v1/transactions 200 ok"), 1u);
}

TEST(PaymentLinks, LinkBeforeAWalletWaitsForTheDashboard) {
    RunningWallet running(unreachable_node);
    ASSERT_TRUE(running.service.publish());
    AppWindow& w = running.wallet.window();

    EXPECT_EQ(second_start({"ostrova:" + bob + "?amount=1"}), 0);
    EXPECT_EQ(second_start({link}), 0);  // replaces the first
    EXPECT_EQ(w.get_active_screen(), 0);
    EXPECT_TRUE(running.inbox.has_pending());

    // A bad one meanwhile is reported on the login screen and leaves the waiting link alone.
    EXPECT_EQ(second_start({"ostrova://" + bob}), 0);
    EXPECT_EQ(running.wallet.text("login_error"), "Payment link refused: no \"//\" may follow \"ostrova:\"");
    EXPECT_TRUE(running.inbox.has_pending());

    running.wallet.import_wallet(alice_phrase);
    ASSERT_TRUE(eventually([&] { return w.get_active_screen() == 2; }));
    expect_filled(w, bob, "2.5", QString::fromUtf8("Café rent"));
    EXPECT_FALSE(running.inbox.has_pending());

    // Applied once: coming back to the dashboard later keeps it there.
    w.set_active_screen(1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.get_active_screen(), 1);
}

// With no wallet running, a start with a link is the wallet: it takes the name and answers the next start.
TEST(PaymentLinks, FirstStartWithALinkBecomesTheRunningWallet) {
    QProcess first;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(OSTROVA_WALLET_PATH, {link, "http://127.0.0.1:1"});
    ASSERT_TRUE(first.waitForStarted(30000));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(eventually([&] { return bus->isServiceRegistered(desktop_service_name).value(); }, 60s));
    EXPECT_EQ(first.state(), QProcess::Running);

    EXPECT_EQ(second_start({"ostrova:" + bob}), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30000));
}

// What a phone pointed at the receive screen reads: the window as drawn, through a QR reader. The picture comes
// from a data URL, which the image loads in the background, so the screen is read until it shows `expected`.
std::string scanned_qr(AppWindow& w, const std::string& expected) {
    QTemporaryDir dir;
    const QString path = dir.filePath("screen.png");
    std::string seen;
    eventually([&] {
        if (!w.window()->grabWindow().save(path)) return false;
        const auto scan = ostrova::testing::run_process({OSTROVA_ZBARIMG_PATH, "--quiet", "--raw", path.toStdString()});
        seen = scan.status == 0 ? scan.out : "<unreadable: " + scan.err + ">";
        return seen == expected;
    });
    return seen;
}

TEST(PaymentLinks, ReceiveScreenQrIsTheLinkWhileAnAmountIsRequested) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Drawn on the offscreen platform, the QR picture's texture (Qt's QImage, QPixmap and QSGTexture) is never
    // handed back, hidden window or not; it is Qt's to keep, so what this test draws is not counted as a leak.
    const __lsan::ScopedDisabler drawing_is_qts;
#endif
#endif
    RunningWallet running(unreachable_node);
    AppWindow& w = running.wallet.window();
    running.wallet.import_wallet(alice_phrase);
    w.window()->show();
    w.set_active_screen(5);
    QQuickItem* amount = find_item(w.window()->contentItem(), "requestAmountField");
    QQuickItem* memo = find_item(w.window()->contentItem(), "requestMemoField");
    ASSERT_TRUE(amount && memo);
    const std::string address = running.wallet.text("wallet_address").toStdString();
    const std::string requested = "ostrova:" + address + "?amount=2.5&memo=Caf%C3%A9%20rent";

    EXPECT_EQ(scanned_qr(w, address + "\n"), address + "\n");
    amount->setProperty("text", "2.5");
    memo->setProperty("text", QString::fromUtf8("Café rent"));
    running.wallet.settle();
    EXPECT_EQ(running.wallet.text("payment_link").toStdString(), requested);
    EXPECT_EQ(scanned_qr(w, requested + "\n"), requested + "\n");
    QMetaObject::invokeMethod(find_item(w.window()->contentItem(), "copyButton"), "clicked");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), requested);

    // The copied link is watched like a copied address: its own address again is no swap, another one is,
    // blanks around it or inside a link.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromStdString(address + "\n"));
    running.wallet.settle();
    EXPECT_EQ(running.wallet.text("clipboard_warning"), "");
    clipboard->setText("ostrova:" + bob + "?amount=2.5\n");
    running.wallet.settle();
    EXPECT_EQ(running.wallet.text("clipboard_warning").toStdString(), core::swapped_address_message);

    // An amount the send form would refuse makes no link; emptied, the bare address is back.
    amount->setProperty("text", "1e999");
    running.wallet.settle();
    EXPECT_EQ(running.wallet.text("payment_link"), "");
    // And the screen says why, in the core's words.
    EXPECT_EQ(running.wallet.text("payment_request_note").toStdString(),
              "The QR code and the copied text hold the bare address: the amount is not a number above 0.");
    EXPECT_EQ(scanned_qr(w, address + "\n"), address + "\n");
    amount->setProperty("text", "");
    memo->setProperty("text", "");
    running.wallet.settle();
    EXPECT_EQ(scanned_qr(w, address + "\n"), address + "\n");
    EXPECT_EQ(running.wallet.text("payment_request_note"), "");
}

// A stand-in for the desktop's notification service, on a connection of its own, that keeps what it is sent.
class NotificationService : public QDBusVirtualObject {
public:
    struct Call {
        QString app, icon, summary, body;
        QVariantMap hints;
    };

    NotificationService() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-service")) {}
    ~NotificationService() override { QDBusConnection::disconnectFromBus("notification-service"); }

    bool start() {
        return bus_.registerVirtualObject(notifications_path, this) && bus_.registerService(notifications_service);
    }
    void stop() {
        bus_.unregisterService(notifications_service);
        bus_.unregisterObject(notifications_path);
    }
    const std::vector<Call>& calls() const { return calls_; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Notify" || message.arguments().size() != 8) return false;
        const QVariantList a = message.arguments();
        calls_.push_back(
            {a[0].toString(), a[2].toString(), a[3].toString(), a[4].toString(), qdbus_cast<QVariantMap>(a[6])});
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(calls_.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    QDBusConnection bus_;
    std::vector<Call> calls_;
};

// While the window is in the background a rise of the balance and a found block reach the desktop's notification
// service, with numbers only; nothing is sent while the window is the active one, and with no service on the bus
// the wallet carries on as if nothing had been sent.
TEST(Notifications, TellTheDesktopOnlyWhileTheWindowIsInTheBackground) {
    NotificationService service;
    ASSERT_TRUE(service.start());
    WalletWindow wallet(unreachable_node);
    AppWindow& w = wallet.window();
    DesktopNotifier notifier(w);
    wallet.import_wallet(alice_phrase);
    const QString address = wallet.text("wallet_address");
    ASSERT_EQ(address.size(), 67);
    ASSERT_FALSE(w.window()->isActive());

    w.set_xva_balance("10.0000");  // the wallet's first balance: no change to tell
    w.set_xva_balance("12.5000");
    ASSERT_TRUE(eventually([&] { return service.calls().size() == 1; }));
    const auto& rose = service.calls()[0];
    EXPECT_EQ(rose.app, "Ostrova Wallet");
    EXPECT_EQ(rose.icon, "network.ostrova.Wallet");
    EXPECT_EQ(rose.summary, "Balance rose");
    EXPECT_EQ(rose.body, "+2.5000 XVA, new balance 12.5000 XVA");
    EXPECT_EQ(rose.hints.value("desktop-entry").toString(), "network.ostrova.Wallet");
    w.set_xva_balance("11.0000");  // a fall is not told
    w.set_blocks_found("1");
    ASSERT_TRUE(eventually([&] { return service.calls().size() == 2; }));
    EXPECT_EQ(service.calls()[1].summary, "Block found");
    EXPECT_EQ(service.calls()[1].body, "The miner found a block (1 since the wallet started)");
    for (const auto& call : service.calls()) {
        EXPECT_FALSE(call.body.contains("osv") || call.summary.contains("osv"));
        EXPECT_FALSE(call.body.contains(address.mid(3, 8)));
        EXPECT_FALSE(call.body.contains("abandon"));
    }

    // Active: nothing. The next change in the background is the next call the service sees.
    w.window()->show();
    w.window()->requestActivate();
    ASSERT_TRUE(eventually([&] { return w.window()->isActive(); }));
    w.set_xva_balance("20.0000");
    w.set_blocks_found("2");
    wallet.settle();
    // Another window taking the focus puts the wallet in the background.
    QWindow other;
    other.show();
    other.requestActivate();
    ASSERT_TRUE(eventually([&] { return !w.window()->isActive(); }));
    w.set_blocks_found("3");
    ASSERT_TRUE(eventually([&] { return service.calls().size() == 3; }));
    EXPECT_EQ(service.calls()[2].body, "The miner found a block (3 since the wallet started)");

    // No service: the call goes nowhere and nothing waits for it; a service that comes later gets only what
    // happens from then on.
    service.stop();
    w.set_xva_balance("30.0000");
    wallet.settle();
    ASSERT_TRUE(service.start());
    w.set_xva_balance("31.0000");
    ASSERT_TRUE(eventually([&] { return service.calls().size() == 4; }));
    EXPECT_EQ(service.calls()[3].body, "+1.0000 XVA, new balance 31.0000 XVA");

    // Another wallet's first balance is no rise.
    wallet.import_wallet("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong");
    ASSERT_NE(wallet.text("wallet_address"), address);
    w.set_xva_balance("500.0000");
    w.set_blocks_found("4");
    ASSERT_TRUE(eventually([&] { return service.calls().size() == 5; }));
    EXPECT_EQ(service.calls()[4].summary, "Block found");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
