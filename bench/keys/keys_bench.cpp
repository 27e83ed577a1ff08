// Public-key operation rates: RSA-2048 private operation (the two CRT exponentiations as the key
// object runs them: side by side on the IFMA products where the processor has them, else on the mulx
// products one after the other), ECDSA P-256 sign and verify, X25519,
// Ed25519 sign and verify. Prints "name ops_per_second" lines for run_bench.py; with an argument, only
// the lines whose names start with it (to profile one operation).
#include <cstdio>
#include <cstring>
#include <functional>

#include "bench/keys/bench_rate.h"
#include "crypto/cipher_factory.h"
#include "keys/curve25519.h"
#include "keys/ec_fp.h"
#include "keys/ed25519.h"
#include "keys/modular.h"
#include "keys/montgomery_ifma.h"

using namespace bigcommerce;
using bigcommerce::bench::Rate;

int main(int argc, char **argv) {
  const char *only = argc > 1 ? argv[1] : "";
  auto wanted = [&](const char *Name) { return std::strncmp(Name, only, std::strlen(only)) == 0; };
  auto report = [&](const char *Name, const std::function<void()> &Op) {
    if (wanted(Name))
      std::printf("%s %.1f\n", Name, Rate(Op));
  };
  TScRandomLFSR rng;
  if (wanted("rsa2048")) {
    // RSA-2048: two 1024-bit primes and e = 65537.
    TBigInteger p = TBigInteger::GeneratePrime(1024, 10, &rng),
                q = TBigInteger::GeneratePrime(1024, 10, &rng);
    TBigInteger e = TBigInteger::CreateFromInt64(65537), one = TBigInteger::CreateFromInt64(1);
    TBigInteger phi = p.Subtract(one).Multiply(q.Subtract(one));
    TBigInteger d = e.ModInverse(phi), n = p.Multiply(q);
    TBigInteger dp = d.Modulo(p.Subtract(one)), dq = d.Modulo(q.Subtract(one)), qinv = q.ModInverse(p);
    TBigInteger m = TBigInteger::CreateFromString("1234567890ABCDEF", 16).ShiftLeft(1900).Modulo(n);
    TBigInteger c = m.ModPow(e, n);
    // The two CRT exponentiations as the key object runs them (side by side on the IFMA products).
    auto pc = p.GetMontgomery(), qc = q.GetMontgomery();
    auto rsaPrivate = [&] {
      TMontgomeryContext::Limbs m1M, m2M;
      TMontgomeryContext::PowFastPair(*pc, pc->ToMont(c), dp.Magnitude(), *qc, qc->ToMont(c), dq.Magnitude(),
                                      1024, m1M, m2M);
      TBigInteger m1 = pc->FromMont(m1M), m2 = qc->FromMont(m2M);
      TBigInteger h = qinv.Multiply(m1.Subtract(m2)).Modulo(p);
      TBigInteger r = m2.Add(h.Multiply(q));
      if (!r.Equals(m))
        std::abort();
    };
    report("rsa2048", rsaPrivate);
    // The same on the 64-bit mulx/adcx/adox products, for comparison with the IFMA ones.
    ifma::SetIfmaEnabled(false);
    report("rsa2048-mulx", rsaPrivate);
    ifma::SetIfmaEnabled(true);
  }

  auto p256 = CreateECCryptographyFor(secp256r1);
  TScECData key;
  p256->GenerateKeyPair(key, nullptr);
  TBytes hash = CipherFactory::CreateHash(haSHA2_256)->ComputeHash(TBytes{1, 2, 3});
  TBytes sig = p256->Sign(hash, key.PrivateKey.get(), nullptr);
  report("ecdsap256-sign", [&] { p256->Sign(hash, key.PrivateKey.get(), nullptr); });
  report("ecdsap256-verify", [&] {
    if (!p256->Verify(hash, sig, key.PublicPoint.get()))
      std::abort();
  });

  uint8_t scalar[32] = {1, 2, 3}, u[32] = {9}, out[32];
  report("x25519", [&] { X25519(out, scalar, u); });

  uint8_t seed[32] = {7}, pub[32];
  Ed25519PublicKey(seed, pub);
  TBytes msg(64);
  TBytes edSig = Ed25519Sign(msg, seed, pub);
  report("ed25519-sign", [&] { Ed25519Sign(msg, seed, pub); });
  report("ed25519-verify", [&] {
    if (!Ed25519Verify(msg, edSig, pub))
      std::abort();
  });
  return 0;
}
