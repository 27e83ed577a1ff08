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

void SecureZero(void *p, size_t size);
void SecureZero(std::string &s);     // wipes the characters, then empties the string
void SecureZero(std::u16string &s);  // wipes the characters, then empties the string
void SecureZero(std::vector<uint8_t> &v);
// Wipes the shared elements in place: every holder of the array sees zeros.
void SecureZero(TBytes &b);

} // namespace bigcommerce
