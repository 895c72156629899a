#include "main/handlers.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "crypto/bytes.h"
#include "main/core/format.h"
#include "main/core/hints.h"
#include "main/core/qr.h"
#include "main/core/rules.h"
#include "main/core/send_flow.h"
#include "miner/miner.h"
#include "models/records.h"
#include "wallet/transaction.h"

namespace ostrova {
namespace {

constexpr int dashboard_screen = 1;
// The miner screen's texts while no challenge is in force: the window's own defaults.
constexpr const char* default_difficulty = "N/A";
constexpr const char* default_reward = "0";

// Posts a window update: the closure runs on the GUI thread only if the window still exists.
template <class F>
void post_update(const WeakWindow& weak, F&& update) {
    post_to_gui([weak, update = std::forward<F>(update)]() mutable {
        if (auto window = weak.upgrade()) update(*window);
    });
}

// Clears a job-kind flag once the job that set it is gone, whether it ran to its end or was dropped.
class BusyFlag {
public:
    BusyFlag(std::shared_ptr<RefreshJobs> jobs, std::atomic<bool> RefreshJobs::*flag)
        : jobs_(std::move(jobs)), flag_(flag) {}
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    ~BusyFlag() { (jobs_.get()->*flag_).store(false); }

private:
    std::shared_ptr<RefreshJobs> jobs_;
    std::atomic<bool> RefreshJobs::*flag_;
};

void spawn_refresh_job(const SharedState& state, std::atomic<bool> RefreshJobs::*flag, std::function<void()> job) {
    if ((state.refresh_jobs.get()->*flag).exchange(true)) return;  // the previous one is still running
    auto guard = std::make_shared<BusyFlag>(state.refresh_jobs, flag);
    state.runtime->spawn([guard = std::move(guard), job = std::move(job)] { job(); });
}

void status_job(const std::shared_ptr<const ApiClient>& client, const WeakWindow& weak) {
    const auto status = client->get_public<models::StatusResponse>("/api/v1/status");
    if (!status) {
        // Said where the balance would be: without it, a node that cannot be reached looks like an empty wallet.
        const QString reason = to_qstring(core::unreachable_reason(client->base_url(), status.error()));
        post_update(weak, [reason](AppWindow& w) {
            w.set_disconnected_reason(reason);
            w.set_connected(false);
        });
        return;
    }
    const auto c = status->current_height;
    const auto n = status->highest_network_height;
    post_update(weak, [c, n](AppWindow& w) {
        w.set_disconnected_reason(QString());
        w.set_connected(true);
        w.set_current_height(QString::number(c));
        w.set_network_height(QString::number(core::shown_network_height(c, n)));
        w.set_sync_percent(core::sync_percent(c, n));
    });
}

// Freeing a long list's texts can take longer than a frame; a runtime thread does it. Once the runtime is gone
// (the program is ending) they go where they are.
void release_off_gui(const std::weak_ptr<Runtime>& runtime, TextRows::Cells cells) {
    if (cells.empty()) return;
    auto owned = std::make_shared<TextRows::Cells>(std::move(cells));
    if (auto alive = runtime.lock()) alive->spawn([owned = std::move(owned)]() mutable { owned.reset(); });
}

// Shared only so that the closure can be copied; the window takes the model out of it.
using SharedRows = std::shared_ptr<std::unique_ptr<TextRows>>;

void balance_job(const std::shared_ptr<const ApiClient>& client, const WeakWindow& weak) {
    const auto balance = client->get_auth<models::BalanceResponse>("/api/v1/wallet/balance");
    if (!balance) return;
    const QString xva = to_qstring(core::shown_text(core::balance_text(balance->balance_osv)));
    const QString usd = to_qstring(core::shown_text(core::xva_usd_text(balance->balance_osv)));
    post_update(weak, [xva, usd](AppWindow& w) {
        w.set_xva_balance(xva);
        w.set_xva_value_usd(usd);
        w.set_send_balance_display(xva + " XVA");
    });
}

// The rows are made here, off the GUI thread, as the history's are: the window only takes the finished list over.
void token_job(const std::shared_ptr<const ApiClient>& client, const WeakWindow& weak,
               const std::weak_ptr<Runtime>& runtime) {
    auto tokens = client->get_auth<models::MultiTokenBalanceResponse>("/api/v1/multi-token-balance");
    if (!tokens) return;
    TextRows::Cells cells;
    cells.reserve(tokens->tokens.size() * 4);
    for (auto& token : tokens->tokens) {
        if (runtime_stopping()) return;
        append_row(cells, core::token_row(token));
        token = {};
    }
    auto model = std::make_shared<std::unique_ptr<TextRows>>(token_rows(std::move(cells)));
    post_update(weak, [model, runtime](AppWindow& w) { release_off_gui(runtime, w.set_tokens(std::move(*model))); });
}

// A look of its own into the history for the sends whose outcome is open; the history screen's list is left alone.
void pending_sends_job(const std::shared_ptr<const ApiClient>& client, const WeakWindow& weak,
                       const std::shared_ptr<core::SendBook>& book, const std::vector<core::PendingLookup>& lookups) {
    std::vector<std::uint64_t> found;
    bool read = false;
    try {
        if (auto history = client->get_auth<models::TransactionHistory>("/api/v1/transactions/history")) {
            read = true;
            found = core::seen_in_history(lookups, *history);
        }
    } catch (const std::bad_alloc&) {
        read = false;
    }
    if (runtime_stopping()) return;
    post_update(weak, [book, found = std::move(found), read](AppWindow& w) {
        const auto status = book->seen(found, read);
        if (!status.text.empty()) {
            w.set_send_status(to_qstring(status.text));
            w.set_send_status_payment(to_qstring(status.payment));
        }
        w.set_pending_send(to_qstring(book->pending_text()));
    });
}

// One history job at a time; a press while it runs asks for one more run after it. Touched on the GUI thread only.
struct HistoryJobs {
    bool running = false;
    bool again = false;
};

void start_history_job(const WeakWindow& weak, const SharedState& state, const std::shared_ptr<HistoryJobs>& jobs);

// The rows are made here, off the GUI thread, so that a long history never holds the window up: it only takes the
// finished list over. Each record is let go as soon as its row exists. A job of a program that is closing ends
// where it is and applies nothing.
void history_job(const std::shared_ptr<const ApiClient>& client, const std::string& address, const WeakWindow& weak,
                 const SharedState& state, const std::shared_ptr<HistoryJobs>& jobs) {
    post_update(weak, [](AppWindow& w) { w.set_history_loading(true); });
    TextRows::Cells cells;
    try {
        if (auto history = client->get_auth<models::TransactionHistory>("/api/v1/transactions/history")) {
            cells.reserve(history->size() * 5);
            for (auto& record : *history) {
                if (runtime_stopping()) return;
                append_row(cells, core::history_row(record, address));
                record = {};
            }
        }
    } catch (const std::bad_alloc&) {
        cells = {};  // shown like any answer that cannot be used: the empty list
    }
    if (runtime_stopping()) return;
    SharedRows model = std::make_shared<std::unique_ptr<TextRows>>(transaction_rows(std::move(cells)));
    std::weak_ptr<Runtime> runtime = state.runtime;
    post_update(weak, [model, runtime, weak, state, jobs](AppWindow& w) {
        if (std::exchange(jobs->again, false)) {
            // A newer press is waiting: its list is the one to show, and the loading state stays on until then.
            start_history_job(weak, state, jobs);
            if (jobs->running) {
                release_off_gui(runtime, (*model)->take_cells());
                return;
            }
        }
        jobs->running = false;
        release_off_gui(runtime, w.set_transactions(std::move(*model)));
        w.set_history_loading(false);
    });
}

void start_history_job(const WeakWindow& weak, const SharedState& state, const std::shared_ptr<HistoryJobs>& jobs) {
    auto client = state.current_client->get();
    jobs->running = false;
    if (!client) return;
    std::string address;
    state.current_wallet->with([&](const Wallet* wallet) {
        if (wallet) address = wallet->address();
    });
    jobs->running = state.runtime->spawn(
        [client, weak, state, jobs, address = std::move(address)] { history_job(client, address, weak, state, jobs); });
}

// Builds the wallet and its client and makes them current. Nothing reaches the node here.
std::expected<void, std::string> load_wallet(AppWindow& window, const SharedState& state, std::string_view phrase,
                                             const std::string& base_url) {
    auto built = Wallet::from_mnemonic(phrase);
    if (!built) return std::unexpected(built.error());
    auto wallet = std::make_shared<const Wallet>(std::move(*built));
    auto client = std::make_shared<const ApiClient>(base_url, wallet, state.request_timeout);
    const std::string address = wallet->address();

    window.set_wallet_address(to_qstring(address));
    if (const auto image = core::generate_qr_image(address)) window.set_qr_code_image(*image);
    state.current_wallet->replace(std::move(wallet));
    state.current_client->replace(std::move(client));
    window.set_active_screen(dashboard_screen);
    return {};
}

// The created phrase as the window shows it. The core made this QString, so the core wipes it when it is
// replaced or cleared; the window only ever holds copies of the handle.
struct ShownPhrase {
    QString text;

