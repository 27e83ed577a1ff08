// Prime-field Weierstrass curves: Jacobian formulas over TBigInteger (IEEE P1363 A.10) for the point
// operations, and scalar products through the curve's fixed-size engine.
#include "keys/ec_fp.h"

#include "keys/ec_fp_engine.h"

namespace bigcommerce {

namespace {
TBigInteger I(int64_t v) {
  return TBigInteger::CreateFromInt64(v);
}
} // namespace

// Builds the base curve from Params, then prepares the field; InitField throws when P is unset or
// zero.
TScECCryptographyFp::TScECCryptographyFp(const TScECCurveInfo &Params) : TScECCryptographyBI(Params) {
  InitField();
}

void TScECCryptographyFp::InitField() {
  if (P.IsUnset() || P.IsZero())
    throw EScError(seECCryptographyNotInitialized);
  // Resetting the engine makes the next Engine() call rebuild it from the current P, A, B and G,
  // so stale fixed-size tables are never used after the parameters change.
  P.PrepareReduction();
  FastEngine.reset();
}

// Builds the engine lazily on the first scalar product; FastEngine is mutable so const callers can
// fill it. It throws while G, A or B is unset.
const TFpCurveEngine &TScECCryptographyFp::Engine() const {
  if (!FastEngine) {
    if (!G || A.IsUnset() || B.IsUnset())
      throw EScError(seECCryptographyNotInitialized);
    FastEngine = TFpCurveEngine::Get(P, A, B, G->X, G->Y);
  }
  return *FastEngine;
}

void TScECCryptographyFp::NegatePoint(TScECPointBI &Pt) const {
  // Zero y would give P - 0 = P, outside the range below P, and a point with Z zero is infinity;
  // both stay as they are.
  if (Pt.Y.IsZero() || Pt.Z.IsZero())
    return;
  Pt.Y = P.Subtract(Pt.Y);
}

// Jacobian doubling: M = 3X^2 + aZ^4, Z3 = 2YZ, S = 4XY^2, X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4.
// When Z is one, the Z powers are dropped.
void TScECCryptographyFp::DoublePoint(const TScECPointBI &Pt, TScECPointBI &Result) const {
  if (Pt.IsInfinity()) {
    SetInfinity(Result);
    return;
  }
  const bool affine = Pt.IsAffine();
  TBigInteger x2 = Mod(Pt.X.Multiply(Pt.X));
  TBigInteger m =
      affine ? Mod(x2.MultiplyInt(3).Add(A)) : Mod(x2.MultiplyInt(3).Add(A.Multiply(Pt.Z.ModPow(I(4), P))));
  TBigInteger z3 = affine ? Mod(Pt.Y.MultiplyInt(2)) : Mod(Pt.Y.Multiply(Pt.Z).MultiplyInt(2));
  TBigInteger y2 = Mod(Pt.Y.Multiply(Pt.Y));
  TBigInteger s = Mod(Pt.X.Multiply(y2).MultiplyInt(4));
  TBigInteger x3 = Mod(m.Multiply(m).Subtract(s.MultiplyInt(2)));
  TBigInteger t = Mod(y2.Multiply(y2).MultiplyInt(8));
  TBigInteger y3 = Mod(m.Multiply(Mod(s.Subtract(x3))).Subtract(t));
  Result.Z = std::move(z3);
  Result.X = std::move(x3);
  Result.Y = std::move(y3);
}

void TScECCryptographyFp::AddPoints(const TScECPointBI &P1, const TScECPointBI &P2,
                                    TScECPointBI &Result) const {
  // Equal inputs go to doubling because the addition below would reach w = 0.
  if (&P1 == &P2 || P1.IsEqual(&P2)) {
    DoublePoint(P1, Result);
    return;
  }
  if (P1.IsInfinity()) {
    Result.Assign(&P2);
    return;
  }
  if (P2.IsInfinity()) {
    Result.Assign(&P1);
    return;
  }
  const bool z1One = P1.IsAffine(), z2One = P2.IsAffine();
  // U = X·Z'^2 and S = Y·Z'^3 bring both points to a common denominator; a factor that is one is
  // skipped.
  TBigInteger z2s = z2One ? I(1) : Mod(P2.Z.Multiply(P2.Z)), z1s = z1One ? I(1) : Mod(P1.Z.Multiply(P1.Z));
  TBigInteger u1 = z2One ? P1.X : Mod(P1.X.Multiply(z2s));
  TBigInteger s1 = z2One ? P1.Y : Mod(P1.Y.Multiply(z2s).Multiply(P2.Z));
  TBigInteger u2 = z1One ? P2.X : Mod(P2.X.Multiply(z1s));
  TBigInteger s2 = z1One ? P2.Y : Mod(P2.Y.Multiply(z1s).Multiply(P1.Z));
  TBigInteger w = Mod(u1.Subtract(u2)), r = Mod(s1.Subtract(s2));
  // The same x with the same y is a doubling; with a different y the points are opposite, so the
  // sum is infinity.
  if (w.IsZero()) {
    if (r.IsZero()) {
      TScECPointBI copy;
      copy.Assign(&P1);
      DoublePoint(copy, Result);
    } else {
      SetInfinity(Result);
    }
    return;
  }
  // These sums are left unreduced; they only enter products that are reduced afterwards.
  TBigInteger t = u1.Add(u2), m = s1.Add(s2);
  TBigInteger zz = z1One && z2One ? I(1) : z1One ? P2.Z : z2One ? P1.Z : Mod(P1.Z.Multiply(P2.Z));
  TBigInteger z3 = Mod(zz.Multiply(w));
  TBigInteger w2 = Mod(w.Multiply(w)), tw2 = Mod(t.Multiply(w2));
  TBigInteger x3 = Mod(r.Multiply(r).Subtract(tw2));
  TBigInteger v = Mod(tw2.Subtract(Mod(x3.MultiplyInt(2))));
  // The formula yields 2·Y3, so it is halved mod P. An odd value gets P added to make it even
  // before the shift. For example, with P = 7 and a value of 3: 3 + 7 = 10, shifted to 5, and 2·5
  // = 10 ≡ 3.
  TBigInteger y3 = Mod(v.Multiply(r).Subtract(m.Multiply(w2).Multiply(w)));
  if (y3.IsOdd())
    y3 = y3.Add(P);
  Result.Z = std::move(z3);
  Result.X = std::move(x3);
  Result.Y = y3.ShiftRight(1);
}

void TScECCryptographyFp::ToAffine(TScECPointBI &Pt) const {
  // Z zero is the point at infinity, which has no affine form.
  if (Pt.Z.IsUnset() || Pt.Z.IsZero())
    throw EScError(sePointInfinitive);
  if (Pt.Z.IsOne())
    return;
  // x = X/Z^2 and y = Y/Z^3, using a single inversion of Z.
  TBigInteger zi = Pt.Z.ModInverse(P), zi2 = Mod(zi.Multiply(zi));
  Pt.X = Mod(Pt.X.Multiply(zi2));
  Pt.Y = Mod(Pt.Y.Multiply(zi2).Multiply(zi));
  Pt.Z = I(1);
}

bool TScECCryptographyFp::IsOnCurve(const TScECPointBI &Pt) const {
  if (P.IsUnset() || A.IsUnset() || B.IsUnset() || Pt.X.IsUnset() || Pt.Y.IsUnset())
    throw EScError(seECCryptographyNotInitialized);
  // Checks y^2 = x^3 + ax + b mod P.
  TBigInteger rhs = Mod(Pt.X.ModPow(I(3), P).Add(Mod(A.Multiply(Pt.X))).Add(B));
  return rhs.Equals(Mod(Pt.Y.Multiply(Pt.Y)));
}

std::unique_ptr<TScECPointBI> TScECCryptographyFp::MultiplyBase(const TBigInteger &K) const {
  TBigInteger x, y;
  // A false result from the engine means the product is infinity, which this call reports as an
  // error.
  if (!Engine().MultiplyBase(K, x, y))
    throw EScError(sePointInfinitive);
  return std::make_unique<TScECPointBI>(std::move(x), std::move(y), I(1));
}

std::unique_ptr<TScECPointBI> TScECCryptographyFp::MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2,
                                                               const TScECPointBI &Q) const {
  TBigInteger x, y;
  // With U1 zero, U1·G is infinity, so only U2·Q is computed.
  bool finite =
      U1.IsZero() ? Engine().Multiply(Q.X, Q.Y, U2, x, y) : Engine().MultiplyTwo(U1, U2, Q.X, Q.Y, x, y);
  if (!finite)
    throw EScError(sePointInfinitive);
  return std::make_unique<TScECPointBI>(std::move(x), std::move(y), I(1));
}

bool TScECCryptographyFp::SumHasX(const TBigInteger &U1, const TBigInteger &U2, const TScECPointBI &Q,
                                  const TBigInteger &R) const {
  // A zero U1 takes the base class route; otherwise the engine compares R against the x of U1·G +
  // U2·Q, with N as the order.
  if (U1.IsZero())
    return TScECCryptographyBI::SumHasX(U1, U2, Q, R);
  return Engine().SumHasX(U1, U2, Q.X, Q.Y, R, N);
}

} // namespace bigcommerce
