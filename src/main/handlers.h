#pragma once
// The application core: shared state, the handler of every window callback, and the periodic refresh.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QTimer>

#include "api_client/api_client.h"
#include "api_client/runtime.h"
#include "main/app_window.h"
#include "main/core/send_flow.h"
#include "miner/miner_stats.h"
#include "wallet/wallet.h"

namespace ostrova {

// A mutex around one optional shared pointer; held only to copy it out or replace it, never across a call.
template <class T>
class Cell {
public:
    std::shared_ptr<const T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void replace(std::shared_ptr<const T> value) {
        std::lock_guard lock(mutex_);
        value_.swap(value);
    }
    // Runs f(const T*) under the lock (nullptr when empty); for work that must not interleave with a swap.
    template <class F>
    void with(F&& f) const {
        std::lock_guard lock(mutex_);
        f(value_.get());
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const T> value_;
};

using RuntimeHandle = std::shared_ptr<Runtime>;

// Jobs of one kind that are still running; the tick does not pile up another behind a slow node.
struct RefreshJobs {
    std::atomic<bool> status{false};
    std::atomic<bool> balance{false};
    std::atomic<bool> tokens{false};
    std::atomic<bool> pending_sends{false};
};

// What the user chose on the miner screen; it holds for the runs to come as well as for the one going on.
struct MinerChoices {
    std::atomic<std::size_t> threads{0};  // 0 until the user picks: the count the processor gives
    std::atomic<bool> pause_on_battery{true};
};

struct SharedState {
    std::shared_ptr<Cell<Wallet>> current_wallet = std::make_shared<Cell<Wallet>>();
    std::shared_ptr<Cell<ApiClient>> current_client = std::make_shared<Cell<ApiClient>>();
    std::shared_ptr<MinerStats> miner_stats = std::make_shared<MinerStats>();
    std::shared_ptr<MinerChoices> miner_choices = std::make_shared<MinerChoices>();
    RuntimeHandle runtime;
    std::shared_ptr<RefreshJobs> refresh_jobs = std::make_shared<RefreshJobs>();
    // The window's sends whose outcome is open; touched on the GUI thread only.
    std::shared_ptr<core::SendBook> sends = std::make_shared<core::SendBook>();
    std::vector<std::string> arguments;  // the process's command line, program name first
    std::chrono::milliseconds request_timeout = default_request_timeout;
};

// The server field, else the first command-line argument, else the public endpoint; taken as given.
std::string get_server_url(const AppWindow& window, const std::vector<std::string>& arguments);

// Installs the handler of every window callback: the seven of the contract, then the miner screen's choices.
void install_handlers(AppWindow& window, const SharedState& state);

// Every 5 seconds: the miner's texts, then the status, balance and token jobs, and while a send is pending a look
// for it in the node's history.
void refresh_tick(const WeakWindow& weak, const SharedState& state);

// Every second: the miner's pause and its hashrate history, when they changed since the last look.
class MinerTick {
public:
    void operator()(AppWindow& window, const SharedState& state);

private:
    std::uint64_t shown_samples_ = 0;
    bool shown_paused_ = false;
};

// What the program builds around its window: the shared state with its runtime, the handlers and the
// repeating 5-second refresh (first tick 5 s after construction). Destroying it drops unfinished jobs.
class WalletCore {
public:
    WalletCore(AppWindow window, std::vector<std::string> arguments);
    ~WalletCore();
    WalletCore(const WalletCore&) = delete;
    WalletCore& operator=(const WalletCore&) = delete;

    SharedState& state() { return state_; }
    QTimer& refresh_timer() { return refresh_; }
    QTimer& miner_timer() { return miner_refresh_; }

private:
    AppWindow window_;
    SharedState state_;
    QTimer refresh_;
    QTimer miner_refresh_;
    MinerTick miner_tick_;
};

// Puts the text (the wallet's address, or a payment link to it) on the clipboard and, for a minute, warns on the
// dashboard and receive screens when another program replaces it with another address.
void copy_and_watch(const WeakWindow& weak, const QString& text);

// Runs fn on the GUI thread, after what is already queued there.
void post_to_gui(std::function<void()> fn);

}  // namespace ostrova
