#pragma once
// A send from the signed request to the line the user reads, and the memory that makes a second press after a lost
// answer post the same transaction again instead of signing another one, until the node shows it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/api_client.h"
#include "wallet/transaction.h"

namespace ostrova::core {

inline constexpr std::string_view transaction_sent_message = "Transaction sent!";

// What became of a send: the node took it, the node (or nothing on the way) refused it, or nobody can tell.
enum class SendOutcome { sent, refused, unknown };

struct SendReport {
    SendOutcome outcome = SendOutcome::sent;
    std::string error;  // the client's one line; empty when sent
};

// What the client's answer to a send says became of it.
template <class R>
SendReport send_report(const SendResult<R>& result) {
    if (result.answer) return {};
    return {result.outcome_unknown ? SendOutcome::unknown : SendOutcome::refused, result.answer.error()};
}

// Posts the signed request once and says what became of it.
SendReport submit(const ApiClient& client, const TransactionRequest& request);

// How each front end tells its user to repeat a send of unknown outcome.
inline constexpr std::string_view resend_by_pressing_send =
    "Pressing Send again resends the same transaction, which cannot be paid twice.";
std::string resend_with_nonce(std::uint64_t nonce);
// What ostrova-cli says after a repeat with --nonce was refused: the node may hold the first, and how to look for
// it: from a few minutes before the first signing on, which a nonce the clock gave tells.
std::string refused_repeat_note(std::string_view to, std::string_view amount, std::uint64_t nonce,
                                std::chrono::system_clock::time_point now);

// "Error: " and the client's text when the outcome is known; when it is not, one line saying that the node may have
// the transaction, why nobody knows, and `how_to_resend`.
std::string send_error_text(const SendReport& report, std::string_view how_to_resend);

// The window's line for a finished send: "Transaction sent!" or an "Error: " text.
std::string send_status_text(const SendReport& report);

// The three fields of a send as typed; an empty memo is no memo.
struct SendFields {
    std::string to;
    std::string amount;
    std::string memo;
    bool operator==(const SendFields&) const = default;
};

// The address in groups where it is a whole address (see grouped_address), else as it stands.
std::string shown_address(std::string_view address);
// "3 XVA to osv 12345678 …": the payment as a status names it.
std::string payment_words(const SendFields& fields);

// How far a node's clock may lag ours and still count as having recorded a send made after it.
inline constexpr std::chrono::minutes history_clock_margin{5};

// What a look into the node's history needs of one pending send.
struct PendingLookup {
    std::uint64_t nonce = 0;
    std::string from;
    std::string to;
    std::string amount;
    std::chrono::system_clock::time_point signed_at;
    // Ids of records of this same payment that the history held before it was sent; none when that look failed.
    std::optional<std::vector<std::string>> ids_before;
};

// Ids of the history's records that pay `amount` from `from` to `to`.
std::vector<std::string> same_payment_ids(const models::TransactionHistory& history, std::string_view from,
                                          std::string_view to, std::string_view amount);

// The nonces of the pending sends that the history shows: a record from the sender to the recipient of the amount,
// stamped no earlier than the signing less history_clock_margin, whose id was not there before the send. A send whose
// look before it failed is never seen: an earlier identical payment could pass for it. A record accounts for one
// send only. A node records no
// nonce, so an identical payment made from this wallet elsewhere in that time (another program with the same phrase) is
// taken for this one.
std::vector<std::uint64_t> seen_in_history(const std::vector<PendingLookup>& pending,
                                           const models::TransactionHistory& history);

// "2026-01-31T12:00:00Z": a time as find-sent's --since takes it.
std::string utc_seconds_text(std::chrono::system_clock::time_point time);

// A node's record time in RFC 3339 UTC, with or without a fraction of a second; none when it is not one.
std::optional<std::chrono::system_clock::time_point> record_time(std::string_view timestamp);

// What a press of Send does.
enum class PressAction {
    sign,     // sign a new transaction and post it
    resend,   // post the pending transaction again, byte for byte
    confirm,  // nothing yet: the line asks for a second press
};
struct PressPlan {
    PressAction action = PressAction::sign;
    std::optional<TransactionRequest> request;  // resend: what goes out again
    std::string text;                           // confirm: the line to show
};

// One press's work off the window's thread: for a new signing, a look at what the history already holds of this
// payment, then the signing; then the one post.
struct PressResult {
    TransactionRequest request;
    SendReport report;
    bool resent = false;
    std::chrono::system_clock::time_point signed_at;
    std::optional<std::vector<std::string>> ids_before;
};
PressResult run_press(const ApiClient& client, const SendFields& fields, std::optional<TransactionRequest> again,
                      const UtcClock& clock = system_utc_now);

// A finished send as the window shows it.
struct SendStatus {
    std::string text;     // "Transaction sent!" or an "Error: " line
    std::string payment;  // which payment the line speaks of
};

// The payments of one window whose outcome is open, and the last one the node took. A send with no complete answer
// stays pending until a resend is taken, the node's history shows it, or the user lets it go; a refusal of a resend
// does not end it, since the node may refuse a repeat because it holds the first. While one is pending, and right
// after a send was taken, a press that would pay again asks for a second press first. Kept in memory only. Not
// thread-safe: the window touches it from its own thread only.
class SendBook {
public:
    // What a press of these fields, signed by `from`, does. A press with the recipient and amount of a pending send
    // resends it, whatever the memo; another payment while one is pending, or the one just sent, waits for a
    // second press with unchanged fields.
    [[nodiscard]] PressPlan plan(const SendFields& fields, std::string_view from);
    // A press ended. `resent`: the pending request went out again. `ids_before`: what the history held of this
    // payment before a new signing (none when that look failed).
    SendStatus settle(const SendFields& typed, const TransactionRequest& request, bool resent, const SendReport& report,
                      std::chrono::system_clock::time_point signed_at,
                      std::optional<std::vector<std::string>> ids_before);

    [[nodiscard]] bool has_pending() const { return !pending_.empty(); }
    [[nodiscard]] std::vector<PendingLookup> lookups() const;
    // A history lookup's result: the sends it showed end, and the rest say when they were last looked for.
    // Returns what the status says of those it found (empty when none).
    SendStatus seen(const std::vector<std::uint64_t>& nonces, bool history_read);
    // The user checked and lets the oldest pending send go; false when there is none, or its repeat is out.
    bool let_go();
    // The pending line: the oldest pending send, its state and how many more wait; empty when none.
    [[nodiscard]] std::string pending_text() const;

private:
    struct Pending {
        SendFields fields;  // the memo is the one that went out
        TransactionRequest request;
        std::chrono::system_clock::time_point signed_at;
        std::optional<std::vector<std::string>> ids_before;
        std::string state;
    };
    std::vector<Pending> pending_;
    std::optional<SendFields> just_sent_;
    std::optional<SendFields> confirmed_;  // the fields a confirm line named; the next press of them goes ahead
    std::optional<std::uint64_t> resending_;  // the pending send whose repeat is out: only its answer ends it
};

}  // namespace ostrova::core
