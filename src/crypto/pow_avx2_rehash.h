#pragma once
// Re-hashing eight 32-byte digests at once, in hand-scheduled AVX2 assembly: one chain of eight lanes, or two
// chains taken in turns. Included only by pow_avx2.cpp, which is compiled with -mavx2 and called only when the
// processor has it.
//
// Why assembly: the state is sixteen vectors and AVX2 has sixteen registers, and a rotation by 12 or 7 needs
// one more for its second shift. Left to itself the compiler spills a different word each time and reloads it
// with extra moves. Here one word lives in memory for good: each half quarter-round that updates it reads it as
// a memory operand, into the spare register, and stores it back after its last use, so the spare register is
// free again for the rotations. That costs one store per half step and no vector operation. The message words
// are read as memory operands too, and the additions of the zero ones (words 8-15 of a re-hashed digest) are
// left out.
//
// Which word lives in memory is the layout, and only changes speed. Its store and the load that reads it back
// a half step later sit on the chain of dependent operations, and a store takes several cycles to reach a
// load; the longer the word's value rests between the two, the less of that shows:
// - RehashLayout::d_in_memory: v15, a d word. Stored right after its byte shuffle, read back by the next half
//   step's xor with a: six dependent operations later.
// - RehashLayout::c_in_memory: v11, a c word. Stored right after its addition, read back by the next half
//   step's addition to c: seven dependent operations later, and its register is the spare. On a Zen 3 core
//   this ran 2 % faster; the miner times both (the kernels avx2 and avx2_cmem).
//
// Why two chains in turns: one evaluation offers only four independent quarter-rounds at a time, each a chain
// of single-cycle operations, and the shifts and byte shuffles may only run on two of the vector ports. With
// that little independent work the processor, which picks each operation's port when it enters the scheduler,
// often leaves a port idle. Two chains run in blocks of a few half steps each, swapping all registers through
// memory between blocks: the swap costs loads and stores but no vector operation, and around every swap the
// end of one chain's block and the start of the other's are in flight together. Between swaps one chain runs
// alone, so where the operations are plentiful and the chain's latency is the limit (a Zen 5 core running this
// AVX2 code: about six operations a cycle for it), shorter turns are faster despite their stores; where
// stores are few (one a cycle on Zen 3), the longer turns are. The miner times them all (avx2, avx2_cmem and
// avx2_short).
//
// Registers: ymm r holds state word r but for the word in memory; the spare is ymm15 (d_in_memory) or ymm11
// (c_in_memory). All four quarter-rounds of a column or diagonal step advance together, one operation at a
// time.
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
    splat(14, 32);                                                   // block length (word 14)
    splat(15, blake3_chunk_start | blake3_chunk_end | blake3_root);  // flags (word 15)
    return k;
}

alignas(32) constexpr RehashConstants rehash_constants = make_rehash_constants();

