// The 64-bit block ciphers: Blowfish in two byte orders (the little-endian one with the bcrypt key
// expansions), DES, triple DES (EDE), CAST-128 and RC2.
#pragma once
#include "crypto/symmetric_algorithm.h"

namespace bigcommerce {

class TCipher_Blowfish : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_Blowfish, TSymmetricAlgorithm)

public:
  TCipher_Blowfish();
  static constexpr TAlgorithmParams Params{8, 4168, {448, 32, 8}};

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
};

class TCipher_BlowfishLE : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_BlowfishLE, TSymmetricAlgorithm)

public:
  TCipher_BlowfishLE();
  static constexpr TAlgorithmParams Params{8, 4168, {448, 32, 8}};
  // bcrypt's expansion of the current state by Key, without salt.
  void ExpandState(const TBytes &Key);
  // bcrypt's salted expansion (EksBlowfish); Salt is a non-empty multiple of 4 bytes.
  void ExpandStateWithSalt(const TBytes &Key, const TBytes &Salt);

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
};

class TCipher_1DES : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_1DES, TSymmetricAlgorithm)

public:
  TCipher_1DES();
  static constexpr TAlgorithmParams Params{8, 256, {64, 64, 0}};

protected:
  explicit TCipher_1DES(const TAlgorithmParams &AParams);
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
  uint32_t *Schedule(int Index) { return reinterpret_cast<uint32_t *>(KeySchedule.data()) + 32 * Index; }
};

class TCipher_3DES : public TCipher_1DES {
  BC_CLASS(TCipher_3DES, TCipher_1DES)

public:
  TCipher_3DES();
  static constexpr TAlgorithmParams Params{8, 768, {192, 128, 64}};

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
};

// DES primitives: the 32-word schedule of one key (Decrypt gives the rounds in reverse order), and
// one block through a schedule.
void DESKeySchedule(const uint8_t *Key, uint32_t *Schedule, bool Decrypt);
void DESCore(uint8_t *Block, const uint32_t *Schedule);

class TCipher_Cast128 : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_Cast128, TSymmetricAlgorithm)

public:
  TCipher_Cast128();
  static constexpr TAlgorithmParams Params{8, 128, {128, 40, 8}};
  uint8_t Rounds = 16;

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
};

class TCipher_RC2 : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_RC2, TSymmetricAlgorithm)

public:
  TCipher_RC2();
  static constexpr TAlgorithmParams Params{8, 128, {1024, 8, 8}};
  // Effective key length in bits; 0 until the first key sets it to 8 x key length.
  int EffectiveKeyBits = 0;

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
};

} // namespace bigcommerce
