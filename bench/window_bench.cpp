// window_bench: the wallet's window and core, wired exactly as ostrova-wallet's main() wires them, measured.
//
//   window_bench [--seconds N]        start-up to the first frame, then resident memory after N seconds (60 by
//                                     default, 0 stops at the first frame) on the dashboard of a freshly imported
//                                     wallet against a demo ostrova-devnode, refreshed every 5 s like main()
//   window_bench --screenshots DIR    DIR/<screen>.png of every screen, with figures from a demo devnode
//
// Qt picks the platform as usual: under xvfb-run a real X window (xcb), with QT_QPA_PLATFORM=offscreen none.
//
// Start-up runs from the kernel's start stamp of this process (field 22 of /proc/self/stat, clock ticks since
// boot, so 1/CLK_TCK = 10 ms fine) to the first QQuickWindow::frameSwapped after show(), both read on
// CLOCK_BOOTTIME, the clock that stamp is taken on. The split at main() and show() uses the same clock.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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
#include "main/handlers.h"
#include "support/devnode_process.h"
#include "wallet/wallet.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

namespace {

using namespace ostrova;
using namespace std::chrono_literals;

constexpr int dashboard_screen = 1, send_screen = 2, history_screen = 3, miner_screen = 4, receive_screen = 5;
constexpr QSize window_size(460, 780);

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

struct Memory {
    long rss_kib = -1;  // VmRSS: resident now
    long hwm_kib = -1;  // VmHWM: the highest resident so far
};

Memory read_memory() {
    Memory memory;
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        const auto read_kib = [&](std::string_view key, long& out) {
            if (line.starts_with(key)) out = std::stol(line.substr(key.size()));
        };
        read_kib("VmRSS:", memory.rss_kib);
        read_kib("VmHWM:", memory.hwm_kib);
    }
    return memory;
}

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

// The items live inside Loaders; QObject parentage does not follow the visual tree, so the search does.
QQuickItem* find_item(QQuickItem* from, const QString& name) {
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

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
    int seconds = 60;
    std::optional<QString> screenshot_dir;
};

std::optional<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--seconds" && has_value) {
            const std::string& value = args[++i];
            if (std::from_chars(value.data(), value.data() + value.size(), options.seconds).ec != std::errc{} ||
                options.seconds < 0) {
                return std::nullopt;
            }
        } else if (arg == "--screenshots" && has_value) {
            options.screenshot_dir = QString::fromStdString(args[++i]);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// The dashboard shows the node: connected, demo funds, both tokens and the heights.
bool dashboard_filled(const AppWindow& window) {
    return window.get("connected").toBool() && window.get("xva_balance").toString() == "1000.0000" &&
           window.get("tokens").toList().size() == 2 && window.get("current_height").toString() != "0";
}

// A phrase made here and now: nothing that ever held funds.
QString fresh_phrase() {
    auto created = Wallet::create();
    if (!created) throw std::runtime_error("cannot create a wallet: " + created.error());
    return QString::fromStdString(created->second);
}

int measure_memory(AppWindow& window, int seconds) {
    testing::Devnode node({"--demo", "--sync-seconds", "0"});
    // As a user would: the node's address in the server field, then a phrase into the import form.
    window.set_server_url(QString::fromStdString(node.url()));
    QMetaObject::invokeMethod(window.window(), "import_wallet", Q_ARG(QString, fresh_phrase()));
    if (window.get_active_screen() != dashboard_screen) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(window.get("login_error").toString()));
        return 1;
    }
    run_for(std::chrono::seconds(seconds));
    const Memory memory = read_memory();
    const bool filled = dashboard_filled(window);
    print_memory(("after " + std::to_string(seconds) + " s on dashboard").c_str(), memory);
    std::printf("dashboard                    %s (balance %s XVA, %lld tokens, height %s)\n",
                filled ? "filled" : "NOT FILLED", qPrintable(window.get("xva_balance").toString()),
                static_cast<long long>(window.get("tokens").toList().size()),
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

        window_.set_active_screen(history_screen);
        run_for(100ms);
        if (!press("refreshButton")) return fail("refresh button not found");
        const auto history_shown = [&] {
            return !window_.get("transactions").toList().isEmpty() && !window_.get("history_loading").toBool();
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
        return grabbed ? 0 : 1;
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

}  // namespace

int main(int argc, char* argv[]) {
    const double main_entered = boot_seconds();
    const auto options = parse_options(std::vector<std::string>(argv, argv + argc));
    if (!options) {
        std::fputs("usage: window_bench [--seconds N] | window_bench --screenshots DIR\n", stderr);
        return 2;
    }

    // From here to show() this is main() of ostrova-wallet, line for line.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QGuiApplication app(argc, argv);

    QQmlApplicationEngine engine;
    auto loaded = load_app_window(engine);
    if (!loaded) {
        std::fputs("Failed to create the window (see the messages above)\n", stderr);
        return 1;
    }
    AppWindow& window = *loaded;

    SharedState state;
    state.arguments = {"ostrova-wallet"};  // the bench's own switches are no node address
    state.runtime = std::make_shared<Runtime>();
    window.set_wallet_address(QString());
    install_handlers(window, state);

    QTimer refresh;
    refresh.setInterval(5000);
    QObject::connect(&refresh, &QTimer::timeout, [weak = window.weak(), &state] { refresh_tick(weak, state); });
    refresh.start();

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

    if (options->screenshot_dir) quick->resize(window_size);
    const double shown = boot_seconds();
    quick->show();
    first_frame_loop.exec();

    int status = 0;
    if (first_frame.load() == 0.0) {
        std::fputs("no frame within 30 s\n", stderr);
        status = 1;
    } else if (options->screenshot_dir) {
        status = Screenshots(window, state, *options->screenshot_dir).run();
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
        std::printf("  show() -> first frame      %7.1f ms\n", ms(frame - shown));
        print_memory("at first frame", read_memory());
        std::fflush(stdout);
        if (options->seconds > 0) status = measure_memory(window, options->seconds);
    }
    // As in main(): answers still on their way are dropped.
    state.runtime->shutdown();
    return status;
}
