/*
 * Matches a request by exact path, checks its method and, where the route asks for it, its
 * credentials, then hands it to one private handler that builds the JSON envelope. Handlers share
 * one ledger and one chain, both guarded by mutex_; the configuration, clock and start time are
 * const and read without it. Timed blocks need no thread here: handlers that read the chain or
 * record transfers and rewards first call catch_up, which creates the blocks that have fallen due.
 * Every authenticated handler calls greet on the ledger, so a wallet may start with whichever
 * request it likes.
 */
#include "devnode/node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ranges>

#include <nlohmann/json.hpp>

#include "crypto/blake3.h"
#include "crypto/random.h"
#include "wallet/transaction.h"

namespace ostrova::devnode {

namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& value) {
    // Invalid UTF-8 is replaced instead of making dump throw, which matters because error messages
    // can quote the request path. The indent of -1 keeps the output on one line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Response ok(Json data) {
    Json envelope;
    envelope["success"] = true;
    envelope["data"] = std::move(data);
    envelope["error"] = nullptr;
    return {200, dump(envelope), {}, {}};
}

// A request the node understood and refused: HTTP 200 with the reason in the envelope, which is what the wallet
// shows its user.
Response refused(std::string message, int status = 200) {
    // The envelope is built before the next line moves message away; swapping the two would send
    // an empty reason.
    Response r{status, error_envelope(message), {}, {}};
    r.error = std::move(message);
    return r;
}

Hash32 random_challenge() {
    Hash32 challenge{};
    // Carrying on after a failure would publish a challenge that is not random, so the process
    // stops instead.
    if (!crypto::secure_random(challenge)) {
        std::fputs("ostrova-devnode: the system random source failed\n", stderr);
        std::abort();
    }
    return challenge;
}

std::string timestamp_of(std::chrono::system_clock::time_point time) {
    return rfc3339_utc(std::chrono::floor<std::chrono::milliseconds>(time));
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
    // Floor rounds towards the past: 12.9 s becomes 12.
    return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

enum class Access { open, authenticated };

struct Route {
    std::string_view path;
    std::string_view method;
    Access access;
};

// The lookup goes by path alone, so a path can have just one method, the one a 405 names. A new
// entry also needs its own branch in handle, whose last line passes whatever is left to submit.
constexpr Route routes[] = {
    {"/api/v1/status", "GET", Access::open},
    {"/api/v1/wallet/balance", "GET", Access::authenticated},
    {"/api/v1/multi-token-balance", "GET", Access::authenticated},
    {"/api/v1/transactions/history", "GET", Access::authenticated},
    {"/api/v1/transactions", "POST", Access::authenticated},
    {"/api/v1/mining/challenge", "GET", Access::open},
    {"/api/v1/mining/submit", "POST", Access::authenticated},
};

}  // namespace

std::string error_envelope(std::string_view message) {
    Json envelope;
    envelope["success"] = false;
    envelope["data"] = nullptr;
    envelope["error"] = message;
    return dump(envelope);
}

// Members are initialised in the order the class declares them: started_ calls clock_ and ledger_
// reads config_, so those two must stay declared first. The first challenge is drawn directly
// because next_block would also count a block.
Node::Node(NodeConfig config, UtcClock clock)
    : config_(std::move(config)), clock_(std::move(clock)), started_(clock_()), ledger_(config_.demo) {
    for (const auto& [address, amount] : config_.funds) ledger_.fund(address, amount);
    chain_.challenge = random_challenge();
    chain_.next_timed_block = started_ + std::chrono::seconds(config_.block_seconds);
}

