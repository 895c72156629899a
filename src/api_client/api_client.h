#pragma once
// The wallet's one way to the node: requests in the JSON envelope, each giving the decoded payload
// or exactly one line of error text.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/runtime.h"
#include "models/json.h"
#include "models/records.h"
#include "wallet/transaction.h"
#include "wallet/wallet.h"

namespace ostrova {

inline constexpr std::string_view public_node_url = "https://node.ostrova.network";
inline constexpr std::chrono::milliseconds default_request_timeout{15000};
// A body that could not be read whole, or that is not the envelope of the expected record.
inline constexpr std::string_view decode_error_text = "JSON parse error: error decoding response body";

// Largest body read from an answer. Every body is held whole while it is decoded, and decoding takes at most about
// twice its size again, so the cap bounds what one answer can cost. The history is the one answer that grows with
// use: at about 250 bytes a record, 64 MiB holds some 250,000 records, while such an answer still costs no more
// than about 200 MB while it is read. Every other answer is a few hundred bytes.
inline constexpr std::size_t max_response_body = 16u << 20;
inline constexpr std::size_t max_history_body = 64u << 20;

template <class T>
inline constexpr std::size_t response_body_cap = max_response_body;
template <>
inline constexpr std::size_t response_body_cap<models::TransactionHistory> = max_history_body;

// The form in which text from a node goes into an error text: its first line, control characters removed, cut
// to at most `max_node_text_chars` characters ending in "…" when anything was cut (also when `more_follows`
// says the caller already dropped some of it).
inline constexpr std::size_t max_node_text_chars = 200;
std::string bounded_node_text(std::string_view bytes, bool more_follows = false);

// Addresses of host names looked up in advance, as libcurl's CURLOPT_RESOLVE reads them
// ("host:port:address,address"): every later request to one of them connects there without a look-up, and
// still checks the TLS certificate against the host name. Set before the first request, never again.
void pin_host_addresses(const std::vector<std::string>& entries);

template <class T>
using ApiResult = std::expected<T, std::string>;

// How one attempt at a send ended, as far as the node holding the transaction goes.
struct SendAttempt {
    bool request_sent = false;     // every byte of the body was handed to the kernel
    bool answer_complete = false;  // a final answer arrived whole
    bool node_refused = false;     // that answer, not a 2xx and not a 5xx, is the node's error envelope:
                                   // "success" false with a reason
};

// A send's answer, and on failure whether the node may have the transaction all the same. Before the whole body
// went out a failure is known. After it only a complete answer the node wrote decides: its record with a 2xx, or its
// error envelope (the node refused). Any 5xx, a body that cannot be read or is cut, no answer at all, a proxy's page:
// nobody can tell.
template <class R>
struct SendResult {
    ApiResult<R> answer;
    bool outcome_unknown = false;
};

class ApiClient {
public:
    ApiClient(std::string base_url, std::shared_ptr<const Wallet> wallet,
              std::chrono::milliseconds timeout = default_request_timeout);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    const std::string& base_url() const { return base_url_; }
    const std::shared_ptr<const Wallet>& wallet() const { return wallet_; }

    template <class T>
    ApiResult<T> get_public(std::string_view path) const {
        return fetch<T>(Method::get, path, false, nullptr);
    }
    template <class T>
    ApiResult<T> get_auth(std::string_view path) const {
        return fetch<T>(Method::get, path, true, nullptr);
    }
    template <class R, class B>
    ApiResult<R> post_auth(std::string_view path, const B& body) const {
        const std::string json = models::encode(body);
        return fetch<R>(Method::post, path, true, &json);
    }
    // The wallet only needs to know that the node accepted; tools may ask for the answer as a tree.
    template <class R = models::AnyValue>
    ApiResult<R> send_transaction(const TransactionRequest& transaction) const {
        return submit_transaction<R>(transaction).answer;
    }
    template <class R = models::AnyValue>
    SendResult<R> submit_transaction(const TransactionRequest& transaction) const {
        const std::string json = models::encode(transaction);
        SendAttempt attempt;
        auto answer = request(Method::post, "/api/v1/transactions", true, &json, response_body_cap<R>, &attempt);
        if (!answer) {
            return {std::unexpected(std::move(answer.error())), attempt.request_sent && !attempt.node_refused};
        }
        auto envelope = models::decode_envelope<R>(*answer, &runtime_stopping);
        // The node's refusal says so twice: "success" false and its reason. Its record says success in no words
        // against it. An answer that says both, or neither, tells nothing.
        const bool node_refused = envelope && envelope->success == false && !envelope->error.empty();
        const bool contradicts = envelope && envelope->success == false && envelope->error.empty();
        auto result = payload(std::move(envelope));
        if (result && contradicts) result = std::unexpected(std::string(decode_error_text));
        const bool unknown = !result && attempt.request_sent && !node_refused;
        return {std::move(result), unknown};
    }

private:
    enum class Method { get, post };

    // One round trip: the whole body of a 2xx answer of at most `body_cap` bytes, otherwise the error text. Given
    // `attempt`, the request is a send: it goes out once on a connection of its own, and `attempt` says how it ended.
    std::expected<std::string, std::string> request(Method method, std::string_view path, bool authenticated,
                                                    const std::string* body, std::size_t body_cap,
                                                    SendAttempt* attempt = nullptr) const;

    template <class T>
    ApiResult<T> fetch(Method method, std::string_view path, bool authenticated, const std::string* body) const {
        auto answer = request(method, path, authenticated, body, response_body_cap<T>);
        if (!answer) return std::unexpected(std::move(answer.error()));
        return payload(models::decode_envelope<T>(*answer, &runtime_stopping));
    }

    // The envelope's data is looked at only once the whole body decoded; a node's error wins over its data.
    template <class T>
    static ApiResult<T> payload(std::optional<models::Envelope<T>> envelope) {
        if (!envelope) return std::unexpected(std::string(decode_error_text));
        if (!envelope->error.empty()) return std::unexpected("API error: " + bounded_node_text(envelope->error));
        if (!envelope->data) return std::unexpected(std::string("No data in response"));
        return std::move(*envelope->data);
    }

    std::string base_url_;
    std::shared_ptr<const Wallet> wallet_;
    std::chrono::milliseconds timeout_;
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace ostrova
