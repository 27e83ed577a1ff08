// Fixed-size arithmetic of one prime-field Weierstrass curve: Montgomery field elements of as many
// 64-bit limbs as the prime needs, the complete projective formulas of Renes, Costello and Batina
// (no exceptional cases, so no branch on the points), a 4-bit fixed-window scalar multiplication and
// a fixed-base comb for the curve's base point. Both multiplications read every table entry and keep
// one by masking, so their time and memory accesses do not depend on the scalar.
#pragma once
#include <memory>

#include "keys/big_integer.h"

namespace bigcommerce {

class TFpCurveEngine {
public:
  virtual ~TFpCurveEngine() = default;
  // Scalar·(X, Y) for an affine point on the curve; false when the product is the point at infinity.
  virtual bool Multiply(const TBigInteger &X, const TBigInteger &Y, const TBigInteger &Scalar,
                        TBigInteger &RX, TBigInteger &RY) const = 0;
  // Scalar·G through the comb table, built on first use.
  virtual bool MultiplyBase(const TBigInteger &Scalar, TBigInteger &RX, TBigInteger &RY) const = 0;
  // U1·G + U2·(X, Y).
  virtual bool MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X,
                           const TBigInteger &Y, TBigInteger &RX, TBigInteger &RY) const = 0;
  // Whether U1·G + U2·(X, Y) is a finite point whose x, reduced modulo Order, is R (0 < R < Order):
  // the ECDSA check. x = X/Z^2 is never formed: X is compared with c·Z^2 for each c = R + j·Order
  // below the prime (one or two on curves of prime order), so no field inversion is needed.
  virtual bool SumHasX(const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X,
                       const TBigInteger &Y, const TBigInteger &R, const TBigInteger &Order) const = 0;

  // The engine of a curve (prime of at most 576 bits), shared by every curve object with the same
  // parameters. At most MaxCachedEngines curves are kept for the life of the process (the named
  // curves fit); engines of further curves, such as explicit parameters from outside data, are made
  // for their caller alone and go with their last user.
  static std::shared_ptr<const TFpCurveEngine> Get(const TBigInteger &P, const TBigInteger &A,
                                                   const TBigInteger &B, const TBigInteger &Gx,
                                                   const TBigInteger &Gy);
  static constexpr size_t MaxCachedEngines = 64;
  static size_t CachedEngineCount();
};

} // namespace bigcommerce
