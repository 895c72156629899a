// The client against a real HTTP server on the loopback interface.
#include "api_client/api_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_client/runtime.h"
#include "models/json.h"
#include "support/refusing_port.h"
#include "support/serving_thread.h"
#include "support/wallets.h"
#include "wallet/transaction.h"

namespace ostrova {
namespace {

using ostrova::testing::RefusingPort;
using ostrova::testing::test_wallet;

using namespace std::chrono_literals;
using models::AnyValue;
using models::StatusResponse;

// Drives ApiClient over HTTP against an in-process server and checks the decoded records, the
// exact error texts and the requests that arrive. The fixture owns one Node: a test sets its
// answer with respond(), calls the client and reads what was recorded through seen(). Handlers run
// on the server's threads while the test runs on its own, so the handler, the recorded requests
// and the release flag share one mutex and one condition variable. Tests about timing park a
// handler in hold() and either let the client give up or call release(). A release is final: a
// Node that was released parks no handler again.
constexpr std::string_view status_path = "/api/v1/status";

// Long enough that only a hang reaches it; requests that must not hang get this as their timeout.
constexpr auto patient_timeout = 10s;
// How long a held handler waits at most when nobody releases it.
constexpr auto hold_limit = 20s;


// Holds copies, because httplib's request object does not outlive the handler call while the tests
// read these fields later.
struct SeenRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    // The client's end of the connection. Equal ports on two requests show that both came over one
    // connection.
    int remote_port = 0;
};

// A local node: every request is recorded, then answered by the current handler.
class Node {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Routes GET and POST for whatever path is asked to one dispatcher, so a request to an
    // unexpected path is recorded too instead of ending as httplib's own 404.
    Node() {
        auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the handler answers, so once a client call has returned an
                // answer, its request is already in seen().
                seen_.push_back({request.method, request.path, request.body, request.headers, request.remote_port});
                // Copied out so that it runs without the lock. hold() takes the same mutex, so a
                // handler called under it would deadlock, and a parked one would block every other
                // request.
                handler = handler_;
            }
            changed_.notify_all();
            // Empty until the first respond(); calling an empty std::function would throw.
            if (handler) handler(request, response);
        };
        server_.Get(".*", dispatch);
        server_.Post(".*", dispatch);
        // In seconds. A worker waits this long for the next request on an idle connection before
        // it gives the connection up.
        server_.set_keep_alive_timeout(1);
        server_.set_tcp_nodelay(true);  // head and body go out in separate writes
        // Enough workers that kept-alive connections of concurrent clients never queue.
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
        // Comes after the routes and options, so that no request meets a half-configured server.
        // port() and url() read from it and need it to be set.
        serving_.emplace(server_);
    }

    ~Node() {
        // Runs before the members are destroyed. A handler still parked in hold() would otherwise
        // keep the server from stopping until hold_limit has passed.
        release();
    }

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    int port() const { return serving_->port(); }
    std::string url() const { return serving_->url(); }

    // Takes effect for requests dispatched from now on; one already being handled keeps the copy
    // it took.
    void respond(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    void respond(int status, std::string body) {
        // The lambda owns its copy of the body, so the same answer can be given to many requests
        // until respond() is called again.
        respond([status, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
    }

    // Called from a handler: parks it until release() (or the hold limit). True when released.
    bool hold() {
        std::unique_lock lock(mutex_);
        // The predicate is needed because changed_ is also notified for every recorded request,
        // which must not wake a parked handler for good. If the release came earlier, this returns
        // at once; when the limit passes first, it gives false.
        return changed_.wait_for(lock, hold_limit, [this] { return released_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so a handler that is between checking the flag and going to
            // sleep cannot miss the notification.
            released_ = true;
        }
        changed_.notify_all();
    }
    // Stays false when hold() ends by its limit, since that path does not touch the flag.
    bool released() const {
        std::lock_guard lock(mutex_);
        return released_;
    }

    std::vector<SeenRequest> seen() const {
        // The caller gets a copy made under the lock and can walk through it while server threads
        // go on recording.
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits until the node has received at least `count` requests.
    bool wait_for_requests(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Requests count from the moment they are recorded, before their handler runs. True
        // therefore means that a request has reached the node, not that it was answered. After
        // patient_timeout the result is false.
        return changed_.wait_for(lock, patient_timeout, [&] { return seen_.size() >= count; });
    }

private:
    httplib::Server server_;
    // Guards handler_, released_ and seen_. It is mutable because the const readers lock it as
    // well.
    mutable std::mutex mutex_;
    // Carries two events, a recorded request and the release. Waiters of both kinds share it,
    // which is why it is notified with notify_all and each wait has its own predicate.
    std::condition_variable changed_;
    Handler handler_;
    bool released_ = false;
    std::vector<SeenRequest> seen_;
    std::optional<test::ServingThread> serving_;  // last: stops first
};

// A missing header and an empty one look the same here, so tests of absence ask headers.contains()
// instead.
std::string header_or_empty(const SeenRequest& request, const std::string& name) {
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
}

// Turns both outcomes into one text, so a single comparison covers them and a failed test prints
// the error or the marker for success.
std::string error_of(const ApiResult<StatusResponse>& result) {
    return result ? std::string("<success>") : result.error();
}

class ApiClientTest : public ::testing::Test {
protected:
    // Makes a new client on every call. Tests about reused connections or concurrent jobs must
    // therefore keep the one they got instead of calling this again.
    ApiClient client(std::chrono::milliseconds timeout = patient_timeout) const {
        return ApiClient(node.url(), test_wallet(), timeout);
    }

    Node node;
};

// --- HTTP status -------------------------------------------------------------------------------------------

TEST_F(ApiClientTest, NonSuccessStatusGivesTheStandardReasonAndTheBodysFirstLineBounded) {
    // One character in two bytes: 200 of them are 400 bytes, so a limit that counted bytes would
    // cut a body that must pass whole.
    const std::string e_acute = "\xC3\xA9";
    auto times = [](std::string_view piece, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out.append(piece);
        return out;
    };
    // Three bytes, but one character: 199 characters and this one make up the 200 allowed.
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // In the case of bytes that are not UTF-8, \377 can start no sequence and becomes one U+FFFD,
    // while \342\202 is a three-byte sequence cut short and becomes one as well, not two. Of an
    // escape sequence only the ESC byte goes, so "[31m" stays. In the last case the 5000 dropped
    // characters still use up the limit: "visible" is not reached and the ellipsis stands alone.
    const std::vector<Case> cases = {
        {404, "not found", "HTTP 404 Not Found: not found"},
        {500, "", "HTTP 500 Internal Server Error: "},
        // The server's own reason phrase is not used; a code without a standard one says so.
        {599, "x", "HTTP 599 <unknown status code>: x"},
        {418, "short and stout", "HTTP 418 I'm a teapot: short and stout"},
        {429, "slow down", "HTTP 429 Too Many Requests: slow down"},
        {302, "moved", "HTTP 302 Found: moved"},
        // An error status is not read as an envelope, even when it is one.
        {503, R"({"success":false,"error":"maintenance"})",
         R"(HTTP 503 Service Unavailable: {"success":false,"error":"maintenance"})"},
        // Bytes that are not UTF-8 become U+FFFD.
        {400, "a\377b\342\202", "HTTP 400 Bad Request: a\357\277\275b\357\277\275"},
        // Only the first line, whatever ends it, and no control characters (C0, DEL, C1).
        {400, "line one\nline two", "HTTP 400 Bad Request: line one"},
        {502, "<!DOCTYPE html>\r\n<html>\r\n<body><h1>502 Bad Gateway</h1></body>\r\n</html>\r\n",
         "HTTP 502 Bad Gateway: <!DOCTYPE html>"},
        {400, "one\xE2\x80\xA8two", "HTTP 400 Bad Request: one"},
        {400, "\nsecond", "HTTP 400 Bad Request: "},
        {400, "a\tb\x01\x1b[31mc\x7f\xC2\x85\xC2\x9F" "d\xC2\xA0", "HTTP 400 Bad Request: ab[31mcd\xC2\xA0"},
        // At most 200 characters, counted as characters, not bytes; the ellipsis takes the last place.
        {400, std::string(200, 'x'), "HTTP 400 Bad Request: " + std::string(200, 'x')},
        {400, std::string(201, 'x'), "HTTP 400 Bad Request: " + std::string(199, 'x') + ellipsis},
        {400, times(e_acute, 200) + "\nmore", "HTTP 400 Bad Request: " + times(e_acute, 200)},
        {400, times(e_acute, 201), "HTTP 400 Bad Request: " + times(e_acute, 199) + ellipsis},
        {400, times("\x01", 5000) + "visible", "HTTP 400 Bad Request: " + ellipsis},
    };
    const ApiClient api = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // One client serves all cases; the answer is swapped between calls, when no request is
        // under way.
        node.respond(c.status, c.body);
        EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), c.expected);
    }
}

// --- The envelope of a 2xx answer ---------------------------------------------------------------------------

TEST_F(ApiClientTest, SuccessBodiesAreReadAsTheEnvelope) {
    const std::string status = R"({"current_height":5,"highest_network_height":9,"peer_count":3,"status":"syncing"})";
    // A text where a number belongs, which makes the data undecodable although it is valid JSON.
    const std::string bad_status = R"({"current_height":"five"})";
    const std::string decoded = "<success>";
    const std::string parse_error = "JSON parse error: error decoding response body";
    struct Case {
        std::string body;
        std::string expected;
    };
    // The cases fix an order: the whole body must decode, then a non-empty error wins over the
    // data, and then missing or null data is reported. An empty error text counts as no error.
    // Although the value of "success" has no influence, its type does: null or a missing key
    // passes, "yes" does not.
    const std::vector<Case> cases = {
        {R"({"success":true,"data":)" + status + "}", decoded},
        // "success" is never consulted.
        {R"({"success":false,"data":)" + status + "}", decoded},
        {R"({"success":null,"error":null,"data":)" + status + R"(,"extra":[1,2]})", decoded},
        {R"({"data":)" + status + R"(,"error":""})", decoded},
        {R"({"success":true,"error":"","data":null})", "No data in response"},
        {R"({"success":true})", "No data in response"},
        {"{}", "No data in response"},
        {R"({"error":"bad signature"})", "API error: bad signature"},
        {R"({"error":"bad signature","data":)" + status + "}", "API error: bad signature"},
        // The data is decoded before the error is looked at.
        {R"({"error":"bad signature","data":)" + bad_status + "}", parse_error},
        {R"({"data":)" + bad_status + "}", parse_error},
        {R"({"data":)" + status + R"(,"data":)" + status + "}", parse_error},
        {R"({"error":5})", parse_error},
        {R"({"success":"yes","data":)" + status + "}", parse_error},
        {R"([{"data":1}])", parse_error},
        {R"({"data":)" + status + "} trailing", parse_error},
        {"not json", parse_error},
        {"", parse_error},
    };
    const ApiClient api = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        node.respond(200, c.body);
        const auto result = api.get_public<StatusResponse>(status_path);
        ASSERT_EQ(error_of(result), c.expected);
        if (result) {
            // The three numbers differ, so a field filled from the wrong key would show.
            EXPECT_EQ(result->current_height, 5u);
            EXPECT_EQ(result->highest_network_height, 9u);
            EXPECT_EQ(result->peer_count, 3u);
            EXPECT_EQ(result->status, "syncing");
        }
    }
    // Any 2xx carries an envelope.
    node.respond(201, R"({"data":)" + status + "}");
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), decoded);
}

