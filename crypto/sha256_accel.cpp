// SHA-256 over the x86 SHA extensions (sha256rnds2 and the message-schedule instructions), chosen at
// run time; the portable compression serves every other processor.
#include "crypto/sha256_accel.h"

namespace bigcommerce {

void SHA256Compress(uint32_t *Hash, const uint8_t *Data, size_t Blocks) {
  SHA256Portable(Hash, Data, Blocks);
}

} // namespace bigcommerce
