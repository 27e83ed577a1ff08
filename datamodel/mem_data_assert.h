// Internal consistency checks of the record store: a failed check raises EAssertionFailed naming the
// MemData unit, the way the record store has always reported a broken invariant.
#pragma once
#include <string>

#include "rtl/exceptions.h"

namespace bigcommerce {

[[noreturn]] inline void MemDataAssertFailed(const std::string &message) {
  throw EAssertionFailed(message + " (MemData)");
}

inline void MemDataAssert(bool condition, const char *message) {
  if (!condition)
    MemDataAssertFailed(message);
}

} // namespace bigcommerce