    void show(AppWindow& window, QString fresh) {
        QString previous = std::exchange(text, fresh);
        window.set_generated_mnemonic(fresh);
        fresh = QString();
        // Only once the window shows another buffer: this one is then nobody's to read.
        if (window.get_generated_mnemonic().constData() != previous.constData()) wipe_in_place(previous);
    }
};

// The address "Copy" put on the clipboard, while the clipboard is watched for another program replacing it.
constexpr qint64 copy_watch_ms = 60'000;
struct CopyWatch {
    QString copied;
    QElapsedTimer since;
    QMetaObject::Connection connection;

    void stop() {
        QObject::disconnect(connection);
        copied.clear();
    }
};

}  // namespace

void copy_and_watch(const WeakWindow& weak, const QString& text) {
    auto w = weak.upgrade();
    if (!w) return;
    // One watch for the process's one window: a new copy replaces the watch of the last.
    static const auto watch = std::make_shared<CopyWatch>();
    watch->stop();
    w->set_clipboard_warning(QString());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    watch->copied = text;
    watch->since.start();
    // Only changes after our own copy are looked at, and only for a minute: the clipboard is read at no other time.
    watch->connection = QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [weak] {
        auto shown = weak.upgrade();
        if (!shown || watch->since.hasExpired(copy_watch_ms)) {
            watch->stop();
            return;
        }
        const QString now = QGuiApplication::clipboard()->text();
        if (!core::is_swapped_address(to_std(watch->copied), to_std(now))) return;
        watch->stop();
        shown->set_clipboard_warning(to_qstring(core::swapped_address_message));
    });
}

