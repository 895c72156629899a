// The miner against a local node on the loopback interface.
#include "miner/miner.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sched.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api_client/runtime.h"
#include "crypto/bytes.h"
#include "crypto/pow.h"
#include "miner/work.h"
#include "models/json.h"
#include "support/miner_threads.h"
#include "support/power_supplies.h"
#include "support/serving_thread.h"
#include "support/wallets.h"

namespace ostrova {
namespace {

using ostrova::testing::FakePowerSupplies;
using ostrova::testing::miner_threads;
using ostrova::testing::test_wallet;
using ostrova::testing::thread_listing;

using namespace std::chrono_literals;
using models::Json;

// Only a hang gets near these.
constexpr auto hang_guard = 20s;
constexpr auto drain_guard = 120s;  // a batch that solves every attempt makes 10,000 round trips
// Two workers keep the machine usable for everything else running beside the tests.
constexpr std::size_t test_threads = 2;
// Kept per test: enough to check the bodies; the all-solving target makes thousands.
constexpr std::size_t kept_submissions = 200;

const std::string any_hash_target(64, 'f');
// About one attempt in 256 solves: a batch still ends within milliseconds.
const std::string sparse_target = "00" + std::string(62, 'f');
const std::string upper_challenge = "0123456789ABCDEF" + std::string(48, 'C');

struct Submission {
    std::string body;
    std::string auth;
};

// Serves one challenge and records what the miner submits.
class MiningNode {
public:
    MiningNode() {
        server_.Get("/api/v1/mining/challenge", [this](const httplib::Request&, httplib::Response& response) {
            std::string data;
            {
                std::lock_guard lock(mutex_);
                data = challenge_;
                if (moved_on_ && !new_challenge_served_) {
                    new_challenge_served_ = true;
                    new_served_at_ = std::chrono::steady_clock::now();
                }
            }
            ++challenge_requests_;
            response.set_content(R"({"success":true,"data":)" + data + "}", "application/json");
        });
        server_.Post("/api/v1/mining/submit", [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer = Answer::accept;
            std::chrono::milliseconds delay{0};
            {
                std::lock_guard lock(mutex_);
                if (kept_.size() < kept_submissions) {
                    kept_.push_back({request.body, request.get_header_value("X-Wallet-Auth")});
                }
                last_body_ = request.body;
                answer = answer_;
                delay = answer_delay_;
                const auto body = models::parse_strict(request.body);
                const std::string hash = body ? body->value("challenge_hash", "") : "";
                if (next_challenge_) {
                    // A chain that moves on: the first solution of the challenge in force makes the block.
                    if (hash == served_hash_) {
                        challenge_ = std::move(*next_challenge_);
                        next_challenge_.reset();
                        moved_on_ = true;
                        moved_on_at_ = std::chrono::steady_clock::now();
                    } else {
                        answer = Answer::refuse;
                    }
                } else if (moved_on_) {
                    if (hash != next_hash_) answer = Answer::refuse;
                    if (hash != next_hash_ && new_challenge_served_) ++old_after_new_served_;
                }
            }
            ++submissions_;
            std::this_thread::sleep_for(delay);
            switch (answer) {
                case Answer::accept:
                    response.set_content(R"({"success":true,"data":{"accepted":true}})", "application/json");
                    break;
                case Answer::refuse:
                    response.set_content(R"({"success":false,"data":null,"error":"stale challenge"})",
                                         "application/json");
                    break;
                case Answer::fail:
                    response.status = 500;
                    response.set_content("overloaded", "text/plain");
                    break;
            }
        });
        server_.set_keep_alive_timeout(1);
        server_.set_tcp_nodelay(true);  // otherwise every answer waits for a delayed acknowledgement
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        serving_.emplace(server_);
    }
    MiningNode(const MiningNode&) = delete;
    MiningNode& operator=(const MiningNode&) = delete;

    std::string url() const { return serving_->url(); }

    void serve(const std::string& challenge_hash, const std::string& difficulty_target, std::uint32_t vdf) {
        std::lock_guard lock(mutex_);
        challenge_ = challenge_json(challenge_hash, difficulty_target, vdf);
        served_hash_ = challenge_hash;
    }

    enum class Answer { accept, refuse, fail };
    void answer_with(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
    }