// Chain c's digests are at %[m] + 512 * c (16 vectors, the first 8 the message; the word in memory lives in
// the ninth), and its registers are saved at %[s] + 512 * c while the other chain runs.
//
// What both layouts share: the message additions, the half steps with their message words, the first half
// step (from constants), and running a chain's half steps.
//
// ostrova_h1 .. ostrova_h27 name each half step's message words per quarter-round: columns 0-3, then
// diagonals 0-3 (the layouts put them in their own slot order).
#define OSTROVA_REHASH_COMMON                                                                               \
    ".macro ostrova_addm c, a, x\n"                                                                         \
    ".if \\x < 8\n"                                                                                         \
    "vpaddd 32*\\x+512*\\c(%[m]), %%ymm\\a, %%ymm\\a\n"                                                     \
    ".endif\n"                                                                                              \
    ".endm\n"                                                                                               \
    /* The 28 half steps in order, h0 to h27: rounds of four, column half 1 (schedule slots 0, 2, 4, 6), */ \
    /* column half 2 (1, 3, 5, 7), diagonal half 1 (8, 10, 12, 14), diagonal half 2 (9, 11, 13, 15). */     \
    ".macro ostrova_h1 c\n ostrova_col2 \\c, 1,3,5,7\n.endm\n"                                              \
    ".macro ostrova_h2 c\n ostrova_diag1 \\c, 8,10,12,14\n.endm\n"                                          \
    ".macro ostrova_h3 c\n ostrova_diag2 \\c, 9,11,13,15\n.endm\n"                                          \
    ".macro ostrova_h4 c\n ostrova_col1 \\c, 2,3,7,4\n.endm\n"                                              \
    ".macro ostrova_h5 c\n ostrova_col2 \\c, 6,10,0,13\n.endm\n"                                            \
    ".macro ostrova_h6 c\n ostrova_diag1 \\c, 1,12,9,15\n.endm\n"                                           \
    ".macro ostrova_h7 c\n ostrova_diag2 \\c, 11,5,14,8\n.endm\n"                                           \
    ".macro ostrova_h8 c\n ostrova_col1 \\c, 3,10,13,7\n.endm\n"                                            \
    ".macro ostrova_h9 c\n ostrova_col2 \\c, 4,12,2,14\n.endm\n"                                            \
    ".macro ostrova_h10 c\n ostrova_diag1 \\c, 6,9,11,8\n.endm\n"                                           \
    ".macro ostrova_h11 c\n ostrova_diag2 \\c, 5,0,15,1\n.endm\n"                                           \
    ".macro ostrova_h12 c\n ostrova_col1 \\c, 10,12,14,13\n.endm\n"                                         \
    ".macro ostrova_h13 c\n ostrova_col2 \\c, 7,9,3,15\n.endm\n"                                            \
    ".macro ostrova_h14 c\n ostrova_diag1 \\c, 4,11,5,1\n.endm\n"                                           \
    ".macro ostrova_h15 c\n ostrova_diag2 \\c, 0,2,8,6\n.endm\n"                                            \
    ".macro ostrova_h16 c\n ostrova_col1 \\c, 12,9,15,14\n.endm\n"                                          \
    ".macro ostrova_h17 c\n ostrova_col2 \\c, 13,11,10,8\n.endm\n"                                          \
    ".macro ostrova_h18 c\n ostrova_diag1 \\c, 7,5,0,6\n.endm\n"                                            \
    ".macro ostrova_h19 c\n ostrova_diag2 \\c, 2,3,1,4\n.endm\n"                                            \
    ".macro ostrova_h20 c\n ostrova_col1 \\c, 9,11,8,15\n.endm\n"                                           \
    ".macro ostrova_h21 c\n ostrova_col2 \\c, 14,5,12,1\n.endm\n"                                           \
    ".macro ostrova_h22 c\n ostrova_diag1 \\c, 13,0,2,4\n.endm\n"                                           \
    ".macro ostrova_h23 c\n ostrova_diag2 \\c, 3,10,6,7\n.endm\n"                                           \
    ".macro ostrova_h24 c\n ostrova_col1 \\c, 11,5,1,8\n.endm\n"                                            \
    ".macro ostrova_h25 c\n ostrova_col2 \\c, 15,0,9,6\n.endm\n"                                            \
    ".macro ostrova_h26 c\n ostrova_diag1 \\c, 14,2,3,7\n.endm\n"                                           \
    ".macro ostrova_h27 c\n ostrova_diag2 \\c, 10,12,4,13\n.endm\n"                                         \
    /* The first half of the first column step: every state word is still a constant, so a + b is one, */ \
    /* d is zero (words 12, 13) or a constant (14, 15) before its xor, and c and b start from the IV.      */ \
    ".macro ostrova_h0 c\n"                                                                                 \
    "vmovdqa 64(%[k]), %%ymm0\n"                                                                            \
    "vmovdqa 96(%[k]), %%ymm1\n"                                                                            \
    "vmovdqa 128(%[k]), %%ymm2\n"                                                                           \
    "vmovdqa 160(%[k]), %%ymm3\n"                                                                           \
    "vpaddd 0+512*\\c(%[m]), %%ymm0, %%ymm0\n"                                                              \
    "vpaddd 64+512*\\c(%[m]), %%ymm1, %%ymm1\n"                                                             \
    "vpaddd 128+512*\\c(%[m]), %%ymm2, %%ymm2\n"                                                            \
    "vpaddd 192+512*\\c(%[m]), %%ymm3, %%ymm3\n"                                                            \
    "vpxor 448(%[k]), %%ymm2, %%ymm14\n"                                                                    \
    "vpxor 480(%[k]), %%ymm3, %%ymm15\n"                                                                    \
    "vpshufb 0(%[k]), %%ymm0, %%ymm12\n"                                                                    \
    "vpshufb 0(%[k]), %%ymm1, %%ymm13\n"                                                                    \
    "vpshufb 0(%[k]), %%ymm14, %%ymm14\n"                                                                   \
    "vpshufb 0(%[k]), %%ymm15, %%ymm15\n"                                                                   \
    "vpaddd 192(%[k]), %%ymm12, %%ymm8\n"                                                                   \
    "vpaddd 224(%[k]), %%ymm13, %%ymm9\n"                                                                   \
    "vpaddd 256(%[k]), %%ymm14, %%ymm10\n"                                                                  \
    "vpaddd 288(%[k]), %%ymm15, %%ymm11\n"                                                                  \
    "ostrova_park0 \\c\n"                                                                                   \
    "vpxor 320(%[k]), %%ymm8, %%ymm4\n"                                                                     \
    "vpxor 352(%[k]), %%ymm9, %%ymm5\n"                                                                     \
    "vpxor 384(%[k]), %%ymm10, %%ymm6\n"                                                                    \
    "vpxor 416(%[k]), %%ymm11, %%ymm7\n"                                                                    \
    "ostrova_rotb 4, 12\n"                                                                                  \
    "ostrova_rotb 5, 12\n"                                                                                  \
    "ostrova_rotb 6, 12\n"                                                                                  \
    "ostrova_rotb 7, 12\n"                                                                                  \
    ".endm\n"                                                                                               \
    /* Running chain c's half steps. */                                                                     \
    ".macro ostrova_steps c, hs:vararg\n"                                                                   \
    ".irp h, \\hs\n"                                                                                        \
    "ostrova_h\\h \\c\n"                                                                                    \
    ".endr\n"                                                                                               \
    ".endm\n"

