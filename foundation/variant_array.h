// Errors of variant arrays, with the Windows-style result code that caused them.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/dynarray.h"
#include "rtl/exceptions.h"
#include "rtl/variant.h"

namespace bigcommerce {

class ESafeArrayError : public Exception {
public:
  // An empty message gives the default text with the code in eight hexadecimal digits.
  ESafeArrayError(uint32_t errorCode, const std::string &msg);
  const char *ClassName() const noexcept override { return "ESafeArrayError"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "ESafeArrayError" || Exception::InheritsFrom(name);
  }
  uint32_t ErrorCode;
};

BC_DECLARE_EXCEPTION(ESafeArrayCreateError, ESafeArrayError)
BC_DECLARE_EXCEPTION(ESafeArrayBoundsError, ESafeArrayError)
BC_DECLARE_EXCEPTION(ESafeArrayLockedError, ESafeArrayError)

// 0x8002000B: bounds error; 0x8002000D: locked; any other code: ESafeArrayError with the default text.
[[noreturn]] void RaiseSafeArrayError(uint32_t code);
// Raises for a negative (failure) result code.
inline void CheckSafeArrayResult(int32_t code) {
  if (code < 0)
    RaiseSafeArrayError(static_cast<uint32_t>(code));
}

// Parameter array values.
using TVariantArray = DynArray<Variant>;

// A new variant array of elements of varType; bounds are (low, high) pairs, one per dimension. The
// elements start zero (empty for variant elements).
Variant CreateVariantArray(std::initializer_list<int32_t> bounds, TVarType varType);

} // namespace bigcommerce
