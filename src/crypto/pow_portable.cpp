// The portable search kernel: one nonce at a time through the single-block hash. Builds everywhere.
#include <algorithm>
#include <array>

#include "crypto/blake3_impl.h"
#include "crypto/pow_checks.h"
#include "crypto/pow_kernels.h"

namespace ostrova::crypto::pow_detail {

std::uint64_t pow_search_portable(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    StopChecks checks(job);
    // Only the nonce's 8 bytes at the end of the preimage change from one attempt to the next.
    std::array<std::uint8_t, pow_preimage_len> preimage{};
    std::ranges::copy(job.challenge, preimage.begin());
    Blake3Digest hash{};
    for (std::uint64_t i = 0; i < count; ++i) {
        if (checks.due()) return i;
        const std::uint64_t nonce = first_nonce + i;
        for (std::size_t b = 0; b < pow_nonce_len; ++b) {
            preimage[pow_challenge_len + b] = static_cast<std::uint8_t>(nonce >> (8 * b));
        }
        blake3_hash_single_block(preimage, hash);
        checks.count(1);
        for (std::uint32_t iteration = 0; iteration < job.vdf_iterations;) {
            const std::uint32_t stretch = std::min(job.vdf_iterations - iteration, checks.steps_left());
            for (std::uint32_t step = 0; step < stretch; ++step) {
                const Blake3Digest previous = hash;
                blake3_hash_single_block(previous, hash);
            }
            iteration += stretch;
            checks.count(stretch);
            if (iteration < job.vdf_iterations && checks.due()) return i;
        }
        if (meets_target(hash.data(), job.target)) {
            if (checks.ask()) return i;
            job.on_solution(job.context, nonce, hash.data());
            if (checks.ask()) return i + 1;
        }
    }
    return count;
}

}  // namespace ostrova::crypto::pow_detail
