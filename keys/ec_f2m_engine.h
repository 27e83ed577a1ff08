// Fixed-size arithmetic of one binary-field curve for secret scalars: field elements of as many
// 64-bit words as GF(2^m) needs, carry-less products (PCLMULQDQ when present, else a bit-serial
// masked product), reduction by the public terms of the field polynomial, and the López-Dahab
// Montgomery ladder over a fixed number of bits with masked swaps, so the sequence of operations and
// memory accesses does not depend on the scalar.
#pragma once
#include <memory>

#include "keys/big_integer.h"

namespace bigcommerce {

class TF2mCurveEngine {
public:
  virtual ~TF2mCurveEngine() = default;
  // Scalar·(X, Y) for an affine point with X not zero; false when the product is the point at infinity.
  virtual bool Multiply(const TBigInteger &X, const TBigInteger &Y, const TBigInteger &Scalar,
                        TBigInteger &RX, TBigInteger &RY) const = 0;

  // The engine of y^2 + xy = x^3 + ax^2 + b over the field polynomial Poly (a enters only through the
  // point); nullptr when the polynomial does not suit it (more than 9 words, or a middle term within 64
  // of the degree). ScalarBits is the ladder length for scalars of up to that many bits.
  static std::shared_ptr<const TF2mCurveEngine> Get(const TBigInteger &Poly, const TBigInteger &B,
                                                    int32_t ScalarBits);
};

} // namespace bigcommerce
