// Processor extensions used by the ciphers and digests (AES-NI, PCLMULQDQ, SHA), detected once; the
// portable code serves when they are missing or switched off.
#pragma once

namespace bigcommerce {

bool CpuHasAesNi();
bool CpuHasPclmul();
bool CpuHasSha();
// On by default; off makes every algorithm take its portable path (tests run both).
void SetProcessorExtensionsEnabled(bool Enabled);
bool ProcessorExtensionsEnabled();

} // namespace bigcommerce
