#pragma once
// One re-hash of eight 32-byte digests at once, in hand-scheduled AVX2 assembly. Included only by
// pow_avx2.cpp, which is compiled with -mavx2 and called only when the processor has it.
//
// Why assembly: the state is sixteen vectors and AVX2 has sixteen registers, and a rotation by 12 or 7
// needs one more for its second shift. Left to itself the compiler spills a different word each time and
// reloads it with extra moves. Here one word, v15, lives in memory for good: each half quarter-round that
// updates it reads it as the memory operand of its xor, into the spare register, and stores it back after
// its last use, so the spare register is free again for the rotations. That costs one store per half step
// and no vector operation at all. The message words are read as memory operands too, and the additions of
// the zero ones (words 8-15 of a re-hashed digest) are left out.
//
// Registers: ymm0-ymm14 hold state words 0-14, ymm15 is the spare. All four quarter-rounds of a column or
// diagonal step advance together, one operation at a time, so that four independent chains sit side by side
// in program order.
#include <cstdint>

#include <immintrin.h>

#include "crypto/blake3_impl.h"

namespace ostrova::crypto::pow_detail {
namespace {

// The constants the assembly reads, in 32-byte rows; the row numbers are the offsets used below.
struct alignas(32) RehashConstants {
    std::uint32_t rows[16][8];
};

constexpr RehashConstants make_rehash_constants() {
    RehashConstants k{};
    const auto splat = [&](std::size_t row, std::uint32_t word) {
        for (auto& w : k.rows[row]) w = word;
    };
    // Byte shuffles, which pick bytes within each 16-byte half: rotate each word right by 16, and by 8.
    for (std::uint32_t j = 0; j < 8; ++j) {
        k.rows[0][j] = 0x01000302 + 0x04040404 * (j % 4);
        k.rows[1][j] = 0x00030201 + 0x04040404 * (j % 4);
    }
    for (std::size_t q = 0; q < 4; ++q) {
        splat(2 + q, blake3_iv[q] + blake3_iv[4 + q]);  // a + b of the first column step, both still the IV
        splat(6 + q, blake3_iv[q]);                      // c at the start
        splat(10 + q, blake3_iv[4 + q]);                 // b at the start
    }
    splat(14, 32);  // block length (word 14)
    splat(15, blake3_chunk_start | blake3_chunk_end | blake3_root);  // flags (word 15)
    return k;
}

alignas(32) constexpr RehashConstants rehash_constants = make_rehash_constants();

// Assembler macros shared by the evaluation; defined and purged inside the one asm statement, so that the
// statement may be emitted more than once per file.
//
// ostrova_half: one half of the four quarter-rounds of a step. Slots 0-2 name their a, b, c, d registers;
// slot 3 names a, b, c, and its d is v15, in memory. x0-x3 are the message words added to a (8 or more: a
// zero word, not added); dmask the row of the byte shuffle that rotates d; rb the right rotation of b.
#define OSTROVA_REHASH_MACROS                                                 \
    ".macro ostrova_addm a, x\n"                                            \
    ".if \\x < 8\n"                                                          \
    "vpaddd 32*\\x(%[m]), %%ymm\\a, %%ymm\\a\n"                              \
    ".endif\n"                                                               \
    ".endm\n"                                                                \
    ".macro ostrova_rotb b, rb\n"                                            \
    "vpsrld $\\rb, %%ymm\\b, %%ymm15\n"                                      \
    "vpslld $(32-\\rb), %%ymm\\b, %%ymm\\b\n"                                \
    "vpor %%ymm15, %%ymm\\b, %%ymm\\b\n"                                     \
    ".endm\n"                                                                \
    ".macro ostrova_half a0,b0,c0,d0,a1,b1,c1,d1,a2,b2,c2,d2,a3,b3,c3,x0,x1,x2,x3,dmask,rb\n" \
    "ostrova_addm \\a0, \\x0\n"                                              \
    "ostrova_addm \\a1, \\x1\n"                                              \
    "ostrova_addm \\a2, \\x2\n"                                              \
    "ostrova_addm \\a3, \\x3\n"                                              \
    "vpaddd %%ymm\\b0, %%ymm\\a0, %%ymm\\a0\n"                               \
    "vpaddd %%ymm\\b1, %%ymm\\a1, %%ymm\\a1\n"                               \
    "vpaddd %%ymm\\b2, %%ymm\\a2, %%ymm\\a2\n"                               \
    "vpaddd %%ymm\\b3, %%ymm\\a3, %%ymm\\a3\n"                               \
    "vpxor %%ymm\\a0, %%ymm\\d0, %%ymm\\d0\n"                                \
    "vpxor %%ymm\\a1, %%ymm\\d1, %%ymm\\d1\n"                                \
    "vpxor %%ymm\\a2, %%ymm\\d2, %%ymm\\d2\n"                                \
    "vpxor 256(%[m]), %%ymm\\a3, %%ymm15\n"                                  \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d0, %%ymm\\d0\n"                       \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d1, %%ymm\\d1\n"                       \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d2, %%ymm\\d2\n"                       \
    "vpshufb 32*\\dmask(%[k]), %%ymm15, %%ymm15\n"                           \
    "vpaddd %%ymm\\d0, %%ymm\\c0, %%ymm\\c0\n"                               \
    "vpaddd %%ymm\\d1, %%ymm\\c1, %%ymm\\c1\n"                               \
    "vpaddd %%ymm\\d2, %%ymm\\c2, %%ymm\\c2\n"                               \
    "vpaddd %%ymm15, %%ymm\\c3, %%ymm\\c3\n"                                 \
    "vmovdqa %%ymm15, 256(%[m])\n"                                           \
    "vpxor %%ymm\\c0, %%ymm\\b0, %%ymm\\b0\n"                                \
    "vpxor %%ymm\\c1, %%ymm\\b1, %%ymm\\b1\n"                                \
    "vpxor %%ymm\\c2, %%ymm\\b2, %%ymm\\b2\n"                                \
    "vpxor %%ymm\\c3, %%ymm\\b3, %%ymm\\b3\n"                                \
    "ostrova_rotb \\b0, \\rb\n"                                              \
    "ostrova_rotb \\b1, \\rb\n"                                              \
    "ostrova_rotb \\b2, \\rb\n"                                              \
    "ostrova_rotb \\b3, \\rb\n"                                              \
    ".endm\n"                                                                \
    /* One round from the second on; s0-s15 are the round's message schedule. Diagonals go in slot order    \
       1, 2, 3, 0, so that the one holding v15 (the first) takes slot 3. */                                 \
    ".macro ostrova_round s0,s1,s2,s3,s4,s5,s6,s7,s8,s9,s10,s11,s12,s13,s14,s15\n"                          \
    "ostrova_half 0,4,8,12, 1,5,9,13, 2,6,10,14, 3,7,11, \\s0,\\s2,\\s4,\\s6, 0,12\n"                       \
    "ostrova_half 0,4,8,12, 1,5,9,13, 2,6,10,14, 3,7,11, \\s1,\\s3,\\s5,\\s7, 1,7\n"                        \
    "ostrova_half 1,6,11,12, 2,7,8,13, 3,4,9,14, 0,5,10, \\s10,\\s12,\\s14,\\s8, 0,12\n"                    \
    "ostrova_half 1,6,11,12, 2,7,8,13, 3,4,9,14, 0,5,10, \\s11,\\s13,\\s15,\\s9, 1,7\n"                     \
    ".endm\n"

// The first half of the first column step: every state word is still a constant, so a + b is one, d is
// zero (words 12, 13) or a constant (14, 15) before its xor, and c and b start from the IV.
#define OSTROVA_REHASH_FIRST_HALF                              \
    "vmovdqa 64(%[k]), %%ymm0\n"                               \
    "vmovdqa 96(%[k]), %%ymm1\n"                               \
    "vmovdqa 128(%[k]), %%ymm2\n"                              \
    "vmovdqa 160(%[k]), %%ymm3\n"                              \
    "vpaddd 0(%[m]), %%ymm0, %%ymm0\n"                         \
    "vpaddd 64(%[m]), %%ymm1, %%ymm1\n"                        \
    "vpaddd 128(%[m]), %%ymm2, %%ymm2\n"                       \
    "vpaddd 192(%[m]), %%ymm3, %%ymm3\n"                       \
    "vpxor 448(%[k]), %%ymm2, %%ymm14\n"                       \
    "vpxor 480(%[k]), %%ymm3, %%ymm15\n"                       \
    "vpshufb 0(%[k]), %%ymm0, %%ymm12\n"                       \
    "vpshufb 0(%[k]), %%ymm1, %%ymm13\n"                       \
    "vpshufb 0(%[k]), %%ymm14, %%ymm14\n"                      \
    "vpshufb 0(%[k]), %%ymm15, %%ymm15\n"                      \
    "vpaddd 192(%[k]), %%ymm12, %%ymm8\n"                      \
    "vpaddd 224(%[k]), %%ymm13, %%ymm9\n"                      \
    "vpaddd 256(%[k]), %%ymm14, %%ymm10\n"                     \
    "vpaddd 288(%[k]), %%ymm15, %%ymm11\n"                     \
    "vmovdqa %%ymm15, 256(%[m])\n"                             \
    "vpxor 320(%[k]), %%ymm8, %%ymm4\n"                        \
    "vpxor 352(%[k]), %%ymm9, %%ymm5\n"                        \
    "vpxor 384(%[k]), %%ymm10, %%ymm6\n"                       \
    "vpxor 416(%[k]), %%ymm11, %%ymm7\n"                       \
    "ostrova_rotb 4, 12\n"                                     \
    "ostrova_rotb 5, 12\n"                                     \
    "ostrova_rotb 6, 12\n"                                     \
    "ostrova_rotb 7, 12\n"

// The rest of the first round (message words in order), the six later rounds, then the output: word i of
// the digest is v[i] ^ v[i + 8], stored over message word i.
#define OSTROVA_REHASH_REST                                                                   \
    "ostrova_half 0,4,8,12, 1,5,9,13, 2,6,10,14, 3,7,11, 1,3,5,7, 1,7\n"                       \
    "ostrova_half 1,6,11,12, 2,7,8,13, 3,4,9,14, 0,5,10, 10,12,14,8, 0,12\n"                   \
    "ostrova_half 1,6,11,12, 2,7,8,13, 3,4,9,14, 0,5,10, 11,13,15,9, 1,7\n"                    \
    "ostrova_round 2,6,3,10,7,0,4,13,1,11,12,5,9,14,15,8\n"                                    \
    "ostrova_round 3,4,10,12,13,2,7,14,6,5,9,0,11,15,8,1\n"                                    \
    "ostrova_round 10,7,12,9,14,3,13,15,4,0,11,2,5,8,1,6\n"                                    \
    "ostrova_round 12,13,9,11,15,10,14,8,7,2,5,3,0,1,6,4\n"                                    \
    "ostrova_round 9,14,11,5,8,12,15,1,13,3,0,10,2,6,4,7\n"                                    \
    "ostrova_round 11,15,5,0,1,9,8,6,14,10,2,12,3,4,7,13\n"                                    \
    "vpxor %%ymm8, %%ymm0, %%ymm0\n"                                                           \
    "vpxor %%ymm9, %%ymm1, %%ymm1\n"                                                           \
    "vpxor %%ymm10, %%ymm2, %%ymm2\n"                                                          \
    "vpxor %%ymm11, %%ymm3, %%ymm3\n"                                                          \
    "vpxor %%ymm12, %%ymm4, %%ymm4\n"                                                          \
    "vpxor %%ymm13, %%ymm5, %%ymm5\n"                                                          \
    "vpxor %%ymm14, %%ymm6, %%ymm6\n"                                                          \
    "vpxor 256(%[m]), %%ymm7, %%ymm7\n"                                                        \
    "vmovdqa %%ymm0, 0(%[m])\n"                                                                \
    "vmovdqa %%ymm1, 32(%[m])\n"                                                               \
    "vmovdqa %%ymm2, 64(%[m])\n"                                                               \
    "vmovdqa %%ymm3, 96(%[m])\n"                                                               \
    "vmovdqa %%ymm4, 128(%[m])\n"                                                              \
    "vmovdqa %%ymm5, 160(%[m])\n"                                                              \
    "vmovdqa %%ymm6, 192(%[m])\n"                                                              \
    "vmovdqa %%ymm7, 224(%[m])\n"

// Re-hashes the eight digests in words[0..7] (word i of every lane's digest in words[i]) in place. words[8]
// is scratch, where v15 lives; words[9..15] are left alone.
[[gnu::always_inline]] inline void rehash_avx2(__m256i (&words)[16]) {
    asm volatile(OSTROVA_REHASH_MACROS OSTROVA_REHASH_FIRST_HALF OSTROVA_REHASH_REST
                 ".purgem ostrova_round\n"
                 ".purgem ostrova_half\n"
                 ".purgem ostrova_rotb\n"
                 ".purgem ostrova_addm\n"
                 :
                 : [m] "r"(words), [k] "r"(&rehash_constants)
                 : "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

#undef OSTROVA_REHASH_MACROS
#undef OSTROVA_REHASH_FIRST_HALF
#undef OSTROVA_REHASH_REST

}  // namespace
}  // namespace ostrova::crypto::pow_detail