// The checks run in the order 404, 405, 401, so credentials are verified only for a known path
// with the right method. The path is compared whole; a trailing slash or a query string left in it
// gives a 404.
Response Node::handle(const Request& request) {
    const auto route = std::ranges::find(routes, request.path, &Route::path);
    if (route == std::ranges::end(routes)) return refused("no such endpoint: " + request.path, 404);
    // HEAD is answered as GET by the HTTP layer.
    const std::string_view method = request.method == "HEAD" ? std::string_view("GET") : request.method;
    if (method != route->method) {
        Response r = refused("method not allowed; use " + std::string(route->method), 405);
        r.allow = route->method;
        return r;
    }

    AuthToken auth;
    if (route->access == Access::authenticated) {
        // The token is checked against this request's path and the node's own clock in whole
        // seconds. On open routes auth stays empty, and their handlers do not take it.
        auto verified = verify_auth(request.auth, request.path, unix_seconds(clock_()), config_.auth_window_seconds);
        if (!verified) return refused(std::move(verified.error()), 401);
        auth = std::move(*verified);
    }

    const std::string_view path = request.path;
    if (path == "/api/v1/status") return status();
    if (path == "/api/v1/wallet/balance") return balance(auth);
    if (path == "/api/v1/multi-token-balance") return tokens(auth);
    if (path == "/api/v1/transactions/history") return history(auth);
    if (path == "/api/v1/transactions") return transaction(auth, request.body);
    if (path == "/api/v1/mining/challenge") return challenge();
    return submit(auth, request.body);
}

// Counts the blocks, replaces the challenge, which makes work on the old one stale, and restarts
// the timer. After a mined block the next timed one is therefore a full interval away.
void Node::next_block(Clock::time_point now, std::uint64_t count) {
    chain_.blocks += count;
    chain_.challenge = random_challenge();
    chain_.next_timed_block = now + std::chrono::seconds(config_.block_seconds);
}

void Node::catch_up(Clock::time_point now) {
    // The zero test also protects the division below.
    if (config_.block_seconds == 0 || now < chain_.next_timed_block) return;
    // A long pause (a suspended laptop) makes all the missed blocks at once, with one new challenge.
    const std::chrono::seconds interval(config_.block_seconds);
    // With a 30 s interval and now 65 s past the due time, 65 / 30 gives 2, plus the block already
    // due makes 3. The next one is then due 90 s after the old due time, 25 s from now.
    const auto missed = static_cast<std::uint64_t>((now - chain_.next_timed_block) / interval) + 1;
    const auto due = chain_.next_timed_block + interval * static_cast<std::int64_t>(missed);
    next_block(now, missed);
    // Overwrites the now-based time that next_block has just set, so timed blocks keep their
    // original rhythm however late a request notices them.
    chain_.next_timed_block = due;
}

Response Node::status() {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    catch_up(now);
    const std::uint64_t highest = network_height();
    // current_height starts 40 % of the network height behind and closes the gap linearly.
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const double progress = config_.sync_seconds > 0 ? std::clamp(elapsed / config_.sync_seconds, 0.0, 1.0) : 1.0;
    // With height 1000 and 10 s of sync, the gap is 400 at the start (600 of 1000) and 200 after 5
    // s (800 of 1000). It is taken from the configured height, so blocks found since the start
    // raise both figures alike. Rounding up keeps a small remainder from counting as synced.
    const auto behind =
        static_cast<std::uint64_t>(std::ceil((1.0 - progress) * 0.4 * static_cast<double>(config_.network_height)));
    // The min keeps the unsigned subtraction from wrapping below zero.
    const std::uint64_t current = highest - std::min(behind, highest);

    Json data;
    data["current_height"] = current;
    data["highest_network_height"] = highest;
    data["peer_count"] = config_.peer_count;
    data["status"] = current < highest ? "syncing" : "synced";
    return ok(std::move(data));
}

Response Node::balance(const AuthToken& auth) {
    std::lock_guard lock(mutex_);
    Json data;
    data["balance_osv"] = ledger_.greet(auth.address).balance;
    return ok(std::move(data));
}

Response Node::tokens(const AuthToken& auth) {
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    for (const auto& t : ledger_.greet(auth.address).tokens) {
        Json token;
        token["token_address"] = t.token_address;
        token["name"] = t.name;
        token["symbol"] = t.symbol;
        token["balance"] = t.balance;
        token["decimals"] = t.decimals;
        token["price_usd"] = t.price_usd;
        list.push_back(std::move(token));
    }
    Json data;
    data["tokens"] = std::move(list);
    return ok(std::move(data));
}

