// The class name and message of the exception a call raises, for tests that compare both.
#pragma once
#include <functional>
#include <string>

#include "rtl/exceptions.h"

namespace bigcommerce::testing {

// "<class>: <message>" of the Exception that call raises, or "(no exception)".
inline std::string ClassMessageOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const Exception &e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  }
  return "(no exception)";
}

// The same, under the name the provider tests use.
inline std::string MessageOf(const std::function<void()> &call) {
  return ClassMessageOf(call);
}

} // namespace bigcommerce::testing
