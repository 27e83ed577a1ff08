// Weierstrass curves y^2 + xy = x^3 + a x^2 + b over binary fields GF(2^m) in polynomial basis:
// López-Dahab projective formulas for a = 0 or 1, affine formulas for any other a. Scalar
// multiplication, key pairs, ECDSA and point encodings come from TScECCryptographyBI.
#pragma once
#include "keys/ec_cryptography.h"

namespace bigcommerce {

class TScECCryptographyF2m : public TScECCryptographyBI {
  BC_CLASS(TScECCryptographyF2m, TScECCryptographyBI)
public:
  TScECCryptographyF2m() = default;
  explicit TScECCryptographyF2m(const TScECCurveInfo &Params);

  void NegatePoint(TScECPointBI &Point) const override;
  void AddPoints(const TScECPointBI &P1, const TScECPointBI &P2, TScECPointBI &Result) const override;
  void DoublePoint(const TScECPointBI &Point, TScECPointBI &Result) const override;
  void ToAffine(TScECPointBI &Point) const override;
  bool IsBinaryField() const override { return true; }
  bool IsOnCurve(const TScECPointBI &Point) const override;
  // Builds the term list of the field polynomial and picks the formulas by the bit count of a.
  void InitField() override;

  void AddAffine(const TScECPointBI &P1, const TScECPointBI &P2, TScECPointBI &Result) const;
  void AddMixedLD(const TScECPointBI &P1, const TScECPointBI &P2, TScECPointBI &Result) const;
  void DoubleLD(const TScECPointBI &Point, TScECPointBI &Result) const;

  int32_t ABitCount = 0;

protected:
  // k·G and, for key agreement (U1 = 0), U2·Q run on the fixed-size ladder of ec_f2m_engine.h; the
  // verification sum U1·G + U2·Q of public values keeps the signed-digit method.
  std::unique_ptr<TScECPointBI> MultiplyBase(const TBigInteger &K) const override;
  std::unique_ptr<TScECPointBI> MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2,
                                            const TScECPointBI &Q) const override;

private:
  std::unique_ptr<TScECPointBI> Ladder(const TScECPointBI &Point, const TBigInteger &K) const;
  TBigInteger Mul(const TBigInteger &X, const TBigInteger &Y) const { return X.F2mMultiply(Y, P); }
  TBigInteger Sqr(const TBigInteger &X) const { return X.F2mSquare(P); }
  TBigInteger Div(const TBigInteger &X, const TBigInteger &Y) const { return X.F2mDivide(Y, P); }
};

} // namespace bigcommerce