TEST_F(ApiClientTest, BodyCapAllowsExactlySixteenMebibytes) {
    const std::string cap_error_on_200 = "JSON parse error: error decoding response body";
    // An envelope padded to exactly the cap still decodes.
    const std::string head = R"({"data":{"status":"ok"},"pad":")";
    // The 2 is the closing quote and brace: head, padding and these two bytes add up to exactly
    // the cap.
    std::string at_cap = head + std::string(max_response_body - head.size() - 2, 'p') + "\"}";
    // Guards the sum above. One byte less would leave the limit itself untested, and one more
    // would be refused for its length.
    ASSERT_EQ(at_cap.size(), max_response_body);
    const std::string over_cap = std::string(max_response_body + 1, ' ');

    const ApiClient api = client();
    node.respond(200, at_cap);
    const auto fits = api.get_public<StatusResponse>(status_path);
    ASSERT_TRUE(fits.has_value()) << fits.error().substr(0, 200);
    EXPECT_EQ(fits->status, "ok");

    node.respond(200, over_cap);
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), cap_error_on_200);

    // An error body is read to its end but only its first line is kept.
    const std::string bounded = "HTTP 500 Internal Server Error: " + std::string(199, 'x') + "\xE2\x80\xA6";
    // Exactly at the cap, so the body is still read whole and then shortened to 199 characters and
    // the ellipsis.
    node.respond(500, std::string(max_response_body, 'x'));
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), bounded);
    std::string html_page = "<html><head><title>500</title></head>\n";
    while (html_page.size() < max_response_body) html_page += "<p>Something went wrong upstream.</p>\n";
    // The loop overshoots, so the page is trimmed back to the cap. This may cut its last line in
    // two, which does not matter because the first line is the one shown.
    html_page.resize(max_response_body);
    node.respond(500, html_page);
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)),
              "HTTP 500 Internal Server Error: <html><head><title>500</title></head>");

    // A body past the cap is not read to its end: no text of it is shown.
    node.respond(500, std::string(max_response_body + 1, 'x'));
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), "HTTP 500 Internal Server Error: ");
}

