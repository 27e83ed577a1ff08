// Processor extensions used by the ciphers and digests (AES-NI, PCLMULQDQ, SHA, AVX2, AVX-512 with
// VAES and VPCLMULQDQ), detected once; the portable code serves when they are missing or switched off.
#pragma once

namespace bigcommerce {

// Tiers of accelerated code, each including the ones before it.
enum class TCpuLevel { Portable, Sse, Avx2, Avx512 };

bool CpuHasAesNi();
bool CpuHasPclmul();
bool CpuHasSha();
bool CpuHasAvx2();       // AVX2 with the operating system saving the YMM state
bool CpuHasAvx512();     // AVX-512 F/VL/BW with the ZMM state saved
bool CpuHasAvx512Ifma(); // the 52-bit multiply-add instructions (implies CpuHasAvx512)
bool CpuHasVaes();       // VAES and VPCLMULQDQ on 512-bit registers (implies CpuHasAvx512)
// On by default; off makes every algorithm take its portable path (tests run both).
void SetProcessorExtensionsEnabled(bool Enabled);
bool ProcessorExtensionsEnabled();
// Caps the tiers in use below what the processor has, so that every path can be run on one machine.
void SetProcessorExtensionsLevel(TCpuLevel Level);
// The highest tier this processor supports.
TCpuLevel ProcessorExtensionsMaxLevel();

} // namespace bigcommerce
