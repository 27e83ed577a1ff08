// Short Weierstrass curves over prime fields: the Jacobian point operations over TBigInteger, and
// scalar multiplication through the fixed-size field arithmetic of ec_fp_engine.h.
#pragma once
#include "keys/ec_cryptography.h"

namespace bigcommerce {

class TFpCurveEngine;

class TScECCryptographyFp : public TScECCryptographyBI {
  BC_CLASS(TScECCryptographyFp, TScECCryptographyBI)
public:
  TScECCryptographyFp() = default;
  explicit TScECCryptographyFp(const TScECCurveInfo &Params);

  void NegatePoint(TScECPointBI &Point) const override;
  void AddPoints(const TScECPointBI &P1, const TScECPointBI &P2, TScECPointBI &Result) const override;
  void DoublePoint(const TScECPointBI &Point, TScECPointBI &Result) const override;
  void ToAffine(TScECPointBI &Point) const override;
  bool IsOnCurve(const TScECPointBI &Point) const override;
  // Prepares the reduction modulo P and the fixed-size arithmetic of the curve.
  void InitField() override;

protected:
  std::unique_ptr<TScECPointBI> MultiplyBase(const TBigInteger &K) const override;
  std::unique_ptr<TScECPointBI> MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2,
                                            const TScECPointBI &Q) const override;
  bool SumHasX(const TBigInteger &U1, const TBigInteger &U2, const TScECPointBI &Q,
               const TBigInteger &R) const override;

private:
  TBigInteger Mod(const TBigInteger &X) const { return X.Modulo(P); }
  const TFpCurveEngine &Engine() const;
  mutable std::shared_ptr<const TFpCurveEngine> FastEngine;
};

} // namespace bigcommerce