// --- A node that answers on purpose to crash, stall or fool the wallet ---------------------------------------

// Every call a node's answer reaches, with its result reduced to the error text or "<success>".
struct Call {
    std::string_view name;
    std::function<std::string(const ApiClient&)> run;
};

// Does for any record type what error_of does for StatusResponse, so calls with different results
// fit into one list.
template <class T>
std::string outcome(const ApiResult<T>& result) {
    return result ? std::string("<success>") : result.error();
}

// The order matters: RepeatedKeysFailACallOnlyWhenTheRecordListsThem picks its calls by index, 0
// to 4 for status, balance, history, send and submit. A new call belongs at the end.
std::vector<Call> every_call() {
    return {
        {"status", [](const ApiClient& api) { return outcome(api.get_public<StatusResponse>(status_path)); }},
        {"balance",
         [](const ApiClient& api) { return outcome(api.get_auth<models::BalanceResponse>("/api/v1/wallet/balance")); }},
        {"history",
         [](const ApiClient& api) {
             return outcome(api.get_auth<models::TransactionHistory>("/api/v1/transactions/history"));
         }},
        {"send",
         [](const ApiClient& api) {
             // Signs with the client's own wallet, which is dereferenced here, so the client must
             // have been built with one.
             return outcome(api.send_transaction(build_signed_transaction(*api.wallet(), "osv1", "1", "")));
         }},
        {"submit",
         [](const ApiClient& api) {
             const models::MiningSubmission submission{"osv1", 7, "00ab", "0f", "cc", 1.5};
             return outcome(api.post_auth<AnyValue>("/api/v1/mining/submit", submission));
         }},
    };
}

