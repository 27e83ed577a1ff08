// The rate of an operation, measured on the clock `openssl speed` divides by (the process's user CPU
// time), so both sides of the comparison use the same clock even on a busy machine.
#pragma once
#include <sys/resource.h>

#include <functional>

namespace bigcommerce::bench {

inline double UserSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

// Operations per second of user CPU time over about one second of it (after one warm-up call).
inline double Rate(const std::function<void()> &Op) {
  Op(); // warm-up (tables built on first use)
  int count = 0;
  const double start = UserSeconds();
  double elapsed = 0;
  do {
    Op();
    ++count;
    elapsed = UserSeconds() - start;
  } while (elapsed < 1.0);
  return count / elapsed;
}

} // namespace bigcommerce::bench