// d_in_memory: slots 0-2 of ostrova_half name their a, b, c, d registers; slot 3 names a, b, c, and its d is
// v15, in memory. Columns in slot order 0-3; diagonals in order 1, 2, 3, 0, so that the one holding v15 takes
// slot 3. x0-x3 are the message words added to a (8 or more: a zero word, not added); dmask the row of the
// byte shuffle that rotates d; rb the right rotation of b.
#define OSTROVA_REHASH_D_IN_MEMORY                                                                          \
    ".macro ostrova_rotb b, rb\n"                                                                           \
    "vpsrld $\\rb, %%ymm\\b, %%ymm15\n"                                                                     \
    "vpslld $(32-\\rb), %%ymm\\b, %%ymm\\b\n"                                                               \
    "vpor %%ymm15, %%ymm\\b, %%ymm\\b\n"                                                                    \
    ".endm\n"                                                                                               \
    ".macro ostrova_half c,a0,b0,c0,d0,a1,b1,c1,d1,a2,b2,c2,d2,a3,b3,c3,x0,x1,x2,x3,dmask,rb\n"             \
    "ostrova_addm \\c, \\a0, \\x0\n"                                                                        \
    "ostrova_addm \\c, \\a1, \\x1\n"                                                                        \
    "ostrova_addm \\c, \\a2, \\x2\n"                                                                        \
    "ostrova_addm \\c, \\a3, \\x3\n"                                                                        \
    "vpaddd %%ymm\\b0, %%ymm\\a0, %%ymm\\a0\n"                                                              \
    "vpaddd %%ymm\\b1, %%ymm\\a1, %%ymm\\a1\n"                                                              \
    "vpaddd %%ymm\\b2, %%ymm\\a2, %%ymm\\a2\n"                                                              \
    "vpaddd %%ymm\\b3, %%ymm\\a3, %%ymm\\a3\n"                                                              \
    "vpxor %%ymm\\a0, %%ymm\\d0, %%ymm\\d0\n"                                                               \
    "vpxor %%ymm\\a1, %%ymm\\d1, %%ymm\\d1\n"                                                               \
    "vpxor %%ymm\\a2, %%ymm\\d2, %%ymm\\d2\n"                                                               \
    "vpxor 256+512*\\c(%[m]), %%ymm\\a3, %%ymm15\n"                                                         \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d0, %%ymm\\d0\n"                                                      \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d1, %%ymm\\d1\n"                                                      \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d2, %%ymm\\d2\n"                                                      \
    "vpshufb 32*\\dmask(%[k]), %%ymm15, %%ymm15\n"                                                          \
    "vpaddd %%ymm\\d0, %%ymm\\c0, %%ymm\\c0\n"                                                              \
    "vpaddd %%ymm\\d1, %%ymm\\c1, %%ymm\\c1\n"                                                              \
    "vpaddd %%ymm\\d2, %%ymm\\c2, %%ymm\\c2\n"                                                              \
    "vpaddd %%ymm15, %%ymm\\c3, %%ymm\\c3\n"                                                                \
    "vmovdqa %%ymm15, 256+512*\\c(%[m])\n"                                                                  \
    "vpxor %%ymm\\c0, %%ymm\\b0, %%ymm\\b0\n"                                                               \
    "vpxor %%ymm\\c1, %%ymm\\b1, %%ymm\\b1\n"                                                               \
    "vpxor %%ymm\\c2, %%ymm\\b2, %%ymm\\b2\n"                                                               \
    "vpxor %%ymm\\c3, %%ymm\\b3, %%ymm\\b3\n"                                                               \
    "ostrova_rotb \\b0, \\rb\n"                                                                             \
    "ostrova_rotb \\b1, \\rb\n"                                                                             \
    "ostrova_rotb \\b2, \\rb\n"                                                                             \
    "ostrova_rotb \\b3, \\rb\n"                                                                             \
    ".endm\n"                                                                                               \
    ".macro ostrova_park0 c\n"                                                                              \
    "vmovdqa %%ymm15, 256+512*\\c(%[m])\n"                                                                  \
    ".endm\n"                                                                                               \
    ".macro ostrova_col1 c, x0, x1, x2, x3\n"                                                               \
    "ostrova_half \\c, 0,4,8,12, 1,5,9,13, 2,6,10,14, 3,7,11, \\x0,\\x1,\\x2,\\x3, 0,12\n"                  \
    ".endm\n"                                                                                               \
    ".macro ostrova_col2 c, x0, x1, x2, x3\n"                                                               \
    "ostrova_half \\c, 0,4,8,12, 1,5,9,13, 2,6,10,14, 3,7,11, \\x0,\\x1,\\x2,\\x3, 1,7\n"                   \
    ".endm\n"                                                                                               \
    ".macro ostrova_diag1 c, x0, x1, x2, x3\n"                                                              \
    "ostrova_half \\c, 1,6,11,12, 2,7,8,13, 3,4,9,14, 0,5,10, \\x1,\\x2,\\x3,\\x0, 0,12\n"                  \
    ".endm\n"                                                                                               \
    ".macro ostrova_diag2 c, x0, x1, x2, x3\n"                                                              \
    "ostrova_half \\c, 1,6,11,12, 2,7,8,13, 3,4,9,14, 0,5,10, \\x1,\\x2,\\x3,\\x0, 1,7\n"                   \
    ".endm\n"                                                                                               \
    /* Saving and loading a chain's registers, and switching them from chain `from` to chain `to`. */       \
    ".macro ostrova_save c\n"                                                                               \
    ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14\n"                                                          \
    "vmovdqa %%ymm\\r, 32*\\r+512*\\c(%[s])\n"                                                              \
    ".endr\n"                                                                                               \
    ".endm\n"                                                                                               \
    ".macro ostrova_load c\n"                                                                               \
    ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14\n"                                                          \
    "vmovdqa 32*\\r+512*\\c(%[s]), %%ymm\\r\n"                                                              \
    ".endr\n"                                                                                               \
    ".endm\n"                                                                                               \
    ".macro ostrova_swap from, to\n"                                                                        \
    ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14\n"                                                          \
    "vmovdqa %%ymm\\r, 32*\\r+512*\\from(%[s])\n"                                                           \
    "vmovdqa 32*\\r+512*\\to(%[s]), %%ymm\\r\n"                                                             \
    ".endr\n"                                                                                               \
    ".endm\n"                                                                                               \
    /* The digest, word i = v[i] ^ v[i + 8], stored over message word i. */                                 \
    ".macro ostrova_output c\n"                                                                             \
    "vpxor %%ymm8, %%ymm0, %%ymm0\n"                                                                        \
    "vpxor %%ymm9, %%ymm1, %%ymm1\n"                                                                        \
    "vpxor %%ymm10, %%ymm2, %%ymm2\n"                                                                       \
    "vpxor %%ymm11, %%ymm3, %%ymm3\n"                                                                       \
    "vpxor %%ymm12, %%ymm4, %%ymm4\n"                                                                       \
    "vpxor %%ymm13, %%ymm5, %%ymm5\n"                                                                       \
    "vpxor %%ymm14, %%ymm6, %%ymm6\n"                                                                       \
    "vpxor 256+512*\\c(%[m]), %%ymm7, %%ymm7\n"                                                             \
    ".irp i, 0,1,2,3,4,5,6,7\n"                                                                             \
    "vmovdqa %%ymm\\i, 32*\\i+512*\\c(%[m])\n"                                                              \
    ".endr\n"                                                                                               \
    ".endm\n"

