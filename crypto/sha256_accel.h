// SHA-256 compression: the processor's SHA extensions when present, the portable code otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bigcommerce {

extern const uint32_t SHA256K[64];
void SHA256Portable(uint32_t *Hash, const uint8_t *Data, size_t Blocks);
void SHA256Compress(uint32_t *Hash, const uint8_t *Data, size_t Blocks);

} // namespace bigcommerce
