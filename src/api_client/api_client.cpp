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
#include "crypto/fatal.h"
#include "api_client/url_rule.h"

namespace ostrova {

namespace {

// Bytes of an error body's first line kept for its bounded text: room for max_node_text_chars characters of
// four bytes each, with as many again of control characters that are dropped.
constexpr std::size_t kept_error_line_bytes = 8 * max_node_text_chars;

// Of an error answer to a send, more than this is not read as the node's refusal: an envelope is a few hundred bytes.
constexpr std::size_t max_error_body = 64u << 10;

// Easy handles kept for reuse once their request is over; each holds its open connections.
constexpr std::size_t max_idle_handles = 8;

[[noreturn]] void fail_to_build() { fatal("Failed to build HTTP client"); }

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
    std::size_t body_cap = 0;
    // The final response's status line and headers have all arrived.
    bool head_complete = false;
    long status = 0;
    // A 2xx body whole; of any other body only the start of its first line, the rest is read and dropped.
    std::string body;
    std::size_t body_size = 0;
    bool line_complete = false;
    bool line_cut = false;
    // A send's error body whole, up to a bound, so that the node's own refusal can be told from anything else.
    bool keep_error_body = false;
    std::string error_body;
    bool error_body_cut = false;

    bool success() const { return status >= 200 && status <= 299; }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        // Interim 1xx heads and a proxy's CONNECT answer leave no final status behind.
        long code = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200) {
            transfer.head_complete = true;
            transfer.status = code;
            // A body grown by doubling would hold up to twice its size; a declared length within the cap is
            // taken at its word (a shorter body only leaves room unused).
            curl_off_t declared = -1;
            if (transfer.success() &&
                curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
                declared > 0 && static_cast<std::uint64_t>(declared) <= transfer.body_cap) {
                transfer.body.reserve(static_cast<std::size_t>(declared));
            }
        }
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (length > transfer.body_cap - transfer.body_size) return 0;  // stops the transfer: body too large
    transfer.body_size += length;
    if (transfer.success()) {
        transfer.body.append(data, length);
        return length;
    }
    if (transfer.keep_error_body && !transfer.error_body_cut) {
        if (length > max_error_body - transfer.error_body.size()) {
            transfer.error_body_cut = true;
            transfer.error_body.clear();
        } else {
            transfer.error_body.append(data, length);
        }
    }
    if (transfer.line_complete) return length;
    std::string_view chunk(data, length);
    if (const auto end = chunk.find_first_of("\r\n"); end != std::string_view::npos) {
        chunk = chunk.substr(0, end);
        transfer.line_complete = true;
    }
    const std::size_t room = kept_error_line_bytes - transfer.body.size();
    if (chunk.size() > room) {
        chunk = chunk.substr(0, room);
        transfer.line_cut = true;
        transfer.line_complete = true;
    }
    transfer.body.append(chunk);
    return length;
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return runtime_stopping() ? 1 : 0;
}

// Collects the lines of a request's headers; the list is freed with the owner.
class HeaderList {
public:
    [[nodiscard]] bool add(const std::string& line) {
        curl_slist* list = curl_slist_append(list_.get(), line.c_str());
        if (list == nullptr) return false;
        (void)list_.release();
        list_.reset(list);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

private:
    std::unique_ptr<curl_slist, HeaderListDeleter> list_;
};

// Written once before the first request, only read afterwards.
HeaderList& pinned_hosts() {
    static HeaderList list;
    return list;
}


}  // namespace

void pin_host_addresses(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (!pinned_hosts().add(entry)) fail_to_build();
    }
}

std::string bounded_node_text(std::string_view bytes, bool more_follows) {
    const std::string text = lossy_utf8(bytes);
    std::string out;
    std::size_t chars = 0;
    bool cut = more_follows;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view ch(text.data() + i, length);
        i += length;
        // C0 controls and DEL, and C1 controls (U+0080..U+009F). Line ends, also U+2028 and U+2029, which text
        // views break on, end the line.
        if (ch == "\n" || ch == "\r" || ch == "\xE2\x80\xA8" || ch == "\xE2\x80\xA9") {
            break;
        }
        if (lead < 0x20 || lead == 0x7F || (lead == 0xC2 && static_cast<unsigned char>(ch[1]) < 0xA0)) continue;
        if (chars == max_node_text_chars) {
            cut = true;
            break;
        }
        out.append(ch);
        ++chars;
    }
    if (cut) {
        // The ellipsis takes the place of the last character kept when the line was full.
        if (chars == max_node_text_chars) {
            std::size_t last = out.size() - 1;
            while ((static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) --last;
            out.resize(last);
        }
        out.append("\xE2\x80\xA6");
    }
    return out;
}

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

