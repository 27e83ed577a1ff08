// CPUID probing for the accelerated paths.
#include "crypto/cpu_features.h"

#include <atomic>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace bigcommerce {

namespace {
struct Features {
  bool aes = false, pclmul = false, sha = false, ssse3 = false, sse41 = false;
  Features() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
      aes = c & (1u << 25);
      pclmul = c & (1u << 1);
      ssse3 = c & (1u << 9);
      sse41 = c & (1u << 19);
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d))
      sha = b & (1u << 29);
#endif
  }
};
const Features &F() {
  static const Features f;
  return f;
}
std::atomic<bool> enabled{true};
} // namespace

bool CpuHasAesNi() {
  return enabled.load(std::memory_order_relaxed) && F().aes && F().sse41;
}
bool CpuHasPclmul() {
  return enabled.load(std::memory_order_relaxed) && F().pclmul && F().ssse3;
}
bool CpuHasSha() {
  return enabled.load(std::memory_order_relaxed) && F().sha && F().sse41 && F().ssse3;
}
void SetProcessorExtensionsEnabled(bool Enabled) {
  enabled.store(Enabled);
}
bool ProcessorExtensionsEnabled() {
  return enabled.load();
}

} // namespace bigcommerce
