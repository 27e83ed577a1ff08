// The curve object model: points, the abstract curve that a key's EC data holds, and the short
// Weierstrass curves over TBigInteger (TScECCryptographyBI) with their scalar multiplication, key
// pairs, ECDSA, ECDH and the SEC 1 point encoding. Prime fields are in ec_fp.h, binary fields in
// ec_f2m.h, Curve25519 and Ed25519 in curve25519.h.
#pragma once
#include <memory>

#include "crypto/ec_curves.h"
#include "crypto/random_generator.h"
#include "keys/big_integer.h"

namespace bigcommerce {

class TScCustomECPoint : public TObject {
  BC_CLASS(TScCustomECPoint, TObject)
public:
  // Copies another point of the same class; nil does nothing; another class raises EConvertError.
  virtual void Assign(const TScCustomECPoint *Source) = 0;
  virtual bool IsEqual(const TScCustomECPoint *Other) const = 0;
};

// A point of a Weierstrass curve: Jacobian (prime field) or López-Dahab (binary field) coordinates;
// Z = 1 is affine, Z = 0 the point at infinity.
class TScECPointBI : public TScCustomECPoint {
  BC_CLASS(TScECPointBI, TScCustomECPoint)
public:
  TScECPointBI() = default;
  TScECPointBI(TBigInteger AX, TBigInteger AY, TBigInteger AZ)
      : X(std::move(AX)), Y(std::move(AY)), Z(std::move(AZ)) {}
  void Assign(const TScCustomECPoint *Source) override;
  // Compares the stored coordinates: two representations of one point with different Z differ.
  bool IsEqual(const TScCustomECPoint *Other) const override;
  bool IsInfinity() const { return Z.IsZero(); }
  bool IsAffine() const { return Z.IsOne(); }

  TBigInteger X, Y, Z;
};

class TScCustomECCryptography;

// The EC part of a key: the private value (a TBigInteger, or a T32BytesField for x25519) and the
// public point of the curve's point class.
struct TScECData {
  std::unique_ptr<TObject> PrivateKey;
  std::unique_ptr<TScCustomECPoint> PublicPoint;
};

class TScCustomECCryptography : public TObject {
  BC_CLASS(TScCustomECCryptography, TObject)
public:
  TScCustomECCryptography() = default;
  explicit TScCustomECCryptography(const TScECCurveInfo &Params) : IsNamedCurve(true), Size(Params.Size) {}

  virtual int32_t GetBitCount() const = 0;
  // nil does nothing; a source of another class raises EConvertError "Cannot assign a %s to a %s".
  virtual void Assign(const TScCustomECCryptography *Source);
  virtual bool IsEqual(const TScCustomECCryptography *Other) const = 0;
  virtual const TClass *GetPointClass() const = 0;
  virtual const TClass *GetPrivateKeyClass() const = 0;
  virtual std::unique_ptr<TScCustomECPoint> MultiplyPoint(const TScCustomECPoint *Point,
                                                          const TObject *Scalar) const = 0;
  virtual std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes &Data, int32_t Offset,
                                                        int32_t Count) const = 0;
  virtual TBytes EncodePoint(const TScCustomECPoint *Point) const = 0;
  virtual void GenerateKeyPair(TScECData &Data, IScRandom *Random) const = 0;
  virtual TBytes Sign(const TBytes &Hash, const TObject *PrivateKey,
                      const TScCustomECPoint *PublicPoint) const = 0;
  virtual bool Verify(const TBytes &Hash, const TBytes &Signature,
                      const TScCustomECPoint *PublicPoint) const = 0;

  // Big-endian magnitude left-padded to Size bytes (a longer value comes back whole).
  TBytes BigIntegerToBytes(const TBigInteger &Value) const;

  bool IsNamedCurve = false;
  int32_t Size = 0;
  bool SSHSignatureFormat = false;
};

