// window_bench: the wallet's window and core, wired exactly as ostrova-wallet's main() wires them, measured.
//
//   window_bench [--seconds N]        start-up to the first frame, then resident memory after N seconds (60 by
//                                     default, 0 stops at the first frame) on the dashboard of a freshly imported
//                                     wallet against a demo ostrova-devnode, refreshed every 5 s like main()
//   window_bench --screenshots DIR    DIR/<screen>.png of every screen, with figures from a demo devnode, then
//                                     the receive screen with a request and the dashboard of a node not running
//   window_bench --miner-screen-cpu [--seconds N]
//                                     processor time the window takes on the miner screen, mining off, over N
//                                     seconds (10 by default), as a share of one processor
//   window_bench --screenshots DIR --narrow
//                                     DIR/narrow_*.png at the smallest size, 420 x 700, with the longest texts:
//                                     a typed and a created phrase, a ten-digit balance and the history header
//   window_bench --screenshots DIR --small-screen
//                                     DIR/small_*.png at the size ostrova-wallet opens with on the screen it runs
//                                     on (under xvfb-run with a small screen and QT_SCALE_FACTOR): the login
//                                     screen scrolled to its end, and the send screen with its button focused
//   window_bench --screenshots DIR --pending
//                                     DIR/send_pending.png: a send whose answer a withholding devnode never gave,
//                                     pending; DIR/send_link_offer.png: a payment link offered over typed fields
//   window_bench --responsiveness [--seconds N]
//                                     how promptly the window answers with mining off, then on (N seconds each,
//                                     10 by default), on the miner screen of an imported wallet against a demo
//                                     devnode whose difficulty no one meets; see measure_responsiveness()
//
// Qt picks the platform as usual: under xvfb-run a real X window (xcb), with QT_QPA_PLATFORM=offscreen none.
// --renderer=software|opengl forces the scene graph as ostrova-wallet's option does; without it the wallet's
// own choice is made, and its reason and cost are printed.
//
// Start-up runs from the kernel's start stamp of this process (field 22 of /proc/self/stat, clock ticks since
// boot, so 1/CLK_TCK = 10 ms fine) to the first QQuickWindow::frameSwapped after show(), both read on
// CLOCK_BOOTTIME, the clock that stamp is taken on. The split at main() and show() uses the same clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QVariantList>

#include "main/app_window.h"
#include "main/core/command_line.h"
#include "main/handlers.h"
#include "main/payment_links.h"
#include "main/startup.h"
#include "miner/miner.h"
#include "process_memory.h"
#include "support/devnode_process.h"
#include "support/miner_threads.h"
#include "support/quick_items.h"
#include "wallet/wallet.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

namespace {

using namespace ostrova;
using namespace std::chrono_literals;

constexpr int dashboard_screen = 1, send_screen = 2, history_screen = 3, miner_screen = 4, receive_screen = 5;
constexpr QSize window_size(460, 780);
constexpr QSize narrow_window_size(420, 700);

double boot_seconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// When the kernel started this process, in seconds since boot.
std::optional<double> process_start_seconds() {
    std::ifstream in("/proc/self/stat");
    std::string text;
    std::getline(in, text);
    // The command name (field 2) may hold blanks and parentheses; the fields after it start at the last ')'.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) return std::nullopt;
    }
    unsigned long long ticks = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), ticks).ec != std::errc{}) return std::nullopt;
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

using bench::Memory;
using bench::read_memory;

void print_memory(const char* when, const Memory& memory) {
    std::printf("%-28s VmRSS %7.1f MiB   VmHWM %7.1f MiB\n", when, static_cast<double>(memory.rss_kib) / 1024.0,
                static_cast<double>(memory.hwm_kib) / 1024.0);
}

// Runs the event loop (timers, posted window updates, rendering) for the given time.
void run_for(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds or time runs out.
bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        run_for(20ms);
    }
    return true;
}

using testing::find_item;

const char* graphics_api_name(QSGRendererInterface::GraphicsApi api) {
    switch (api) {
        case QSGRendererInterface::Software:
            return "software";
        case QSGRendererInterface::OpenGL:
            return "OpenGL";
        case QSGRendererInterface::Vulkan:
            return "Vulkan";
        default:
            return "other";
    }
}

struct Options {
    std::optional<int> seconds;
    std::optional<QString> screenshot_dir;
    bool narrow = false;
    bool small_screen = false;
    bool pending = false;
    bool responsiveness = false;
    bool miner_screen_cpu = false;
    core::Renderer renderer = core::Renderer::automatic;
};

