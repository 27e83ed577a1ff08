// AES rounds through the AES-NI instructions, and through VAES on 512-bit registers where the
// processor has them (see cpu_features.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace bigcommerce {

// Keys: (Rounds + 1) round keys of 16 bytes in the standard byte order; decryption takes the keys of
// the equivalent inverse cipher in the order they are applied.
void AesNiEncryptBlock(uint8_t *Block, const uint8_t *Keys, int Rounds);
void AesNiDecryptBlock(uint8_t *Block, const uint8_t *Keys, int Rounds);
// GCM keystream: for each block of Data (the last may be partial) the last 32 bits of Counter are
// incremented (big-endian) and the encrypted counter block is XORed in; many blocks are in flight.
void AesNiGcmKeystream(uint8_t *Data, size_t Count, uint8_t *Counter, const uint8_t *Keys, int Rounds);
// CBC over Blocks whole blocks in place; Chain holds the previous ciphertext block and is updated.
void AesNiCbcEncrypt(uint8_t *Data, size_t Blocks, uint8_t *Chain, const uint8_t *Keys, int Rounds);
void AesNiCbcDecrypt(uint8_t *Data, size_t Blocks, uint8_t *Chain, const uint8_t *DecKeys, int Rounds);

} // namespace bigcommerce
