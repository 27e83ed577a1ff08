// SHA-512/256 of FIPS 180-4: the SHA-512 compression from its own initial values, cut to 32 bytes.
#pragma once
#include "crypto/hash_algorithm.h"

namespace bigcommerce {

class THash_SHA2_512_256 : public THash_SHA2_512 {
  BC_CLASS(THash_SHA2_512_256, THash_SHA2_512)

public:
  THash_SHA2_512_256() { THash_SHA2_512_256::Initialize(); }
  int GetClassHashSize() const override { return 32; }
  void Initialize() override;
};

} // namespace bigcommerce