void post_to_gui(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

std::string get_server_url(const AppWindow& window, const std::vector<std::string>& arguments) {
    return core::choose_server_url(to_std(window.get_server_url()), arguments);
}

void install_handlers(AppWindow& window, const SharedState& state) {
    const WeakWindow weak = window.weak();
    // The send screen's hints value an amount at the price the balance is shown at.
    window.set_xva_price_usd(core::xva_price_usd);

    auto shown_phrase = std::make_shared<ShownPhrase>();
    window.on_create_wallet([weak, shown_phrase] {
        auto w = weak.upgrade();
        if (!w) return;
        auto created = Wallet::create();
        if (!created) {
            w->set_login_error(to_qstring("Failed to create wallet: " + created.error()));
            return;
        }
        // Only the phrase is kept: confirming rebuilds the very same wallet from it.
        std::string& phrase = created->second;
        shown_phrase->show(*w, to_qstring(phrase));
        crypto::secure_wipe(phrase.data(), phrase.size());
        w->set_show_create_view(true);
        w->set_login_error(QString());
    });

    window.on_confirm_created([weak, state, shown_phrase] {
        auto w = weak.upgrade();
        if (!w) return;
        const auto phrase = secret_utf8(w->get_generated_mnemonic());
        const auto loaded = load_wallet(*w, state, phrase.view(), get_server_url(*w, state.arguments));
        if (!loaded) {
            w->set_login_error(to_qstring(loaded.error()));
            return;
        }
        w->set_show_create_view(false);
        // The phrase was shown once to be written down; nothing needs it any more.
        shown_phrase->show(*w, QString());
    });

    // The typed phrase belongs to the phrase field and the QML engine, which share its buffer; only the
    // conversion is ours, and it leaves nothing behind.
    window.on_import_wallet([weak, state](const QString& typed) {
        auto w = weak.upgrade();
        if (!w) return;
        const auto phrase = secret_utf8(typed);
        const auto loaded = load_wallet(*w, state, phrase.view(), get_server_url(*w, state.arguments));
        w->set_login_error(loaded ? QString() : to_qstring(loaded.error()));
    });

    // In-flight sends of this window: the button shows "Sending..." and ignores clicks meanwhile.
    auto sends_running = std::make_shared<int>(0);
    const auto book = state.sends;
    window.on_send_transaction(
        [weak, state, sends_running, book](const QString& to, const QString& amount, const QString& memo) {
            auto w = weak.upgrade();
            if (!w) return;
            auto client = state.current_client->get();
            if (!client) {
                w->set_send_status("Wallet not connected");
                w->set_send_status_payment(QString());
                return;
            }
            core::SendFields fields{to_std(to), to_std(amount), to_std(memo)};
            if (const auto error = core::send_input_error(fields.to, fields.amount)) {
                w->set_send_status(to_qstring(*error));
                w->set_send_status_payment(QString());
                return;
            }
            auto plan = book->plan(fields, client->wallet()->address());
            if (plan.action == core::PressAction::confirm) {
                w->set_send_status(to_qstring(plan.text));
                w->set_send_status_payment(QString());
                return;
            }
            const bool spawned = state.runtime->spawn([client, weak, sends_running, book, fields = std::move(fields),
                                                       again = std::move(plan.request)]() mutable {
                auto press = core::run_press(*client, fields, std::move(again));
                post_update(weak, [sends_running, book, fields = std::move(fields),
                                   press = std::move(press)](AppWindow& win) mutable {
                    const auto status = book->settle(fields, press.request, press.resent, press.report, press.signed_at,
                                                     std::move(press.ids_before));
                    if (!status.text.empty()) {
                        win.set_send_status(to_qstring(status.text));
                        win.set_send_status_payment(to_qstring(status.payment));
                    }
                    win.set_pending_send(to_qstring(book->pending_text()));
                    win.set_sending(--*sends_running > 0);
                });
            });
            if (spawned) {
                ++*sends_running;
                w->set_sending(true);
            }
        });

    window.on_let_pending_send_go([weak, book] {
        auto w = weak.upgrade();
        if (!w || !book->let_go()) return;
        w->set_pending_send(to_qstring(book->pending_text()));
    });

    auto history_jobs = std::make_shared<HistoryJobs>();
    window.on_refresh_history([weak, state, history_jobs] {
        if (!state.current_client->get()) return;
        if (history_jobs->running) {
            history_jobs->again = true;
            return;
        }
        start_history_job(weak, state, history_jobs);
    });

    window.on_toggle_mining([weak, state] {
        auto w = weak.upgrade();
        if (!w) return;
        if (state.miner_stats->running.load()) {
            // Nothing waits for the threads: each one ends at its next look at the flags.
            stop_mining(*state.miner_stats);
            w->set_mining(false);
            return;
        }
        auto client = state.current_client->get();
        if (!client) return;
        std::string address;
        state.current_wallet->with([&](const Wallet* wallet) {
            if (wallet) address = wallet->address();
        });
        const std::size_t chosen = state.miner_choices->threads.load();
        start_mining(state.miner_stats, std::move(client), std::move(address), state.runtime,
                     MinerOptions{.threads = chosen ? std::optional(chosen) : std::nullopt,
                                  .pause_on_battery = state.miner_choices->pause_on_battery.load()});
        w->set_mining(true);
        w->set_mining_paused(state.miner_stats->paused.load());
    });

    // Both apply to the run going on at once, and to every later one.
    window.on_choose_mining_threads([weak, state](int threads) {
        auto w = weak.upgrade();
        if (!w || threads < 1) return;
        const auto count = std::min(static_cast<std::size_t>(threads), max_mining_threads());
        state.miner_choices->threads.store(count);
        set_mining_threads(*state.miner_stats, count);
        w->set_mining_threads(static_cast<int>(count));
    });

    window.on_choose_pause_on_battery([weak, state](bool pause) {
        auto w = weak.upgrade();
        if (!w) return;
        state.miner_choices->pause_on_battery.store(pause);
        set_pause_on_battery(*state.miner_stats, pause);
        w->set_pause_on_battery(pause);
        w->set_mining_paused(state.miner_stats->running.load() && state.miner_stats->paused.load());
    });

    window.on_copy_address([weak, state] {
        QString address;
        state.current_wallet->with([&](const Wallet* wallet) {
            if (wallet) address = to_qstring(wallet->address());
        });
        if (!address.isEmpty()) copy_and_watch(weak, address);
    });
}

void refresh_tick(const WeakWindow& weak, const SharedState& state) {
    auto window = weak.upgrade();
    if (!window || window->get_active_screen() == 0) return;

    const MinerStats& miner = *state.miner_stats;
    if (miner.running.load()) {
        window->set_hashrate(to_qstring(core::hashrate_text(miner.hashrate.load())));
        window->set_blocks_found(QString::number(miner.blocks_found.load()));
        // The whole target: the screen shortens it the way it shortens the mining address.
        const auto challenge = challenge_in_force(miner);
        window->set_difficulty(challenge ? to_qstring(core::shown_text(challenge->difficulty_target))
                                         : QString(default_difficulty));
        window->set_reward(challenge ? to_qstring(core::shown_text(core::balance_text(challenge->block_reward)))
                                     : QString(default_reward));
    }

    auto client = state.current_client->get();
    if (!client) return;
    spawn_refresh_job(state, &RefreshJobs::status, [client, weak] { status_job(client, weak); });
    spawn_refresh_job(state, &RefreshJobs::balance, [client, weak] { balance_job(client, weak); });
    if (state.sends->has_pending()) {
        spawn_refresh_job(state, &RefreshJobs::pending_sends,
                          [client, weak, book = state.sends, lookups = state.sends->lookups()] {
                              pending_sends_job(client, weak, book, lookups);
                          });
    }
    if (auto latest = state.current_client->get()) {
        spawn_refresh_job(state, &RefreshJobs::tokens, [latest, weak, runtime = std::weak_ptr<Runtime>(state.runtime)] {
            token_job(latest, weak, runtime);
        });
    }
}

void MinerTick::operator()(AppWindow& window, const SharedState& state) {
    const MinerStats& miner = *state.miner_stats;
    const bool paused = miner.running.load() && miner.paused.load();
    if (paused != shown_paused_) {
        shown_paused_ = paused;
        window.set_mining_paused(paused);
    }
    const std::uint64_t added = miner.history.added();
    if (added == shown_samples_) return;
    shown_samples_ = added;
    const std::vector<std::uint64_t> samples = miner.history.samples();
    QVariantList shown;
    shown.reserve(static_cast<qsizetype>(samples.size()));
    for (const std::uint64_t sample : samples) shown.append(static_cast<double>(sample));
    window.set_hashrate_history(shown);
    window.set_hashrate_summary(to_qstring(core::hashrate_history_summary(samples, rate_history_length)));
}

WalletCore::WalletCore(AppWindow window, std::vector<std::string> arguments) : window_(window) {
    state_.arguments = std::move(arguments);
    state_.runtime = std::make_shared<Runtime>();
    window_.set_wallet_address(QString());
    // The control starts where a run started without a choice would: at the processor's count.
    window_.set_mining_max_threads(static_cast<int>(max_mining_threads()));
    window_.set_mining_threads(static_cast<int>(std::min(default_mining_threads(), max_mining_threads())));
    window_.set_hashrate_summary(to_qstring(core::hashrate_history_summary({}, rate_history_length)));
    install_handlers(window_, state_);
    refresh_.setInterval(5000);
    QObject::connect(&refresh_, &QTimer::timeout, [weak = window_.weak(), this] { refresh_tick(weak, state_); });
    refresh_.start();
    miner_refresh_.setInterval(1000);
    QObject::connect(&miner_refresh_, &QTimer::timeout, [weak = window_.weak(), this] {
        if (auto w = weak.upgrade()) miner_tick_(*w, state_);
    });
    miner_refresh_.start();
}

WalletCore::~WalletCore() {
    refresh_.stop();
    miner_refresh_.stop();
    // Answers still on their way are dropped: nothing applies them once the event loop has ended.
    state_.runtime->shutdown();
}

}  // namespace ostrova
