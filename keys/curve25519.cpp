// X25519 by the Montgomery ladder, and the curve class of X25519 and Ed25519 keys.
#include "keys/curve25519.h"

#include <cstring>

#include "crypto/cpu_features.h"
#include "crypto/os_random.h"
#include "keys/ed25519.h"
#include "keys/field25519.h"
#include "keys/x25519_ladder.h"
#include "rtl/memory.h"

namespace bigcommerce {

using namespace f25519;

namespace f25519 {
// Montgomery ladder over bits 254 down to 0, giving the projective result X2 : Z2 for the caller
// to divide. Bit 255 is never read; X25519On clears it anyway.
void LadderPortable(const Fe &X1, const uint8_t K[32], Fe &X2, Fe &Z2) {
  Fe x2 = One(), z2 = Zero(), x3 = X1, z3 = One();
  uint64_t swap = 0;
  // Every sum and difference goes straight into a product, which takes uncarried limbs.
  for (int t = 254; t >= 0; --t) {
    const uint64_t bit = (K[t >> 3] >> (t & 7)) & 1;
    // swap holds the pending swap; XOR with the new bit makes the pair trade places only when this
    // bit differs from the previous one, so each step does the same work whatever the key bit. The
    // CSwap after the loop applies the last pending swap.
    swap ^= bit;
    CSwap(x2, x3, swap);
    CSwap(z2, z3, swap);
    swap = bit;
    Fe a = AddNoCarry(x2, z2), aa = Sq(a), b = SubNoCarry(x2, z2), bb = Sq(b), e = SubNoCarry(aa, bb);
    Fe c = AddNoCarry(x3, z3), d = SubNoCarry(x3, z3), da = Mul(d, a), cb = Mul(c, b);
    x3 = Sq(AddNoCarry(da, cb));
    z3 = Mul(X1, Sq(SubNoCarry(da, cb)));
    x2 = Mul(aa, bb);
    z2 = Mul(e, AddNoCarry(bb, MulSmall(e, 121666)));
  }
  CSwap(x2, x3, swap);
  CSwap(z2, z3, swap);
  X2 = x2;
  Z2 = z2;
  // The locals are wiped once the result is copied out, so the key-dependent intermediate values
  // do not remain on the stack.
  SecureZero(&x2, sizeof(x2));
  SecureZero(&z2, sizeof(z2));
  SecureZero(&x3, sizeof(x3));
  SecureZero(&z3, sizeof(z3));
}
} // namespace f25519

TX25519Ladder X25519LadderInUse() {
  // The choice is made at each call from the CPU feature test.
  return CpuHasAvx512Ifma() ? TX25519Ladder::Ifma : TX25519Ladder::Portable;
}

void X25519On(TX25519Ladder Ladder, uint8_t Q[32], const uint8_t Scalar[32], const uint8_t U[32]) {
  // The caller's scalar stays unchanged, and only the local copy is clamped as RFC 7748 requires:
  // the low three bits and bit 255 are cleared and bit 254 is set.
  uint8_t k[32];
  std::memcpy(k, Scalar, 32);
  k[0] &= 248;
  k[31] &= 127;
  k[31] |= 64;
  const Fe x1 = FromBytes(U);
  Fe x2, z2;
  if (Ladder == TX25519Ladder::Ifma)
    LadderIfma(x1, k, x2, z2);
  else
    LadderPortable(x1, k, x2, z2);
  // The affine u-coordinate x2 / z2 is formed by one inversion and then encoded.
  ToBytes(Q, Mul(x2, Invert(z2)));
  SecureZero(k, sizeof(k));
  SecureZero(&x2, sizeof(x2));
  SecureZero(&z2, sizeof(z2));
}

void X25519(uint8_t Q[32], const uint8_t Scalar[32], const uint8_t U[32]) {
  X25519On(X25519LadderInUse(), Q, Scalar, U);
}

// --- value classes -------------------------------------------------------------------------------

T32BytesField::~T32BytesField() {
  // The private-key bytes are wiped on destruction.
  SecureZero(Value.data(), Value.size());
}

std::unique_ptr<T32BytesField> T32BytesField::CreateFromBytes(const TBytes &Bytes) {
  // A longer array has its first 32 bytes taken.
  if (Bytes.Length() < 32)
    throw EScError(seInvalidInputArgs);
  auto f = std::make_unique<T32BytesField>();
  std::memcpy(f->Value.data(), Bytes.data(), 32);
  return f;
}

void T32BytesField::Assign(const TPersistent *Source) {
  if (auto *src = dynamic_cast<const T32BytesField *>(Source)) {
    Value = src->Value;
    return;
  }
  TPersistent::Assign(Source);
}

bool T32BytesField::Equals32(const T32BytesField &Other) const {
  // The XORs are ORed over all 32 bytes with no early exit, so the time taken does not depend on
  // where the bytes first differ.
  uint8_t diff = 0;
  for (size_t i = 0; i < 32; ++i)
    diff |= Value[i] ^ Other.Value[i];
  return diff == 0;
}

void TScECPointX25519::Assign(const TScCustomECPoint *Source) {
  // A null source is a no-op; a source of another class raises the assignment error naming both
  // classes.
  if (!Source)
    return;
  auto *src = dynamic_cast<const TScECPointX25519 *>(Source);
  if (!src)
    RaiseAssignError(ClassName(), Source->ClassName());
  Value = src->Value;
}

bool TScECPointX25519::IsEqual(const TScCustomECPoint *Other) const {
  // A null or non-X25519 point compares unequal; otherwise this is a plain array comparison.
  auto *o = dynamic_cast<const TScECPointX25519 *>(Other);
  return o && o->Value == Value;
}

// --- curve class ---------------------------------------------------------------------------------

void TScECCryptographyX25519::Assign(const TScCustomECCryptography *Source) {
  if (!Source)
    return;
  TScCustomECCryptography::Assign(Source);
  Kind = static_cast<const TScECCryptographyX25519 *>(Source)->Kind;
}

bool TScECCryptographyX25519::IsEqual(const TScCustomECCryptography *Other) const {
  // Only the class and Size are compared; Kind is not.
  return Other && Other->ClassType() == ClassType() && Other->Size == Size;
}

std::unique_ptr<TScCustomECPoint> TScECCryptographyX25519::MultiplyPoint(const TScCustomECPoint *Point,
                                                                         const TObject *Scalar) const {
  // Both arguments must be the X25519 types, and the result is a new point.
  auto *pt = dynamic_cast<const TScECPointX25519 *>(Point);
  auto *k = dynamic_cast<const T32BytesField *>(Scalar);
  if (!pt || !k)
    throw EScError(seInvalidInputArgs);
  auto r = std::make_unique<TScECPointX25519>();
  X25519(r->Value.data(), k->Value.data(), pt->Value.data());
  return r;
}

std::unique_ptr<TScCustomECPoint> TScECCryptographyX25519::DecodePoint(const TBytes &Data, int32_t Offset,
                                                                       int32_t Count) const {
  // Count must equal Size, and the range is checked in size_t; the 32 bytes are then copied
  // without any check on their content.
  if (Count != Size || Offset < 0 || static_cast<size_t>(Offset) + Count > Data.Length())
    throw EScError(seWrongECPointFormat);
  auto r = std::make_unique<TScECPointX25519>();
  std::memcpy(r->Value.data(), Data.data() + Offset, 32);
  return r;
}

TBytes TScECCryptographyX25519::EncodePoint(const TScCustomECPoint *Point) const {
  auto *pt = dynamic_cast<const TScECPointX25519 *>(Point);
  if (!pt)
    throw EScError(seInvalidInputArgs);
  return TBytes(pt->Value.data(), 32);
}

std::unique_ptr<TScECPointX25519>
TScECCryptographyX25519::ComputePublicKey(const T32BytesField &PrivateKey) const {
  auto r = std::make_unique<TScECPointX25519>();
  // phPure gives the X25519 public value, phHash the Ed25519 public key, and any other kind raises
  // sePreHashTypeNotSupported.
  if (Kind == phPure) {
    static const uint8_t basePoint[32] = {9};
    X25519(r->Value.data(), PrivateKey.Value.data(), basePoint);
  } else if (Kind == phHash) {
    Ed25519PublicKey(PrivateKey.Value.data(), r->Value.data());
  } else {
    throw EScError(sePreHashTypeNotSupported);
  }
  return r;
}

// The Random argument is not used. The private key is stored raw, since clamping happens only
// inside X25519On. The public key is computed before Data is touched, so a kind that raises leaves
// Data unchanged.
void TScECCryptographyX25519::GenerateKeyPair(TScECData &Data, IScRandom *) const {
  auto key = std::make_unique<T32BytesField>();
  OSRandomBytes(key->Value.data(), 32);
  auto pub = ComputePublicKey(*key);
  Data.PrivateKey = std::move(key);
  Data.PublicPoint = std::move(pub);
}

TBytes TScECCryptographyX25519::Sign(const TBytes &Hash, const TObject *PrivateKey,
                                     const TScCustomECPoint *PublicPoint) const {
  // Ed25519 signs whatever Kind is set, and wrong argument types raise instead of giving a
  // signature.
  auto *key = dynamic_cast<const T32BytesField *>(PrivateKey);
  auto *pub = dynamic_cast<const TScECPointX25519 *>(PublicPoint);
  if (!key || !pub)
    throw EScError(seInvalidInputArgs);
  return Ed25519Sign(Hash, key->Value.data(), pub->Value.data());
}

bool TScECCryptographyX25519::Verify(const TBytes &Hash, const TBytes &Signature,
                                     const TScCustomECPoint *PublicPoint) const {
  // A point of the wrong type raises; a signature that does not match is reported only through
  // Ed25519Verify's result.
  auto *pub = dynamic_cast<const TScECPointX25519 *>(PublicPoint);
  if (!pub)
    throw EScError(seInvalidInputArgs);
  return Ed25519Verify(Hash, Signature, pub->Value.data());
}

} // namespace bigcommerce
