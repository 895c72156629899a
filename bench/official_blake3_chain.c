/* The chain of official_blake3_chain.h, in C against the library's own internal interface. */
#include <stdint.h>
#include <string.h>

#include "blake3_impl.h"
#include "official_blake3_chain.h"

size_t official_blake3_lanes(void) {
    return blake3_simd_degree();
}

/* The library's blake3_avx2.c, compiled under this name so that it can sit beside the assembly version. */
void official_blake3_hash_many_avx2_intrinsics(const uint8_t* const* inputs, size_t num_inputs, size_t blocks,
                                               const uint32_t key[8], uint64_t counter, bool increment_counter,
                                               uint8_t flags, uint8_t flags_start, uint8_t flags_end, uint8_t* out);

enum { chain_inputs = 16 };

typedef void (*hash_many_fn)(const uint8_t* const*, size_t, size_t, const uint32_t[8], uint64_t, bool, uint8_t, uint8_t,
                             uint8_t, uint8_t*);

/* The assembly paths are the library's own symbols; its own choice is what its dispatcher calls. */
static hash_many_fn hash_many_of(enum official_blake3_path path) {
    switch (path) {
        case official_avx2_assembly:
            return blake3_hash_many_avx2;
        case official_avx2_intrinsics:
            return official_blake3_hash_many_avx2_intrinsics;
        case official_shipped:
            break;
    }
    return blake3_hash_many;
}

void official_blake3_chain(uint8_t (*digests)[32], uint32_t steps, enum official_blake3_path path) {
    const hash_many_fn hash_many = hash_many_of(path);
    /* Each input is one whole block: its digest followed by 32 zero bytes. hash_many compresses every block at
       the full block length, so a step is one compression per input, as our re-hash is. */
    _Alignas(64) uint8_t blocks[chain_inputs][BLAKE3_BLOCK_LEN];
    _Alignas(64) uint8_t out[chain_inputs * BLAKE3_OUT_LEN];
    const uint8_t* inputs[chain_inputs];
    for (size_t i = 0; i < chain_inputs; ++i) {
        memset(blocks[i], 0, BLAKE3_BLOCK_LEN);
        memcpy(blocks[i], digests[i], BLAKE3_OUT_LEN);
        inputs[i] = blocks[i];
    }
    for (uint32_t s = 0; s < steps; ++s) {
        hash_many(inputs, chain_inputs, 1, IV, 0, false, 0, CHUNK_START, CHUNK_END | ROOT, out);
        for (size_t i = 0; i < chain_inputs; ++i) memcpy(blocks[i], out + i * BLAKE3_OUT_LEN, BLAKE3_OUT_LEN);
    }
    for (size_t i = 0; i < chain_inputs; ++i) memcpy(digests[i], blocks[i], BLAKE3_OUT_LEN);
}
