#pragma once
// A send from the signed request to the line the user reads, and the memory that makes a second press after a lost
// answer post the same transaction again instead of signing another one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The send flow's one signed request whose outcome is unknown. Posting it again is safe where signing anew is not:
// a node that has it refuses the repeated nonce, a node that has not takes it. Kept in memory only, for as long as
// its owner lives. Not thread-safe: the window touches it from its own thread only.
class KeptSend {
public:
    // The request to post again for a press of these fields signed by `from`. When anything differs the kept
    // request is forgotten and nothing is returned: the press signs anew.
    [[nodiscard]] std::optional<TransactionRequest> for_press(const SendFields& fields, std::string_view from);
    // A send ended: one of unknown outcome is kept for the next press; any known answer forgets what was kept.
    void settle(SendFields fields, TransactionRequest request, SendOutcome outcome);
    [[nodiscard]] bool holds_request() const { return kept_.has_value(); }

private:
    struct Kept {
        SendFields fields;
        TransactionRequest request;
    };
    std::optional<Kept> kept_;
};

}  // namespace ostrova::core