    // The first submission for the challenge in force is accepted and the node moves on to `challenge_hash`;
    // until then every other submission is refused as stale.
    void move_on_after_a_block(const std::string& challenge_hash, const std::string& difficulty_target,
                               std::uint32_t vdf) {
        std::lock_guard lock(mutex_);
        next_challenge_ = challenge_json(challenge_hash, difficulty_target, vdf);
        next_hash_ = challenge_hash;
    }

    // Every submission's answer comes this much later.
    void answer_after(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        answer_delay_ = delay;
    }

    // After a move_on_after_a_block: submissions of another challenge that arrived once a fetch had been
    // answered with the new one.
    std::size_t old_after_new_served() const {
        std::lock_guard lock(mutex_);
        return old_after_new_served_;
    }

    // After a move_on_after_a_block: from the block to the first fetch answered with the new challenge.
    std::optional<std::chrono::steady_clock::duration> new_challenge_delay() const {
        std::lock_guard lock(mutex_);
        if (!new_challenge_served_) return std::nullopt;
        return new_served_at_ - moved_on_at_;
    }

    std::size_t challenge_requests() const { return challenge_requests_.load(); }
    std::size_t submissions() const { return submissions_.load(); }
    std::string last_body() const {
        std::lock_guard lock(mutex_);
        return last_body_;
    }
    std::vector<Submission> kept() const {
        std::lock_guard lock(mutex_);
        return kept_;
    }

private:
    static std::string challenge_json(const std::string& challenge_hash, const std::string& difficulty_target,
                                      std::uint32_t vdf) {
        const Json data = {{"challenge_hash", challenge_hash},
                           {"difficulty_target", difficulty_target},
                           {"block_height", 42},
                           {"vdf_iterations", vdf},
                           {"block_reward", 50.0}};
        return data.dump();
    }