std::optional<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--seconds" && has_value) {
            const std::string& value = args[++i];
            int seconds = 0;
            if (std::from_chars(value.data(), value.data() + value.size(), seconds).ec != std::errc{} || seconds < 0) {
                return std::nullopt;
            }
            options.seconds = seconds;
        } else if (arg == "--screenshots" && has_value) {
            options.screenshot_dir = QString::fromStdString(args[++i]);
        } else if (arg == "--narrow") {
            options.narrow = true;
        } else if (arg == "--small-screen") {
            options.small_screen = true;
        } else if (arg == "--pending") {
            options.pending = true;
        } else if (arg == "--responsiveness") {
            options.responsiveness = true;
        } else if (arg == "--miner-screen-cpu") {
            options.miner_screen_cpu = true;
        } else if (arg == "--renderer=software") {
            options.renderer = core::Renderer::software;
        } else if (arg == "--renderer=opengl") {
            options.renderer = core::Renderer::opengl;
        } else {
            return std::nullopt;
        }
    }
    if (int(options.responsiveness) + int(options.miner_screen_cpu) + int(options.screenshot_dir.has_value()) > 1) {
        return std::nullopt;
    }
    if ((options.narrow || options.small_screen || options.pending) && !options.screenshot_dir) return std::nullopt;
    if (int(options.narrow) + int(options.small_screen) + int(options.pending) > 1) return std::nullopt;
    return options;
}

// The dashboard shows the node: connected, demo funds, both tokens and the heights.
// A loopback URL that nothing listens on: a port the system handed out and took back.
std::string unused_local_url() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}

bool dashboard_filled(const AppWindow& window) {
    return window.get("connected").toBool() && window.get("xva_balance").toString() == "1000.0000" &&
           window.get_rows("tokens").size() == 2 && window.get("current_height").toString() != "0";
}

