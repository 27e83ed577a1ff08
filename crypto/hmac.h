// HMAC (RFC 2104) over any digest class, itself a digest object fed and finished like a plain hash.
#pragma once
#include "crypto/hash_algorithm.h"

namespace bigcommerce {

// A digest with a key (the caller's key array, shared).
class TKeyedHashAlgorithm : public THashAlgorithm {
  BC_CLASS(TKeyedHashAlgorithm, THashAlgorithm)

public:
  TBytes Key;
};

class THMAC : public TKeyedHashAlgorithm {
  BC_CLASS(THMAC, TKeyedHashAlgorithm)

public:
  THMAC(THashAlgorithmClass HashClass, const TBytes &AKey);
  ~THMAC() override;
  int GetHashSize() const override { return Inner->GetHashSize(); }
  void Initialize() override;
  int GetBlockSize() const { return BlockSize; }
  // Runs Count compressions of the digest over scratch bytes, apart from the MAC being computed: a
  // caller whose message length must not show in the time (a record's padding) adds the blocks its
  // shorter messages did not take.
  void CompressScratchBlocks(int Count);

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;

private:
  std::unique_ptr<THashAlgorithm> Inner;
  // The digest states after the inner and after the outer pad, resumed for every message where the
  // digest class supports it (Resumable); otherwise the pads are hashed again each time.
  std::unique_ptr<THashAlgorithm> InnerStart, OuterStart;
  std::unique_ptr<THashAlgorithm> Scratch;
  TBytes ScratchBytes;
  bool Resumable = false;
  int Started = 0;
  TBytes InnerPad, OuterPad;
  int BlockSize = 64;
};

} // namespace bigcommerce
