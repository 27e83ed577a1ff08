// The message of the exception a call raises, for tests that compare the system's texts.
#pragma once
#include <functional>
#include <string>

#include "rtl/exceptions.h"

namespace bigcommerce::testing {

// The Message of the Exception that call raises, or "(no exception)".
inline std::string MessageOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const Exception &e) {
    return e.Message;
  }
  return "(no exception)";
}

} // namespace bigcommerce::testing
