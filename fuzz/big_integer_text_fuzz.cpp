// Big-integer text and bytes: parsing arbitrary text fails only with the system's exception, and what
// parses prints back to text that parses to the same value; bytes round-trip through GetBytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keys/big_integer.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096)
    return 0;
  const int radix = 2 + data[0] % 35;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  try {
    TBigInteger v = TBigInteger::CreateFromString(text, radix);
    if (!TBigInteger::CreateFromString(v.ToStringRadix(radix), radix).Equals(v))
      std::abort();
  } catch (const Exception &) {
  }
  TBigInteger b = TBigInteger::CreateFromBytes(data, size);
  if (!TBigInteger::CreateFromBytes(b.GetBytes()).Equals(b))
    std::abort();
  return 0;
}