// c_in_memory: slot 3 of ostrova_half names a, b, d, and its c is v11, in memory: its addition reads it as
// a memory operand into the spare register, ymm11, which is stored and then xored into b before the rotations
// take it over. Columns in slot order 0-3; diagonals in order 0, 2, 3, 1, so that the one holding v11 takes
// slot 3.
#define OSTROVA_REHASH_C_IN_MEMORY                                                                          \
    ".macro ostrova_rotb b, rb\n"                                                                           \
    "vpsrld $\\rb, %%ymm\\b, %%ymm11\n"                                                                     \
    "vpslld $(32-\\rb), %%ymm\\b, %%ymm\\b\n"                                                               \
    "vpor %%ymm11, %%ymm\\b, %%ymm\\b\n"                                                                    \
    ".endm\n"                                                                                               \
    ".macro ostrova_half c,a0,b0,c0,d0,a1,b1,c1,d1,a2,b2,c2,d2,a3,b3,d3,x0,x1,x2,x3,dmask,rb\n"             \
    "ostrova_addm \\c, \\a0, \\x0\n"                                                                        \
    "ostrova_addm \\c, \\a1, \\x1\n"                                                                        \
    "ostrova_addm \\c, \\a2, \\x2\n"                                                                        \
    "ostrova_addm \\c, \\a3, \\x3\n"                                                                        \
    "vpaddd %%ymm\\b0, %%ymm\\a0, %%ymm\\a0\n"                                                              \
    "vpaddd %%ymm\\b1, %%ymm\\a1, %%ymm\\a1\n"                                                              \
    "vpaddd %%ymm\\b2, %%ymm\\a2, %%ymm\\a2\n"                                                              \
    "vpaddd %%ymm\\b3, %%ymm\\a3, %%ymm\\a3\n"                                                              \
    "vpxor %%ymm\\a0, %%ymm\\d0, %%ymm\\d0\n"                                                               \
    "vpxor %%ymm\\a1, %%ymm\\d1, %%ymm\\d1\n"                                                               \
    "vpxor %%ymm\\a2, %%ymm\\d2, %%ymm\\d2\n"                                                               \
    "vpxor %%ymm\\a3, %%ymm\\d3, %%ymm\\d3\n"                                                               \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d0, %%ymm\\d0\n"                                                      \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d1, %%ymm\\d1\n"                                                      \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d2, %%ymm\\d2\n"                                                      \
    "vpshufb 32*\\dmask(%[k]), %%ymm\\d3, %%ymm\\d3\n"                                                      \
    "vpaddd %%ymm\\d0, %%ymm\\c0, %%ymm\\c0\n"                                                              \
    "vpaddd %%ymm\\d1, %%ymm\\c1, %%ymm\\c1\n"                                                              \
    "vpaddd %%ymm\\d2, %%ymm\\c2, %%ymm\\c2\n"                                                              \
    "vpaddd 256+512*\\c(%[m]), %%ymm\\d3, %%ymm11\n"                                                        \
    "vmovdqa %%ymm11, 256+512*\\c(%[m])\n"                                                                  \
    "vpxor %%ymm\\c0, %%ymm\\b0, %%ymm\\b0\n"                                                               \
    "vpxor %%ymm\\c1, %%ymm\\b1, %%ymm\\b1\n"                                                               \
    "vpxor %%ymm\\c2, %%ymm\\b2, %%ymm\\b2\n"                                                               \
    "vpxor %%ymm11, %%ymm\\b3, %%ymm\\b3\n"                                                                 \
    "ostrova_rotb \\b0, \\rb\n"                                                                             \
    "ostrova_rotb \\b1, \\rb\n"                                                                             \
    "ostrova_rotb \\b2, \\rb\n"                                                                             \
    "ostrova_rotb \\b3, \\rb\n"                                                                             \
    ".endm\n"                                                                                               \
    ".macro ostrova_park0 c\n"                                                                              \
    "vmovdqa %%ymm11, 256+512*\\c(%[m])\n"                                                                  \
    ".endm\n"                                                                                               \
    ".macro ostrova_col1 c, x0, x1, x2, x3\n"                                                               \
    "ostrova_half \\c, 0,4,8,12, 1,5,9,13, 2,6,10,14, 3,7,15, \\x0,\\x1,\\x2,\\x3, 0,12\n"                  \
    ".endm\n"                                                                                               \
    ".macro ostrova_col2 c, x0, x1, x2, x3\n"                                                               \
    "ostrova_half \\c, 0,4,8,12, 1,5,9,13, 2,6,10,14, 3,7,15, \\x0,\\x1,\\x2,\\x3, 1,7\n"                   \
    ".endm\n"                                                                                               \
    ".macro ostrova_diag1 c, x0, x1, x2, x3\n"                                                              \
    "ostrova_half \\c, 0,5,10,15, 2,7,8,13, 3,4,9,14, 1,6,12, \\x0,\\x2,\\x3,\\x1, 0,12\n"                  \
    ".endm\n"                                                                                               \
    ".macro ostrova_diag2 c, x0, x1, x2, x3\n"                                                              \
    "ostrova_half \\c, 0,5,10,15, 2,7,8,13, 3,4,9,14, 1,6,12, \\x0,\\x2,\\x3,\\x1, 1,7\n"                   \
    ".endm\n"                                                                                               \
    /* Saving and loading a chain's registers, and switching them from chain `from` to chain `to`. */       \
    ".macro ostrova_save c\n"                                                                               \
    ".irp r, 0,1,2,3,4,5,6,7,8,9,10,12,13,14,15\n"                                                          \
    "vmovdqa %%ymm\\r, 32*\\r+512*\\c(%[s])\n"                                                              \
    ".endr\n"                                                                                               \
    ".endm\n"                                                                                               \
    ".macro ostrova_load c\n"                                                                               \
    ".irp r, 0,1,2,3,4,5,6,7,8,9,10,12,13,14,15\n"                                                          \
    "vmovdqa 32*\\r+512*\\c(%[s]), %%ymm\\r\n"                                                              \
    ".endr\n"                                                                                               \
    ".endm\n"                                                                                               \
    ".macro ostrova_swap from, to\n"                                                                        \
    ".irp r, 0,1,2,3,4,5,6,7,8,9,10,12,13,14,15\n"                                                          \
    "vmovdqa %%ymm\\r, 32*\\r+512*\\from(%[s])\n"                                                           \
    "vmovdqa 32*\\r+512*\\to(%[s]), %%ymm\\r\n"                                                             \
    ".endr\n"                                                                                               \
    ".endm\n"                                                                                               \
    /* The digest, word i = v[i] ^ v[i + 8], stored over message word i. */                                 \
    ".macro ostrova_output c\n"                                                                             \
    "vpxor %%ymm8, %%ymm0, %%ymm0\n"                                                                        \
    "vpxor %%ymm9, %%ymm1, %%ymm1\n"                                                                        \
    "vpxor %%ymm10, %%ymm2, %%ymm2\n"                                                                       \
    "vpxor 256+512*\\c(%[m]), %%ymm3, %%ymm3\n"                                                             \
    "vpxor %%ymm12, %%ymm4, %%ymm4\n"                                                                       \
    "vpxor %%ymm13, %%ymm5, %%ymm5\n"                                                                       \
    "vpxor %%ymm14, %%ymm6, %%ymm6\n"                                                                       \
    "vpxor %%ymm15, %%ymm7, %%ymm7\n"                                                                       \
    ".irp i, 0,1,2,3,4,5,6,7\n"                                                                             \
    "vmovdqa %%ymm\\i, 32*\\i+512*\\c(%[m])\n"                                                              \
    ".endr\n"                                                                                               \
    ".endm\n"

