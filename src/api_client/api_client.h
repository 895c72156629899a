#pragma once
// The wallet's one way to the node: requests in the JSON envelope, each giving the decoded payload
// or exactly one line of error text.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/json.h"
#include "models/records.h"
#include "wallet/wallet.h"

namespace ostrova {

inline constexpr std::string_view public_node_url = "https://node.ostrova.network";
inline constexpr std::chrono::milliseconds default_request_timeout{15000};
inline constexpr std::size_t max_response_body = 16u << 20;

template <class T>
using ApiResult = std::expected<T, std::string>;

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
        return fetch<T>("GET", path, false, nullptr);
    }
    template <class T>
    ApiResult<T> get_auth(std::string_view path) const {
        return fetch<T>("GET", path, true, nullptr);
    }
    template <class R, class B>
    ApiResult<R> post_auth(std::string_view path, const B& body) const {
        const std::string json = models::encode(body);
        return fetch<R>("POST", path, true, &json);
    }
    ApiResult<models::Json> send_transaction(const TransactionRequest& request) const {
        return post_auth<models::Json>("/api/v1/transactions", request);
    }

private:
    // Called with the envelope's "data" when it is present and not null; false when it does not decode.
    using DataDecoder = std::function<bool(const models::Json&)>;

    // One round trip. Empty when the data was decoded, otherwise the error text.
    std::optional<std::string> request(std::string_view method, std::string_view path, bool authenticated,
                                       const std::string* body, const DataDecoder& decode_data) const;

    template <class T>
    ApiResult<T> fetch(std::string_view method, std::string_view path, bool authenticated,
                       const std::string* body) const {
        std::optional<T> data;
        auto error = request(method, path, authenticated, body, [&data](const models::Json& value) {
            data = models::decode<T>(value);
            return data.has_value();
        });
        if (error) return std::unexpected(std::move(*error));
        return std::move(*data);
    }

    std::string base_url_;
    std::shared_ptr<const Wallet> wallet_;
    std::chrono::milliseconds timeout_;
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace ostrova
