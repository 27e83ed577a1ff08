// Binary-field Weierstrass curves: affine and López-Dahab point formulas over GF(2^m).
#include "keys/ec_f2m.h"

#include "keys/ec_f2m_engine.h"

namespace bigcommerce {

// The base constructor has parsed P, A, B, N and G; InitField then prepares the polynomial and
// picks the formulas.
TScECCryptographyF2m::TScECCryptographyF2m(const TScECCurveInfo &Params) : TScECCryptographyBI(Params) {
  InitField();
}

// ABitCount 0 (a = 0) or 1 (a = 1) selects the López-Dahab formulas in AddPoints and DoublePoint;
// any larger a falls back to affine formulas.
void TScECCryptographyF2m::InitField() {
  if (P.IsUnset() || A.IsUnset())
    throw EScError(seECCryptographyNotInitialized);
  P.PreparePolynomial();
  ABitCount = A.BitCount();
}

// The engine is looked up by P, B and the bit length of N. It is null when N is unset or Get
// refuses the polynomial, and then the signed-digit method runs. A false return from the engine
// means the product is infinity.
std::unique_ptr<TScECPointBI> TScECCryptographyF2m::Ladder(const TScECPointBI &Point,
                                                           const TBigInteger &K) const {
  auto engine = N.IsUnset() ? nullptr : TF2mCurveEngine::Get(P, B, N.BitCount());
  // A point with x = 0 has order two; it carries no secret worth a ladder.
  if (!engine || Point.X.IsZero())
    return MultiplyPointGeneric(Point, K);
  TBigInteger x, y;
  if (!engine->Multiply(Point.X, Point.Y, K, x, y))
    throw EScError(sePointInfinitive);
  return std::make_unique<TScECPointBI>(std::move(x), std::move(y), TBigInteger::CreateFromInt64(1));
}

std::unique_ptr<TScECPointBI> TScECCryptographyF2m::MultiplyBase(const TBigInteger &K) const {
  return Ladder(*G, K);
}

// Only the single product U2·Q takes the ladder; a true sum goes to the generic signed-digit path.
std::unique_ptr<TScECPointBI> TScECCryptographyF2m::MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2,
                                                                const TScECPointBI &Q) const {
  if (U1.IsZero())
    return Ladder(Q, U2);
  return TScECCryptographyBI::MultiplyTwo(U1, U2, Q);
}

// In affine form -(x, y) = (x, x + y), so a projective point is converted first.
void TScECCryptographyF2m::NegatePoint(TScECPointBI &Pt) const {
  if (Pt.IsInfinity())
    return;
  if (!Pt.IsAffine())
    ToAffine(Pt);
  Pt.Y = Pt.Y.BitwiseXor(Pt.X);
}

void TScECCryptographyF2m::AddPoints(const TScECPointBI &P1, const TScECPointBI &P2,
                                     TScECPointBI &Result) const {
  if (ABitCount <= 1)
    AddMixedLD(P1, P2, Result);
  else
    AddAffine(P1, P2, Result);
}

void TScECCryptographyF2m::DoublePoint(const TScECPointBI &Pt, TScECPointBI &Result) const {
  if (ABitCount <= 1)
    DoubleLD(Pt, Result);
  else
    AddAffine(Pt, Pt, Result);
}

// x1 and y1 are copied and Result is written only at the end, so Result may be either input. Equal
// x with unequal y means P2 = -P1. x = 0 marks a point that is its own negative. Both cases give
// infinity; otherwise doubling uses lambda = x + y/x.
void TScECCryptographyF2m::AddAffine(const TScECPointBI &P1, const TScECPointBI &P2,
                                     TScECPointBI &Result) const {
  if (P1.IsInfinity()) {
    Result.Assign(&P2);
    return;
  }
  if (P2.IsInfinity()) {
    Result.Assign(&P1);
    return;
  }
  const TBigInteger x1 = P1.X, y1 = P1.Y;
  TBigInteger x3, y3;
  if (x1.Equals(P2.X)) {
    if (!y1.Equals(P2.Y) || P2.X.IsZero()) {
      SetInfinity(Result);
      return;
    }
    TBigInteger lambda = x1.BitwiseXor(Div(y1, x1));
    x3 = Sqr(lambda).BitwiseXor(lambda).BitwiseXor(A);
    y3 = Sqr(x1).BitwiseXor(Mul(lambda, x3)).BitwiseXor(x3);
  } else {
    TBigInteger lambda = Div(y1.BitwiseXor(P2.Y), x1.BitwiseXor(P2.X));
    x3 = Sqr(lambda).BitwiseXor(lambda).BitwiseXor(A).BitwiseXor(x1).BitwiseXor(P2.X);
    y3 = Mul(lambda, x1.BitwiseXor(x3)).BitwiseXor(x3).BitwiseXor(y1);
  }
  Result.X = std::move(x3);
  Result.Y = std::move(y3);
  Result.Z = TBigInteger::CreateFromInt64(1);
}

