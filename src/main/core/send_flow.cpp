#include "main/core/send_flow.h"

#include <utility>

namespace ostrova::core {

SendReport submit(const ApiClient& client, const TransactionRequest& request) {
    return send_report(client.submit_transaction(request));
}

std::string resend_with_nonce(std::uint64_t nonce) {
    return "Running the same send again with --nonce " + std::to_string(nonce) +
           " resends the same transaction, which cannot be paid twice.";
}

std::string send_error_text(const SendReport& report, std::string_view how_to_resend) {
    if (report.outcome != SendOutcome::unknown) return "Error: " + report.error;
    std::string text = "Error: The node may have received the transaction, but no complete answer came back (";
    text.append(report.error).append("). ").append(how_to_resend);
    return text;
}

std::string send_status_text(const SendReport& report) {
    if (report.outcome == SendOutcome::sent) return std::string(transaction_sent_message);
    return send_error_text(report, resend_by_pressing_send);
}

std::optional<TransactionRequest> KeptSend::for_press(const SendFields& fields, std::string_view from) {
    if (kept_ && kept_->fields == fields && kept_->request.from == from) return kept_->request;
    kept_.reset();
    return std::nullopt;
}

void KeptSend::settle(SendFields fields, TransactionRequest request, SendOutcome outcome) {
    if (outcome == SendOutcome::unknown) {
        kept_ = Kept{std::move(fields), std::move(request)};
    } else {
        kept_.reset();
    }
}

}  // namespace ostrova::core
