// Big-integer arithmetic against GMP: two signed operands cut from the input go through every
// operation, and each result must equal GMP's for the same operands (hexadecimal text compared).
// Needs Debian's libgmp-dev (scripts/fuzz.sh installs it).
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keys/big_integer.h"

using namespace bigcommerce;

namespace {

struct TMpz {
  mpz_t v;
  TMpz() { mpz_init(v); }
  ~TMpz() { mpz_clear(v); }
  TMpz(const TMpz &) = delete;
  TMpz &operator=(const TMpz &) = delete;
};

std::string GmpText(const mpz_t v, int base) {
  char *text = mpz_get_str(nullptr, base, v);
  std::string s(text);
  void (*release)(void *, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(text, s.size() + 1);
  return s;
}

std::string OurHex(const TBigInteger &v) {
  std::string s = v.ToStringRadix(16);
  for (char &c : s)
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void Same(const TBigInteger &ours, const mpz_t theirs) {
  if (OurHex(ours) != GmpText(theirs, 16))
    std::abort();
}

// An operand: big-endian magnitude bytes and a sign, in both libraries.
void Operand(const uint8_t *data, size_t size, bool negative, TBigInteger &ours, TMpz &theirs) {
  ours = TBigInteger::CreateFromBytes(data, size);
  mpz_import(theirs.v, size, 1, 1, 1, 0, data);
  if (negative && !ours.IsZero()) {
    ours = ours.Negate();
    mpz_neg(theirs.v, theirs.v);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size > 1200)
    return 0;
  const uint8_t flags = data[0];
  const size_t split = 2 + static_cast<size_t>(data[1]) % (size - 1);
  const size_t cut = split < size ? split : size;
  TBigInteger a, b;
  TMpz ga, gb, r, q;
  Operand(data + 2, cut - 2, flags & 1, a, ga);
  Operand(data + cut, size - cut, flags & 2, b, gb);

  Same(a.Add(b), (mpz_add(r.v, ga.v, gb.v), r.v));
  Same(a.Subtract(b), (mpz_sub(r.v, ga.v, gb.v), r.v));
  Same(a.Multiply(b), (mpz_mul(r.v, ga.v, gb.v), r.v));
  if (!b.IsZero()) {
    // Quotient toward zero; remainder in 0 .. |b| - 1.
    Same(a.Divide(b), (mpz_tdiv_q(q.v, ga.v, gb.v), q.v));
    Same(a.Modulo(b), (mpz_mod(r.v, ga.v, gb.v), r.v));
  }
  const int shift = data[1] % 200;
  Same(a.ShiftLeft(shift), (mpz_mul_2exp(r.v, ga.v, shift), r.v));
  Same(a.ShiftRight(shift), (mpz_fdiv_q_2exp(r.v, ga.v, shift), r.v));
  const int ours = a.Compare(b), theirs = mpz_cmp(ga.v, gb.v);
  if ((ours > 0) != (theirs > 0) || (ours < 0) != (theirs < 0))
    std::abort();
  // Gcd of the magnitudes.
  {
    TMpz x, y;
    mpz_abs(x.v, ga.v);
    mpz_abs(y.v, gb.v);
    mpz_gcd(r.v, x.v, y.v);
    if (!a.IsZero() || !b.IsZero())
      Same(a.Abs().Gcd(b.Abs()), r.v);
  }
  // Modular operations with a positive modulus of at most 1024 bits (the exponent is kept short so
  // that a run stays quick).
  if (!b.IsZero() && b.Abs().BitCount() <= 1024 && !b.Abs().IsOne()) {
    TBigInteger m = b.Abs();
    TMpz gm;
    mpz_abs(gm.v, gb.v);
    TBigInteger base = a.Abs();
    TMpz gbase;
    mpz_abs(gbase.v, ga.v);
    TBigInteger e = TBigInteger::CreateFromBytes(data + 2, cut - 2 < 16 ? cut - 2 : 16);
    TMpz ge;
    mpz_import(ge.v, cut - 2 < 16 ? cut - 2 : 16, 1, 1, 1, 0, data + 2);
    mpz_powm(r.v, gbase.v, ge.v, gm.v);
    Same(base.ModPow(e, m), r.v);
    Same(base.ModMultiply(base, m), (mpz_mul(q.v, gbase.v, gbase.v), mpz_mod(q.v, q.v, gm.v), q.v));
    if (mpz_invert(r.v, gbase.v, gm.v) != 0) {
      try {
        Same(base.ModInverse(m), r.v);
      } catch (const Exception &) {
        std::abort();
      }
    }
  }
  // Text in both directions.
  Same(TBigInteger::CreateFromString(OurHex(a), 16), ga.v);
  if (a.ToString() != GmpText(ga.v, 10))
    std::abort();
  return 0;
}
