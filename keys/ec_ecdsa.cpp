// ECDSA, key pairs and the SEC 1 point encoding of the Weierstrass curves. Signing draws a uniform
// nonce from the operating system's generator and computes k·G and the scalar equation in constant
// time with respect to the nonce and the private key.
#include "keys/ec_cryptography.h"
#include "keys/ec_signature_der.h"
#include "keys/modular.h"
#include "keys/ssh_encoding.h"
#include "rtl/memory.h"

namespace bigcommerce {

TBigInteger TScECCryptographyBI::HashToInteger(const TBytes &Hash) const {
  size_t count = std::min(Hash.Length(), static_cast<size_t>(Size));
  return TBigInteger::CreateFromBytes(Hash.data(), count);
}

TBytes TScECCryptographyBI::EncodePoint(const TScCustomECPoint *Point) const {
  auto *pt = dynamic_cast<const TScECPointBI *>(Point);
  if (!pt)
    throw EScError(seInvalidInputArgs);
  if (pt->IsInfinity())
    return TBytes{0};
  TBytes x = pt->X.GetBytesOfLength(Size), y = pt->Y.GetBytesOfLength(Size);
  TBytes out(1 + 2 * static_cast<size_t>(Size));
  out[0] = 4;
  std::copy(x.begin(), x.end(), out.begin() + 1);
  std::copy(y.begin(), y.end(), out.begin() + 1 + Size);
  return out;
}

std::unique_ptr<TScCustomECPoint> TScECCryptographyBI::DecodePoint(const TBytes &Data, int32_t Offset,
                                                                   int32_t Count) const {
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + Count > Data.Length())
    throw EScError(seWrongECPointFormat);
  if (Count == 1 && Data[Offset] == 0)
    return std::make_unique<TScECPointBI>(TBigInteger::CreateFromInt64(0), TBigInteger::CreateFromInt64(0),
                                          TBigInteger::CreateFromInt64(0));
  if (Count != 2 * Size + 1 || Data[Offset] != 4)
    throw EScError(seWrongECPointFormat);
  auto pt = std::make_unique<TScECPointBI>(
      TBigInteger::CreateFromBytes(Data.data() + Offset + 1, Size),
      TBigInteger::CreateFromBytes(Data.data() + Offset + 1 + Size, Size), TBigInteger::CreateFromInt64(1));
  if (pt->X.IsZero() && pt->Y.IsZero())
    pt->Z = TBigInteger::CreateFromInt64(0);
  // Coordinates must be field elements, not merely congruent to one.
  const bool inField = IsBinaryField() ? pt->X.BitCount() < P.BitCount() && pt->Y.BitCount() < P.BitCount()
                                       : pt->X.LessThan(P) && pt->Y.LessThan(P);
  if (!inField || !IsOnCurve(*pt))
    throw EScError(seWrongECPointFormat);
  return pt;
}

void TScECCryptographyBI::GenerateKeyPair(TScECData &Data, IScRandom *Random) const {
  auto d = std::make_unique<TBigInteger>(GenerateRandomScalar(Random));
  auto q = MultiplyBase(*d);
  Data.PrivateKey = std::move(d);
  const bool onCurve = IsOnCurve(*q);
  Data.PublicPoint = std::move(q);
  if (!onCurve)
    throw EScError(seWrongEllipticCurvesParameters);
}

TBytes TScECCryptographyBI::Sign(const TBytes &Hash, const TObject *PrivateKey,
                                 const TScCustomECPoint *) const {
  auto *d = dynamic_cast<const TBigInteger *>(PrivateKey);
  if (!d)
    throw EScError(seInvalidInputArgs);
  auto ctx = N.GetMontgomery();
  if (!ctx)
    throw EScError(seWrongEllipticCurvesParameters);
  const TBigInteger e = HashToInteger(Hash);
  const size_t n = ctx->Size();
  auto dM = ctx->ToMont(*d), eM = ctx->ToMont(e);
  TBigInteger r, s;
  do {
    TBigInteger k, kx;
    do {
      k = GenerateRandomScalar(nullptr);
      auto R = MultiplyBase(k);
      r = R->X.Modulo(N);
    } while (r.IsZero());
    // s = k^-1 (e + r d) mod N, with k^-1 = k^(N-2) (N is prime).
    auto kM = ctx->ToMont(k);
    auto kInv = ctx->InvertPrime(kM);
    auto rM = ctx->ToMont(r);
    TMontgomeryContext::Limbs t(n), u(n);
    ctx->Mul(rM.data(), dM.data(), t.data());
    ctx->AddMod(t.data(), eM.data(), u.data());
    ctx->Mul(kInv.data(), u.data(), t.data());
    s = ctx->FromMont(t);
    SecureZero(kM.data(), n * 8);
    SecureZero(kInv.data(), n * 8);
    SecureZero(u.data(), n * 8);
  } while (s.IsZero());
  SecureZero(dM.data(), n * 8);
  if (!SSHSignatureFormat)
    return EncodeECSignatureDER(r, s);
  TSSH2DataStream stream;
  stream.WriteMPIntBytes(r.GetBytes());
  stream.WriteMPIntBytes(s.GetBytes());
  return stream.ToBytes();
}

bool TScECCryptographyBI::Verify(const TBytes &Hash, const TBytes &Signature,
                                 const TScCustomECPoint *PublicPoint) const {
  const TBigInteger e = HashToInteger(Hash);
  TBigInteger r, s;
  if (!SSHSignatureFormat) {
    DecodeECSignatureDER(Signature, r, s);
  } else {
    TSSH2DataReader reader(Signature);
    r = reader.ReadMPInt();
    s = reader.ReadMPInt();
  }
  auto *q = dynamic_cast<const TScECPointBI *>(PublicPoint);
  if (!q || !q->IsAffine())
    throw EScError(seInvalidInputArgs);
  if (r.IsZeroOrNegative() || r.GreaterOrEqual(N) || s.IsZeroOrNegative() || s.GreaterOrEqual(N))
    return false;
  // w = s^(N-2) mod N (N is prime), cheaper than the extended Euclidean algorithm on big integers;
  // u1 = e w and u2 = r w as Montgomery products of the plain values (below R) with w in Montgomery
  // form, which leaves them reduced and in normal form.
  TBigInteger u1, u2;
  if (auto ctx = N.GetMontgomery()) {
    const size_t n = ctx->Size();
    const TMontgomeryContext::Limbs wM = ctx->InvertPrime(ctx->ToMont(s));
    auto timesW = [&](const TBigInteger &V) {
      TMontgomeryContext::Limbs v = V.Magnitude().size() > n ? V.Modulo(N).Magnitude() : V.Magnitude(), out(n);
      v.resize(n, 0);
      ctx->Mul(v.data(), wM.data(), out.data());
      return TBigInteger::FromLimbs(std::move(out));
    };
    u1 = timesW(e);
    u2 = timesW(r);
  } else {
    const TBigInteger w = s.ModInverse(N);
    u1 = e.Multiply(w).Modulo(N);
    u2 = r.Multiply(w).Modulo(N);
  }
  // A hash that is a multiple of N gives u1 = 0 and is refused, as the two separate products would.
  if (u1.IsZero())
    return false;
  return SumHasX(u1, u2, *q, r);
}

} // namespace bigcommerce
