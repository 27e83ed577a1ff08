// A 32-bit string hash (lookup3 in its little-endian byte form, with a length-weighted start value) and
// a divisor helper built from small prime factors.
#pragma once
#include <cstdint>
#include <string>

namespace bigcommerce {

// lookup3's hashlittle, except that a, b and c start at 0xDEADBEEF + 4 * length + initValue.
uint32_t HashLookup3(const void *data, uint32_t length, uint32_t initValue);
uint32_t HashAnsiString(const std::string &s, uint32_t initValue);
uint32_t HashUTF8String(const std::string &s, uint32_t initValue);
// Over the code units, each little-endian.
uint32_t HashWideString(const std::u16string &w, uint32_t initValue);

// A divisor of n built greedily from the prime factors 7, 5, 3 and 2 that stays within limit.
int32_t GetSmoothDivisor(int32_t n, int32_t limit);

} // namespace bigcommerce
