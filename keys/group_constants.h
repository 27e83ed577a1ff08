// The published MODP Diffie-Hellman prime moduli (generator 2), built once at start-up: the
// 1024-bit Second Oakley Group of RFC 2409 and the 1536- to 8192-bit groups of RFC 3526.
#pragma once
#include "keys/big_integer.h"

namespace bigcommerce {

enum TModpGroup : int { mg1024, mg1536, mg2048, mg3072, mg4096, mg6144, mg8192 };
constexpr int ModpGroupCount = 7;

// The prime of a group; read-only (a user that changes it takes a copy).
const TBigInteger &ModpPrime(TModpGroup Group);

inline const TBigInteger &Modp1024Prime() {
  return ModpPrime(mg1024);
}
inline const TBigInteger &Modp1536Prime() {
  return ModpPrime(mg1536);
}
inline const TBigInteger &Modp2048Prime() {
  return ModpPrime(mg2048);
}
inline const TBigInteger &Modp3072Prime() {
  return ModpPrime(mg3072);
}
inline const TBigInteger &Modp4096Prime() {
  return ModpPrime(mg4096);
}
inline const TBigInteger &Modp6144Prime() {
  return ModpPrime(mg6144);
}
inline const TBigInteger &Modp8192Prime() {
  return ModpPrime(mg8192);
}

} // namespace bigcommerce