#define OSTROVA_REHASH_PURGE                                                                                \
    ".purgem ostrova_addm\n.purgem ostrova_rotb\n.purgem ostrova_half\n.purgem ostrova_park0\n"             \
    ".purgem ostrova_col1\n.purgem ostrova_col2\n.purgem ostrova_diag1\n.purgem ostrova_diag2\n"            \
    ".purgem ostrova_steps\n.purgem ostrova_save\n.purgem ostrova_load\n.purgem ostrova_swap\n"             \
    ".purgem ostrova_output\n"                                                                             \
    ".irp h, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27\n"                   \
    ".purgem ostrova_h\\h\n"                                                                                \
    ".endr\n"

#define OSTROVA_REHASH_CLOBBERS                                                                             \
    "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",       \
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"

// Two chains, 0 and 1, taken in turns in blocks of five or four half steps (the fastest measured), chain 0
// first. Chain 1 finishes last, with its digest in the registers; chain 0's comes back from where its
// registers were saved.
#define OSTROVA_REHASH_TWO_CHAINS                                                                           \
    "ostrova_steps 0, 0,1,2,3,4\n"                                                                          \
    "ostrova_save 0\n"                                                                                      \
    "ostrova_steps 1, 0,1,2,3,4\n"                                                                          \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 5,6,7,8,9\n"                                                                          \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 5,6,7,8,9\n"                                                                          \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 10,11,12,13,14\n"                                                                     \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 10,11,12,13,14\n"                                                                     \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 15,16,17,18,19\n"                                                                     \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 15,16,17,18,19\n"                                                                     \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 20,21,22,23\n"                                                                        \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 20,21,22,23\n"                                                                        \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 24,25,26,27\n"                                                                        \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 24,25,26,27\n"                                                                        \
    "ostrova_output 1\n"                                                                                    \
    "ostrova_load 0\n"                                                                                      \
    "ostrova_output 0\n"