    httplib::Server server_;
    mutable std::mutex mutex_;
    std::string challenge_ = "null";
    std::string served_hash_;
    std::string last_body_;
    std::optional<std::string> next_challenge_;
    std::string next_hash_;
    bool moved_on_ = false;
    bool new_challenge_served_ = false;
    std::size_t old_after_new_served_ = 0;
    std::chrono::steady_clock::time_point moved_on_at_;
    std::chrono::steady_clock::time_point new_served_at_;
    std::chrono::milliseconds answer_delay_{0};
    Answer answer_ = Answer::accept;
    std::vector<Submission> kept_;
    std::atomic<std::size_t> challenge_requests_{0};
    std::atomic<std::size_t> submissions_{0};
    std::optional<test::ServingThread> serving_;  // last: stops first
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A new thread starts with the name of the thread that creates it, so runtime threads created on demand
// from a miner thread would pass for miner threads. This runtime gets all of its threads up front, from
// the test's own thread, and keeps them for good (no more than its always-kept core).
std::shared_ptr<Runtime> runtime_with_threads_made_here() {
    constexpr std::ptrdiff_t threads = 2;
    auto runtime = std::make_shared<Runtime>(threads);
    std::latch all_running(threads);
    std::vector<std::future<void>> done;
    for (std::ptrdiff_t i = 0; i < threads; ++i) {
        auto job = std::make_shared<std::promise<void>>();
        done.push_back(job->get_future());
        if (!runtime->spawn([&all_running, job] {
                all_running.arrive_and_wait();
                job->set_value();
            })) {
            throw std::runtime_error("test runtime: cannot spawn");
        }
    }
    for (auto& job : done) job.wait();
    return runtime;
}

// Fields of /proc/self/task/<id>/stat, counted from 1 as proc(5) does; the name in field 2 may hold spaces.
std::vector<std::string> task_stat(const std::string& id) {
    std::ifstream file("/proc/self/task/" + id + "/stat");
    std::string line;
    std::getline(file, line);
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return {};
    std::vector<std::string> fields = {line.substr(0, line.find(' ')), line.substr(0, name_end + 1)};
    std::istringstream rest(line.substr(name_end + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

struct TaskState {
    std::string name;
    char state = '?';
    long nice = 0;
    int policy = -1;
};

// The worker threads of the miner ("miner-0", "miner-1", ...) and what the kernel says about each.
std::vector<TaskState> worker_states() {
    std::vector<TaskState> workers;
    for (const auto& [id, name] : thread_listing()) {
        if (!name.starts_with("miner-") || name == "miner-coordinat") continue;
        const auto fields = task_stat(id);
        if (fields.size() < 41) continue;  // gone meanwhile
        workers.push_back({name, fields[3 - 1][0], std::stol(fields[19 - 1]), std::stoi(fields[41 - 1])});
    }
    return workers;
}

std::vector<std::string> sorted_miner_threads() {
    auto names = miner_threads();
    std::sort(names.begin(), names.end());
    return names;
}

class MinerTest : public ::testing::Test {
protected:
    ~MinerTest() override {
        // Every run must be gone before the node and the runtime are: the next test counts threads again.
        stop_mining(*stats);
        wait_until([] { return miner_threads().empty(); }, drain_guard);
    }

    // The machine's own power supply plays no part unless a test points the miner at a made-up one.
    void start(MinerOptions options = {.threads = test_threads, .pause_on_battery = false}) {
        start_mining(stats, client, test_wallet()->address(), runtime, options);
    }
    bool all_threads_end() {
        return wait_until([] { return miner_threads().empty(); }, hang_guard);
    }

    MiningNode node;
    std::shared_ptr<Runtime> runtime = runtime_with_threads_made_here();
    std::shared_ptr<const ApiClient> client = std::make_shared<const ApiClient>(node.url(), test_wallet(), 10s);
    std::shared_ptr<MinerStats> stats = std::make_shared<MinerStats>();
};

TEST_F(MinerTest, SubmitsEverySolutionWithTheWorkAsTheNodeSentIt) {
    node.serve(upper_challenge, any_hash_target, 0);
    start();
    EXPECT_TRUE(stats->running.load());
    EXPECT_EQ(stats->threads.load(), test_threads);
    // Each thread names itself once it runs, a moment after start() has returned.
    const std::vector<std::string> named = {"miner-0", "miner-1", "miner-coordinat"};
    EXPECT_TRUE(wait_until([&] { return sorted_miner_threads() == named; }, hang_guard))
        << ::testing::PrintToString(sorted_miner_threads());

    ASSERT_TRUE(wait_until([&] { return stats->blocks_found.load() >= 50; }, hang_guard));
    const auto work =
        parse_work({.challenge_hash = upper_challenge, .difficulty_target = any_hash_target, .vdf_iterations = 0});
    ASSERT_TRUE(work);
    for (const auto& submission : node.kept()) {
        SCOPED_TRACE(submission.body);
        const auto body = models::parse_strict(submission.body);
        ASSERT_TRUE(body && body->is_object());
        EXPECT_EQ(body->size(), 6u);
        EXPECT_EQ(body->at("miner_address"), test_wallet()->address());
        EXPECT_EQ(body->at("challenge_hash"), upper_challenge);
        EXPECT_EQ(body->at("difficulty_target"), any_hash_target);
        EXPECT_TRUE(body->at("hash_rate").is_number_float());
        const auto nonce = body->at("nonce").get<std::uint64_t>();
        EXPECT_EQ(body->at("hash"), crypto::to_hex(crypto::pow_hash(work->pow, nonce)));
        EXPECT_FALSE(submission.auth.empty());
    }
    EXPECT_LE(stats->blocks_found.load(), node.submissions());
}

// Only a success envelope without an error is a block; everything else the node answers is counted apart.
TEST_F(MinerTest, CountsOnlyAcceptedSubmissionsAsBlocks) {
    struct Case {
        const char* name;
        MiningNode::Answer answer;
        bool block;
    };
    const Case cases[] = {
        {"accepted", MiningNode::Answer::accept, true},
        {"refused with an error text", MiningNode::Answer::refuse, false},
        {"HTTP 500", MiningNode::Answer::fail, false},
    };
    node.serve(upper_challenge, sparse_target, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.answer_with(c.answer);
        const auto sent_before = node.submissions();
        const auto blocks_before = stats->blocks_found.load();
        const auto refused_before = stats->submissions_refused.load();
        start();
        ASSERT_TRUE(wait_until([&] { return node.submissions() >= sent_before + 20; }, hang_guard));
        stop_mining(*stats);
        ASSERT_TRUE(all_threads_end());
        // Every submission sent has had its answer by the time its worker ended.
        const auto sent = node.submissions() - sent_before;
        const auto blocks = stats->blocks_found.load() - blocks_before;
        const auto refused = stats->submissions_refused.load() - refused_before;
        EXPECT_EQ(blocks, c.block ? sent : 0u);
        EXPECT_EQ(refused, c.block ? 0u : sent);
    }
}

// A block moves the chain on: the miner fetches the new challenge as soon as the node answers, not at its
// regular 30-second fetch, yet however many answers come it fetches about once a second at most.
TEST_F(MinerTest, FetchesAgainWhenTheNodeAnswersButAtMostAboutOnceASecond) {
    const std::string moved_on = std::string(63, '7') + "8";
    node.serve(upper_challenge, sparse_target, 0);
    node.move_on_after_a_block(moved_on, sparse_target, 0);
    const auto started = std::chrono::steady_clock::now();
    start();
    const auto mines_the_new_challenge = [&] { return node.last_body().find(moved_on) != std::string::npos; };
    ASSERT_TRUE(wait_until(mines_the_new_challenge, 10s)) << "still on the old challenge";
    // Every solution of the new challenge is answered, and each answer asks for a fetch.
    std::this_thread::sleep_for(3s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(stats->blocks_found.load(), 1u);
    EXPECT_LE(static_cast<double>(node.challenge_requests()), seconds / 0.9 + 1)
        << node.challenge_requests() << " fetches in " << seconds << " s";
}

// A node asking for 2^32 - 1 re-hashes per attempt: a batch would take hours, yet a stop ends every thread at
// once (the coordinator within its one-second wait).
TEST_F(MinerTest, StopEndsEveryThreadPromptlyWhateverTheChainLength) {
    node.serve(upper_challenge, any_hash_target, std::numeric_limits<std::uint32_t>::max());
    start();
    ASSERT_TRUE(wait_until([&] { return node.challenge_requests() > 0; }, hang_guard));
    std::this_thread::sleep_for(300ms);  // the workers are deep in their first chains
    const auto stopped_at = std::chrono::steady_clock::now();
    stop_mining(*stats);
    // A batch would take hours; the bound leaves room for a loaded machine, the printed time says how prompt
    // the stop really was.
    EXPECT_TRUE(wait_until([] { return miner_threads().empty(); }, 15s)) << miner_threads().size() << " left";
    std::cout
        << "[ miner threads ended "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped_at).count()
        << " ms after stop ]\n";
    EXPECT_EQ(node.submissions(), 0u);
}

// Every attempt solves, so a worker does little but submit: a stop still ends every thread within about a
// second, whether the node answers at once or after 100 ms, no submission starts after it (one in flight per
// worker may finish), and the counters agree with what the node received.
TEST_F(MinerTest, StopIsPromptWhenEveryAttemptSolves) {
    for (const auto answer_delay : {0ms, 100ms}) {
        SCOPED_TRACE(::testing::Message() << "answers after " << answer_delay.count() << " ms");
        node.serve(upper_challenge, any_hash_target, 0);
        node.answer_after(answer_delay);
        const auto sent_before = node.submissions();
        const auto counted_before = stats->blocks_found.load() + stats->submissions_refused.load();
        start();
        ASSERT_TRUE(wait_until([&] { return node.submissions() >= sent_before + 20; }, hang_guard));
        std::this_thread::sleep_for(300ms);

        const auto stopped_at = std::chrono::steady_clock::now();
        stop_mining(*stats);
        const auto sent_at_stop = node.submissions();
        ASSERT_TRUE(wait_until([] { return miner_threads().empty(); }, 15s)) << miner_threads().size() << " left";
        const auto took = std::chrono::steady_clock::now() - stopped_at;
        const auto sent_after = node.submissions() - sent_at_stop;
        std::cout << "[ answers after " << answer_delay.count() << " ms: miner threads ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after stop, "
                  << sent_after << " submissions reached the node after it ]\n";
        EXPECT_LE(sent_after, test_threads);
        const auto counted = stats->blocks_found.load() + stats->submissions_refused.load() - counted_before;
        EXPECT_EQ(counted, node.submissions() - sent_before);
    }
}

// Every attempt solves and answers take 100 ms: once the coordinator has the node's next challenge, the
// workers submit no more solutions of the old one than the one each has in flight (and one each may have
// started while the new challenge was on its way to the coordinator).
TEST_F(MinerTest, NoSolutionOfASupersededChallengeGoesOut) {
    const std::string moved_on = std::string(63, '7') + "8";
    node.serve(upper_challenge, any_hash_target, 0);
    node.answer_after(100ms);
    node.move_on_after_a_block(moved_on, any_hash_target, 0);
    start();
    const auto mines_the_new_challenge = [&] { return node.last_body().find(moved_on) != std::string::npos; };
    ASSERT_TRUE(wait_until(mines_the_new_challenge, hang_guard)) << "still on the old challenge";
    std::this_thread::sleep_for(1s);
    EXPECT_LE(node.old_after_new_served(), 2 * test_threads);
    std::cout << "[ " << node.old_after_new_served()
              << " submissions of the old challenge reached the node after it served the new one ]\n";
}

// More workers than the runtime has threads, each stuck on a slow submission: the coordinator's fetch of the
// next challenge does not queue behind them. It comes about a second after the block (the least gap between two
// fetches), not after the submissions queued ahead of it (half a second each). A stop drops the queued ones.
TEST_F(MinerTest, TheChallengeFetchDoesNotWaitBehindSubmissions) {
    constexpr std::size_t workers = 6;
    auto small_runtime = std::make_shared<Runtime>(1, 1);
    const std::string moved_on = std::string(63, '7') + "8";
    node.serve(upper_challenge, any_hash_target, 0);
    node.answer_after(500ms);
    node.move_on_after_a_block(moved_on, any_hash_target, 0);
    start_mining(stats, client, test_wallet()->address(), small_runtime, MinerOptions{.threads = workers});
    ASSERT_TRUE(wait_until([&] { return node.new_challenge_delay().has_value(); }, hang_guard));
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*node.new_challenge_delay());
    std::cout << "[ the new challenge was fetched " << delay.count() << " ms after the block ]\n";
    EXPECT_LT(delay, 2500ms);

    // The workers' submissions wait for the one bulk thread in turn; after a stop the waiting ones are not sent,
    // only the one in flight finishes, and the counters still match what the node received.
    const auto sent_at_stop = node.submissions();
    stop_mining(*stats);
    EXPECT_TRUE(all_threads_end());
    EXPECT_LE(node.submissions() - sent_at_stop, 1u);
    EXPECT_EQ(stats->blocks_found.load() + stats->submissions_refused.load(), node.submissions());
}

TEST_F(MinerTest, MeasuresTheHashrateAndStopEndsEveryThread) {
    node.serve(upper_challenge, sparse_target, 0);
    start();
    ASSERT_TRUE(wait_until([&] { return stats->hashrate.load() > 0; }, hang_guard));
    EXPECT_GT(stats->blocks_found.load(), 0u);
    // Workers report whole batches.
    EXPECT_EQ(stats->total_hashes.load() % attempts_per_batch, 0u);

    stop_mining(*stats);
    EXPECT_FALSE(stats->running.load());
    const auto hashrate = stats->hashrate.load();
    const auto total = stats->total_hashes.load();
    ASSERT_TRUE(all_threads_end());
    // The stopped run took no further measurement.
    EXPECT_EQ(stats->hashrate.load(), hashrate);
    EXPECT_EQ(stats->total_hashes.load(), total);
}

TEST_F(MinerTest, ThreadsOfAStoppedRunEndEvenWhenMiningIsSwitchedStraightBackOn) {
    node.serve(upper_challenge, sparse_target, 0);
    start();
    ASSERT_TRUE(wait_until([&] { return stats->total_hashes.load() > 0; }, hang_guard));
    // Switched back on before the old run's threads can have looked at `running`: the coordinator sleeps in
    // one-second rounds and the workers are inside their batches.
    stop_mining(*stats);
    start();
    const std::size_t one_run = 1 + test_threads;
    ASSERT_TRUE(wait_until([&] { return miner_threads().size() == one_run; }, hang_guard))
        << miner_threads().size() << " miner threads";
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(miner_threads().size(), one_run);
    EXPECT_TRUE(stats->running.load());
    const auto before = stats->total_hashes.load();
    EXPECT_TRUE(wait_until([&] { return stats->total_hashes.load() > before; }, hang_guard));
}

TEST_F(MinerTest, UnusableChallengesLeaveTheWorkersWaiting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(63, 'a'), any_hash_target},
        {std::string(66, 'a'), any_hash_target},
        {"zz" + std::string(62, 'a'), any_hash_target},
        {upper_challenge, std::string(65, 'f')},
    };
    for (const auto& [challenge, target] : cases) {
        SCOPED_TRACE(challenge + " / " + target);
        node.serve(challenge, target, 0);
        const auto fetched = node.challenge_requests();
        start();
        ASSERT_TRUE(wait_until([&] { return node.challenge_requests() > fetched; }, hang_guard));
        // A few measuring rounds with nothing to hash.
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(miner_threads().size(), 1 + test_threads);
        stop_mining(*stats);
        ASSERT_TRUE(all_threads_end());
    }
    EXPECT_EQ(node.submissions(), 0u);
    EXPECT_EQ(stats->blocks_found.load(), 0u);
    EXPECT_EQ(stats->total_hashes.load(), 0u);
    EXPECT_EQ(stats->hashrate.load(), 0u);
}

// Every attempt solves, so the node sees each attempt as one submission: the counters can be held against it
// while workers come and go. A pause on battery parks every worker with its attempts counted, which gives the
// test a moment where the node's count is final.
TEST_F(MinerTest, TheWorkerCountChangesMidRunAndTheCountersStayExact) {
    FakePowerSupplies power;
    power.laptop(true);
    node.serve(upper_challenge, any_hash_target, 0);
    // Slow answers make a whole batch take far longer than the test: only cut batches reach the counters.
    node.answer_after(2ms);
    start({.threads = test_threads, .power_supplies = power.dir()});
    ASSERT_TRUE(wait_until([&] { return node.submissions() >= 20; }, hang_guard));

    struct Step {
        std::size_t threads;
        std::vector<std::string> names;
    };
    // Within the two the run started with, which any machine allows: one retired, then started again.
    const Step steps[] = {
        {1, {"miner-0", "miner-coordinat"}},
        {2, {"miner-0", "miner-1", "miner-coordinat"}},
        {1, {"miner-0", "miner-coordinat"}},
        {2, {"miner-0", "miner-1", "miner-coordinat"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.threads);
        set_mining_threads(*stats, step.threads);
        EXPECT_EQ(stats->threads.load(), step.threads);
        ASSERT_TRUE(wait_until([&] { return sorted_miner_threads() == step.names; }, hang_guard))
            << ::testing::PrintToString(sorted_miner_threads());
        const auto sent = node.submissions();
        ASSERT_TRUE(wait_until([&] { return node.submissions() > sent + 10; }, hang_guard));
    }

    power.laptop(false);
    ASSERT_TRUE(wait_until([&] { return stats->paused.load(); }, hang_guard));
    std::size_t seen = node.submissions();
    ASSERT_TRUE(wait_until(
        [&] {
            std::this_thread::sleep_for(300ms);
            return std::exchange(seen, node.submissions()) == seen;
        },
        hang_guard))
        << "workers still submitting while paused";
    // Back on mains, the first measurement collects everything done before the pause, by retired workers too.
    const auto measurements = stats->history.added();
    power.laptop(true);
    ASSERT_TRUE(wait_until([&] { return stats->history.added() > measurements; }, hang_guard));
    EXPECT_EQ(stats->total_hashes.load(), seen);

    stop_mining(*stats);
    ASSERT_TRUE(all_threads_end());
    EXPECT_LE(stats->total_hashes.load(), node.submissions());
    EXPECT_EQ(stats->blocks_found.load() + stats->submissions_refused.load(), node.submissions());
    // A worker started again does not go over nonces it or another worker already tried.
    std::set<std::uint64_t> nonces;
    for (const auto& submission : node.kept()) {
        const auto body = models::parse_strict(submission.body);
        ASSERT_TRUE(body);
        EXPECT_TRUE(nonces.insert(body->at("nonce").get<std::uint64_t>()).second) << submission.body;
    }
}

TEST_F(MinerTest, TheWorkerCountStaysWithinOneAndTheProcessorsAllowed) {
    node.serve(upper_challenge, sparse_target, 0);
    start();
    set_mining_threads(*stats, 0);
    EXPECT_EQ(stats->threads.load(), 1u);
    set_mining_threads(*stats, 1'000'000);
    EXPECT_EQ(stats->threads.load(), std::max(max_mining_threads(), test_threads));
    set_mining_threads(*stats, test_threads);
    EXPECT_GE(max_mining_threads(), 1u);
    stop_mining(*stats);
    ASSERT_TRUE(all_threads_end());
    // Without a run nothing starts.
    set_mining_threads(*stats, 2);
    EXPECT_TRUE(miner_threads().empty());
}

// The kernel's own account of the workers: the idle scheduling class, or nice 19 where that was refused. The
// coordinator sleeps nearly all the time and keeps the normal class.
TEST_F(MinerTest, WorkersRunAtTheLowestPriority) {
    node.serve(upper_challenge, sparse_target, 0);
    start();
    ASSERT_TRUE(wait_until([&] { return stats->total_hashes.load() > 0; }, hang_guard));
    // A worker started mid-run as well.
    set_mining_threads(*stats, 1);
    ASSERT_TRUE(wait_until([&] { return worker_states().size() == 1; }, hang_guard));
    set_mining_threads(*stats, test_threads);
    ASSERT_TRUE(wait_until([&] { return worker_states().size() == test_threads; }, hang_guard));
    // A worker lowers its priority as it starts, a moment after its name appears.
    const auto all_low = [] {
        const auto workers = worker_states();
        return std::all_of(workers.begin(), workers.end(),
                           [](const TaskState& w) { return w.policy == SCHED_IDLE || w.nice == 19; });
    };
    EXPECT_TRUE(wait_until(all_low, hang_guard));
    for (const TaskState& worker : worker_states()) {
        SCOPED_TRACE(worker.name);
        EXPECT_TRUE(worker.policy == SCHED_IDLE || worker.nice == 19)
            << "policy " << worker.policy << ", nice " << worker.nice;
    }
    for (const auto& [id, name] : thread_listing()) {
        if (name != "miner-coordinat") continue;
        const auto fields = task_stat(id);
        ASSERT_GE(fields.size(), 41u);
        EXPECT_EQ(std::stoi(fields[41 - 1]), SCHED_OTHER);
    }
}

TEST_F(MinerTest, PausesOnBatteryResumesOnMainsAndTheSwitchTurnsItOff) {
    FakePowerSupplies power;
    power.laptop(false);
    node.serve(upper_challenge, sparse_target, 0);
    start({.threads = test_threads, .power_supplies = power.dir()});
    EXPECT_TRUE(stats->paused.load()) << "paused before any worker hashed";
    const auto parked = [&] {
        const auto workers = worker_states();
        return workers.size() == test_threads &&
               std::all_of(workers.begin(), workers.end(), [](const TaskState& w) { return w.state == 'S'; });
    };
    // Paused workers sleep: over a second of looks, never once found running.
    ASSERT_TRUE(wait_until(parked, hang_guard));
    for (int look = 0; look < 10; ++look) {
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(parked()) << "look " << look;
    }
    EXPECT_EQ(stats->total_hashes.load(), 0u);
    EXPECT_EQ(node.submissions(), 0u);
    EXPECT_TRUE(stats->history.samples().empty()) << "nothing measured while paused";

    power.laptop(true);
    ASSERT_TRUE(wait_until([&] { return !stats->paused.load() && stats->hashrate.load() > 0; }, hang_guard));
    EXPECT_GT(node.submissions(), 0u);

    // Unplugged again: the rate measured before the pause stays; nothing is measured while it lasts.
    power.laptop(false);
    ASSERT_TRUE(wait_until([&] { return stats->paused.load(); }, hang_guard));
    ASSERT_TRUE(wait_until(parked, hang_guard));
    const auto measured = stats->history.added();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(stats->history.added(), measured);

    set_pause_on_battery(*stats, false);
    EXPECT_FALSE(stats->paused.load());
    const auto total = stats->total_hashes.load();
    EXPECT_TRUE(wait_until([&] { return stats->total_hashes.load() > total; }, hang_guard));
    set_pause_on_battery(*stats, true);
    EXPECT_TRUE(stats->paused.load());

    stop_mining(*stats);
    EXPECT_FALSE(stats->paused.load());
    EXPECT_TRUE(all_threads_end()) << "paused workers end on a stop";
}

}  // namespace
}  // namespace ostrova
