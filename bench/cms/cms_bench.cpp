// CMS file rates: a file encrypted (AES-256-CBC) and decrypted again, and signed (SHA-256, RSA-2048,
// content attached), each through the processor's file forms. Prints "name cpu-seconds" lines for
// run_bench.py. Usage: cms_bench <file> <cert.pem> <key.pem> <work folder>
#include <cstdio>
#include <string>

#include "bench/bench_clock.h"
#include "certs/cms_processor.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: cms_bench <file> <cert.pem> <key.pem> <work folder>\n");
    return 2;
  }
  StartRandomGenerators();
  TScCertificate cert;
  cert.ImportFromFile(argv[2]);
  cert.GetKey()->ImportFromFile(argv[3], "");
  TScCMSProcessor p;
  p.SetCertificate(&cert);
  p.SetEncryptionAlgorithm(saAES256_cbc);
  p.SetDigestAlgorithm(haSHA2_256);
  const std::string in = argv[1], work = argv[4];
  auto timed = [](const char *name, auto &&body) {
    double t = bench::CpuSeconds();
    body();
    std::printf("%s %.4f\n", name, bench::CpuSeconds() - t);
    std::fflush(stdout);
  };
  timed("encrypt", [&] { p.EncryptFile(in, work + "/ours.p7m", ceDER); });
  timed("decrypt", [&] { p.DecryptFile(work + "/ours.p7m", work + "/ours.out"); });
  timed("sign", [&] { p.SignFile(in, work + "/ours.p7s", true, ceDER); });
  return 0;
}
