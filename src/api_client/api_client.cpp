#include "api_client/api_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "api_client/runtime.h"
#include "api_client/url_rule.h"

namespace ostrova {

namespace {

constexpr std::string_view builder_error = "Request failed: builder error";
constexpr std::string_view decode_error = "JSON parse error: error decoding response body";

// Easy handles kept for reuse once their request is over; each holds its open connections.
constexpr std::size_t max_idle_handles = 8;

[[noreturn]] void fail_to_build() {
    std::fputs("Failed to build HTTP client\n", stderr);
    std::abort();
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail_to_build();
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using ShareLocks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        (*static_cast<ShareLocks*>(user))[static_cast<std::size_t>(data)].lock();
    }
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
        (*static_cast<ShareLocks*>(user))[static_cast<std::size_t>(data)].unlock();
    }
}

struct Reason {
    long code;
    std::string_view text;
};

constexpr Reason reasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string_view reason_phrase(long code) {
    const auto* found = std::ranges::find(reasons, code, &Reason::code);
    return found == std::ranges::end(reasons) ? std::string_view("<unknown status code>") : found->text;
}

// The body as text: every ill-formed UTF-8 sequence becomes one U+FFFD per maximal subpart.
std::string lossy_utf8(std::string_view bytes) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // no overlong forms
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + taken]);
            if (next < low || next > high) break;
            low = 0x80;
            high = 0xBF;
            ++taken;
        }
        if (taken == length) {
            out.append(bytes.substr(i, length));
        } else {
            out.append(replacement);
        }
        i += taken;
    }
    return out;
}

// What one transfer collected; the callbacks below write into it.
struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    // The final response's status line and headers have all arrived.
    bool head_complete = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        // Interim 1xx heads and a proxy's CONNECT answer leave no final status behind.
        long code = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200) transfer.head_complete = true;
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (length > max_response_body - transfer.body.size()) return 0;  // stops the transfer: body too large
    transfer.body.append(data, length);
    return length;
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return runtime_stopping() ? 1 : 0;
}

// The envelope {"success", "data", "error"}; the data is decoded before the error is looked at.
std::optional<std::string> read_envelope(const std::string& body,
                                         const std::function<bool(const models::Json&)>& decode_data) {
    const auto parsed = models::parse_strict(body);
    if (!parsed || !parsed->is_object()) return std::string(decode_error);
    const models::Json& envelope = *parsed;

    if (auto it = envelope.find("success"); it != envelope.end() && !it->is_boolean() && !it->is_null()) {
        return std::string(decode_error);
    }
    std::string error_text;
    if (auto it = envelope.find("error"); it != envelope.end()) {
        if (it->is_string()) {
            error_text = it->get<std::string>();
        } else if (!it->is_null()) {
            return std::string(decode_error);
        }
    }
    bool has_data = false;
    if (auto it = envelope.find("data"); it != envelope.end() && !it->is_null()) {
        bool decoded = false;
        try {
            decoded = decode_data(*it);
        } catch (const std::exception&) {
            decoded = false;
        }
        if (!decoded) return std::string(decode_error);
        has_data = true;
    }
    if (!error_text.empty()) return "API error: " + error_text;
    if (!has_data) return std::string("No data in response");
    return std::nullopt;
}

}  // namespace

// libcurl documents a connection cache shared through CURLSH as unsafe between concurrent threads, so
// connections live in the easy handles instead: a request borrows an idle handle (with its open
// connections) or makes a new one, and hands it back when done. DNS answers and TLS sessions are
// shared by all handles of the client through the share object.
struct ApiClient::Pool {
    Pool() {
        init_curl_once();
        share.reset(curl_share_init());
        if (!share) fail_to_build();
        const bool ok = curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
                        curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
                        curl_share_setopt(share.get(), CURLSHOPT_USERDATA, &locks) == CURLSHE_OK &&
                        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
        if (!ok) fail_to_build();
    }

