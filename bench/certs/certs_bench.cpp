// Certificate, chain and CRL rates: certificates parsed (DER to subject, issuer, serial and extensions),
// 3-certificate chains checked (three certificates parsed and the chain judged against its root), and
// lookups in a large CRL (after its index is built), per second of process CPU time (the clock
// run_bench.py times cryptography with). Prints "name rate" lines for run_bench.py.
// Usage: certs_bench <leaf.der> <inter.der> <root.der> <crl.der> <serials.txt>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "certs/certificate_chain.h"
#include "certs/crl.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;

namespace {

TBytes ReadAll(const char *Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return BytesOf(ss.str());
}

// BC_BENCH_ONLY=<name>[,<name>...] runs only those operations; the others print 0.
bool Wanted(const char *Name) {
  const char *only = std::getenv("BC_BENCH_ONLY");
  if (!only || !*only)
    return true;
  const size_t n = std::strlen(Name);
  for (const char *p = only; *p;) {
    const char *e = std::strchr(p, ',');
    const size_t len = e ? static_cast<size_t>(e - p) : std::strlen(p);
    if (len == n && std::strncmp(p, Name, n) == 0)
      return true;
    if (!e)
      break;
    p = e + 1;
  }
  return false;
}

// BC_BENCH_SECONDS stretches each measurement (default 1 s of CPU time).
template <class F> double Rate(F &&Body) {
  const char *secs = std::getenv("BC_BENCH_SECONDS");
  const double Seconds = secs && *secs ? std::atof(secs) : 1.0;
  const double start = bench::CpuSeconds();
  long n = 0;
  double elapsed = 0;
  // The clock is read once per batch of calls (a CPU-time read is a system call); run_bench.py does
  // the same for the reference.
  do {
    for (int i = 0; i < 8; ++i)
      Body();
    n += 8;
    elapsed = bench::CpuSeconds() - start;
  } while (elapsed < Seconds);
  return n / elapsed;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: certs_bench leaf inter root crl serials\n");
    return 2;
  }
  StartRandomGenerators();
  const TBytes leaf = ReadAll(argv[1]), inter = ReadAll(argv[2]), root = ReadAll(argv[3]),
               crlDer = ReadAll(argv[4]);
  const double parse = !Wanted("parse") ? 0 : Rate([&] {
    TScCertificate c;
    c.SetRawData(leaf);
    c.GetSubjectName();
    c.GetIssuerName();
    c.GetSerialNumber();
    c.GetExtensions();
  });
  printf("parse %.1f\n", parse);
  const double chain = !Wanted("chain") ? 0 : Rate([&] {
    TScCertificate a, b, r;
    a.SetRawData(leaf);
    b.SetRawData(inter);
    r.SetRawData(root);
    TScCertificateStatusSet s = 0;
    TScCertificateChain::VerifyChain(nullptr, {&a, &b, &r}, {&r}, s);
    if (s != 0)
      abort();
  });
  printf("chain %.1f\n", chain);
  if (!Wanted("crl-lookup") && !Wanted("crl-load"))
    return 0;
  TScCRL crl;
  crl.SetRawData(crlDer);
  TScCertificate probe;
  probe.SetRawData(leaf);
  TScCRLReason reason;
  crl.IsCertificateRevoked(&probe, reason); // builds the index once
  const double lookup = !Wanted("crl-lookup") ? 0 : Rate([&] {
    for (int i = 0; i < 1000; ++i)
      crl.IsCertificateRevoked(&probe, reason);
  });
  printf("crl-lookup %.1f\n", lookup * 1000);
  const double load = !Wanted("crl-load") ? 0 : Rate([&] {
    TScCRL c;
    c.SetRawData(crlDer);
    c.IsCertificateRevoked(&probe, reason);
  });
  printf("crl-load-and-first-lookup %.3f\n", load);
  return 0;
}
