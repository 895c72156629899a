// history_bench: what long or hostile answers cost the window, measured as the user meets them.
//
//   history_bench                 every scenario, each in a fresh process of its own
//   history_bench SCENARIO        one of: tokens, history, string, empty, cap, close
//
// Each scenario runs the real window and core (handlers, runtime, jobs) against a local node on the loopback
// interface that serves a prepared body, and reports
//   longest GUI block  the longest the GUI thread went without running a 1 ms timer (less the 1 ms), from the
//                      action until two seconds after its result is on screen: the hand-over, the following
//                      frames and the release of the list it replaced; and, as on a busy machine a gap may be
//                      other threads or processes holding the processors, the most CPU time the GUI thread itself
//                      spent within any one gap;
//   peak extra memory  the process's peak resident size over the same span (VmHWM, reset before the action), less
//                      its resident size before the action. The prepared body, made before, is not counted; the
//                      node sends it without a copy.
//
//   tokens    100,000 tokens, one refresh tick, dashboard shown
//   history   a 100,000-record history (about 250 bytes a record), Refresh pressed twice, history screen shown
//   string    one history record whose timestamp is 1 MB, and one token whose name is 1 MB
//   empty     a history of 20,000,000 empty records (a 60 MB body): refused, the empty list shown
//   cap       500,000 records (the most the wallet keeps) of four 16-character texts each, Refresh pressed twice
//   close     Refresh on a 60 MB body that takes the decoder a while, then the runtime shut down mid-decode:
//             how long the shutdown waits
//
// Qt picks the platform as usual: under xvfb-run a real X window (xcb), with QT_QPA_PLATFORM=offscreen none.
#include <httplib.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include "main/app_window.h"
#include "main/handlers.h"
#include "main/startup.h"
#include "process_memory.h"
#include "models/json.h"
#include "support/serving_thread.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

extern char** environ;

namespace {

using namespace ostrova;
using Clock = std::chrono::steady_clock;

const char* const phrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::string history_path = "/api/v1/transactions/history";
const std::string tokens_path = "/api/v1/multi-token-balance";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string hex64(std::size_t n) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016zx", n * 2654435761u);
    std::string out;
    for (int i = 0; i < 4; ++i) out += buf;
    return out;
}

std::string history_body(std::size_t records, const std::string& wallet) {
    std::string body = R"({"success":true,"data":[)";
    for (std::size_t i = 0; i < records; ++i) {
        if (i > 0) body += ',';
        const std::string other = "osv" + hex64(i + 7);
        const bool sent = i % 3 == 0;
        body += R"({"id":")" + hex64(i) + R"(","from":")" + (sent ? wallet : other) + R"(","to":")" +
                (sent ? other : wallet) + R"(","amount":)" + std::to_string(static_cast<double>(i % 997) / 8.0) +
                R"(,"fee":0.001,"timestamp":"2026-01-02T03:04:05.)" + std::to_string(100 + i % 900) +
                R"(+00:00","tx_type":"transfer"})";
    }
    body += R"(],"error":null})";
    return body;
}

std::string token_body(std::size_t tokens) {
    std::string body = R"({"success":true,"data":{"tokens":[)";
    for (std::size_t i = 0; i < tokens; ++i) {
        if (i > 0) body += ',';
        body += R"({"name":"Token )" + std::to_string(i) +
                R"(","symbol":"T)" + std::to_string(i % 1000) + R"(","balance":")" + std::to_string(i * 1000) +
                R"(","decimals":2,"price_usd":0.25})";
    }
    body += "]}}";
    return body;
}

// A node that serves a fixed body per path, straight from the prepared string.
class Node {
public:
    Node() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::shared_ptr<const std::string> body;
            {
                std::lock_guard lock(mutex_);
                const auto it = bodies_.find(request.path);
                body = it != bodies_.end() ? it->second : std::make_shared<const std::string>(R"({"data":{}})");
            }
            ++served_;
            response.set_content_provider(
                body->size(), "application/json",
                [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(body->data() + offset, std::min<std::size_t>(length, 1 << 20));
                });
        });
        serving_.emplace(server_);
    }
    std::string url() const { return serving_->url(); }
    void set(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::make_shared<const std::string>(std::move(body));
    }
    int served() const { return served_.load(); }

private:
    httplib::Server server_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> bodies_;
    std::atomic<int> served_{0};
    std::optional<test::ServingThread> serving_;  // last: stops first
};

// CPU time the calling thread has used.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Figures {
    double longest_block_ms = 0;
    double longest_busy_ms = 0;  // of the longest block, the part the GUI thread spent running
    double peak_extra_mb = 0;
    bool done = false;
};