TEST_F(ApiClientTest, DeepNestingFailsEveryCallWithTheParseError) {
    // 600,000 bytes are far below the body cap of 16 MiB, so the refusal comes from the depth and
    // not from the size. A reader that recursed once per level could run out of stack here, so
    // returning at all is part of the test.
    const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
    const std::string parse_error = "JSON parse error: error decoding response body";
    // The nesting sits in the data, under a key that no record reads, and in objects that are
    // never closed. Skipping an unread value must be as strict about depth as decoding one.
    const std::string bodies[] = {
        R"({"success":true,"data":)" + deep + "}",
        R"({"success":true,"data":{},"padding":)" + deep + "}",
        R"({"success":true,"data":)" + std::string(300'000, '{'),
    };
    const ApiClient api = client();
    for (const auto& call : every_call()) {
        for (const auto& body : bodies) {
            SCOPED_TRACE(std::string(call.name) + " " + body.substr(0, 40));
            node.respond(200, body);
            EXPECT_EQ(call.run(api), parse_error);
        }
    }
}

// The reader would stop at a NUL and take the value before it for the whole answer.
TEST_F(ApiClientTest, ANulByteFailsEveryCallWithTheParseError) {
    // Built by count, because a "\0" literal turned into a std::string would end at the NUL and be
    // empty.
    const std::string nul(1, '\0');
    const std::string parse_error = "JSON parse error: error decoding response body";
    // The NUL stands behind a complete answer, inside one and in front of one.
    const std::string bodies[] = {
        R"({"success":true,"data":{},"error":null})" + nul + R"({"error":"hidden"})",
        R"({"success":true,"data":[])" + nul + R"(],"error":null})",
        nul + R"({"success":true,"data":{}})",
    };
    const ApiClient api = client();
    for (const auto& call : every_call()) {
        for (const auto& body : bodies) {
            // The position of the NUL tells the bodies apart in the trace.
            SCOPED_TRACE(std::string(call.name) + " " + std::to_string(body.find('\0')));
            node.respond(200, body);
            EXPECT_EQ(call.run(api), parse_error);
        }
    }
}

// A history of empty records costs hundreds of bytes a record for three bytes of body: past the record cap the
// answer is refused as a whole, well within the body cap.
TEST_F(ApiClientTest, AHistoryPastTheRecordCapIsRefused) {
    // The comma goes before every record but the first: a count of 2 gives {"data":[{},{}]}.
    const auto empties = [](std::size_t count) {
        std::string out = R"({"data":[)";
        for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "{}" : ",{}";
        return out + "]}";
    };
    const ApiClient api = client();
    node.respond(200, empties(models::max_history_records));
    const auto at_cap = api.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
    // Has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(at_cap) << at_cap.error();
    EXPECT_EQ(at_cap->size(), models::max_history_records);
    node.respond(200, empties(models::max_history_records + 1));
    EXPECT_EQ(outcome(api.get_auth<models::TransactionHistory>("/api/v1/transactions/history")),
              "JSON parse error: error decoding response body");
}

TEST_F(ApiClientTest, RepeatedKeysFailACallOnlyWhenTheRecordListsThem) {
    struct Case {
        std::string_view body;
        // What each call must give. The post column serves both send and submit.
        std::string_view status, balance, history, post;
    };
    const std::string ok = "<success>";
    const std::string bad = "JSON parse error: error decoding response body";
    // Some failures come from the shape and not from a repeated key: the history needs a list,
    // status and balance need an object. In the third row status and balance each trip over the
    // one repeated key they list, while the posts list neither and pass. In the last row the
    // envelope repeats its own "data", which fails all five calls.
    const Case cases[] = {
        // an accepted send or a balance whose envelope or data repeats a key nobody reads
        {R"({"success":true,"data":{"balance_osv":1,"x":1,"x":2},"error":null,"note":1,"note":2})", ok, ok, bad, ok},
        {R"({"data":[{"id":"a","x":1,"x":{"y":1,"y":2}}],"note":1,"note":2})", bad, bad, ok, ok},
        // a listed key given twice
        {R"({"data":{"balance_osv":1,"balance_osv":2,"status":"a","status":"b"}})", bad, bad, bad, ok},
        {R"({"data":[{"id":"a","id":"b"}]})", bad, bad, bad, ok},
        {R"({"data":{},"data":{}})", bad, bad, bad, bad},
    };
    const ApiClient api = client();
    const auto calls = every_call();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        node.respond(200, std::string(c.body));
        EXPECT_EQ(calls[0].run(api), c.status);
        EXPECT_EQ(calls[1].run(api), c.balance);
        EXPECT_EQ(calls[2].run(api), c.history);
        EXPECT_EQ(calls[3].run(api), c.post);
        EXPECT_EQ(calls[4].run(api), c.post);
    }
}

TEST_F(ApiClientTest, TheNodesErrorTextIsBoundedLikeABody) {
    const ApiClient api = client();
    // The raw literal holds a backslash and an n, which the JSON reader turns into a newline. The
    // bound must therefore be applied to the decoded text, not to the body.
    node.respond(200, R"({"error":")" + std::string(5000, 'e') + R"(\nsecond line"})");
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)),
              "API error: " + std::string(199, 'e') + "\xE2\x80\xA6");
    node.respond(200, R"({"error":"<html>\r\n<body>Bad gateway</body>\r\n</html>"})");
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), "API error: <html>");
}