// The same in blocks of three half steps (four in the last): twice as many switches, each a chance for the two
// chains to overlap, for cores whose stores keep up with them.
#define OSTROVA_REHASH_TWO_CHAINS_SHORT                                                                     \
    "ostrova_steps 0, 0,1,2\n"                                                                              \
    "ostrova_save 0\n"                                                                                      \
    "ostrova_steps 1, 0,1,2\n"                                                                              \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 3,4,5\n"                                                                              \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 3,4,5\n"                                                                              \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 6,7,8\n"                                                                              \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 6,7,8\n"                                                                              \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 9,10,11\n"                                                                            \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 9,10,11\n"                                                                            \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 12,13,14\n"                                                                           \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 12,13,14\n"                                                                           \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 15,16,17\n"                                                                           \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 15,16,17\n"                                                                           \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 18,19,20\n"                                                                           \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 18,19,20\n"                                                                           \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 21,22,23\n"                                                                           \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 21,22,23\n"                                                                           \
    "ostrova_swap 1, 0\n"                                                                                   \
    "ostrova_steps 0, 24,25,26,27\n"                                                                        \
    "ostrova_swap 0, 1\n"                                                                                   \
    "ostrova_steps 1, 24,25,26,27\n"                                                                        \
    "ostrova_output 1\n"                                                                                    \
    "ostrova_load 0\n"                                                                                      \
    "ostrova_output 0\n"

