// Poly1305 eight blocks per step on AVX2: eight interleaved accumulators in radix 2^26 (two registers of
// four lanes), each multiplied by r^8 per step and by r^8 .. r at the last step, so that their sum is the
// sequential result.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bigcommerce {

// r, r^2, .., r^8 modulo 2^130 - 5 in five 26-bit limbs each.
struct TPoly1305Powers {
  uint32_t R[8][5];
};

// R: the clamped r as two little-endian 64-bit words.
void Poly1305PowersInit(TPoly1305Powers &Powers, const uint64_t *R);
// H: the accumulator in 64-bit limbs (h0 + h1 * 2^64 + h2 * 2^128, h2 small), partially reduced on
// return. Blocks is a non-zero multiple of eight; each 16-byte block gets the 2^128 bit. Needs AVX2.
void Poly1305Avx2(uint64_t *H, const TPoly1305Powers &Powers, const uint8_t *Data, size_t Blocks);

// r, r^2, .., r^16 in radix 2^44 (limbs of 44, 44 and 42 bits), for the multiply-add path: R[i][k] is
// limb i of r^(k + 1). The limbs may pass their widths by a few bits.
struct TPoly1305Powers44 {
  uint64_t R[3][16];
};
// Needs CpuHasAvx512Ifma().
void Poly1305Powers44Init(TPoly1305Powers44 &Powers, const uint64_t *R);
// As Poly1305Avx2, sixteen blocks per step in two chains of eight lanes of 512-bit registers, with the
// 52-bit multiply-add instructions; Blocks is a non-zero multiple of eight. Needs CpuHasAvx512Ifma().
void Poly1305Ifma(uint64_t *H, const TPoly1305Powers44 &Powers, const uint8_t *Data, size_t Blocks);

} // namespace bigcommerce