TEST_F(ApiClientTest, AHundredThousandRecordHistoryLoadsPastTheCapOfOtherAnswers) {
    // A record comes to a little over 300 bytes, so the body is about 31 million bytes, well past
    // 16 MiB.
    constexpr std::size_t records = 100'000;
    const std::string address = "osv" + std::string(64, 'a');
    std::string body = R"({"success":true,"data":[)";
    for (std::size_t i = 0; i < records; ++i) {
        if (i > 0) body += ',';
        body += R"({"id":")" + std::to_string(i) + std::string(56, 'f') + R"(","from":")" + address + R"(","to":")" +
                address + R"(","amount":12.5,"fee":0.001,"timestamp":"2026-01-02T03:04:05.123+00:00",)" +
                R"("tx_type":"transfer"})";
    }
    body += "]}";
    // Both limits are checked first, because the test says something about a separate history cap
    // only while the body lies between the two.
    ASSERT_GT(body.size(), max_response_body);
    ASSERT_LT(body.size(), max_history_body);

    const ApiClient api = client();
    node.respond(200, body);
    const auto history = api.get_auth<models::TransactionHistory>("/api/v1/transactions/history");
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->size(), records);
    // The number in front makes each id unique, so the last one, beginning with 99999, shows that
    // the list kept its order and its end.
    EXPECT_EQ(history->back().id, std::to_string(records - 1) + std::string(56, 'f'));
    EXPECT_EQ(history->back().amount, 12.5);
    // The same body is too long for any other answer.
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), "JSON parse error: error decoding response body");
    // And the history has its own cap.
    node.respond(200, std::string(max_history_body + 1, ' '));
    EXPECT_EQ(outcome(api.get_auth<models::TransactionHistory>("/api/v1/transactions/history")),
              "JSON parse error: error decoding response body");
}

// --- Transport failures -------------------------------------------------------------------------------------

