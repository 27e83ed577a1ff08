// SHA-512/256: the initial hash values of FIPS 180-4 section 5.3.6.2.
#include "crypto/hash_sha512_256.h"

#include <cstring>

namespace bigcommerce {

void THash_SHA2_512_256::Initialize() {
  THash_SHA2_512::Initialize();
  static const uint64_t iv[8] = {0x22312194fc2bf72c, 0x9f555fa3c84c64c2, 0x2393b86b6f53b151,
                                 0x963877195940eabd, 0x96283ee2a88effe3, 0xbe5e1e2553863992,
                                 0x2b0199fc2c85b8aa, 0x0eb72ddc81c52ca2};
  std::memcpy(Hash, iv, sizeof iv);
}

} // namespace bigcommerce
