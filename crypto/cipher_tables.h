// Published constant tables shared by the cipher and digest units.
#pragma once
#include <cstdint>

namespace bigcommerce {

extern const uint32_t BlowfishInitP[18];
extern const uint32_t BlowfishInitS[4][256];
extern const uint32_t Cast128SBox[8][256];
extern const uint8_t RC2PiTable[256];
extern const uint8_t MD2SubstTable[256];

} // namespace bigcommerce