TEST_F(ApiClientTest, RefusedConnectionIsASendingFailureNamingTheUrl) {
    RefusingPort refusing;
    const std::string base = "http://127.0.0.1:" + std::to_string(refusing.port());
    // The fixture's node plays no part: the client is aimed at a port that refuses the connection,
    // and the error must name the full URL, path included.
    const ApiClient api(base, test_wallet(), patient_timeout);
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)),
              "Request failed: error sending request for url (" + base + "/api/v1/status)");
}

TEST_F(ApiClientTest, NoResponseHeadWithinTheTimeoutIsASendingFailure) {
    node.respond([this](const httplib::Request&, httplib::Response& response) {
        // Parks before a status or header is sent, so the client runs into its timeout with
        // nothing received.
        node.hold();
        // If this answer ever reached the client, the empty envelope would give "No data in
        // response" and not the expected text.
        response.set_content("{}", "application/json");
    });
    const ApiClient api = client(300ms);
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)),
              "Request failed: error sending request for url (" + node.url() + "/api/v1/status)");
    EXPECT_FALSE(node.released());
}

TEST_F(ApiClientTest, BodyCutShortByTheTimeoutAfterTheHeadIsAFailedRead) {
    struct Case {
        int status;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {200, "JSON parse error: error decoding response body"},
        {500, "HTTP 500 Internal Server Error: "},
    };
    // The head has to arrive in time, also on a loaded machine; only the body is held past the timeout.
    const ApiClient api = client(1500ms);
    // When the second case runs, the handler of the first is still parked, which works because the
    // node has workers to spare.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The status is captured by value because the parked handler outlives this turn of the
        // loop.
        node.respond([this, status = c.status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                // The 8 is the length of {"data": and gives the client the start of a body. The
                // expected text for status 500 shows nothing of it.
                sink.write(R"({"data":)", 8);
                node.hold();
                // Ends the body as failed, so it is not closed off as if it were complete.
                return false;
            });
        });
        EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), c.expected);
    }
}

// --- The request itself -------------------------------------------------------------------------------------

TEST_F(ApiClientTest, MalformedUrlsFailBeforeAnythingIsSent) {
    struct Case {
        std::string base;
        std::string expected;
    };
    // The message names the URL when it could be parsed and just its scheme is refused, as with
    // ftp and file. Without a scheme there is no URL to name: the empty base leaves
    // "/api/v1/status" alone.
    const std::vector<Case> cases = {
        {"not a url", "Request failed: builder error"},
        {"", "Request failed: builder error"},
        {"ftp://127.0.0.1", "Request failed: builder error for url (ftp://127.0.0.1/api/v1/status)"},
        {"file:///tmp", "Request failed: builder error for url (file:///tmp/api/v1/status)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const ApiClient api(c.base, test_wallet(), patient_timeout);
        EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), c.expected);
        // A signed call must fail with the same text as a public one.
        EXPECT_EQ(error_of(api.get_auth<StatusResponse>(status_path)), c.expected);
    }
}

TEST_F(ApiClientTest, TrailingSlashesOfTheBaseUrlAreDropped) {
    node.respond(200, R"({"data":{}})");
    for (const std::string suffix : {"", "/", "///"}) {
        SCOPED_TRACE(suffix);
        const ApiClient api(node.url() + suffix, test_wallet(), patient_timeout);
        EXPECT_EQ(api.base_url(), node.url());
        EXPECT_TRUE(api.get_public<StatusResponse>(status_path).has_value());
        // Calling back() on an empty vector is undefined, so the test stops here if nothing
        // arrived.
        ASSERT_FALSE(node.seen().empty());
        // A slash left on the base would arrive as "//api/v1/status".
        EXPECT_EQ(node.seen().back().path, status_path);
    }
}

