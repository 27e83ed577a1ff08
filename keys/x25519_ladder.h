// The Montgomery ladder of X25519 on each arithmetic path: the portable one on radix-2^51 limbs, and
// one on the 52-bit multiply-add instructions of AVX-512 IFMA that runs the four independent products
// of each group of a ladder step side by side (one field element per 64-bit lane). `X25519` picks the
// path; the tests run each on its own.
#pragma once
#include <cstdint>

#include "keys/field25519.h"

namespace bigcommerce {

enum class TX25519Ladder { Portable, Ifma };

// The path X25519 takes on this processor under the current extension level.
TX25519Ladder X25519LadderInUse();
// X25519 on the given path. Ifma needs CpuHasAvx512Ifma().
void X25519On(TX25519Ladder Ladder, uint8_t Q[32], const uint8_t Scalar[32], const uint8_t U[32]);

namespace f25519 {
// (X2 : Z2) = [K](X1 : 1) over the bits 254..0 of the clamped scalar K, in constant time: the same
// steps, swaps by masks, and no branch or index depending on K or X1. X1 has limbs below 2^51.
void LadderPortable(const Fe &X1, const uint8_t K[32], Fe &X2, Fe &Z2);
// The same on the IFMA products. Needs CpuHasAvx512Ifma().
void LadderIfma(const Fe &X1, const uint8_t K[32], Fe &X2, Fe &Z2);
} // namespace f25519

} // namespace bigcommerce
