#pragma once
// The coordinator's clocks, apart from its thread so that each rule can be checked with made-up times: when
// to fetch the work, and when and over what time to measure the hashrate.
#include <algorithm>
#include <chrono>
#include <optional>

namespace ostrova {

using MinerClock = std::chrono::steady_clock;

// The regular fetch comes this long after the previous one ended.
inline constexpr std::chrono::seconds regular_fetch_interval{30};
// A node's answer to a submission usually means the challenge moved on (a block was made, by us or by
// someone else), so the coordinator fetches again at once, but no sooner than this after its last fetch began.
inline constexpr std::chrono::milliseconds min_refetch_gap{1000};
// The hashrate is measured about this often, over a window at least min_measuring_window long.
inline constexpr std::chrono::seconds measuring_round{1};
inline constexpr std::chrono::milliseconds min_measuring_window{900};

// When the work is fetched: at once, then regular_fetch_interval after each fetch ends, and early when a worker
// asks for it, but never sooner than min_refetch_gap after the previous fetch began.
class FetchSchedule {
public:
    explicit FetchSchedule(MinerClock::time_point start) : next_regular_(start), last_began_(start - min_refetch_gap) {}

    [[nodiscard]] bool due(MinerClock::time_point now, bool asked) const {
        return now >= next_regular_ || (asked && now - last_began_ >= min_refetch_gap);
    }

    void fetched(MinerClock::time_point began, MinerClock::time_point ended) {
        last_began_ = began;
        next_regular_ = ended + regular_fetch_interval;
    }

    // When the next fetch falls due, with or without a worker's request pending.
    [[nodiscard]] MinerClock::time_point next(bool asked) const {
        return asked ? std::min(next_regular_, last_began_ + min_refetch_gap) : next_regular_;
    }

private:
    MinerClock::time_point next_regular_;
    MinerClock::time_point last_began_;
};

// The window the hashrate is measured over. A look is due once a round has passed since the last one; it
// measures when the window is at least min_measuring_window long (in whole milliseconds), and then the next
// window starts.
class MeasuringWindow {
public:
    explicit MeasuringWindow(MinerClock::time_point start) : start_(start), next_look_(start + measuring_round) {}

    [[nodiscard]] MinerClock::time_point next_look() const { return next_look_; }

    // A pause stops the window's clock: the time until resume() is left out of the window, and nothing is
    // measured meanwhile.
    void pause(MinerClock::time_point now) {
        paused_ = true;
        paused_at_ = now;
    }
    void resume(MinerClock::time_point now) {
        if (!paused_) return;
        start_ += now - paused_at_;
        next_look_ += now - paused_at_;
        paused_ = false;
    }
    [[nodiscard]] bool paused() const { return paused_; }

    // The length of the window ending now when a measurement is to be taken; empty otherwise.
    [[nodiscard]] std::optional<MinerClock::duration> take(MinerClock::time_point now) {
        if (now < next_look_) return std::nullopt;
        next_look_ = now + measuring_round;
        const MinerClock::duration elapsed = now - start_;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) < min_measuring_window) return std::nullopt;
        start_ = now;
        return elapsed;
    }

private:
    MinerClock::time_point start_;
    MinerClock::time_point next_look_;
    bool paused_ = false;
    MinerClock::time_point paused_at_{};
};

}  // namespace ostrova