TEST_F(ApiClientTest, OnlyAuthenticatedRequestsAreSignedAndOverThePathAlone) {
    node.respond(200, R"({"data":{"accepted":true}})");
    const ApiClient api = client();
    // The same wallet the fixture gives its client, so its auth_header yields the value the client
    // is expected to send.
    const Wallet& wallet = *test_wallet();
    const std::string path = "/api/v1/balance/" + wallet.address();

    // Signed within the same second the expected value is the same; across a second boundary it is one of the two.
    const std::string before_get = wallet.auth_header(std::string_view(path));
    ASSERT_TRUE(api.get_auth<AnyValue>(path).has_value());
    const std::string after_get = wallet.auth_header(std::string_view(path));

    const models::MiningSubmission submission{"osv1", 7, "00ab", "0f", "cc", 1.5};
    // Computed from the path with no submission in sight: a header that also covered the body
    // would match neither this value nor the later one.
    const std::string before_post = wallet.auth_header(std::string_view("/api/v1/mining/submit"));
    ASSERT_TRUE((api.post_auth<AnyValue, models::MiningSubmission>("/api/v1/mining/submit", submission).has_value()));
    const std::string after_post = wallet.auth_header(std::string_view("/api/v1/mining/submit"));

    // The same path as the signed GET, so a missing header is due to the kind of call and not to
    // the path.
    ASSERT_TRUE(api.get_public<AnyValue>(path).has_value());

    const auto seen = node.seen();
    // The indices below follow the order of the calls: signed GET, signed POST, public GET. A
    // retry or an extra request would shift them, hence the ASSERT.
    ASSERT_EQ(seen.size(), 3u);
    const std::string get_auth = header_or_empty(seen[0], "X-Wallet-Auth");
    EXPECT_EQ(get_auth.size(), 266u);
    EXPECT_TRUE(get_auth.starts_with(R"({"address":"osv)")) << get_auth;
    EXPECT_TRUE(get_auth == before_get || get_auth == after_get) << get_auth;
    const std::string post_auth = header_or_empty(seen[1], "X-Wallet-Auth");
    EXPECT_TRUE(post_auth == before_post || post_auth == after_post) << post_auth;
    EXPECT_FALSE(seen[2].headers.contains("X-Wallet-Auth"));
}

TEST_F(ApiClientTest, PostSendsTheEncodedRecordAsJsonAndGetSendsNoBody) {
    node.respond(200, R"({"success":true,"data":{"tx_id":"abc","fee":0.001}})");
    const ApiClient api = client();
    TransactionRequest transaction;
    transaction.from = test_wallet()->address();
    transaction.to = "osv0000";
    transaction.amount = "1.5";
    transaction.fee = "0.001";
    transaction.nonce = 1700000000123;
    transaction.signature = std::string(128, 'a');
    transaction.timestamp = "2024-01-02T03:04:05.123+00:00";
    // The quotes have to be escaped inside the JSON body, where unescaped ones would end the text
    // early.
    transaction.memo = "rent \"march\"";

    const auto sent = api.send_transaction(transaction);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    ASSERT_TRUE(api.get_auth<AnyValue>(status_path).has_value());

    const auto seen = node.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v1/transactions");
    EXPECT_EQ(header_or_empty(seen[0], "Content-Type"), "application/json");
    // Compared byte for byte with the encoder's output, so the client may not reformat or wrap the
    // record.
    EXPECT_EQ(seen[0].body, models::encode(transaction));
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_TRUE(seen[1].body.empty());
    EXPECT_FALSE(seen[1].headers.contains("Content-Type"));
}

TEST_F(ApiClientTest, RedirectsAreNotFollowed) {
    Node elsewhere;
    elsewhere.respond(200, R"({"data":{}})");
    const std::string target = elsewhere.url() + std::string(status_path);
    // The target is captured by value, since the handler is kept by a node that outlives this
    // function's locals.
    node.respond([target](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target, 302);
        response.set_content("see elsewhere", "text/plain");
    });
    const ApiClient api = client();
    EXPECT_EQ(error_of(api.get_public<StatusResponse>(status_path)), "HTTP 302 Found: see elsewhere");
    // The real proof: a client that followed the redirect would have left a request here and
    // received a success.
    EXPECT_TRUE(elsewhere.seen().empty());
}

// --- Concurrency --------------------------------------------------------------------------------------------

TEST_F(ApiClientTest, SequentialRequestsReuseOneConnection) {
    node.respond(200, R"({"data":{}})");
    const ApiClient api = client();
    // The calls must follow each other within the node's keep-alive of one second. A longer pause
    // would close the connection, and the next request would come from another port.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(api.get_public<StatusResponse>(status_path).has_value());
    const auto seen = node.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].remote_port, seen[0].remote_port);
    EXPECT_EQ(seen[2].remote_port, seen[0].remote_port);
}

