// CPUID probing for the accelerated paths, and the cap that tests use to run each tier.
#include "crypto/cpu_features.h"

#include <atomic>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace bigcommerce {

namespace {
// Hardware capabilities read once from CPUID; the AVX-family flags are set only when the operating
// system also saves the wider register state, so a flag never promises instructions that would
// fault.
struct Features {
  bool aes = false, pclmul = false, sha = false, ssse3 = false, sse41 = false;
  bool avx2 = false, avx512 = false, vaes = false, ifma = false;
  Features() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    bool osxsave = false;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
      aes = c & (1u << 25);
      pclmul = c & (1u << 1);
      ssse3 = c & (1u << 9);
      sse41 = c & (1u << 19);
      osxsave = (c & (1u << 27)) && (c & (1u << 28)); // XSAVE enabled by the OS, and AVX
    }
    // Stays zero without OSXSAVE, so both register-state checks below fail and no AVX tier is
    // reported.
    unsigned long long xcr0 = 0;
    if (osxsave) {
      unsigned lo, hi;
      __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
    }
    // XCR0 bits 1 and 2 mean the OS saves XMM and YMM state; the 0xE6 mask adds bits 5 to 7 for
    // the AVX-512 opmask and ZMM state.
    const bool ymm = (xcr0 & 6) == 6, zmm = (xcr0 & 0xE6) == 0xE6;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
      sha = b & (1u << 29);
      avx2 = ymm && (b & (1u << 5)) && (b & (1u << 3)) && (b & (1u << 8));              // AVX2, BMI1 and BMI2
      avx512 = avx2 && zmm && (b & (1u << 16)) && (b & (1u << 30)) && (b & (1u << 31)); // F, BW, VL
      vaes = avx512 && (c & (1u << 9)) && (c & (1u << 10));                             // VAES, VPCLMULQDQ
      ifma = avx512 && (b & (1u << 21));                                                // AVX512IFMA
    }
#endif
  }
};
// Function-local static, so CPUID runs once on first use and the result is shared by every query.
const Features &F() {
  static const Features f;
  return f;
}
// The tier cap, not the hardware: it starts at the highest tier, so nothing is capped until a
// setter lowers it.
std::atomic<int> level{static_cast<int>(TCpuLevel::Avx512)};
bool At(TCpuLevel L) {
  return level.load(std::memory_order_relaxed) >= static_cast<int>(L);
}
} // namespace

bool CpuHasAesNi() {
  // Each query needs both the cap and the hardware. With the cap at Avx2, CpuHasAesNi is still
  // true but CpuHasAvx512 is false.
  return At(TCpuLevel::Sse) && F().aes && F().sse41;
}
bool CpuHasPclmul() {
  return At(TCpuLevel::Sse) && F().pclmul && F().ssse3;
}
bool CpuHasSha() {
  return At(TCpuLevel::Sse) && F().sha && F().sse41 && F().ssse3;
}
bool CpuHasAvx2() {
  return At(TCpuLevel::Avx2) && F().avx2;
}
bool CpuHasAvx512() {
  return At(TCpuLevel::Avx512) && F().avx512;
}
bool CpuHasAvx512Ifma() {
  return At(TCpuLevel::Avx512) && F().ifma;
}
bool CpuHasVaes() {
  // Also requires the 128-bit AES and PCLMUL flags, so the 512-bit path can fall back on them.
  return At(TCpuLevel::Avx512) && F().vaes && F().aes && F().pclmul;
}
void SetProcessorExtensionsEnabled(bool Enabled) {
  level.store(static_cast<int>(Enabled ? TCpuLevel::Avx512 : TCpuLevel::Portable));
}
bool ProcessorExtensionsEnabled() {
  // True at any cap above Portable, including a partial one such as Sse.
  return level.load() != static_cast<int>(TCpuLevel::Portable);
}
void SetProcessorExtensionsLevel(TCpuLevel Level) {
  level.store(static_cast<int>(Level));
}
TCpuLevel ProcessorExtensionsMaxLevel() {
  // Reports hardware only and ignores the current cap.
  if (F().avx512)
    return TCpuLevel::Avx512;
  if (F().avx2)
    return TCpuLevel::Avx2;
  return F().aes || F().pclmul || F().sha ? TCpuLevel::Sse : TCpuLevel::Portable;
}

} // namespace bigcommerce
