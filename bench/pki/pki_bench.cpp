// Timings of the pki layer, one line each: "<name> <value>". Certificate parsing in parses per second
// (a DER certificate given as the first argument, matched and its subject name read); PBKDF2 and
// Argon2 in milliseconds per derivation. Run through run_bench.py, which sets them next to references.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "bench/bench_clock.h"

#include "pki/argon2.h"
#include "pki/asn1_compiler.h"
#include "pki/distinguished_name.h"
#include "pki/kdf.h"

using namespace bigcommerce;
// CPU seconds of the process, the clock run_bench.py times the references with.
static double Seconds(const std::function<void()> &f) {
  const double start = bench::CpuSeconds();
  f();
  return bench::CpuSeconds() - start;
}

int main(int argc, char **argv) {
  if (argc < 2)
    return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  TBytes cert = BytesOf(ss.str());
  const int parses = 20000;
  double t = Seconds([&] {
    for (int i = 0; i < parses; ++i) {
      TScASN1Compiler c;
      if (!c.ParseBytes(asn1_CERTIFICATE_DESC, cert))
        std::abort();
      TScDistinguishedName dn;
      dn.ReadLexem(c.GetValueByName("Subject"));
      if (dn.GetText().empty())
        std::abort();
    }
  });
  std::printf("cert_parse %.1f\n", parses / t);
  t = Seconds(
      [] { TScKeyDerivationProcessor::PBKDF2("password", BytesOf("saltsalt"), 32, 100000, haSHA2_256); });
  std::printf("pbkdf2_sha256_100k %.1f\n", t * 1000);
  TArgon2id a(32);
  a.Salt = BytesOf("somesalt");
  a.Iterations = 3;
  a.MemorySize = 65536;
  a.DegreeOfParallelism = 1;
  t = Seconds([&] { a.ComputeHash(BytesOf("password")); });
  std::printf("argon2id_t3_64mib %.1f\n", t * 1000);
  return 0;
}