// A phrase made here and now: nothing that ever held funds.
QString fresh_phrase() {
    auto created = Wallet::create();
    if (!created) throw std::runtime_error("cannot create a wallet: " + created.error());
    return QString::fromStdString(created->second);
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// As a user would: the node's address in the server field, then a new wallet's phrase into the import form.
bool import_fresh_wallet(AppWindow& window, const testing::Devnode& node) {
    window.set_server_url(QString::fromStdString(node.url()));
    QMetaObject::invokeMethod(window.window(), "import_wallet", Q_ARG(QString, fresh_phrase()));
    if (window.get_active_screen() == dashboard_screen) return true;
    std::fprintf(stderr, "import failed: %s\n", qPrintable(window.get("login_error").toString()));
    return false;
}

// The miner screen of an imported wallet, mining off, refreshed as usual: whatever it animates or redraws
// shows as processor time.
int measure_miner_screen_cpu(AppWindow& window, int seconds) {
    testing::Devnode node({"--demo", "--sync-seconds", "0"});
    if (!import_fresh_wallet(window, node)) return 1;
    window.set_active_screen(miner_screen);
    run_for(1s);  // the screen built and its colour animations settled
    std::atomic<long long> frames{0};
    const auto counter = QObject::connect(window.window(), &QQuickWindow::frameSwapped, window.window(),
                                          [&frames] { ++frames; }, Qt::DirectConnection);
    const double cpu_before = process_cpu_seconds();
    const double wall_before = boot_seconds();
    run_for(std::chrono::seconds(seconds));
    const double cpu = process_cpu_seconds() - cpu_before;
    const double wall = boot_seconds() - wall_before;
    QObject::disconnect(counter);
    std::printf("miner screen, not mining     %5.1f %% of one processor over %.0f s, %lld frames\n",
                100.0 * cpu / wall, wall, frames.load());
    return 0;
}

int measure_memory(AppWindow& window, int seconds) {
    testing::Devnode node({"--demo", "--sync-seconds", "0"});
    if (!import_fresh_wallet(window, node)) return 1;
    run_for(std::chrono::seconds(seconds));
    const Memory memory = read_memory();
    const bool filled = dashboard_filled(window);
    print_memory(("after " + std::to_string(seconds) + " s on dashboard").c_str(), memory);
    std::printf("dashboard                    %s (balance %s XVA, %lld tokens, height %s)\n",
                filled ? "filled" : "NOT FILLED", qPrintable(window.get("xva_balance").toString()),
                static_cast<long long>(window.get_rows("tokens").size()),
                qPrintable(window.get("current_height").toString()));
    // Fewer than one tick's worth of seconds cannot fill it.
    return (filled || seconds < 5) ? 0 : 1;
}

class Screenshots {
public:
    Screenshots(AppWindow& window, const SharedState& state, QString dir)
        : window_(window), state_(state), dir_(std::move(dir)) {}

    int run() {
        if (!QDir().mkpath(dir_)) return fail("cannot create " + dir_.toStdString());
        testing::Devnode node({"--demo", "--sync-seconds", "0"});

        // The login screen as it first opens: the import form, the server field at its default.
        if (!grab("login_import")) return 1;

        click("create_wallet");
        const QString phrase = window_.get_generated_mnemonic();
        if (phrase.isEmpty()) return fail("no phrase created");
        if (!grab("login_created")) return 1;

        window_.set_server_url(QString::fromStdString(node.url()));
        QMetaObject::invokeMethod(window_.window(), "import_wallet", Q_ARG(QString, phrase));
        if (window_.get_active_screen() != dashboard_screen) return fail("import failed");
        if (!tick_until([&] { return dashboard_filled(window_); })) return fail("dashboard not filled");
        if (!grab("dashboard")) return 1;

        // One send, typed into the form and clicked, to a second wallet of our own.
        auto recipient = Wallet::create();
        if (!recipient) return fail(recipient.error());
        window_.set_active_screen(send_screen);
        run_for(100ms);
        if (!type("recipientField", QString::fromStdString(recipient->first.address())) ||
            !type("amountField", "12.5") || !type("memoField", "Lunch on Friday")) {
            return fail("send form fields not found");
        }
        if (!press("sendButton")) return fail("send button not found");
        if (!run_until([&] { return window_.get("send_status").toString() == "Transaction sent!"; }, 10s)) {
            return fail("send: " + window_.get("send_status").toString().toStdString());
        }
        if (!tick_until([&] { return window_.get("xva_balance").toString() == "987.5000"; })) {
            return fail("balance after the send not shown");
        }
        if (!grab("send")) return 1;

        window_.set_active_screen(receive_screen);
        if (!grab("receive")) return 1;
        // A request typed in: the link in the QR code, and the whole address under it to compare with.
        {
            PaymentRequests requests(window_);
            run_for(100ms);
            if (!type("requestAmountField", "2.5") || !type("requestMemoField", "Rent for May")) {
                return fail("request fields not found");
            }
            if (!run_until([&] { return !window_.get("payment_link").toString().isEmpty(); }, 5s)) {
                return fail("no payment link");
            }
            if (!grab("receive_request")) return 1;
        }

        window_.set_active_screen(history_screen);
        run_for(100ms);
        if (!press("refreshButton")) return fail("refresh button not found");
        const auto history_shown = [&] {
            return !window_.get_rows("transactions").isEmpty() && !window_.get("history_loading").toBool();
        };
        if (!run_until(history_shown, 10s)) return fail("history not loaded");
        if (!grab("history")) return 1;

        window_.set_active_screen(miner_screen);
        run_for(100ms);
        if (!press("toggleButton")) return fail("miner button not found");
        // Long enough for a hashrate figure and, at the devnode's low difficulty, a block or two.
        run_for(6s);
        refresh_tick(window_.weak(), state_);
        const bool grabbed = grab("miner");
        press("toggleButton");
        run_for(1500ms);  // the miner's threads end at their next look at the stop flag
        return grabbed ? run_unreachable(phrase) : 1;
    }

    // The same wallet loaded again for a node that is not running: the dashboard says why instead of showing
    // what would read as an empty wallet.
    int run_unreachable(const QString& phrase) {
        window_.set_active_screen(0);
        window_.set_server_url(QString::fromStdString(unused_local_url()));
        QMetaObject::invokeMethod(window_.window(), "import_wallet", Q_ARG(QString, phrase));
        if (window_.get_active_screen() != dashboard_screen) return fail("import failed");
        if (!tick_until([&] { return !window_.get("disconnected_reason").toString().isEmpty(); })) {
            return fail("no reason shown for the node that is not running");
        }
        return grab("dashboard_unreachable") ? 0 : 1;
    }

    // The window at its smallest with the texts most likely to run out of room.
    int run_narrow() {
        if (!QDir().mkpath(dir_)) return fail("cannot create " + dir_.toStdString());
        // A whole phrase in the phrase field, wrapped, with the help under it; a phrase made on the spot.
        auto typed = Wallet::create();
        if (!typed) return fail(typed.error());
        if (!type("phraseField", QString::fromStdString(typed->second))) return fail("phrase field not found");
        if (!grab("narrow_typed_phrase")) return 1;
        type("phraseField", QString());

        click("create_wallet");
        const QString phrase = window_.get_generated_mnemonic();
        if (phrase.isEmpty()) return fail("no phrase created");
        if (!grab("narrow_created_phrase")) return 1;

        // A node that holds a ten-digit balance for the wallet just created.
        const auto wallet = Wallet::from_mnemonic(phrase.toStdString());
        if (!wallet) return fail(wallet.error());
        testing::Devnode node({"--demo", "--sync-seconds", "0", "--fund", wallet->address() + "=1234567890.5"});
        window_.set_server_url(QString::fromStdString(node.url()));
        click("confirm_created");
        if (window_.get_active_screen() != dashboard_screen) return fail("confirm failed");
        if (!tick_until([&] { return window_.get("xva_balance").toString() == "1234567890.5000"; })) {
            return fail("large balance not shown");
        }
        if (!grab("narrow_large_balance")) return 1;

        auto recipient = Wallet::create();
        if (!recipient) return fail(recipient.error());
        QMetaObject::invokeMethod(window_.window(), "send_transaction",
                                  Q_ARG(QString, QString::fromStdString(recipient->first.address())),
                                  Q_ARG(QString, "12.5"), Q_ARG(QString, ""));
        if (!run_until([&] { return window_.get("send_status").toString() == "Transaction sent!"; }, 10s)) {
            return fail("send: " + window_.get("send_status").toString().toStdString());
        }
        window_.set_active_screen(history_screen);
        run_for(100ms);
        if (!press("refreshButton")) return fail("refresh button not found");
        if (!run_until([&] { return !window_.get_rows("transactions").isEmpty(); }, 10s)) {
            return fail("history not loaded");
        }
        return grab("narrow_history") ? 0 : 1;
    }

    // A new wallet on `node`, its dashboard filled, then the send screen; gives the address of another new wallet
    // to pay.
    std::expected<std::string, std::string> open_send_screen_of_a_new_wallet(const testing::Devnode& node) {
        auto wallet = Wallet::create();
        if (!wallet) return std::unexpected(wallet.error());
        window_.set_server_url(QString::fromStdString(node.url()));
        QMetaObject::invokeMethod(window_.window(), "import_wallet",
                                  Q_ARG(QString, QString::fromStdString(wallet->second)));
        if (window_.get_active_screen() != dashboard_screen) return std::unexpected("import failed");
        if (!tick_until([&] { return dashboard_filled(window_); })) return std::unexpected("dashboard not filled");
        window_.set_active_screen(send_screen);
        run_for(100ms);
        auto recipient = Wallet::create();
        if (!recipient) return std::unexpected(recipient.error());
        return recipient->first.address();
    }

    // A send the node took but never answered, pending on the send screen; then, let go, a payment link that
    // arrives over typed fields and is offered instead of replacing them.
    int run_pending() {
        if (!QDir().mkpath(dir_)) return fail("cannot create " + dir_.toStdString());
        testing::Devnode node({"--demo", "--sync-seconds", "0", "--withhold-sends"});
        const auto recipient = open_send_screen_of_a_new_wallet(node);
        if (!recipient) return fail(recipient.error());
        if (!type("recipientField", QString::fromStdString(*recipient)) || !type("amountField", "3") ||
            !type("memoField", "rent")) {
            return fail("send form fields not found");
        }
        if (!press("sendButton")) return fail("send button not found");
        if (!run_until([&] { return !window_.get("pending_send").toString().isEmpty(); }, 60s)) {
            return fail("send not pending: " + window_.get("send_status").toString().toStdString());
        }
        if (!grab("send_pending")) return 1;

        if (!press("letPendingGoButton")) return fail("let-go button not found");
        run_for(100ms);
        LinkInbox links(window_);
        auto payee = Wallet::create();
        if (!payee) return fail(payee.error());
        links.receive(QString::fromStdString("ostrova:" + payee->first.address() + "?amount=50&memo=Invoice%207"));
        if (window_.get("link_offer").toString().isEmpty()) return fail("link not offered");
        return grab("send_link_offer") ? 0 : 1;
    }

    // The window as ostrova-wallet opens it on a screen with less room than its minimum: the screen area scrolls.
    int run_small_screen() {
        if (!QDir().mkpath(dir_)) return fail("cannot create " + dir_.toStdString());
        QQuickItem* area = find_item(window_.window()->contentItem(), "screenArea");
        if (area == nullptr) return fail("no screen area");
        const qreal end = area->property("contentHeight").toReal() - area->height();
        if (end <= 0) return fail("the login screen does not scroll here: is the screen small enough?");
        area->setProperty("contentY", end);
        if (!grab("small_login_end")) return 1;

        testing::Devnode node({"--demo", "--sync-seconds", "0"});
        const auto recipient = open_send_screen_of_a_new_wallet(node);
        if (!recipient) return fail(recipient.error());
        if (!type("recipientField", QString::fromStdString(*recipient)) ||
            !type("amountField", "12.5") || !type("memoField", "Lunch on Friday")) {
            return fail("send form fields not found");
        }
        // As Tab from the memo field leaves it: the button focused and scrolled into sight.
        QQuickItem* button = find_item(window_.window()->contentItem(), "sendButton");
        if (button == nullptr) return fail("send button not found");
        button->forceActiveFocus(Qt::TabFocusReason);
        return grab("small_send") ? 0 : 1;
    }

private:
    int fail(const std::string& why) {
        std::fprintf(stderr, "screenshots: %s\n", why.c_str());
        return 1;
    }

    void click(const char* signal) { QMetaObject::invokeMethod(window_.window(), signal); }

    bool type(const char* field, const QString& text) {
        QQuickItem* item = find_item(window_.window()->contentItem(), field);
        return item && item->setProperty("text", text);
    }

    bool press(const char* button) {
        QQuickItem* item = find_item(window_.window()->contentItem(), button);
        return item && QMetaObject::invokeMethod(item, "clicked");
    }

    // Ticks by hand, as the 5 s timer would, until the condition holds.
    bool tick_until(const std::function<bool()>& condition) {
        for (int i = 0; i < 20; ++i) {
            refresh_tick(window_.weak(), state_);
            if (run_until(condition, 500ms)) return true;
        }
        return false;
    }

    bool grab(const char* screen) {
        run_for(600ms);  // colour animations run up to 300 ms; images from data URLs load asynchronously
        const QImage image = window_.window()->grabWindow();
        const QString path = dir_ + "/" + screen + ".png";
        if (image.isNull() || !image.save(path)) {
            fail("cannot grab or save " + path.toStdString());
            return false;
        }
        std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
        return true;
    }

    AppWindow& window_;
    const SharedState& state_;
    QString dir_;
};

// ---- Responsiveness while mining ----
//
// The probes below run on the miner screen of a freshly imported wallet, first for N seconds with mining off,
// then for N seconds with it on (switched by the window's toggle_mining signal, so the thread count is the
// miner's own choice for this machine):
// - timer: a 16 ms precise single-shot timer, re-armed at every firing; lateness = fired - (armed + 16 ms).
//   Whatever holds up the GUI thread's event loop shows here.
// - click: every 50-150 ms another thread posts a queued call on the window, as a window system's input
//   would arrive; the call changes a property the miner screen shows. "handled" is post to the call running
//   on the GUI thread, "on screen" is post to the swap of the first frame synchronised after it.
// - screen switch: after each phase, N/2 more seconds in which the posted calls (every 200-300 ms) switch
//   between the dashboard and the miner screen instead, as the navigation bar does: a click whose handling
//   does real work on the GUI thread (one screen torn down, the other built).
// - refresh: the 5 s refresh timer's interval minus 5000 ms (it is a coarse timer: Qt may move it by up to
//   5 % on purpose), and a network job's round trip: right after each tick, a status request like the
//   tick's own on the same runtime, from the tick to its answer being handled on the GUI thread.
namespace responsiveness {

using Clock = std::chrono::steady_clock;
constexpr auto probe_interval = 16ms;
constexpr auto refresh_interval = 5000ms;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Samples {
    std::vector<double> timer_late, click_handled, click_on_screen, tick_interval_error, tick_round_trip;
};

// Nearest-rank percentile; NaN for no samples.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return std::nan("");
    std::ranges::sort(values);
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void print_row(const char* name, const std::vector<double>& values) {
    std::printf("  %-24s p50 %8.2f   p99 %8.2f   max %8.2f ms   (n=%zu)\n", name, percentile(values, 0.50),
                percentile(values, 0.99), percentile(values, 1.0), values.size());
}

void print_samples(const std::string& phase, const Samples& samples) {
    std::printf("%s\n", phase.c_str());
    print_row("timer lateness", samples.timer_late);
    print_row("click handled", samples.click_handled);
    print_row("click on screen", samples.click_on_screen);
    print_row("refresh interval - 5 s", samples.tick_interval_error);
    print_row("refresh round trip", samples.tick_round_trip);
    std::fflush(stdout);
}

void print_switches(const Samples& samples) {
    print_row("switch handled", samples.click_handled);
    print_row("switch on screen", samples.click_on_screen);
    print_row("timer while switching", samples.timer_late);
    std::fflush(stdout);
}

// Where the probes write: the Samples of the current phase, or nowhere between phases. Frames may be swapped
// on the render thread, hence the lock; a network probe may come back after the phase, hence the sharing.
class Recorder {
public:
    void point_at(Samples* samples) {
        std::lock_guard lock(mutex_);
        samples_ = samples;
    }
    void record(std::vector<double> Samples::*which, double value) {
        std::lock_guard lock(mutex_);
        if (samples_) (samples_->*which).push_back(value);
    }

private:
    std::mutex mutex_;
    Samples* samples_ = nullptr;
};

class Probes {
public:
    Probes(AppWindow& window, const SharedState& state, QTimer& refresh)
        : window_(window), state_(state), quick_(window.window()) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        timer_.setInterval(probe_interval);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            const auto now = Clock::now();
            recorder_->record(&Samples::timer_late, ms(now - armed_ - probe_interval));
            armed_ = now;
            timer_.start();
        });
        // Connected after main()'s own slot, so this runs right after refresh_tick has spawned its jobs.
        connections_.push_back(QObject::connect(&refresh, &QTimer::timeout, &timer_, [this] { on_tick(); }));
        connections_.push_back(QObject::connect(
            quick_, &QQuickWindow::beforeSynchronizing, quick_, [this] { in_frame_ = changed_.exchange(0); },
            Qt::DirectConnection));
        connections_.push_back(QObject::connect(
            quick_, &QQuickWindow::frameSwapped, quick_,
            [this] {
                if (const auto posted = in_frame_.exchange(0)) {
                    recorder_->record(&Samples::click_on_screen,
                                      ms(Clock::now().time_since_epoch() - Clock::duration(posted)));
                }
            },
            Qt::DirectConnection));

        armed_ = Clock::now();
        timer_.start();
        clicker_ = std::jthread([this](const std::stop_token& stop) { click_loop(stop); });
    }

    ~Probes() {
        point_at(nullptr);
        for (const auto& connection : connections_) QObject::disconnect(connection);
        clicker_.request_stop();
        clicker_.join();
        // Clicks still queued, and a frame the render thread may be swapping, find nowhere to write and end.
        run_for(100ms);
    }

    Probes(const Probes&) = delete;
    Probes& operator=(const Probes&) = delete;

    void point_at(Samples* samples) { recorder_->point_at(samples); }
    // While on, the posted clicks switch screens; once off, the next one goes back to the miner screen.
    void switch_screens(bool on) { switching_ = on; }