// Runs `action` on the GUI thread and the event loop until `done` holds and two seconds more.
Figures watch(const std::function<void()>& action, const std::function<bool()>& done,
              std::chrono::seconds limit = std::chrono::seconds(120)) {
    malloc_trim(0);
    const long rss_before = bench::read_memory().rss_kib;
    const bool peak_known = bench::reset_peak();

    Figures figures;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    auto last = Clock::now();
    double last_cpu = thread_cpu_ms();
    const auto started = last;
    std::optional<Clock::time_point> finished;
    QEventLoop loop;
    // A gap is the GUI thread's own work, or other threads and processes holding the processors meanwhile; the
    // thread's CPU time tells the two apart on a busy machine.
    const auto gap_ends = [&] {
        const auto now = Clock::now();
        const double cpu = thread_cpu_ms();
        figures.longest_block_ms = std::max(figures.longest_block_ms, ms(now - last) - 1.0);
        figures.longest_busy_ms = std::max(figures.longest_busy_ms, cpu - last_cpu);
        last = now;
        last_cpu = cpu;
        return now;
    };
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = gap_ends();
        if (!finished && done()) finished = now;
        if ((finished && now - *finished > std::chrono::seconds(2)) || now - started > limit) loop.quit();
    });
    tick.start();
    QTimer::singleShot(0, [&] {
        last = Clock::now();
        last_cpu = thread_cpu_ms();
        action();
        gap_ends();
    });
    loop.exec();
    figures.done = finished.has_value();
    figures.peak_extra_mb = peak_known ? static_cast<double>(bench::read_memory().hwm_kib - rss_before) / 1024.0 : -1.0;
    return figures;
}

void report(const char* what, const Figures& f) {
    std::printf("%-46s longest GUI block %6.1f ms (GUI thread busy %6.1f ms) | peak extra memory %6.1f MB%s\n",
                what, f.longest_block_ms, f.longest_busy_ms, f.peak_extra_mb, f.done ? "" : "  (did not finish)");
    std::fflush(stdout);
}

// The real window and core, a wallet loaded against the node, the refresh timer left to the scenario.
struct Wallet {
    QQmlApplicationEngine engine;
    AppWindow window;
    std::optional<WalletCore> core;

    explicit Wallet(const std::string& url) : window(load(engine)) {
        core.emplace(window, std::vector<std::string>{"history_bench", url});
        core->refresh_timer().stop();
        window.set_server_url(QString());
        window.window()->show();
        QMetaObject::invokeMethod(window.window(), "import_wallet", Q_ARG(QString, QString::fromLatin1(phrase)));
    }
    static AppWindow load(QQmlApplicationEngine& engine) {
        auto loaded = load_app_window(engine);
        if (!loaded) {
            std::fputs("Failed to create the window\n", stderr);
            std::exit(1);
        }
        return *loaded;
    }
    std::string address() const { return window.get("wallet_address").toString().toStdString(); }
    void show(int screen) {
        window.set_active_screen(screen);
        watch([] {}, [] { return true; });  // first frames out of the way
    }
    void refresh_history() { QMetaObject::invokeMethod(window.window(), "refresh_history"); }
    qsizetype rows(const char* list) const { return window.get_rows(list).size(); }
    bool loading() const { return window.get("history_loading").toBool(); }
};