Response Node::history(const AuthToken& auth) {
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    // Entries go out in the reverse of the ledger's stored order, and data is the bare array, not
    // an object around it as in tokens.
    for (const auto& r : ledger_.greet(auth.address).history | std::views::reverse) {
        Json entry;
        entry["id"] = r.id;
        entry["from"] = r.from;
        entry["to"] = r.to;
        entry["amount"] = r.amount;
        entry["fee"] = r.fee;
        entry["timestamp"] = r.timestamp;
        entry["tx_type"] = r.tx_type;
        list.push_back(std::move(entry));
    }
    return ok(std::move(list));
}

// Greets the wallet under a short lock, so it is known to the ledger even if the body is refused,
// then checks the body with the lock released and takes it again for the transfer.
Response Node::transaction(const AuthToken& auth, const std::string& body) {
    {
        std::lock_guard lock(mutex_);
        ledger_.greet(auth.address);
    }
    auto checked = check_transaction(body, auth.address);
    if (!checked) return refused(std::move(checked.error()));

    // The id is the hash of the raw body bytes, so sending the same body again yields the same id.
    const std::string id = crypto::to_hex(crypto::blake3(crypto::as_bytes(body)));
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    catch_up(now);
    auto moved = ledger_.transfer(checked->request, checked->amount, id, timestamp_of(now));
    if (!moved) return refused(std::move(moved.error()));
    Json data;
    data["tx_id"] = id;
    return ok(std::move(data));
}

Response Node::challenge() {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    catch_up(now);
    Json data;
    data["challenge_hash"] = crypto::to_hex(chain_.challenge);
    data["difficulty_target"] = crypto::to_hex(config_.target);
    data["block_height"] = network_height() + 1;
    data["vdf_iterations"] = config_.vdf_iterations;
    data["block_reward"] = config_.block_reward;
    return ok(std::move(data));
}

// Compares the cheap fields with a snapshot of the challenge, computes the hash without the lock,
// then locks again and confirms the challenge before paying. A parse error is reported only after
// greet and catch_up have run.
Response Node::submit(const AuthToken& auth, const std::string& body) {
    auto submission = parse_submission(body, auth.address);
    Hash32 challenge{};
    {
        const auto now = clock_();
        std::lock_guard lock(mutex_);
        ledger_.greet(auth.address);
        catch_up(now);
        challenge = chain_.challenge;
    }
    if (!submission) return refused(std::move(submission.error()));
    // The unchecked dereferences here and below require parse_submission to have let through only
    // well-formed hashes.
    if (*parse_hash32(submission->challenge_hash) != challenge) return refused("stale challenge");
    if (*parse_hash32(submission->difficulty_target) != config_.target) return refused("difficulty target mismatch");

    // The VDF makes this the slow part; other requests go on meanwhile.
    const Hash32 hash = pow_hash(challenge, submission->nonce, config_.vdf_iterations);
    if (*parse_hash32(submission->hash) != hash) return refused("hash mismatch");
    if (!meets_target(hash, config_.target)) return refused("hash above target");

    const auto now = clock_();
    std::lock_guard lock(mutex_);
    catch_up(now);
    // Someone else's block, or a timed one, may have landed while the hash was being checked.
    if (chain_.challenge != challenge) return refused("stale challenge");
    // Read before next_block raises the count, so it equals the block_height that challenge
    // announced: 1001 for the first block on a height of 1000.
    const std::uint64_t height = network_height() + 1;
    ledger_.reward(auth.address, config_.block_reward, crypto::to_hex(hash), timestamp_of(now));
    // Runs under the same lock as the challenge comparison and the reward, so one challenge cannot
    // be paid twice.
    next_block(now);

    Json data;
    data["accepted"] = true;
    data["reward"] = config_.block_reward;
    data["block_height"] = height;
    return ok(std::move(data));
}

}  // namespace ostrova::devnode