namespace {

// Options of one request on a fresh or reset handle; false when the HTTP client refuses one.
[[nodiscard]] bool set_options(CURL* handle, Transfer& transfer, const std::string& url, bool post,
                               const std::string* body, const HeaderList& headers, std::chrono::milliseconds timeout,
                               bool one_attempt) {
    const auto timeout_ms = static_cast<long>(std::clamp<std::int64_t>(timeout.count(), 1, LONG_MAX));
    const bool ok = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                    (pinned_hosts().get() == nullptr ||
                     curl_easy_setopt(handle, CURLOPT_RESOLVE, pinned_hosts().get()) == CURLE_OK);
    if (!post) return ok && curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    // A kept-alive connection that dies after taking the whole request makes libcurl send it again on a new one, and
    // an HTTP/2 stream can be replayed as well: a payment goes out once, on a connection of its own that is closed
    // after it, over HTTP/1.1. What became of that one attempt is then all there is to judge.
    if (one_attempt &&
        (curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L) != CURLE_OK ||
         curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L) != CURLE_OK ||
         curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) != CURLE_OK)) {
        return false;
    }
    // Without fields of its own a POST would read its body from stdin.
    const std::string_view fields = body != nullptr ? std::string_view(*body) : std::string_view("");
    return ok && curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size())) ==
               CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_POSTFIELDS, fields.data()) == CURLE_OK;
}

// What one attempt at a send says about the node holding it. Before the whole body went out the node cannot hold
// it; after, only the node's own refusal in a complete answer rules it out. Anything else, a 5xx from the node or a
// gateway in front of it included, leaves it open.
SendAttempt judged_attempt(const Transfer& transfer, CURLcode result, bool request_sent) {
    SendAttempt attempt;
    attempt.request_sent = request_sent;
    attempt.answer_complete = result == CURLE_OK && transfer.head_complete;
    if (!attempt.answer_complete || transfer.success() || transfer.status >= 500 || transfer.error_body_cut) {
        return attempt;
    }
    const auto envelope = models::decode_envelope<models::AnyValue>(transfer.error_body, &runtime_stopping);
    attempt.node_refused = envelope && envelope->success == false && !envelope->error.empty();
    return attempt;
}

// What a finished transfer gives: a 2xx body, or the error text of the answer or of its absence.
std::expected<std::string, std::string> transfer_result(Transfer& transfer, CURLcode result, const std::string& url) {
    if (result != CURLE_OK && !transfer.head_complete) {
        return std::unexpected("Request failed: error sending request for url (" + url + ")");
    }
    // From here on a failed transfer means the body could not be read in full.
    const bool body_read = result == CURLE_OK;
    if (!transfer.success()) {
        std::string error = "HTTP " + std::to_string(transfer.status) + " ";
        error.append(reason_phrase(transfer.status));
        error.append(": ");
        if (body_read) error.append(bounded_node_text(transfer.body, transfer.line_cut));
        return std::unexpected(std::move(error));
    }
    if (!body_read) return std::unexpected(std::string(decode_error_text));
    return std::move(transfer.body);
}

}  // namespace

std::expected<std::string, std::string> ApiClient::request(Method method, std::string_view path, bool authenticated,
                                                           const std::string* body, std::size_t body_cap,
                                                           SendAttempt* attempt) const {
    const auto url = checked_request_url(request_url(base_url_, path));
    if (!url) return std::unexpected("Request failed: " + url.error());
    const auto named_builder_error = "Request failed: " + std::string(builder_error_text) + " for url (" + *url + ")";
    if (authenticated && !wallet_) return std::unexpected(named_builder_error);

    HeaderList headers;
    // No "Expect: 100-continue" round trip before a large body.
    bool ok = headers.add("Expect:");
    if (body != nullptr) ok = ok && headers.add("Content-Type: application/json");
    if (authenticated) {
        // Signed as late as possible: the header carries the current second.
        const std::string auth = wallet_->auth_header(path);
        ok = ok && auth.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos &&
             headers.add("X-Wallet-Auth: " + auth);
    }
    if (!ok) return std::unexpected(named_builder_error);

    // The handle goes back to the pool however the request ends.
    struct Lease {
        Pool& pool;
        EasyHandle handle;
        ~Lease() { pool.release(std::move(handle)); }
    };

    Transfer transfer;
    transfer.body_cap = body_cap;
    transfer.keep_error_body = attempt != nullptr;
    CURLcode result = CURLE_OK;
    bool request_sent = false;
    {
        Lease lease{*pool_, pool_->acquire()};
        transfer.handle = lease.handle.get();
        if (!set_options(transfer.handle, transfer, *url, method == Method::post, body, headers, timeout_,
                         attempt != nullptr)) {
            return std::unexpected(named_builder_error);
        }
        result = curl_easy_perform(transfer.handle);
        // The body goes out after the head, so a whole body means a whole request. Bytes handed to the kernel
        // count as sent: from there on nothing here can take them back.
        curl_off_t uploaded = 0;
        const auto body_size = static_cast<curl_off_t>(body != nullptr ? body->size() : 0);
        request_sent = body_size > 0 &&
                       curl_easy_getinfo(transfer.handle, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK &&
                       uploaded >= body_size;
    }
    auto answer = transfer_result(transfer, result, *url);
    if (attempt != nullptr) *attempt = judged_attempt(transfer, result, request_sent);
    return answer;
}

}  // namespace ostrova
