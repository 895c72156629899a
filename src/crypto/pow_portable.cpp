// The portable search kernel: one nonce at a time through the single-block hash. Builds everywhere.
#include <algorithm>
#include <array>

#include "crypto/blake3_impl.h"
#include "crypto/pow_kernels.h"

namespace ostrova::crypto::pow_detail {

void pow_search_portable(const PowKernelJob& job, std::uint64_t first_nonce, std::uint64_t count) {
    // Only the nonce's 8 bytes at the end of the preimage change from one attempt to the next.
    std::array<std::uint8_t, pow_preimage_len> preimage{};
    std::ranges::copy(job.challenge, preimage.begin());
    Blake3Digest hash{};
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t nonce = first_nonce + i;
        for (std::size_t b = 0; b < pow_nonce_len; ++b) {
            preimage[pow_challenge_len + b] = static_cast<std::uint8_t>(nonce >> (8 * b));
        }
        blake3_hash_single_block(preimage, hash);
        for (std::uint32_t iteration = 0; iteration < job.vdf_iterations; ++iteration) {
            const Blake3Digest previous = hash;
            blake3_hash_single_block(previous, hash);
        }
        // Solves when hash <= target as big-endian numbers, i.e. as byte strings.
        if (!std::ranges::lexicographical_compare(job.target, hash)) job.on_solution(job.context, nonce, hash.data());
    }
}

}  // namespace ostrova::crypto::pow_detail