private:
    void click_loop(const std::stop_token& stop) {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> light_pause_ms(50, 150);
        std::uniform_int_distribution<int> switch_pause_ms(200, 300);
        while (!stop.stop_requested()) {
            const bool switching = switching_.load();
            std::this_thread::sleep_for(
                std::chrono::milliseconds(switching ? switch_pause_ms(random) : light_pause_ms(random)));
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(
                quick_,
                [this, posted, switching] {
                    recorder_->record(&Samples::click_handled, ms(Clock::now() - posted));
                    if (switching || window_.get_active_screen() != miner_screen) {
                        const bool on_miner = window_.get_active_screen() == miner_screen;
                        window_.set_active_screen(on_miner && switching_ ? dashboard_screen : miner_screen);
                    } else {
                        // The miner screen shows this property and the core never writes it.
                        window_.set("difficulty", QString::number(++clicks_));
                    }
                    changed_ = posted.time_since_epoch().count();
                },
                Qt::QueuedConnection);
        }
    }

    void on_tick() {
        const auto tick = Clock::now();
        if (last_tick_) recorder_->record(&Samples::tick_interval_error, ms(tick - *last_tick_ - refresh_interval));
        last_tick_ = tick;
        auto client = state_.current_client->get();
        if (!client) return;
        state_.runtime->spawn([client = std::move(client), recorder = recorder_, tick] {
            (void)client->get_public<models::StatusResponse>("/api/v1/status");
            post_to_gui([recorder, tick] { recorder->record(&Samples::tick_round_trip, ms(Clock::now() - tick)); });
        });
    }

    AppWindow& window_;
    const SharedState& state_;
    QQuickWindow* quick_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    QTimer timer_;
    Clock::time_point armed_;
    std::optional<Clock::time_point> last_tick_;
    long long clicks_ = 0;
    std::atomic<bool> switching_{false};
    // When the latest handled click was posted (steady clock ticks, 0 for none), until a frame takes it.
    std::atomic<Clock::rep> changed_{0};
    std::atomic<Clock::rep> in_frame_{0};
    std::vector<QMetaObject::Connection> connections_;
    std::jthread clicker_;
};


