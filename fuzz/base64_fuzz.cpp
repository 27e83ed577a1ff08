// Base64 decoding of arbitrary bytes fails only with the system's exception, and what it decodes
// encodes to text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/base64.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    TBytes decoded = TBase64::Decode(TBytes(data, size));
    TBytes again = TBase64::Decode(TBase64::Encode(decoded));
    if (again.size() != decoded.size() ||
        (decoded.size() && std::memcmp(again.data(), decoded.data(), decoded.size()) != 0))
      std::abort();
  } catch (const Exception &) {
  }
  return 0;
}
