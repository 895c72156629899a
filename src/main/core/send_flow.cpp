/*
 * Carries a payment from the press of Send to a known outcome, including the case where no
 * complete answer comes back. SendBook::plan decides whether a press pays, asks again or repeats a
 * pending send; run_press signs and submits, and SendBook::settle files the answer. Sends with an
 * unknown outcome stay in pending_, oldest first, until a repeat is accepted, the history shows
 * them or the user lets them go. lookups feeds seen_in_history, whose nonces go back to seen. Each
 * resend planned must reach settle, since until then its entry is locked by resending_.
 */
#include "main/core/send_flow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "main/core/hints.h"
#include "main/core/rules.h"

namespace ostrova::core {

SendReport submit(const ApiClient& client, const TransactionRequest& request) {
    return send_report(client.submit_transaction(request));
}

std::string resend_with_nonce(std::uint64_t nonce) {
    return "Running the same send again with --nonce " + std::to_string(nonce) +
           " resends the same transaction, which cannot be paid twice.";
}

std::string refused_repeat_note(std::string_view to, std::string_view amount, std::uint64_t nonce,
                                std::chrono::system_clock::time_point now) {
    std::string text = "The node may refuse a repeat because it already holds the first send with this nonce. Look "
                       "for it with: ostrova-cli find-sent --to " +
                       std::string(to) + " --amount " + std::string(amount);
    // A nonce the clock gave is the first signing's time; only from a little before it on can a payment be that one.
    const auto signed_at = std::chrono::system_clock::time_point(std::chrono::milliseconds(nonce));
    const auto since = signed_at - history_clock_margin;
    // Tells a clock nonce in milliseconds from one chosen by hand: 7 would mean a moment in 1970,
    // so the text gets a placeholder instead of a misleading time.
    if (signed_at > now - std::chrono::days(366) && signed_at <= now + std::chrono::days(1)) {
        text += " --since " + utc_seconds_text(since);
    } else {
        text += " --since <the time of the first send, less a few minutes>";
    }
    return text;
}

std::string send_error_text(const SendReport& report, std::string_view how_to_resend) {
    // Only an unknown outcome gets the advice on resending; otherwise the error stands alone.
    if (report.outcome != SendOutcome::unknown) return "Error: " + report.error;
    std::string text = "Error: The node may have received the transaction, but no complete answer came back (";
    text.append(report.error).append("). ").append(how_to_resend);
    return text;
}

std::string send_status_text(const SendReport& report) {
    if (report.outcome == SendOutcome::sent) return std::string(transaction_sent_message);
    return send_error_text(report, resend_by_pressing_send);
}

std::string shown_address(std::string_view address) {
    // A text that is not a whole address has no grouped form and is shown as it is, so the message
    // still names a recipient.
    std::string grouped = grouped_address(address);
    return grouped.empty() ? std::string(address) : grouped;
}

std::string payment_words(const SendFields& fields) {
    std::string text = fields.amount + " XVA to " + shown_address(fields.to);
    if (!fields.memo.empty()) text.append(", memo \"").append(fields.memo).append("\"");
    return text;
}

namespace {

// Compares by value, so "1.5" and "1.50" are the same amount. Texts that are not numbers match
// only when identical.
bool same_amount(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto x = parse_decimal(a);
    const auto y = parse_decimal(b);
    return x && y && *x == *y;
}

// The memo is left out on purpose of the comparison: the same recipient and amount with another
// memo is still treated as a repeat of the payment.
bool same_payment(const SendFields& a, const SendFields& b) {
    return a.to == b.to && same_amount(a.amount, b.amount);
}

// A node keeps the amount as the number our text reads as: any other number, however near, is another payment.
bool records_amount(double recorded, std::string_view sent) {
    const auto value = parse_decimal(sent);
    return value && recorded == *value;
}

bool parse_digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + count, out);
    // All `count` characters must be used: "1:" read as two digits stops after the first and
    // fails.
    return ec == std::errc() && end == text.data() + at + count;
}

}  // namespace

