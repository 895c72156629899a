/*
 * Turns a recipient, an amount and a memo into a signed request. The shorter overload takes its
 * nonce from the clock and hands over to the longer one, which fills the record, then joins four
 * of its fields into a message, hashes that and has the wallet sign the hash. The signature comes
 * last because it depends on fields already in the record.
 */
#include "wallet/transaction.h"

#include <cstdio>

#include "crypto/blake3.h"
#include "crypto/bytes.h"

namespace ostrova {

std::string transaction_message(std::string_view from, std::string_view to, std::string_view amount,
                                std::uint64_t nonce) {
    std::string message;
    // 23 is three colons plus the 20 digits of the largest 64-bit nonce, so the appends never
    // outgrow it.
    message.reserve(from.size() + to.size() + amount.size() + 23);
    message.append(from).append(":").append(to).append(":").append(amount).append(":").append(std::to_string(nonce));
    return message;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ns = time_point_cast<nanoseconds>(time);
    // Rounding down, not towards zero, keeps the time of day non-negative before 1970: one second
    // before the epoch gives 1969-12-31 23:59:59.
    const auto day = floor<days>(ns);
    const year_month_day ymd{day};
    const hh_mm_ss hms{floor<seconds>(ns - day)};
    const auto nanos = (ns - floor<seconds>(ns)).count();

    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                          static_cast<int>(hms.seconds().count()));
    std::string out(buf, static_cast<std::size_t>(n));
    // Tried from coarse to fine, as a multiple of a million is also one of a thousand: 120,000,000
    // ns gives ".120" and 120,500,000 gives ".120500".
    if (nanos % 1'000'000 == 0 && nanos != 0) {
        n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0 && nanos != 0) {
        n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else if (nanos != 0) {
        n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    } else {
        // Without this reset n would still be the length of the date text, which would be appended
        // twice.
        n = 0;
    }
    out.append(buf, static_cast<std::size_t>(n));
    out += "+00:00";
    return out;
}

TransactionRequest build_signed_transaction(const Wallet& wallet, std::string to, std::string amount,
                                            std::string memo, const UtcClock& clock) {
    using namespace std::chrono;
    // Two separate readings: the timestamp may name a later millisecond than the nonce.
    const auto nonce = static_cast<std::uint64_t>(duration_cast<milliseconds>(clock().time_since_epoch()).count());
    return build_signed_transaction(wallet, std::move(to), std::move(amount), std::move(memo), nonce, clock);
}

TransactionRequest build_signed_transaction(const Wallet& wallet, std::string to, std::string amount, std::string memo,
                                            std::uint64_t nonce, const UtcClock& clock) {
    TransactionRequest request{
        .from = wallet.address(),
        .to = std::move(to),
        .amount = std::move(amount),
        .fee = std::string(1, '0'),
        .nonce = nonce,
        .signature = {},
        .timestamp = rfc3339_utc(clock()),
        .memo = memo.empty() ? std::nullopt : std::optional<std::string>(std::move(memo)),
    };

    // Reads the record's fields because the parameters were moved from above.
    const auto hash = crypto::blake3(crypto::as_bytes(transaction_message(request.from, request.to, request.amount, request.nonce)));
    request.signature = wallet.sign_transaction(hash);
    return request;
}

}  // namespace ostrova
