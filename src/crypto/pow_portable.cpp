// The portable search kernel: one nonce at a time through the single-block hash. Builds everywhere.
#include <algorithm>
#include <array>

#include "crypto/blake3_impl.h"
#include "crypto/pow_kernels.h"

namespace ostrova::crypto::pow_detail {

std::uint64_t pow_search_portable(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    const auto stop_requested = [&job] { return job.should_stop != nullptr && job.should_stop(job.stop_context); };
    // Only the nonce's 8 bytes at the end of the preimage change from one attempt to the next.
    std::array<std::uint8_t, pow_preimage_len> preimage{};
    std::ranges::copy(job.challenge, preimage.begin());
    Blake3Digest hash{};
    // Chain steps since the stop was last asked; short chains share one look between many attempts.
    std::uint64_t unchecked = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (unchecked >= pow_steps_per_stop_check) {
            if (stop_requested()) return i;
            unchecked = 0;
        }
        const std::uint64_t nonce = first_nonce + i;
        for (std::size_t b = 0; b < pow_nonce_len; ++b) {
            preimage[pow_challenge_len + b] = static_cast<std::uint8_t>(nonce >> (8 * b));
        }
        blake3_hash_single_block(preimage, hash);
        for (std::uint32_t iteration = 0; iteration < job.vdf_iterations;) {
            const std::uint32_t stretch = std::min(job.vdf_iterations - iteration, pow_steps_per_stop_check);
            for (std::uint32_t step = 0; step < stretch; ++step) {
                const Blake3Digest previous = hash;
                blake3_hash_single_block(previous, hash);
            }
            iteration += stretch;
            if (iteration < job.vdf_iterations && stop_requested()) return i;
        }
        unchecked += 1 + static_cast<std::uint64_t>(job.vdf_iterations);
        // Solves when hash <= target as big-endian numbers, i.e. as byte strings.
        if (!std::ranges::lexicographical_compare(job.target, hash)) job.on_solution(job.context, nonce, hash.data());
    }
    return count;
}

}  // namespace ostrova::crypto::pow_detail
