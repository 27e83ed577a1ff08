// SHA-1 compression: the processor's SHA extensions when present, the portable code otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bigcommerce {

void SHA1Portable(uint32_t *Hash, const uint8_t *Data, size_t Blocks);
void SHA1Compress(uint32_t *Hash, const uint8_t *Data, size_t Blocks);

} // namespace bigcommerce