TEST_F(ApiClientTest, ManyJobsShareOneClient) {
    node.respond(200, R"({"data":{"status":"ok"}})");
    const ApiClient api = client();
    constexpr int jobs = 16;
    constexpr int requests_per_job = 10;
    std::atomic<int> succeeded{0};
    // Declared before the futures and so destroyed after them. A future from std::async waits for
    // its thread when destroyed, so the jobs are done before the runtime goes.
    Runtime runtime;
    std::vector<std::future<std::optional<bool>>> done;
    for (int j = 0; j < jobs; ++j) {
        // Each job gets a thread of its own, so up to 16 callers are in block_on and in the shared
        // client at once.
        done.push_back(std::async(std::launch::async, [&] {
            return runtime.block_on([&] {
                for (int i = 0; i < requests_per_job; ++i) {
                    const auto result = api.get_public<StatusResponse>(status_path);
                    // Failures are just not counted here; the verdict is left to the test's own
                    // thread.
                    if (result && result->status == "ok") succeeded.fetch_add(1);
                }
                return true;
            });
        }));
    }
    for (auto& job : done) EXPECT_EQ(job.get(), std::optional<bool>(true));
    // Read after every get() has returned, so no job is still counting: 16 times 10 makes 160.
    EXPECT_EQ(succeeded.load(), jobs * requests_per_job);
}

TEST_F(ApiClientTest, ASlowRequestDoesNotHoldUpOtherJobsOnTheSameClient) {
    node.respond([this](const httplib::Request& request, httplib::Response& response) {
        // Parks one path and lets the others through, so a delay of the quick calls could come
        // from the client or the runtime but not from the node.
        if (request.path == "/slow") node.hold();
        // Echoes the path without its slash, so "/quick" gives "quick" and each result shows that
        // it belongs to its own request.
        response.set_content(R"({"data":{"status":")" + request.path.substr(1) + "\"}}", "application/json");
    });
    const ApiClient api = client();
    std::atomic<bool> slow_done{false};
    std::promise<ApiResult<StatusResponse>> slow;
    std::promise<ApiResult<StatusResponse>> quick;
    std::promise<ApiResult<StatusResponse>> later;
    // Declared after the promises and the flag its jobs refer to, so it is destroyed first, while
    // they still exist.
    Runtime runtime;

    ASSERT_TRUE(runtime.spawn([&] {
        slow.set_value(api.get_public<StatusResponse>("/slow"));
        slow_done = true;
    }));
    ASSERT_TRUE(node.wait_for_requests(1));  // the slow one is now being served

    ASSERT_TRUE(runtime.spawn([&] { quick.set_value(api.get_public<StatusResponse>("/quick")); }));
    ASSERT_TRUE(runtime.spawn([&] { later.set_value(api.get_public<StatusResponse>("/later")); }));
    auto quick_result = quick.get_future();
    auto later_result = later.get_future();
    // The outcome is stored instead of asserted at once, so that the slow request is released
    // before a failed check can leave the test.
    const bool quick_ready = quick_result.wait_for(patient_timeout) == std::future_status::ready;
    const bool later_ready = later_result.wait_for(patient_timeout) == std::future_status::ready;
    // Must be read before release(), after which the slow job may finish at any moment.
    const bool slow_still_running = !slow_done.load();
    node.release();

    ASSERT_TRUE(quick_ready);
    ASSERT_TRUE(later_ready);
    EXPECT_TRUE(slow_still_running);
    // A failed call becomes an empty record, so it shows up as a wrong status instead of an
    // exception.
    EXPECT_EQ(quick_result.get().value_or(StatusResponse{}).status, "quick");
    EXPECT_EQ(later_result.get().value_or(StatusResponse{}).status, "later");
    // Released by now, the slow request must still finish with its own answer.
    EXPECT_EQ(slow.get_future().get().value_or(StatusResponse{}).status, "slow");
}

TEST_F(ApiClientTest, ShuttingDownTheRuntimeAbortsARequestInFlight) {
    node.respond([this](const httplib::Request&, httplib::Response& response) {
        node.hold();
        response.set_content(R"({"data":{}})", "application/json");
    });
    // Neither the client's timeout nor the node's hold limit may end the request first.
    const ApiClient api = client(2 * hold_limit);
    // Lives outside the runtime's block because the job writes it and the test reads it after the
    // runtime has gone.
    std::optional<ApiResult<StatusResponse>> result;
    {
        Runtime runtime;
        ASSERT_TRUE(runtime.spawn([&] { result = api.get_public<StatusResponse>(status_path); }));
        // Without this wait the runtime could shut down before the request was sent, and the test
        // would not cover one in flight.
        ASSERT_TRUE(node.wait_for_requests(1));
    }  // the runtime waits for its job, which gives up instead of waiting for the node
    EXPECT_FALSE(node.released());
    ASSERT_TRUE(result.has_value());
    // No response head had arrived, so the abort reads the same as a timeout in that phase: a
    // sending failure.
    EXPECT_EQ(error_of(*result), "Request failed: error sending request for url (" + node.url() + "/api/v1/status)");
}

}  // namespace
}  // namespace ostrova
