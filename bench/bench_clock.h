// The clock of the benchmark programs: CPU seconds of the whole process, the clock their run scripts
// also time the references with, so a loaded machine slows neither side's figure.
#pragma once
#include <ctime>

namespace bigcommerce::bench {

inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace bigcommerce::bench
