// Montgomery arithmetic modulo an odd number of any size: the reduction context that an odd
// TBigInteger modulus builds once and keeps, used by ModPow (RSA, DSA, Diffie-Hellman) and by the
// ECDSA scalar arithmetic modulo the group order. Multiplication, selection and exponentiation do not
// branch on or index memory by the values they work on.
#pragma once
#include <cstdint>
#include <vector>

#include "keys/big_integer.h"

namespace bigcommerce {

class TMontgomeryContext {
public:
  using Limbs = std::vector<uint64_t>;
  // Modulus must be odd and greater than 1.
  explicit TMontgomeryContext(const Limbs &Modulus);

  size_t Size() const { return N.size(); }
  const Limbs &Modulus() const { return N; }
  // Values in Montgomery form have Size() limbs and lie below the modulus.
  void Mul(const uint64_t *A, const uint64_t *B, uint64_t *Out) const;
  void Sqr(const uint64_t *A, uint64_t *Out) const;
  // x (any non-negative value; reduced first when it is not below the modulus) into Montgomery form.
  Limbs ToMont(const TBigInteger &X) const;
  TBigInteger FromMont(const Limbs &X) const;
  Limbs One() const { return OneMont; }
  // Base^Exponent in Montgomery form, fixed 4-bit windows over ExpBits bits of the exponent (the
  // exponent's length is the only thing the running time depends on).
  Limbs Pow(const Limbs &BaseMont, const Limbs &Exponent, size_t ExpBits) const;
  // Pow through the fastest path the processor has for this modulus (52-bit IFMA products for 16
  // limbs, the RSA-2048 primes), with the same result and the same fixed windows.
  Limbs PowFast(const Limbs &BaseMont, const Limbs &Exponent, size_t ExpBits) const;
  // PowFast modulo two moduli at once (the two halves of an RSA CRT private operation): on the IFMA
  // path the two exponentiations run side by side, otherwise one after the other.
  static void PowFastPair(const TMontgomeryContext &A, const Limbs &BaseMontA, const Limbs &ExponentA,
                          const TMontgomeryContext &B, const Limbs &BaseMontB, const Limbs &ExponentB,
                          size_t ExpBits, Limbs &OutA, Limbs &OutB);
  // Base^Exponent in normal form for Base in normal form below the modulus (Size() limbs) and a public
  // exponent: left-to-right square-and-multiply, so the steps follow the exponent's bits only (the
  // products take the same time for every base); 16 squarings and one product for e = 65537. On the
  // 52-bit IFMA products for 32 limbs (RSA-2048) where the processor has them.
  Limbs PowPublic(const Limbs &Base, const Limbs &Exponent) const;
  // X^(N-2) in Montgomery form for a prime modulus N and X in Montgomery form: X's inverse by Fermat's
  // theorem (zero for zero). Sliding windows over the public exponent N-2, laid out once per modulus,
  // so the squarings and products follow the modulus only, never X.
  Limbs InvertPrime(const Limbs &XMont) const;
  // The number of exponent windows Pow has run on the calling thread (a test observes through it
  // that secret exponents always take the same number of steps).
  static uint64_t WindowsRun();
  // X (Count limbs, any value) into Montgomery form without division: Horner's rule over chunks of
  // Size() limbs with radix R, so the steps depend on Count only. Size() >= 2.
  Limbs ToMontFixed(const uint64_t *X, size_t Count) const;
  // A value in Montgomery form back to Size() limbs in normal form.
  Limbs FromMontLimbs(const Limbs &X) const;
  // Out := A + B, A - B modulo the modulus, branch-free.
  void AddMod(const uint64_t *A, const uint64_t *B, uint64_t *Out) const;
  void SubMod(const uint64_t *A, const uint64_t *B, uint64_t *Out) const;

private:
  Limbs N;
  uint64_t N0Inv; // -N^-1 mod 2^64
  Limbs R2;       // R^2 mod N, R = 2^(64 * Size())
  Limbs OneMont;  // R mod N
  Limbs IfmaRR;   // the IFMA products' R^2 mod N: 2^2080 for 16 limbs, 2^4160 for 32, else empty
  // InvertPrime's windows over N-2 from the top: Squares squarings, then a product by X^Digit (odd
  // Digit below 2^InverseWidth; none for Digit 0). The first step loads X^Digit instead.
  struct TChainStep {
    uint32_t Squares, Digit;
  };
  std::vector<TChainStep> InverseChain;
  int InverseWidth = 1;
  // Runs of ones: a Digit of 2^InverseWidth + j multiplies by X^(2^(8·2^j) - 1), j < InverseRuns.
  int InverseRuns = 0;
  void LayOutInverseChain();
};

} // namespace bigcommerce