// A CPU-bound program beside the wallet, at the normal priority: one thread that does nothing but arithmetic
// and counts how much of it it got done, phase by phase.
class Neighbour {
public:
    Neighbour()
        : thread_([this](const std::stop_token& stop) {
              std::uint64_t x = 0x9e3779b97f4a7c15u;
              while (!stop.stop_requested()) {
                  for (int i = 0; i < 4096; ++i) x = (x ^ (x >> 31)) * 0xbf58476d1ce4e5b9u + 1;
                  rounds_.fetch_add(1, std::memory_order_relaxed);
              }
              sink_ = x;
          }) {}

    void begin() {
        start_rounds_ = rounds_.load();
        start_ = Clock::now();
    }
    // Rounds of 4096 steps per second since begin().
    double rate() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return static_cast<double>(rounds_.load() - start_rounds_) / seconds;
    }

private:
    std::atomic<std::uint64_t> rounds_{0};
    std::uint64_t start_rounds_ = 0;
    Clock::time_point start_;
    std::atomic<std::uint64_t> sink_{0};
    std::jthread thread_;
};

// The toggle runs its handler on the GUI thread; how long it holds the thread is a figure of its own.
double toggle_mining(AppWindow& window) {
    const auto start = Clock::now();
    QMetaObject::invokeMethod(window.window(), "toggle_mining");
    return ms(Clock::now() - start);
}

}  // namespace responsiveness

