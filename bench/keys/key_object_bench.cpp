// RSA-2048 signing and verification through the key object (PKCS #1 v1.5 with SHA-256: hashing,
// padding, the blinded CRT private operation and the check of the fresh signature; verification by
// the public operation). Prints "name ops_per_second" lines for run_bench.py.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bench/keys/bench_rate.h"
#include "crypto/random_generator.h"
#include "keys/sc_key.h"

using namespace bigcommerce;
using bigcommerce::bench::Rate;

int main() {
  StartRandomGenerators();
  TScKey key;
  key.Generate(aaRSA, 2048);
  const TBytes data(std::vector<uint8_t>(64, 0x5A));
  TBytes sig;
  key.Sign(sig, data, haSHA2_256, TScPaddingMode::pmPKCS1);
  std::printf("rsa2048-sign %.1f\n", Rate([&] { key.Sign(sig, data, haSHA2_256, TScPaddingMode::pmPKCS1); }));
  std::printf("rsa2048-verify %.1f\n", Rate([&] {
                if (!key.Verify(data, sig, haSHA2_256, TScPaddingMode::pmPKCS1))
                  std::abort();
              }));
  return 0;
}
