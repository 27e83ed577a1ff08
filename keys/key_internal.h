// Small helpers shared by the key object's units (not part of the folder's interface).
#pragma once
#include "crypto/sc_errors.h"
#include "rtl/dynarray.h"
#include "rtl/memory.h"

namespace bigcommerce::keyinternal {

// Wipes a buffer of secret bytes when the scope ends, whichever way it ends.
struct TWipeOnExit {
  TBytes &Data;
  ~TWipeOnExit() { SecureZero(Data); }
};

// The platform exception "Internal Error" of a missing library generator.
[[noreturn]] inline void RaiseInternalError() {
  throw Exception(ScErrorMessage(seInternalError));
}

[[noreturn]] inline void RaiseEncryptingError(const char *Reason) {
  throw EScError::CreateFmt("An error occurred when encrypting data: %s", {Reason}, seErrorEncryptingData);
}

} // namespace bigcommerce::keyinternal