int measure_responsiveness(AppWindow& window, const SharedState& state, QTimer& refresh, int seconds) {
    using namespace responsiveness;
    // 40 leading zero bits: about 10^12 attempts per block, so no block moves the work while we measure.
    testing::Devnode node({"--demo", "--sync-seconds", "0", "--difficulty", "40", "--block-seconds", "0"});
    if (!import_fresh_wallet(window, node)) return 1;
    refresh_tick(window.weak(), state);
    if (!run_until([&] { return dashboard_filled(window); }, 10s)) {
        std::fputs("the dashboard was not filled\n", stderr);
        return 1;
    }
    window.set_active_screen(miner_screen);
    run_for(1s);

    // Mining on every logical processor the process may use: the case where only its low priority keeps the
    // desktop fast.
    const int all_processors = static_cast<int>(max_mining_threads());
    QMetaObject::invokeMethod(window.window(), "choose_mining_threads", Q_ARG(int, all_processors));

    Samples off, on, off_switching, on_switching;
    double toggle_on_ms = 0, toggle_off_ms = 0;
    double neighbour_off = 0, neighbour_on = 0;
    std::uint64_t hashrate = 0;
    {
        Probes probes(window, state, refresh);
        Neighbour neighbour;
        double* neighbour_rate = &neighbour_off;
        const auto phase = [&](Samples& light, Samples& switching) {
            probes.point_at(&light);
            neighbour.begin();
            run_for(std::chrono::seconds(seconds));
            *neighbour_rate = neighbour.rate();
            probes.point_at(nullptr);
            probes.switch_screens(true);
            run_for(300ms);  // a light click already on its way is not counted as a switch
            probes.point_at(&switching);
            run_for(std::chrono::milliseconds(seconds * 500));
            probes.point_at(nullptr);
            probes.switch_screens(false);
            run_for(500ms);  // back to the miner screen
        };
        phase(off, off_switching);

        toggle_on_ms = toggle_mining(window);
        if (!window.get("mining").toBool()) {
            std::fputs("mining did not start\n", stderr);
            return 1;
        }
        neighbour_rate = &neighbour_on;
        phase(on, on_switching);
        hashrate = state.miner_stats->hashrate.load();
        toggle_off_ms = toggle_mining(window);
    }
    // Every miner thread ends within about a second; none may outlive the runtime it uses.
    run_until([] { return ostrova::testing::miner_threads().empty(); }, 10s);

    std::printf("platform                     %s, %s scene graph\n", qPrintable(QGuiApplication::platformName()),
                graphics_api_name(window.window()->rendererInterface()->graphicsApi()));
    print_samples("mining off", off);
    print_switches(off_switching);
    print_samples("mining on (" + std::to_string(state.miner_stats->threads.load()) + " threads, " +
                      std::to_string(hashrate) + " attempts/s, " +
                      std::to_string(state.miner_stats->blocks_found.load()) + " blocks)",
                  on);
    print_switches(on_switching);
    std::printf("toggle handler               on %.2f ms, off %.2f ms (on the GUI thread)\n", toggle_on_ms,
                toggle_off_ms);
    // Side by side: what mining on every processor costs the window's event-to-frame latency (a posted change
    // until the frame that shows it, as a key press takes) and a CPU-bound program next to the wallet.
    const auto change = [](double off_value, double on_value) { return (on_value / off_value - 1.0) * 100.0; };
    const double frame_off = percentile(off.click_on_screen, 0.5), frame_on = percentile(on.click_on_screen, 0.5);
    const double frame_off99 = percentile(off.click_on_screen, 0.99),
                 frame_on99 = percentile(on.click_on_screen, 0.99);
    std::printf("\nmining on %d of %d processors     off          on       change\n",
                static_cast<int>(state.miner_stats->threads.load()), all_processors);
    std::printf("  key-to-frame p50          %8.2f ms  %8.2f ms  %+6.1f %%\n", frame_off, frame_on,
                change(frame_off, frame_on));
    std::printf("  key-to-frame p99          %8.2f ms  %8.2f ms  %+6.1f %%\n", frame_off99, frame_on99,
                change(frame_off99, frame_on99));
    std::printf("  neighbour throughput      %8.0f /s  %8.0f /s  %+6.1f %%\n", neighbour_off, neighbour_on,
                change(neighbour_off, neighbour_on));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const double main_entered = boot_seconds();
    const auto options = parse_options(std::vector<std::string>(argv, argv + argc));
    if (!options) {
        std::fputs(
            "usage: window_bench [--renderer=software|opengl] [--seconds N] |\n"
            "       window_bench [--renderer=...] --screenshots DIR [--narrow | --small-screen | --pending] |\n"
            "       window_bench [--renderer=...] --miner-screen-cpu [--seconds N] |\n"
            "       window_bench [--renderer=...] --responsiveness [--seconds N]\n",
            stderr);
        return 2;
    }

    // From here to show() this is main() of ostrova-wallet, line for line.
    keep_graphics_off_disk();
    int qt_argc = 1;  // the bench's own switches are not Qt's
    QGuiApplication app(qt_argc, argv);
    const SceneGraphDecision scene_graph = set_up_scene_graph(options->renderer);
    set_application_identity();

    QQmlApplicationEngine engine;
    auto loaded = load_app_window(engine);
    if (!loaded) {
        std::fputs("Failed to create the window (see the messages above)\n", stderr);
        return 1;
    }
    AppWindow& window = *loaded;

    WalletCore core(window, {"ostrova-wallet"});  // the bench's own switches are no node address
    SharedState& state = core.state();
    QTimer& refresh = core.refresh_timer();

    QQuickWindow* quick = window.window();
    // Swapped on the render thread when the render loop is threaded; the first stamp wins.
    std::atomic<double> first_frame{0.0};
    QEventLoop first_frame_loop;
    QObject::connect(
        quick, &QQuickWindow::frameSwapped, quick,
        [&first_frame, &first_frame_loop] {
            double none = 0.0;
            if (first_frame.compare_exchange_strong(none, boot_seconds())) {
                QMetaObject::invokeMethod(&first_frame_loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
    QTimer::singleShot(30s, &first_frame_loop, &QEventLoop::quit);

    if (options->small_screen) {
        fit_window_to_screen(*quick);
    } else if (options->screenshot_dir) {
        quick->resize(options->narrow ? narrow_window_size : window_size);
    }
    const double shown = boot_seconds();
    quick->show();
    first_frame_loop.exec();

    int status = 0;
    if (first_frame.load() == 0.0) {
        std::fputs("no frame within 30 s\n", stderr);
        status = 1;
    } else if (options->screenshot_dir) {
        Screenshots screenshots(window, state, *options->screenshot_dir);
        // A lost answer shows after the request's timeout; the picture need not wait the full 15 s for it.
        if (options->pending) state.request_timeout = 3s;
        status = options->narrow         ? screenshots.run_narrow()
                 : options->small_screen ? screenshots.run_small_screen()
                 : options->pending      ? screenshots.run_pending()
                                         : screenshots.run();
    } else if (options->miner_screen_cpu) {
        std::printf("platform                     %s, %s scene graph\n", qPrintable(QGuiApplication::platformName()),
                    graphics_api_name(quick->rendererInterface()->graphicsApi()));
        status = measure_miner_screen_cpu(window, options->seconds.value_or(10));
    } else if (options->responsiveness) {
        status = measure_responsiveness(window, state, refresh, options->seconds.value_or(10));
    } else {
        const double frame = first_frame.load();
        const auto start = process_start_seconds();
        const auto ms = [](double seconds) { return seconds * 1000.0; };
        std::printf("platform                     %s, %s scene graph\n", qPrintable(QGuiApplication::platformName()),
                    graphics_api_name(quick->rendererInterface()->graphicsApi()));
        if (start) {
            std::printf("start-up to first frame      %7.1f ms  (process start stamp is 10 ms coarse)\n",
                        ms(frame - *start));
            std::printf("  process start -> main()    %7.1f ms\n", ms(main_entered - *start));
        }
        std::printf("  main() -> show()           %7.1f ms\n", ms(shown - main_entered));
        std::printf("    of it, renderer choice   %7.1f ms  %s\n", scene_graph.cost_ms, scene_graph.reason.c_str());
        std::printf("  show() -> first frame      %7.1f ms\n", ms(frame - shown));
        print_memory("at first frame", read_memory());
        std::fflush(stdout);
        const int seconds = options->seconds.value_or(60);
        if (seconds > 0) status = measure_memory(window, seconds);
    }
    return status;
}
