// X25519 key agreement (RFC 7748) and the curve class that carries X25519 and Ed25519 keys behind the
// common curve interface: its 32-byte point and private-value classes and the key kind.
#pragma once
#include <array>

#include "keys/ec_cryptography.h"

namespace bigcommerce {

// Q = X25519(Scalar, U); the clamped copy of the scalar is wiped. An all-zero result (a small-order U)
// is returned like any other; a caller that must refuse it checks Q.
void X25519(uint8_t Q[32], const uint8_t Scalar[32], const uint8_t U[32]);

// A private key of either kind, stored as generated or imported (never clamped in storage).
class T32BytesField : public TPersistent {
  BC_CLASS(T32BytesField, TPersistent)
public:
  T32BytesField() { Value.fill(0); }
  ~T32BytesField() override;
  // Refuses fewer than 32 bytes (seInvalidInputArgs) instead of keeping an all-zero key; takes the first
  // 32 of a longer array.
  static std::unique_ptr<T32BytesField> CreateFromBytes(const TBytes &Bytes);
  void Assign(const TPersistent *Source) override;
  bool Equals32(const T32BytesField &Other) const;
  TBytes GetBytes() const { return TBytes(Value.data(), 32); }

  std::array<uint8_t, 32> Value;
};

// The u-coordinate (X25519) or the RFC 8032 point encoding (Ed25519), 32 bytes.
class TScECPointX25519 : public TScCustomECPoint {
  BC_CLASS(TScECPointX25519, TScCustomECPoint)
public:
  TScECPointX25519() { Value.fill(0); }
  void Assign(const TScCustomECPoint *Source) override;
  bool IsEqual(const TScCustomECPoint *Other) const override;

  std::array<uint8_t, 32> Value;
};

enum TScX25519PreHashType : uint8_t { phPure, phHash, phCtx };

class TScECCryptographyX25519 : public TScCustomECCryptography {
  BC_CLASS(TScECCryptographyX25519, TScCustomECCryptography)
public:
  TScECCryptographyX25519() { Size = 32; }
  // Nothing of the row is read.
  explicit TScECCryptographyX25519(const TScECCurveInfo &Params) : TScCustomECCryptography(Params) {
    Size = 32;
  }

  int32_t GetBitCount() const override { return Size * 8; }
  void Assign(const TScCustomECCryptography *Source) override;
  bool IsEqual(const TScCustomECCryptography *Other) const override;
  const TClass *GetPointClass() const override { return TScECPointX25519::ClassInfo(); }
  const TClass *GetPrivateKeyClass() const override { return T32BytesField::ClassInfo(); }
  // The key-agreement primitive: X25519(Scalar, Point).
  std::unique_ptr<TScCustomECPoint> MultiplyPoint(const TScCustomECPoint *Point,
                                                  const TObject *Scalar) const override;
  std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes &Data, int32_t Offset,
                                                int32_t Count) const override;
  TBytes EncodePoint(const TScCustomECPoint *Point) const override;
  // 32 random bytes from the operating system's generator and the public key of the object's kind.
  void GenerateKeyPair(TScECData &Data, IScRandom *Random) const override;
  // Ed25519 signature of Hash, which is signed as the message itself.
  TBytes Sign(const TBytes &Hash, const TObject *PrivateKey,
              const TScCustomECPoint *PublicPoint) const override;
  bool Verify(const TBytes &Hash, const TBytes &Signature,
              const TScCustomECPoint *PublicPoint) const override;

  std::unique_ptr<TScECPointX25519> ComputePublicKey(const T32BytesField &PrivateKey) const;

  TScX25519PreHashType Kind = phPure;
};

} // namespace bigcommerce
