// Helpers shared by the networking tests.
#pragma once
#include <exception>
#include <string>

#include "rtl/exceptions.h"

namespace bigcommerce::testing {

// "Class: message" of what f raises, or "no exception".
template <class F> std::string ClassAndMessageOf(F f) {
  try {
    f();
  } catch (const Exception &e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  } catch (const std::exception &e) {
    return std::string("std: ") + e.what();
  }
  return "no exception";
}

} // namespace bigcommerce::testing
