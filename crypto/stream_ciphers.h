// The ciphers that present keystream through the block interface: RC4, and ChaCha20 with the
// Poly1305 authenticator (96-bit nonce, 32-bit block counter, one-time key from block 0).
#pragma once
#include "crypto/poly1305_accel.h"
#include "crypto/symmetric_algorithm.h"

namespace bigcommerce {

class TCipher_RC4 : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_RC4, TSymmetricAlgorithm)

public:
  TCipher_RC4();
  static constexpr TAlgorithmParams Params{32, 512, {2048, 40, 8}};
  int GetTransformBlockSize() const override { return 1; }
  void Reset() override;

  uint8_t I = 0, J = 0, SavedI = 0, SavedJ = 0;

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override {
    EncryptBlock(Data, WordOffset, Count);
  }
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
};

class TCipher_Chacha20Poly1305 : public TSymmetricAlgorithm {
  BC_CLASS(TCipher_Chacha20Poly1305, TSymmetricAlgorithm)

public:
  TCipher_Chacha20Poly1305();
  static constexpr TAlgorithmParams Params{64, 64, {256, 256, 0}};
  using TSymmetricAlgorithm::SetIVRange;
  void SetIVRange(const uint8_t *Data, int Offset, int Count) override;
  void IncrementCounter() override;

  // Poly1305 in 64-bit limbs: the accumulator (130 bits and a little), the clamped r, and s.
  uint64_t PolyH[3] = {};
  uint64_t PolyR[2] = {};
  uint64_t PolyS[2] = {};
  TPoly1305Powers PolyPowers = {};     // r to r^8 for the vector path, made on first use per message
  TPoly1305Powers44 PolyPowers44 = {}; // the same in radix 2^44, for the multiply-add path
  bool PolyPowersReady = false, PolyPowers44Ready = false;
  bool PolyKeyPending = false; // the message has started, its one-time key is not made yet

protected:
  void EncryptBlock(uint8_t *Data, int WordOffset, int Count) override;
  void DecryptBlock(uint8_t *Data, int WordOffset, int Count) override {
    EncryptBlock(Data, WordOffset, Count);
  }
  void ExpandKey(const TBytes &Key, const uint8_t *AIV) override;
  void StartAEAD() override;
  void UpdateAEAD(const uint8_t *Data, int Count) override;
  void FinishAEAD(int Count) override;
  void GcmKeystream(uint8_t *Data, int Count) override;
  void DecryptAEAD(uint8_t *Data, int Count) override;

private:
  int FirstGroupWithKey(const uint32_t *State, uint8_t *Data, int Count, bool Raw);
  int KeystreamAhead(uint8_t *Ahead, int Count);
  void MakePolyKey();
  void PolyKeyFromBlock(uint8_t *Block);
  void PolyBlocks(const uint8_t *Data, size_t Blocks);
  template <class Powers>
  void PolyVector(Powers &P, bool &Ready, void (*Init)(Powers &, const uint64_t *),
                  void (*Run)(uint64_t *, const Powers &, const uint8_t *, size_t), const uint8_t *&Data,
                  int &Count);
};

} // namespace bigcommerce