    EasyHandle acquire() {
        {
            std::lock_guard lock(idle_mutex);
            if (!idle.empty()) {
                EasyHandle handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        EasyHandle handle(curl_easy_init());
        if (!handle || curl_easy_setopt(handle.get(), CURLOPT_SHARE, share.get()) != CURLE_OK) fail_to_build();
        return handle;
    }

    void release(EasyHandle handle) {
        // Forget this request's options and callbacks; connections, caches and the share stay.
        curl_easy_reset(handle.get());
        std::lock_guard lock(idle_mutex);
        if (idle.size() < max_idle_handles) idle.push_back(std::move(handle));
    }

    // Declaration order is teardown order in reverse: handles leave the share before it goes, and
    // the share takes its locks while being cleaned up.
    ShareLocks locks;
    std::unique_ptr<CURLSH, ShareDeleter> share;
    std::mutex idle_mutex;
    std::vector<EasyHandle> idle;
};

ApiClient::ApiClient(std::string base_url, std::shared_ptr<const Wallet> wallet, std::chrono::milliseconds timeout)
    : base_url_(std::move(base_url)), wallet_(std::move(wallet)), timeout_(timeout), pool_(std::make_unique<Pool>()) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

ApiClient::~ApiClient() = default;

std::optional<std::string> ApiClient::request(std::string_view method, std::string_view path, bool authenticated,
                                              const std::string* body, const DataDecoder& decode_data) const {
    auto checked_url = checked_request_url(request_url(base_url_, path));
    if (!checked_url) return "Request failed: " + checked_url.error();
    const std::string url = std::move(*checked_url);
    const auto named_builder_error = std::string(builder_error) + " for url (" + url + ")";
    if (authenticated && !wallet_) return named_builder_error;

    // The handle goes back to the pool however the request ends.
    struct Lease {
        Pool& pool;
        EasyHandle handle;
        ~Lease() { pool.release(std::move(handle)); }
    };

    Transfer transfer;
    CURLcode result = CURLE_OK;
    long status = 0;
    {
        Lease lease{*pool_, pool_->acquire()};
        CURL* handle = lease.handle.get();
        transfer.handle = handle;

        std::unique_ptr<curl_slist, HeaderListDeleter> headers;
        auto add_header = [&headers](const std::string& line) {
            curl_slist* list = curl_slist_append(headers.get(), line.c_str());
            if (list == nullptr) return false;
            (void)headers.release();
            headers.reset(list);
            return true;
        };

        const auto timeout_ms = static_cast<long>(std::clamp<std::int64_t>(timeout_.count(), 1, LONG_MAX));
        bool ok = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
        if (method == "GET") {
            ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        } else if (method == "POST") {
            ok = ok && curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK;
        } else {
            const std::string custom(method);
            ok = ok && curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, custom.c_str()) == CURLE_OK;
        }
        if (body != nullptr) {
            ok = ok && add_header("Content-Type: application/json");
        }
        if (body != nullptr || method == "POST") {
            // Without fields of its own a POST would read its body from stdin.
            const std::string_view fields = body != nullptr ? std::string_view(*body) : std::string_view("");
            ok = ok &&
                 curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size())) ==
                     CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_POSTFIELDS, fields.data()) == CURLE_OK;
        }
        // No "Expect: 100-continue" round trip before a large body.
        ok = ok && add_header("Expect:");
        if (authenticated) {
            // Signed as late as possible: the header carries the current second.
            const std::string auth = wallet_->auth_header(path);
            ok = ok && auth.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos &&
                 add_header("X-Wallet-Auth: " + auth);
        }
        ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
        if (!ok) return named_builder_error;

        result = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    }

    if (result != CURLE_OK && !transfer.head_complete) {
        return "Request failed: error sending request for url (" + url + ")";
    }
    // From here on a failed transfer means the body could not be read in full.
    const bool body_read = result == CURLE_OK;
    if (status < 200 || status > 299) {
        std::string error = "HTTP " + std::to_string(status) + " ";
        error.append(reason_phrase(status));
        error.append(": ");
        if (body_read) error.append(lossy_utf8(transfer.body));
        return error;
    }
    if (!body_read) return std::string(decode_error);
    return read_envelope(transfer.body, decode_data);
}

}  // namespace ostrova