#define OSTROVA_REHASH_ONE_CHAIN                                                                            \
    "ostrova_steps 0, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27\n"          \
    "ostrova_output 0\n"

enum class RehashLayout { d_in_memory, c_in_memory };
// How long each chain's turn is when two take turns: blocks of five or four half steps, or of three.
enum class RehashTurns { long_turns, short_turns };

// One re-hash: the shared macros, a layout's, a sequence of half steps, over the digests at WORDS with the
// registers of a chain waiting its turn saved at SAVED.
#define OSTROVA_REHASH(LAYOUT, SEQUENCE, WORDS, SAVED)                                                      \
    asm volatile(OSTROVA_REHASH_COMMON LAYOUT SEQUENCE OSTROVA_REHASH_PURGE                                \
                 :                                                                                          \
                 : [m] "r"(WORDS), [k] "r"(&rehash_constants), [s] "r"(SAVED)                               \
                 : OSTROVA_REHASH_CLOBBERS)

// Re-hashes the eight digests in words[0..7] (word i of every lane's digest in words[i]) in place. words[8]
// is scratch, where the word in memory lives; words[9..15] are left alone.
template <RehashLayout Layout>
[[gnu::always_inline]] inline void rehash_avx2(__m256i (&words)[16]) {
    if constexpr (Layout == RehashLayout::d_in_memory) {
        OSTROVA_REHASH(OSTROVA_REHASH_D_IN_MEMORY, OSTROVA_REHASH_ONE_CHAIN, words, nullptr);
    } else {
        OSTROVA_REHASH(OSTROVA_REHASH_C_IN_MEMORY, OSTROVA_REHASH_ONE_CHAIN, words, nullptr);
    }
}