// P1 is in López-Dahab form (x = X/Z, y = Y/Z^2) and P2 must be affine. b = 0 means equal x: if a
// is also 0 the points are equal and P2 is doubled, otherwise they are negatives and the sum is
// infinity. Inputs are read before Result is written, so Result may alias P1 as in the scalar
// loop.
void TScECCryptographyF2m::AddMixedLD(const TScECPointBI &P1, const TScECPointBI &P2,
                                      TScECPointBI &Result) const {
  if (P1.IsInfinity()) {
    Result.Assign(&P2);
    return;
  }
  if (P2.IsInfinity()) {
    Result.Assign(&P1);
    return;
  }
  if (!P2.IsAffine())
    throw EScError(seInvalidInputArgs);
  const TBigInteger &x2 = P2.X, &y2 = P2.Y;
  TBigInteger z1s = Sqr(P1.Z);
  TBigInteger a = P1.Y.BitwiseXor(Mul(y2, z1s));
  TBigInteger b = P1.X.BitwiseXor(Mul(x2, P1.Z));
  if (b.IsZero()) {
    if (a.IsZero()) {
      TScECPointBI copy;
      copy.Assign(&P2);
      DoubleLD(copy, Result);
    } else {
      SetInfinity(Result);
    }
    return;
  }
  TBigInteger c = Mul(P1.Z, b);
  TBigInteger z3 = Sqr(c);
  TBigInteger e = Mul(a, c);
  TBigInteger d = Mul(Sqr(b), ABitCount == 1 ? c.BitwiseXor(z1s) : c);
  TBigInteger x3 = Sqr(a).BitwiseXor(d).BitwiseXor(e);
  TBigInteger f = x3.BitwiseXor(Mul(x2, z3));
  TBigInteger g = Mul(x2.BitwiseXor(y2), Sqr(z3));
  TBigInteger y3 = Mul(e.BitwiseXor(z3), f).BitwiseXor(g);
  Result.Z = std::move(z3);
  Result.X = std::move(x3);
  Result.Y = std::move(y3);
}

// Z3 = X^2·Z^2, X3 = X^4 + b·Z^4 and Y3 = b·Z^4·Z3 + X3·(Y^2 + b·Z^4), with Z3 added inside the
// parentheses when a = 1.
void TScECCryptographyF2m::DoubleLD(const TScECPointBI &Pt, TScECPointBI &Result) const {
  if (Pt.IsInfinity()) {
    SetInfinity(Result);
    return;
  }
  TBigInteger x1s = Sqr(Pt.X), z1s = Sqr(Pt.Z);
  TBigInteger z3 = Mul(x1s, z1s);
  TBigInteger bz4 = Mul(B, Sqr(z1s));
  TBigInteger x3 = Sqr(x1s).BitwiseXor(bz4);
  TBigInteger inner = Sqr(Pt.Y).BitwiseXor(bz4);
  if (ABitCount == 1)
    inner = inner.BitwiseXor(z3);
  TBigInteger y3 = Mul(bz4, z3).BitwiseXor(Mul(x3, inner));
  Result.Z = std::move(z3);
  Result.X = std::move(x3);
  Result.Y = std::move(y3);
}

// x = X/Z and y = Y/Z^2, the same mapping AddMixedLD and DoubleLD use; an unset Z is treated like
// infinity.
void TScECCryptographyF2m::ToAffine(TScECPointBI &Pt) const {
  if (Pt.Z.IsUnset() || Pt.Z.IsZero())
    throw EScError(sePointInfinitive);
  if (Pt.Z.IsOne())
    return;
  TBigInteger zi = Pt.Z.F2mInverse(P);
  Pt.X = Mul(Pt.X, zi);
  Pt.Y = Mul(Pt.Y, Sqr(zi));
  Pt.Z = TBigInteger::CreateFromInt64(1);
}

// In characteristic two, ((x + a)·x + y)·x + b + y^2 expands to x^3 + a x^2 + xy + b + y^2, which
// is zero exactly on the curve.
bool TScECCryptographyF2m::IsOnCurve(const TScECPointBI &Pt) const {
  if (P.IsUnset() || A.IsUnset() || B.IsUnset() || Pt.X.IsUnset() || Pt.Y.IsUnset())
    throw EScError(seECCryptographyNotInitialized);
  TBigInteger t = Mul(Mul(Pt.X.BitwiseXor(A), Pt.X).BitwiseXor(Pt.Y), Pt.X);
  t = t.BitwiseXor(B).BitwiseXor(Sqr(Pt.Y));
  return t.F2mReduce(P).IsZero();
}

} // namespace bigcommerce
