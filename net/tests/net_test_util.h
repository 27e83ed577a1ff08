// Helpers shared by the networking tests.
#pragma once
#include <exception>
#include <gtest/gtest.h>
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

// The E that f raises; a test failure (and E("none")) when it raises nothing.
template <class E, class F> E CaughtOf(F f) {
  try {
    f();
  } catch (const E &e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return E("none");
}

} // namespace bigcommerce::testing