// The same for two chains, words[0] and words[1], taken in turns.
template <RehashLayout Layout, RehashTurns Turns>
[[gnu::always_inline]] inline void rehash_avx2(__m256i (&words)[2][16]) {
    alignas(32) __m256i saved[2][16];
    static_assert(Layout == RehashLayout::d_in_memory || Turns == RehashTurns::long_turns,
                  "the short turns are written for the d word in memory only");
    if constexpr (Turns == RehashTurns::short_turns) {
        OSTROVA_REHASH(OSTROVA_REHASH_D_IN_MEMORY, OSTROVA_REHASH_TWO_CHAINS_SHORT, words, saved);
    } else if constexpr (Layout == RehashLayout::d_in_memory) {
        OSTROVA_REHASH(OSTROVA_REHASH_D_IN_MEMORY, OSTROVA_REHASH_TWO_CHAINS, words, saved);
    } else {
        OSTROVA_REHASH(OSTROVA_REHASH_C_IN_MEMORY, OSTROVA_REHASH_TWO_CHAINS, words, saved);
    }
}

#undef OSTROVA_REHASH_COMMON
#undef OSTROVA_REHASH_D_IN_MEMORY
#undef OSTROVA_REHASH_C_IN_MEMORY
#undef OSTROVA_REHASH_TWO_CHAINS
#undef OSTROVA_REHASH_TWO_CHAINS_SHORT
#undef OSTROVA_REHASH_ONE_CHAIN
#undef OSTROVA_REHASH_PURGE
#undef OSTROVA_REHASH_CLOBBERS
#undef OSTROVA_REHASH

}  // namespace
}  // namespace ostrova::crypto::pow_detail
