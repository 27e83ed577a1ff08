// The data layer's error: an exception with a signed 32-bit error code that the Python layer reports
// with the exception. The engine bridge's errors derive from it.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/exceptions.h"

namespace bigcommerce {

class ECRError : public Exception {
public:
  ECRError(int32_t errorCode, std::string msg) : Exception(std::move(msg)), ErrorCode(errorCode) {}
  const char *ClassName() const noexcept override { return "ECRError"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "ECRError" || Exception::InheritsFrom(name);
  }
  int32_t ErrorCode;
};

} // namespace bigcommerce