std::string utc_seconds_text(std::chrono::system_clock::time_point time) {
    // Floor, unlike a plain cast, also rounds down for times before 1970, so the time of day below
    // is never negative.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss hms{seconds - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

namespace {

std::string clock_text(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const std::chrono::hh_mm_ss hms{seconds - std::chrono::floor<std::chrono::days>(seconds)};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d UTC", static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buffer;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> record_time(std::string_view text) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // The length is tested first, so every fixed position up to 19 exists. Twenty characters is
    // the shortest form accepted, "2024-05-01T10:20:30Z".
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':' || !parse_digits(text, 0, 4, y) || !parse_digits(text, 5, 2, mo) ||
        !parse_digits(text, 8, 2, d) || !parse_digits(text, 11, 2, h) || !parse_digits(text, 14, 2, mi) ||
        !parse_digits(text, 17, 2, sec)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    nanoseconds fraction{0};
    if (text[at] == '.') {
        // The first digit after the point is worth 100,000,000 ns: ".25" adds 200,000,000 and
        // 50,000,000. After nine digits the scale is 0, so further digits are read but add
        // nothing.
        long long scale = 100'000'000;
        ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += nanoseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == first) return std::nullopt;
    }
    const std::string_view zone = text.substr(at);
    // Only UTC is accepted; a time with another offset counts as unreadable rather than being
    // converted.
    if (zone != "Z" && zone != "z" && zone != "+00:00") return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The clock's nanoseconds reach from 1677 to 2262; a time outside what it holds is no record's.
    if (!date.ok() || y < 1970 || y > 2200 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    // A leap second passes the check above and rolls over: 23:59:60 becomes 00:00:00 of the next
    // day. The cast drops what is finer than the system clock's own tick.
    return time_point_cast<system_clock::duration>(sys_days(date) + hours(h) + minutes(mi) + seconds(sec) + fraction);
}

// Run before a send goes out, this gives the ids of earlier payments that look just like it, which
// seen_in_history later rules out.
std::vector<std::string> same_payment_ids(const models::TransactionHistory& history, std::string_view from,
                                          std::string_view to, std::string_view amount) {
    std::vector<std::string> ids;
    for (const auto& record : history) {
        if (record.from == from && record.to == to && records_amount(record.amount, amount)) ids.push_back(record.id);
    }
    return ids;
}

std::vector<std::uint64_t> seen_in_history(const std::vector<PendingLookup>& pending,
                                           const models::TransactionHistory& history) {
    std::vector<std::uint64_t> found;
    // A record can settle one send only, so two pending sends of the same amount to the same
    // address need two records.
    std::vector<bool> used(history.size(), false);
    for (const auto& send : pending) {
        // Without the look before the send, an earlier payment of the same kind could pass for this one.
        if (!send.ids_before) continue;
        for (std::size_t i = 0; i < history.size(); ++i) {
            const auto& record = history[i];
            if (used[i] || record.from != send.from || record.to != send.to ||
                !records_amount(record.amount, send.amount)) {
                continue;
            }
            const auto stamped = record_time(record.timestamp);
            // The margin allows for a node clock running behind ours. A record without a readable
            // time never counts as proof.
            if (!stamped || *stamped < send.signed_at - history_clock_margin) continue;
            // A record already there before the send went out is an earlier payment, however well
            // the rest matches.
            if (std::ranges::find(*send.ids_before, record.id) != send.ids_before->end()) continue;
            used[i] = true;
            found.push_back(send.nonce);
            break;
        }
    }
    return found;
}

PressResult run_press(const ApiClient& client, const SendFields& fields, std::optional<TransactionRequest> again,
                      const UtcClock& clock) {
    PressResult press;
    press.resent = again.has_value();
    if (again) {
        // The stored request goes out unchanged, with its old nonce, so the node can recognise it
        // as the same transaction. No new history look or signing time is taken, as the pending
        // entry keeps the first ones.
        press.request = std::move(*again);
    } else {
        // A record of this same payment that the history holds before it goes out is not this one, should its
        // answer be lost.
        const std::string& from = client.wallet()->address();
        // A failed read does not stop the send. It leaves ids_before unset, which is not the same
        // as an empty list: unset means the history cannot settle this send later, empty means
        // there was no earlier payment like it.
        if (auto history = client.get_auth<models::TransactionHistory>("/api/v1/transactions/history")) {
            press.ids_before = same_payment_ids(*history, from, fields.to, fields.amount);
        }
        // Taken before signing, so that the record's time is not expected to be later than it can
        // be.
        press.signed_at = clock();
        press.request = build_signed_transaction(*client.wallet(), fields.to, fields.amount, fields.memo, clock);
    }
    press.report = submit(client, press.request);
    return press;
}

// The order of the checks matters. A pending send of the same payment is repeated first, before
// any question, because signing it anew would create a second payment. Then a confirmation given
// by the previous press is used up, and only then is a new question considered.
PressPlan SendBook::plan(const SendFields& fields, std::string_view from) {
    for (const auto& send : pending_) {
        if (send.request.from == from && same_payment(send.fields, fields)) {
            confirmed_.reset();
            // From here until settle, seen and let_go leave this entry alone, so it cannot vanish
            // while its repeat is out.
            resending_ = send.request.nonce;
            return {PressAction::resend, send.request, {}};
        }
    }
    // Holds only for the very fields the question was about; after an edit the press is judged
    // afresh.
    if (confirmed_ && *confirmed_ == fields) {
        confirmed_.reset();
        return {};
    }
    // The same payment was handled above, so whatever waits here from this address is a different
    // one, and the user is asked before paying on top of it.
    const auto waiting = std::ranges::find(pending_, from, [](const Pending& send) { return send.request.from; });
    std::string text;
    if (waiting != pending_.end()) {
        text = "Not sent: " + waiting->fields.amount + " XVA to " + shown_address(waiting->fields.to) +
               " may already have been paid and is still pending. Pressing Send again pays this one as well.";
    } else if (just_sent_ && same_payment(*just_sent_, fields)) {
        text = "Not sent: " + just_sent_->amount + " XVA to " + shown_address(just_sent_->to) +
               " was just sent. Pressing Send again pays it once more.";
    } else {
        confirmed_.reset();
        return {};
    }
    // Remembered so that the next press with unchanged fields goes through.
    confirmed_ = fields;
    return {PressAction::confirm, std::nullopt, std::move(text)};
}

SendStatus SendBook::settle(const SendFields& typed, const TransactionRequest& request, bool resent,
                            const SendReport& report, std::chrono::system_clock::time_point signed_at,
                            std::optional<std::vector<std::string>> ids_before) {
    // A nonce is only looked up together with its sender, as sends from several addresses can be
    // pending together.
    const auto kept = std::ranges::find_if(pending_, [&](const Pending& send) {
        return send.request.nonce == request.nonce && send.request.from == request.from;
    });
    SendFields sent_fields = typed;
    // A resend carries the memo of the first send, so the words shown take it from the request and
    // not from the form.
    sent_fields.memo = request.memo.value_or("");
    SendStatus status{send_status_text(report), payment_words(sent_fields)};
    if (resent) resending_.reset();
    if (resent && kept == pending_.end()) {
        // Nothing can end a send while its repeat is out, so this is a program's own slip: keep what was said.
        if (report.outcome != SendOutcome::sent) return {};
        just_sent_ = sent_fields;
        return status;
    }
    // An earlier "just sent" no longer describes the latest send; it is set again below only if
    // this one was accepted.
    just_sent_.reset();
    if (resent) {
        // The early return above has ruled out a missing entry, so `kept` can be used from here
        // on.
        status.payment = payment_words(kept->fields);
        if (report.outcome == SendOutcome::sent) {
            // Copied before the erase, which ends the life of the entry `kept` points to; nothing
            // below uses it again.
            just_sent_ = kept->fields;
            pending_.erase(kept);
        } else if (report.outcome == SendOutcome::refused) {
            // A refusal does not end the entry: the node may be refusing because the first send
            // went through, so dropping it could lead to paying twice.
            status.text = "Error: " + report.error +
                          ". The node may refuse a repeat because it already holds the first send: it stays pending "
                          "until the wallet sees it in the node's history.";
            kept->state = "the repeat was refused";
        } else {
            kept->state = "the repeat got no complete answer either";
        }
        // Tells the user that a memo edited between the two presses did not go out.
        if (typed.memo != sent_fields.memo) {
            status.text +=
                sent_fields.memo.empty()
                    ? " It went out with no memo, as first sent: the memo is not signed."
                    : " It went out with its first memo \"" + sent_fields.memo + "\": the memo is not signed.";
        }
        return status;
    }
    // A fresh send that was refused leaves nothing behind: it is neither pending nor just sent, so
    // pressing again raises no question about it.
    if (report.outcome == SendOutcome::sent) {
        just_sent_ = sent_fields;
    } else if (report.outcome == SendOutcome::unknown && !resent) {
        // Chooses the first state text, which pending_text shows; without the earlier ids this
        // text stays, since no look can settle the entry.
        const bool lookable = ids_before.has_value();
        pending_.push_back({sent_fields, request, signed_at, std::move(ids_before),
                            lookable ? "not looked for yet"
                                     : "the history could not be read before it went out, so the wallet cannot tell "
                                       "it from an earlier payment: check the history, then let it go"});
    }
    return status;
}

std::vector<PendingLookup> SendBook::lookups() const {
    std::vector<PendingLookup> out;
    for (const auto& send : pending_) {
        // Addresses and amount come from the request, since the history is compared with what went
        // out.
        out.push_back({send.request.nonce, send.request.from, send.request.to, send.request.amount, send.signed_at,
                       send.ids_before});
    }
    return out;
}

// Takes the nonces seen_in_history found and drops those entries, while the others get a new state
// text. The status stays empty when nothing was found; with several found at once it names the
// last one.
SendStatus SendBook::seen(const std::vector<std::uint64_t>& nonces, bool history_read) {
    SendStatus status;
    const auto now = std::chrono::system_clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        // A send whose repeat is out is settled by that repeat's answer; the next look sees it again if need be.
        if (resending_ == it->request.nonce) {
            ++it;
            continue;
        }
        if (std::ranges::find(nonces, it->request.nonce) != nonces.end()) {
            status = {std::string(transaction_sent_message), payment_words(it->fields) + ": in the node's history"};
            // A payment confirmed this way also counts as just sent, so pressing Send with the
            // same fields asks before paying again.
            just_sent_ = it->fields;
            // Erasing gives the next position, so the loop must not step on as well.
            it = pending_.erase(it);
            continue;
        }
        if (!it->ids_before) {
            ++it;
            continue;
        }
        // A failed read is worded apart from a missing record, since it says nothing about the
        // payment.
        it->state = (history_read ? "not in the node's history at " : "the node's history could not be read at ") +
                    clock_text(now);
        ++it;
    }
    return status;
}

// Drops only the oldest entry, the one pending_text describes, and returns false if there is none
// or its repeat is still out.
bool SendBook::let_go() {
    if (pending_.empty() || resending_ == pending_.front().request.nonce) return false;
    pending_.erase(pending_.begin());
    // An earlier confirmation may have answered a warning about the entry just dropped, so it must
    // not carry over to the next press.
    confirmed_.reset();
    return true;
}

std::string SendBook::pending_text() const {
    if (pending_.empty()) return {};
    const Pending& oldest = pending_.front();
    std::string text = "Pending: " + payment_words(oldest.fields) + ". No answer said whether the node took it; " +
                       (oldest.ids_before ? "the wallet looks for it in the node's history (" + oldest.state + ")."
                                          : oldest.state + ".");
    // The oldest is already described, so the count leaves it out: three pending sends end with "2
    // more pending."
    if (pending_.size() > 1) text += " " + std::to_string(pending_.size() - 1) + " more pending.";
    return text;
}

}  // namespace ostrova::core
