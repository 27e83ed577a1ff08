// GHASH through carry-less multiplication: PCLMULQDQ eight blocks per reduction, and VPCLMULQDQ on
// 512-bit registers sixteen blocks per reduction, both over precomputed powers of the hash key.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bigcommerce {

// The powers H^16 .. H^1 of the hash key, highest first, byte-reversed as the multiplier uses them.
struct TGHashPowers {
  alignas(64) uint8_t Power[16][16];
};

// H in GCM byte order; needs CpuHasPclmul().
void GHashClmulInit(TGHashPowers &Powers, const uint8_t *H);
// X := (X xor block) * H for each of the Blocks 16-byte blocks of Data; X in GCM byte order.
void GHashClmul(uint8_t *X, const TGHashPowers &Powers, const uint8_t *Data, size_t Blocks);

} // namespace bigcommerce
