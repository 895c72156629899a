#pragma once
/* The official BLAKE3 library's many-input compression as a proof-of-work chain: the yardstick pow_bench holds
   our kernels against. Built only into pow_bench, from the library's C sources as Debian installs them. Read by
   both the C side (official_blake3_chain.c) and pow_bench. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lanes of the library's widest path on this processor (16 with AVX-512, 8 with AVX2, 4 with SSE). */
size_t official_blake3_lanes(void);

/* Which of the library's paths a chain goes through. The AVX2 ones only where the processor has AVX2. */
enum official_blake3_path {
    official_shipped,         /* its own choice for this processor, as it ships: its hand-written assembly, AVX-512
                                 where the processor has it */
    official_avx2_assembly,   /* its hand-written AVX2 assembly, whatever wider path the processor has */
    official_avx2_intrinsics, /* its AVX2 path written in C intrinsics */
};

/* `steps` times: 16 independent one-block inputs, each the previous step's 32-byte output (zero-padded to the
   64-byte block), through one call of the library's hash_many on `path`. digests[i] is input i's digest,
   updated in place. */
void official_blake3_chain(uint8_t (*digests)[32], uint32_t steps, enum official_blake3_path path);

#ifdef __cplusplus
}
#endif