// The curve object of a named curve, built by the class its row names.
// Puts the curve classes into the named-curve table's factory slots (done at start-up; idempotent).
void RegisterECCryptographyClasses();
std::unique_ptr<TScCustomECCryptography> CreateECCryptographyFor(TScECName Curve);

class TScECCryptographyBI : public TScCustomECCryptography {
  BC_CLASS(TScECCryptographyBI, TScCustomECCryptography)
public:
  TScECCryptographyBI() = default;
  // Parses the row's parameters (hexadecimal) and prepares the field.
  explicit TScECCryptographyBI(const TScECCurveInfo &Params);

  int32_t GetBitCount() const override { return P.BitCount(); }
  void Assign(const TScCustomECCryptography *Source) override;
  bool IsEqual(const TScCustomECCryptography *Other) const override;
  const TClass *GetPointClass() const override { return TScECPointBI::ClassInfo(); }
  const TClass *GetPrivateKeyClass() const override { return TBigInteger::ClassInfo(); }
  // Scalar·Point for an affine point; the result is affine. A product at infinity raises
  // sePointInfinitive.
  std::unique_ptr<TScCustomECPoint> MultiplyPoint(const TScCustomECPoint *Point,
                                                  const TObject *Scalar) const override;
  std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes &Data, int32_t Offset,
                                                int32_t Count) const override;
  TBytes EncodePoint(const TScCustomECPoint *Point) const override;
  void GenerateKeyPair(TScECData &Data, IScRandom *Random) const override;
  TBytes Sign(const TBytes &Hash, const TObject *PrivateKey,
              const TScCustomECPoint *PublicPoint) const override;
  bool Verify(const TBytes &Hash, const TBytes &Signature,
              const TScCustomECPoint *PublicPoint) const override;

  // A uniform private scalar in [1, N - 1] from the operating system's generator (Random is not used:
  // secret scalars never come from a seedable generator).
  TBigInteger GenerateRandomScalar(IScRandom *Random) const;
  // Width-5 signed-digit recoding, least significant digit first.
  static void ComputeWNAF(const TBigInteger &Scalar, TIntArr &Digits);
  // The windowed scalar multiplication over the virtual point operations (variable time).
  std::unique_ptr<TScECPointBI> MultiplyPointGeneric(const TScECPointBI &Point,
                                                     const TBigInteger &Scalar) const;
  void SetInfinity(TScECPointBI &Point) const { Point.Z = TBigInteger::CreateFromInt64(0); }
  void CopyPoint(const TScECPointBI &Source, TScECPointBI &Dest) const {
    if (&Source != &Dest)
      Dest.Assign(&Source);
  }

  virtual void NegatePoint(TScECPointBI &Point) const = 0;
  virtual void AddPoints(const TScECPointBI &P1, const TScECPointBI &P2, TScECPointBI &Result) const = 0;
  virtual void DoublePoint(const TScECPointBI &Point, TScECPointBI &Result) const = 0;
  virtual void ToAffine(TScECPointBI &Point) const = 0;
  virtual bool IsBinaryField() const { return false; }
  virtual bool IsOnCurve(const TScECPointBI &Point) const = 0;
  virtual void InitField() = 0;

  TBigInteger P, A, B, N;
  std::unique_ptr<TScECPointBI> G;
  TBytes Seed;
  int32_t Cofactor = 0;

protected:
  // The hash as an integer: its first Size bytes when it is longer.
  TBigInteger HashToInteger(const TBytes &Hash) const;
  // k·G, and U1·G + U2·Q; the prime-field class replaces them with its fixed-size arithmetic.
  virtual std::unique_ptr<TScECPointBI> MultiplyBase(const TBigInteger &K) const;
  virtual std::unique_ptr<TScECPointBI> MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2,
                                                    const TScECPointBI &Q) const;
  // Whether U1·G + U2·Q is a finite point whose affine x, reduced modulo N, is R.
  virtual bool SumHasX(const TBigInteger &U1, const TBigInteger &U2, const TScECPointBI &Q,
                       const TBigInteger &R) const;
};

} // namespace bigcommerce
