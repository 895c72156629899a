// The challenge and target texts of a mining challenge. Work is made exactly when both are 64 hex digits
// (either case), and then its bytes are what the texts spell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "miner/work.h"

namespace {

// Splits the input at its first newline into two texts, passes them to parse_work and aborts on a
// mismatch, which the fuzzer sees as a crash. The expected verdict comes from is_hex_32 on both
// texts; when work is made, it is compared with the same two texts.
bool is_hex_32(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    ostrova::models::MiningChallenge challenge;
    challenge.challenge_hash = std::string(input.substr(0, cut));
    // Without a newline the first text is the whole input. The case needs its own branch because
    // npos + 1 wraps to 0, which would make the whole input the target as well.
    challenge.difficulty_target = cut == std::string_view::npos ? std::string() : std::string(input.substr(cut + 1));
    challenge.vdf_iterations = static_cast<std::uint32_t>(size);

    const auto work = ostrova::parse_work(challenge);
    const bool expected = is_hex_32(challenge.challenge_hash) && is_hex_32(challenge.difficulty_target);
    if (work.has_value() != expected) std::abort();
    if (!work) return 0;
    // The bytes come back as lower-case hex, so the texts are lowered first; the stored texts must
    // keep their case.
    if (ostrova::crypto::to_hex(work->pow.challenge) != lower(challenge.challenge_hash) ||
        ostrova::crypto::to_hex(work->pow.target) != lower(challenge.difficulty_target) ||
        ostrova::text_of(work->challenge_hash) != challenge.challenge_hash ||
        ostrova::text_of(work->difficulty_target) != challenge.difficulty_target ||
        work->pow.vdf_iterations != challenge.vdf_iterations) {
        std::abort();
    }
    return 0;
}
