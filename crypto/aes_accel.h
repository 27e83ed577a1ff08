// AES rounds through the AES-NI instructions and GHASH through carry-less multiplication, for
// processors that have them (see cpu_features.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace bigcommerce {

// Keys: (Rounds + 1) round keys of 16 bytes in the standard byte order; decryption takes the keys of
// the equivalent inverse cipher in the order they are applied.
void AesNiEncryptBlock(uint8_t *Block, const uint8_t *Keys, int Rounds);
void AesNiDecryptBlock(uint8_t *Block, const uint8_t *Keys, int Rounds);
// GCM keystream: for each block of Data (the last may be partial) the last 32 bits of Counter are
// incremented (big-endian) and the encrypted counter block is XORed in; four blocks run at a time.
void AesNiGcmKeystream(uint8_t *Data, size_t Count, uint8_t *Counter, const uint8_t *Keys, int Rounds);
// X := (X xor block) * H for each of the Blocks 16-byte blocks of Data; X and H in GCM byte order.
void GHashClmul(uint8_t *X, const uint8_t *H, const uint8_t *Data, size_t Blocks);

} // namespace bigcommerce
