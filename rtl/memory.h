// Raw memory with the platform's failure rule (EOutOfMemory instead of a null pointer) and secure
// zeroing of secrets that the compiler may not optimise away.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "rtl/dynarray.h"

namespace bigcommerce {

void *GetMem(size_t size);                  // raises EOutOfMemory "Out of memory"
void *AllocMem(size_t size);                // zero-filled
void ReallocMem(void *&p, size_t newSize);  // keeps the contents; size 0 frees
void FreeMem(void *p);

// The 10-byte x87 extended layout (64-bit mantissa with explicit integer bit, 15-bit exponent, sign)
// read from and written to memory; long double holds it on x86-64.
static_assert(sizeof(long double) >= 10, "long double must hold the 80-bit extended format");
long double ReadExtended(const void *p);
void WriteExtended(void *p, long double value);  // writes exactly 10 bytes

void SecureZero(void *p, size_t size);
void SecureZero(std::string &s);     // wipes the characters, then empties the string
void SecureZero(std::u16string &s);  // wipes the characters, then empties the string
void SecureZero(std::vector<uint8_t> &v);
// Wipes the shared elements in place: every holder of the array sees zeros.
void SecureZero(TBytes &b);

} // namespace bigcommerce
