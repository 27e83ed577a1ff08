// GF(2^255 - 19): the two exponentiation chains (everything else is inline in the header).
#include "keys/field25519.h"

namespace bigcommerce::f25519 {

namespace {
// z^(2^250 - 1) and z^11, the common part of the two exponent chains.
inline Fe Chain250(const Fe &Z, Fe &Z11) {
  Fe z2 = Sq(Z);
  Fe z9 = Mul(SqTimes(z2, 2), Z);
  Z11 = Mul(z9, z2);
  Fe z5 = Mul(Sq(Z11), z9); // 2^5 - 1
  Fe z10 = Mul(SqTimes(z5, 5), z5);
  Fe z20 = Mul(SqTimes(z10, 10), z10);
  Fe z40 = Mul(SqTimes(z20, 20), z20);
  Fe z50 = Mul(SqTimes(z40, 10), z10);
  Fe z100 = Mul(SqTimes(z50, 50), z50);
  Fe z200 = Mul(SqTimes(z100, 100), z100);
  return Mul(SqTimes(z200, 50), z50);
}
} // namespace

Fe Invert(const Fe &A) {
  Fe z11;
  Fe z250 = Chain250(A, z11);
  return Mul(SqTimes(z250, 5), z11); // 2^255 - 21
}

Fe Pow22523(const Fe &A) {
  Fe z11;
  Fe z250 = Chain250(A, z11);
  return Mul(SqTimes(z250, 2), A); // 2^252 - 3
}

} // namespace bigcommerce::f25519
