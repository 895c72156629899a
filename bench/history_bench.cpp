// history_bench: a long transaction history from the node's answer to the window.
//
//   history_bench [RECORDS...]        10000 and 100000 records by default
//
// For each size, on a body shaped like the node's (about 250 bytes a record):
//   decode      decode_envelope of the whole body: time (best of 3) and peak memory allocated beyond the body
//               itself, as a multiple of the body's size;
//   rows        the history job's making of the window's rows from the records (off the GUI thread);
//   hand-over   the one window update that takes the rows over, on the real window showing the history screen:
//               how long that closure runs, and the longest the GUI thread went without turning its event loop
//               (a 1 ms timer's longest gap, less the 1 ms) from the hand-over until two seconds after it, which
//               takes in the following frames and the script engine's collection of the replaced list.
//
// Qt picks the platform as usual: under xvfb-run a real X window (xcb), with QT_QPA_PLATFORM=offscreen none.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <QtQml/qqmlextensionplugin.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariantList>

#include "main/app_window.h"
#include "main/core/rules.h"
#include "main/startup.h"
#include "models/json.h"

Q_IMPORT_QML_PLUGIN(Ostrova_UiPlugin)

// Every allocation of the process is counted, so the decode's peak is exact rather than sampled.
namespace {
std::atomic<std::size_t> allocated{0};
std::atomic<std::size_t> peak{0};

void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = allocated.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    allocated.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

namespace {

using namespace ostrova;
using Clock = std::chrono::steady_clock;

const std::string wallet = "osv" + std::string(64, 'a');

std::string hex64(std::size_t n) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016zx", n * 2654435761u);
    std::string out;
    for (int i = 0; i < 4; ++i) out += buf;
    return out;
}

std::string history_body(std::size_t records) {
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

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The longest the GUI thread went without running a 1 ms timer, over `span`, with `work` run first.
double longest_gap_ms(std::chrono::milliseconds span, const std::function<void()>& work) {
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    auto last = Clock::now();
    double longest = 0.0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, ms(now - last) - 1.0);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    tick.start();
    QTimer::singleShot(0, [&] {
        work();
        // the work itself counts as a block, measured from its start
        const auto now = Clock::now();
        longest = std::max(longest, ms(now - last) - 1.0);
        last = now;
    });
    last = Clock::now();
    loop.exec();
    return std::max(longest, 0.0);
}

// Delegates are visual children of the list, not object children.
QQuickItem* find_item(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

int run(AppWindow& window, std::size_t records) {
    std::string body = history_body(records);
    const double body_mb = static_cast<double>(body.size()) / 1e6;

    double best_decode = 1e300;
    double peak_extra = 0.0;
    std::optional<models::Envelope<models::TransactionHistory>> decoded;
    for (int round = 0; round < 3; ++round) {
        decoded.reset();
        const std::size_t before = allocated.load();
        peak.store(before);
        const auto start = Clock::now();
        decoded = models::decode_envelope<models::TransactionHistory>(body);
        best_decode = std::min(best_decode, ms(Clock::now() - start));
        peak_extra = static_cast<double>(peak.load() - before);
        if (!decoded || !decoded->data || decoded->data->size() != records) {
            std::fputs("decode failed\n", stderr);
            return 1;
        }
    }

    // As the history job does it: each record let go once its row exists.
    const auto rows_start = Clock::now();
    QVariantList rows;
    rows.reserve(static_cast<qsizetype>(records));
    for (auto& record : *decoded->data) {
        rows.append(transaction_row(core::history_row(record, wallet)));
        record = {};
    }
    const double rows_ms = ms(Clock::now() - rows_start);
    decoded.reset();

    // Twice: the second hand-over also replaces (and lets the engine collect) a list as long.
    double closure_ms = 0.0;
    double gap_ms = 0.0;
    for (int round = 0; round < 2; ++round) {
        auto model = TransactionRows::make(rows);
        gap_ms = std::max(gap_ms, longest_gap_ms(std::chrono::milliseconds(2000), [&] {
                              const auto start = Clock::now();
                              window.set_transactions(std::move(model));
                              window.set_history_loading(false);
                              closure_ms = std::max(closure_ms, ms(Clock::now() - start));
                          }));
    }

    // The window really shows them: the list has every row and its first delegate the first row's direction.
    auto* list = window.window()->findChild<QQuickItem*>("txList");
    auto* first = list != nullptr ? find_item(list, "directionText") : nullptr;
    if (list == nullptr || list->property("count").toULongLong() != records || first == nullptr ||
        first->property("text").toString().isEmpty()) {
        std::fprintf(stderr, "the history screen does not show the rows (%p %lld %p '%s')\n", (void*)list,
                     list ? list->property("count").toLongLong() : -1LL, (void*)first,
                     first ? qPrintable(first->property("text").toString()) : "");
        return 1;
    }

    std::printf(
        "%8zu records  %6.1f MB body | decode %8.1f ms, peak extra %6.1f MB (%.2fx body) | rows %7.1f ms | "
        "hand-over %7.1f ms, longest GUI block %7.1f ms\n",
        records, body_mb, best_decode, peak_extra / 1e6, peak_extra / static_cast<double>(body.size()), rows_ms,
        closure_ms, gap_ms);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {10'000, 100'000};

    keep_graphics_off_disk();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    auto loaded = load_app_window(engine);
    if (!loaded) {
        std::fputs("Failed to create the window\n", stderr);
        return 1;
    }
    AppWindow& window = *loaded;
    window.set_active_screen(3);  // the history screen, where the rows are shown
    window.window()->show();
    longest_gap_ms(std::chrono::milliseconds(500), [] {});  // first frames out of the way

    for (const std::size_t records : sizes) {
        if (const int status = run(window, records); status != 0) return status;
    }
    return 0;
}
