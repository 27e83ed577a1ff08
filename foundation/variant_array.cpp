// Variant-array errors.
#include "foundation/variant_array.h"

#include "rtl/format.h"

namespace bigcommerce {

// The default text has a text placeholder before the code; the code's "$" prefix fills it, so the
// message always reads "...: $8002FFFF" instead of failing to format.
ESafeArrayError::ESafeArrayError(uint32_t errorCode, const std::string &msg)
    : Exception(msg.empty() ? Format("Unexpected variant or safe array error: %s%.8x", {"$", errorCode})
                            : msg),
      ErrorCode(errorCode) {}

void RaiseSafeArrayError(uint32_t code) {
  switch (code) {
  case 0x8002000Bu:
    throw ESafeArrayBoundsError(code, "Variant array bounds error");
  case 0x8002000Du:
    throw ESafeArrayLockedError(code, "Variant array locked");
  default:
    throw ESafeArrayError(code, std::string());
  }
}

} // namespace bigcommerce
