// The scope guard runs its cleanup on return and on an exception, and not once dismissed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "rtl/scope_guard.h"

using namespace bigcommerce;

namespace {

TEST(ScopeGuard, RunsOnReturnAndThrowUnlessDismissed) {
  int runs = 0;
  {
    auto g = Finally([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(
      {
        auto g = Finally([&] { ++runs; });
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 2);
  {
    auto g = Finally([&] { ++runs; });
    g.Dismiss();
  }
  EXPECT_EQ(runs, 2);
}

} // namespace
