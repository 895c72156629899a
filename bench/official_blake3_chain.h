#pragma once
// The official BLAKE3 library's many-input compression as a proof-of-work chain: the yardstick pow_bench holds
// our kernels against. Built only into pow_bench, from the library's C sources as Debian installs them.
#include <cstddef>
#include <cstdint>

extern "C" {

// Lanes of the library's widest path on this processor (16 with AVX-512, 8 with AVX2, 4 with SSE).
std::size_t official_blake3_lanes(void);

// `steps` times: 16 independent one-block inputs, each the previous step's 32-byte output (zero-padded to the
// 64-byte block), through one call of the library's hash_many. digests[i] is input i's digest, updated in
// place. path 0: the library's own choice for this processor, as it ships (its hand-written assembly, AVX-512
// where the processor has it); 1: its hand-written AVX2 assembly, whatever wider path the processor has; 2: its
// AVX2 path written in C intrinsics. 1 and 2 only where the processor has AVX2.
void official_blake3_chain(std::uint8_t (*digests)[32], std::uint32_t steps, int path);
}
