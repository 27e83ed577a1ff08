// Errors of the engine bridge: failures reported by the engine itself, and failures to start it.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/cr_error.h"

namespace bigcommerce {

// An error reported by the engine: the engine's text, and the store's error code where the engine gives
// one in its status (0 otherwise).
class EAdoNetError : public ECRError {
public:
  EAdoNetError(int32_t errorCode, std::string msg) : ECRError(errorCode, std::move(msg)) {}
  EAdoNetError(int32_t errorCode, std::string msg, std::string extraText)
      : ECRError(errorCode, std::move(msg)), ExtraText(std::move(extraText)) {}
  const char *ClassName() const noexcept override { return "EAdoNetError"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "EAdoNetError" || ECRError::InheritsFrom(name);
  }
  std::string ExtraText;
};

// A value that can't be held as it is: one the store gives that the reader can't keep whole, or one a
// parameter can't be written as. The Python layer raises it as DataError.
class EAdoNetDataError : public EAdoNetError {
public:
  explicit EAdoNetDataError(std::string msg) : EAdoNetError(0, std::move(msg)) {}
  const char *ClassName() const noexcept override { return "EAdoNetDataError"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "EAdoNetDataError" || EAdoNetError::InheritsFrom(name);
  }
};

// The runtime, the engine or its factory could not be started.
BC_DECLARE_EXCEPTION(EInitializationError, Exception)

} // namespace bigcommerce