int tokens_scenario(Node& node) {
    Wallet wallet(node.url());
    wallet.show(1);
    // The window's first answers build the dashboard's first rows and draw their glyphs, whatever their number.
    node.set(tokens_path, token_body(2));
    const QObject* none = wallet.window.get("tokens").value<QObject*>();
    report("2 tokens, the window's first tick", watch([&] { refresh_tick(wallet.window.weak(), wallet.core->state()); },
                                                      [&] { return wallet.window.get("tokens").value<QObject*>() != none; }));
    node.set(tokens_path, token_body(100'000));
    for (const char* what : {"100,000 tokens, a tick", "100,000 tokens, the next tick (replacing them)"}) {
        const QObject* before = wallet.window.get("tokens").value<QObject*>();
        report(what, watch([&] { refresh_tick(wallet.window.weak(), wallet.core->state()); },
                           [&] { return wallet.window.get("tokens").value<QObject*>() != before; }));
    }
    return wallet.rows("tokens") == 100'000 ? 0 : 1;
}

int history_scenario(Node& node) {
    Wallet wallet(node.url());
    node.set(history_path, history_body(100'000, wallet.address()));
    wallet.show(3);
    for (const char* what : {"100,000-record history, first Refresh", "100,000-record history, second Refresh"}) {
        const QObject* before = wallet.window.get("transactions").value<QObject*>();
        report(what, watch([&] { wallet.refresh_history(); }, [&] {
                   return wallet.window.get("transactions").value<QObject*>() != before && !wallet.loading();
               }));
    }
    return wallet.rows("transactions") == 100'000 ? 0 : 1;
}

int string_scenario(Node& node) {
    Wallet wallet(node.url());
    const std::string megabyte(1 << 20, '9');
    node.set(history_path, R"({"data":[{"id":"x","timestamp":")" + megabyte + R"("}]})");
    node.set(tokens_path, R"({"data":{"tokens":[{"name":")" + megabyte + R"(","symbol":"MB","balance":"1"}]}})");
    wallet.show(3);
    report("a history record with a 1 MB timestamp",
           watch([&] { wallet.refresh_history(); }, [&] { return wallet.rows("transactions") == 1; }));
    wallet.show(1);
    report("a token with a 1 MB name", watch([&] { refresh_tick(wallet.window.weak(), wallet.core->state()); },
                                             [&] { return wallet.rows("tokens") == 1; }));
    return 0;
}

int empty_scenario(Node& node) {
    Wallet wallet(node.url());
    std::string body = R"({"data":[)";
    body.reserve(60'000'100);
    for (std::size_t i = 0; i < 20'000'000; ++i) body += i == 0 ? "{}" : ",{}";
    body += "]}";
    // A list first, so that the refused answer is seen to replace it with the empty one.
    node.set(history_path, R"({"data":[{"id":"a"}]})");
    wallet.show(3);
    watch([&] { wallet.refresh_history(); }, [&] { return wallet.rows("transactions") == 1 && !wallet.loading(); });
    node.set(history_path, std::move(body));
    const QObject* before = wallet.window.get("transactions").value<QObject*>();
    report("20,000,000 empty records (60 MB body)", watch([&] { wallet.refresh_history(); }, [&] {
               return wallet.window.get("transactions").value<QObject*>() != before && !wallet.loading();
           }));
    return wallet.rows("transactions") == 0 ? 0 : 1;
}

// As many records as the wallet keeps, each as costly as a body within the cap allows: four 16-character texts,
// just too long to live inside their string objects, and none shortened for the row.
int cap_scenario(Node& node) {
    Wallet wallet(node.url());
    std::string body = R"({"data":[)";
    for (std::size_t i = 0; i < models::max_history_records; ++i) {
        const std::string text = hex64(i).substr(0, 16);
        body += (i == 0 ? "{" : ",{") + (R"("id":")" + text + R"(","from":")" + text + R"(","to":")" + text +
                                         R"(","timestamp":")" + text + R"("})");
    }
    body += "]}";
    std::printf("(a %.1f MB body)\n", static_cast<double>(body.size()) / 1e6);
    node.set(history_path, std::move(body));
    wallet.show(3);
    for (const char* what : {"500,000 costly records, first Refresh", "500,000 costly records, second Refresh"}) {
        const QObject* before = wallet.window.get("transactions").value<QObject*>();
        report(what, watch([&] { wallet.refresh_history(); }, [&] {
                   return wallet.window.get("transactions").value<QObject*>() != before && !wallet.loading();
               }));
    }
    return wallet.rows("transactions") == static_cast<qsizetype>(models::max_history_records) ? 0 : 1;
}

int close_scenario(Node& node) {
    Wallet wallet(node.url());
    // Nothing the wallet reads, so nothing is capped: the decoder walks all of it.
    std::string body = R"({"data":[],"padding":[)";
    body.reserve(60'000'100);
    while (body.size() < 60'000'000) body += "1,";
    body += "1]}";
    node.set(history_path, std::move(body));
    wallet.show(3);
    wallet.refresh_history();
    // The body takes a moment to arrive; the decode runs a good while after that.
    const auto asked = Clock::now();
    while (node.served() == 0 && Clock::now() - asked < std::chrono::seconds(10)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    wallet.core.reset();  // what closing the window does
    std::printf("%-44s shutdown waited %7.1f ms\n", "closing during a 60 MB decode", ms(Clock::now() - start));
    return 0;
}

int run_scenario(const std::string& name) {
    Node node;
    if (name == "tokens") return tokens_scenario(node);
    if (name == "history") return history_scenario(node);
    if (name == "string") return string_scenario(node);
    if (name == "empty") return empty_scenario(node);
    if (name == "cap") return cap_scenario(node);
    if (name == "close") return close_scenario(node);
    std::fprintf(stderr, "unknown scenario '%s'\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 1) {
        // Each scenario in a process of its own: memory one has freed does not flatter the next.
        int worst = 0;
        for (const char* scenario : {"tokens", "history", "string", "empty", "cap", "close"}) {
            char* child_argv[] = {argv[0], const_cast<char*>(scenario), nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, child_argv, environ) != 0) return 1;
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) worst = 1;
        }
        return worst;
    }
    keep_graphics_off_disk();
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    // The scene graph the wallet itself would pick on this display.
    set_up_scene_graph(core::Renderer::automatic);
    return run_scenario(argv[1]);
}
