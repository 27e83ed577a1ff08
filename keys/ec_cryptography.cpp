// The curve object model and the generic Weierstrass scalar multiplication.
#include "keys/ec_cryptography.h"

#include "crypto/os_random.h"

namespace bigcommerce {

// A null source is ignored and a source of another point class goes to RaiseAssignError. Copying
// onto itself is skipped. All three coordinates are copied, so a projective point stays
// projective.
void TScECPointBI::Assign(const TScCustomECPoint *Source) {
  if (!Source)
    return;
  auto *src = dynamic_cast<const TScECPointBI *>(Source);
  if (!src)
    RaiseAssignError(ClassName(), Source->ClassName());
  if (src != this) {
    X = src->X;
    Y = src->Y;
    Z = src->Z;
  }
}

// A null or foreign-class Other gives false. Only the stored X, Y and Z are compared, so the same
// point held with different Z does not match.
bool TScECPointBI::IsEqual(const TScCustomECPoint *Other) const {
  auto *o = dynamic_cast<const TScECPointBI *>(Other);
  return o && X.Equals(o->X) && Y.Equals(o->Y) && Z.Equals(o->Z);
}

// The class test is exact, not a subclass test, which lets the derived Assign static_cast the
// source after calling this.
void TScCustomECCryptography::Assign(const TScCustomECCryptography *Source) {
  if (!Source)
    return;
  if (Source->ClassType() != ClassType())
    RaiseAssignError(ClassName(), Source->ClassName());
  IsNamedCurve = Source->IsNamedCurve;
  Size = Source->Size;
}

// Example: with Size 32, a value whose magnitude is 20 bytes comes back as 32 bytes with 12 zero
// bytes in front, while a 33-byte value is returned unchanged.
TBytes TScCustomECCryptography::BigIntegerToBytes(const TBigInteger &Value) const {
  TBytes b = Value.GetBytes();
  if (b.Length() >= static_cast<size_t>(Size))
    return b;
  return Value.GetBytesOfLength(Size);
}

// Registration runs first so the table's factory slots are filled. An object that is not a curve
// class raises seUnknownEllipticCurveId and is freed by its unique_ptr.
std::unique_ptr<TScCustomECCryptography> CreateECCryptographyFor(TScECName Curve) {
  RegisterECCryptographyClasses();
  std::unique_ptr<TObject> object = CreateECCryptography(Curve);
  auto *crypto = dynamic_cast<TScCustomECCryptography *>(object.get());
  if (!crypto)
    throw EScError(seUnknownEllipticCurveId);
  object.release();
  return std::unique_ptr<TScCustomECCryptography>(crypto);
}

// --- TScECCryptographyBI -------------------------------------------------------------------------

TScECCryptographyBI::TScECCryptographyBI(const TScECCurveInfo &Params)
    : TScCustomECCryptography(Params), P(TBigInteger::CreateFromString(Params.P, 16)),
      A(TBigInteger::CreateFromString(Params.A, 16)), B(TBigInteger::CreateFromString(Params.B, 16)),
      N(TBigInteger::CreateFromString(Params.N, 16)),
      G(std::make_unique<TScECPointBI>(TBigInteger::CreateFromString(Params.Gx, 16),
                                       TBigInteger::CreateFromString(Params.Gy, 16),
                                       TBigInteger::CreateFromInt64(1))) {}

// The base Assign has already refused a source of another class, so the static_cast holds. G is
// dropped and rebuilt as a deep copy. InitField runs last because the field state it derives
// depends on the P and A just copied.
void TScECCryptographyBI::Assign(const TScCustomECCryptography *Source) {
  if (!Source)
    return;
  TScCustomECCryptography::Assign(Source);
  auto *src = static_cast<const TScECCryptographyBI *>(Source);
  Seed = src->Seed.Copy();
  Cofactor = src->Cofactor;
  P = src->P;
  A = src->A;
  B = src->B;
  N = src->N;
  G.reset();
  if (src->G) {
    G = std::make_unique<TScECPointBI>();
    G->Assign(src->G.get());
  }
  InitField();
}

// Seed and Cofactor take no part in the comparison. Two curves without a base point are equal on
// that member; one with and one without are not.
bool TScECCryptographyBI::IsEqual(const TScCustomECCryptography *Other) const {
  if (!Other || Other->ClassType() != ClassType() || Other->Size != Size)
    return false;
  auto *o = static_cast<const TScECCryptographyBI *>(Other);
  if (!P.Equals(o->P) || !A.Equals(o->A) || !B.Equals(o->B) || !N.Equals(o->N))
    return false;
  if (!G || !o->G)
    return !G && !o->G;
  return G->IsEqual(o->G.get());
}

// The argument is ignored; the scalar comes only from TBigInteger::RandomBelow(N).
TBigInteger TScECCryptographyBI::GenerateRandomScalar(IScRandom *) const {
  return TBigInteger::RandomBelow(N);
}

// A 5-bit window d slides over the scalar. An odd d becomes a digit in -15..15 and leaves 0, 16 or
// 32 to carry, and each step pulls in bit i + 4. Example 63 (6 bits): d = 31 has bit 16 set and i
// + 5 < 6, so the digit is 31 - 32 = -1. The carry then walks up and digit 1 lands at position 6,
// giving -1,0,0,0,0,0,1 = 64 - 1.
void TScECCryptographyBI::ComputeWNAF(const TBigInteger &Scalar, TIntArr &Digits) {
  const int32_t sign = Scalar.IsNegative() ? -1 : 1;
  const int32_t bits = Scalar.BitCount();
  std::vector<int32_t> out(static_cast<size_t>(bits) + 1, 0);
  int32_t d = static_cast<int32_t>(Scalar.AsLongWord() & 31);
  int32_t i = 0;
  while (d != 0 || i + 5 < bits) {
    int32_t digit = 0;
    if (d & 1) {
      if ((d & 16) == 0)
        digit = d;
      else
        digit = i + 5 >= bits ? (d & 15) : d - 32;
      if (digit <= -16 || digit >= 16 || !(digit & 1))
        throw EScError(sewNAFError);
      d -= digit;
      if (d != 0 && d != 16 && d != 32)
        throw EScError(sewNAFError);
    }
    if (i >= bits + 1)
      throw EScError(sewNAFError);
    out[static_cast<size_t>(i)] = digit * sign;
    ++i;
    d = (d >> 1) + 16 * Scalar.GetBit(static_cast<uint32_t>(i + 4));
    if (d > 32)
      throw EScError(sewNAFError);
  }
  out.resize(static_cast<size_t>(i));
  // A zero scalar has no bits, so the loop never runs and Digits ends empty.
  Digits = out.empty() ? TIntArr() : TIntArr(std::move(out));
}

// Table entry j is (2j + 1)·Point, so digit e picks entry |e| / 2: e = 15 gives 15P, and e = -1
// gives -P after negation. Digits are used from the most significant, doubling before each.
std::unique_ptr<TScECPointBI> TScECCryptographyBI::MultiplyPointGeneric(const TScECPointBI &Point,
                                                                        const TBigInteger &Scalar) const {
  TIntArr digits;
  ComputeWNAF(Scalar, digits);
  // Odd multiples P, 3P, ..., 15P.
  TScECPointBI table[8];
  table[0].Assign(&Point);
  TScECPointBI twice;
  DoublePoint(table[0], twice);
  for (int k = 1; k < 8; ++k) {
    AddPoints(twice, table[k - 1], table[k]);
    // On binary fields the table is made affine because AddMixedLD needs an affine second operand.
    // Infinity is skipped since ToAffine raises on it.
    if (IsBinaryField() && !table[k].IsInfinity())
      ToAffine(table[k]);
  }
  // The sum starts at infinity (Z = 0). Doubling is skipped there and the first nonzero digit
  // assigns, so a zero scalar ends at infinity and raises.
  auto r = std::make_unique<TScECPointBI>(TBigInteger::CreateFromInt64(0), TBigInteger::CreateFromInt64(0),
                                          TBigInteger::CreateFromInt64(0));
  for (size_t i = digits.Length(); i-- > 0;) {
    if (!r->IsInfinity())
      DoublePoint(*r, *r);
    const int32_t e = digits[i];
    if (!e)
      continue;
    TScECPointBI add;
    add.Assign(&table[(e < 0 ? -e : e) / 2]);
    if (e < 0)
      NegatePoint(add);
    if (r->IsInfinity())
      r->Assign(&add);
    else
      AddPoints(*r, add, *r);
  }
  ToAffine(*r); // raises sePointInfinitive for the point at infinity
  return r;
}

// A point equal to G in stored coordinates takes MultiplyBase. Any other point takes MultiplyTwo
// with U1 = 0, which reduces to U2·Point.
std::unique_ptr<TScCustomECPoint> TScECCryptographyBI::MultiplyPoint(const TScCustomECPoint *Point,
                                                                     const TObject *Scalar) const {
  auto *pt = dynamic_cast<const TScECPointBI *>(Point);
  auto *k = dynamic_cast<const TBigInteger *>(Scalar);
  if (!pt || !k || !pt->IsAffine())
    throw EScError(seInvalidInputArgs);
  k->BitCount(); // a negative scalar raises seNegativeUnderflow
  if (G && pt->IsEqual(G.get()))
    return MultiplyBase(*k);
  return MultiplyTwo(TBigInteger::CreateFromInt64(0), *k, *pt);
}

std::unique_ptr<TScECPointBI> TScECCryptographyBI::MultiplyBase(const TBigInteger &K) const {
  return MultiplyPointGeneric(*G, K);
}

// Each product is made affine inside MultiplyPointGeneric, which raises if it is infinity. The sum
// raises in ToAffine if it is infinity.
std::unique_ptr<TScECPointBI> TScECCryptographyBI::MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2,
                                                               const TScECPointBI &Q) const {
  if (U1.IsZero())
    return MultiplyPointGeneric(Q, U2);
  auto x1 = MultiplyPointGeneric(*G, U1);
  auto x2 = MultiplyPointGeneric(Q, U2);
  auto sum = std::make_unique<TScECPointBI>();
  AddPoints(*x1, *x2, *sum);
  ToAffine(*sum);
  return sum;
}

// A sePointInfinitive from either product or the sum counts as no match; other errors propagate.
bool TScECCryptographyBI::SumHasX(const TBigInteger &U1, const TBigInteger &U2, const TScECPointBI &Q,
                                  const TBigInteger &R) const {
  try {
    auto sum = MultiplyTwo(U1, U2, Q);
    return sum->X.Modulo(N).Equals(R);
  } catch (const EScError &err) {
    if (err.ErrorCode == sePointInfinitive)
      return false;
    throw;
  }
}

} // namespace bigcommerce
