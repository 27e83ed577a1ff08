// AES (FIPS 197) with the GHASH authenticator of the GCM mode (NIST SP 800-38D).
#pragma once
#include "crypto/ghash_accel.h"
#include "crypto/symmetric_algorithm.h"

namespace bigcommerce {

class TCipher_Rijndael : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_Rijndael, TSymmetricAlgorithm)

public:
  TCipher_Rijndael();
  static constexpr TAlgorithmParams Params{16, 480, {256, 128, 64}};

  using TSymmetricAlgorithm::SetIVRange;
  void SetIVRange(const uint8_t *Data, int Offset, int Count) override;
  void IncrementCounter() override;
  // Block := Block * H in GF(2^128).
  void GHashMultiply(uint8_t *Block) const;
  int Rounds = 0;

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
  void InitGCMHashKey() override;
  void StartAEAD() override;
  void UpdateAEAD(const uint8_t *Data, int Count) override;
  void FinishAEAD(int Count) override;
  void GcmKeystream(uint8_t *Data, int Count) override;
  void CbcEncryptBlocks(uint8_t *Data, int Blocks) override;
  void CbcDecryptBlocks(uint8_t *Data, int Blocks) override;

private:
  void GHashUpdate(uint64_t &Hi, uint64_t &Lo, const uint8_t *Data, size_t Count) const;
  static constexpr int DecKeyOffset = 240; // decryption round keys follow the 60 encryption words
  bool UseAesNi = false;                   // chosen at key setting
  bool UseClmul = false;                   // chosen when the hash key is prepared
  TGHashPowers GHashPowers = {};           // H^16 .. H^1, for the carry-less multiplication path

  bool GHashReady = false;
  uint64_t GHashTable[16][2] = {}; // multiples of H by the 4-bit values, in GCM bit order
  uint64_t GHashAccumulator[2] = {};
  bool J0Derived = false; // the counter block came from GHASH of a non-96-bit IV
  uint8_t J0[16] = {};
};

} // namespace bigcommerce
