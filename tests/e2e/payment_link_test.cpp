// Payment links end to end: this test process is the running wallet (the real window and core, offscreen, on a
// private session bus), and the real ostrova-wallet started with a link is the second start that hands it over.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <QtQml/qqmlextensionplugin.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <QClipboard>
#include <QDir>
#include <QImage>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif
#include <QTemporaryDir>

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
    EXPECT_EQ(scanned_qr(w, address + "\n"), address + "\n");
    amount->setProperty("text", "");
    running.wallet.settle();
    EXPECT_EQ(scanned_qr(w, address + "\n"), address + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
