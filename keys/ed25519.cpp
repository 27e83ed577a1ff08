// Ed25519: the Edwards group in extended coordinates, scalars modulo the group order, and the three
// entry points. The group constants (d, 2d, the square root of -1, the base point and its tables)
// are derived once from their definitions.
#include "keys/ed25519.h"

#include <cstring>

#include "crypto/cipher_factory.h"
#include "keys/field25519.h"
#include "keys/modular.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {
using namespace f25519;

// Projective point with x = X/Z and y = Y/Z. This is enough for doubling, which never reads T.
struct GeP2 {
  Fe X, Y, Z;
};
// Extended point with x = X/Z, y = Y/Z and X·Y = Z·T. P1P1ToP3 keeps this invariant.
struct GeP3 {
  Fe X, Y, Z, T;
};
// Result of a doubling or addition, standing for x = X/Z and y = Y/T. The converters below
// multiply it out into P2 or P3.
struct GeP1P1 {
  Fe X, Y, Z, T;
};
// Affine point (Z = 1) kept as y+x, y−x and 2d·x·y, as built by ToPrecomp.
struct GePrecomp {
  Fe YplusX, YminusX, XY2d;
};
// Addition operand with 2d·T precomputed, so each addition saves one multiplication by 2d.
struct GeCached {
  Fe YplusX, YminusX, Z, T2d;
};

struct TCurveConstants {
  Fe D, D2, SqrtM1;
  GeP3 Base;
};
struct TBaseTables {
  GePrecomp Table[32][8];    // (j + 1) * 256^i * B
  GePrecomp OddMultiples[8]; // (2j + 1) * B
};
struct TOrder {
  std::shared_ptr<const TMontgomeryContext> Context; // arithmetic modulo l
  std::vector<uint64_t> R2;                          // R^2 mod l, R = 2^256
};

const TCurveConstants &Constants();
const TBaseTables &Tables();
const TOrder &Order();

// --- group operations --------------------------------------------------------------------------

void P3ToP2(GeP2 &R, const GeP3 &P) {
  R.X = P.X;
  R.Y = P.Y;
  R.Z = P.Z;
}
void P1P1ToP2(GeP2 &R, const GeP1P1 &P) {
  R.X = Mul(P.X, P.T);
  R.Y = Mul(P.Y, P.Z);
  R.Z = Mul(P.Z, P.T);
}
void P1P1ToP3(GeP3 &R, const GeP1P1 &P) {
  R.X = Mul(P.X, P.T);
  R.Y = Mul(P.Y, P.Z);
  R.Z = Mul(P.Z, P.T);
  R.T = Mul(P.X, P.Y);
}
void P2Dbl(GeP1P1 &R, const GeP2 &P) {
  // Doubling needs only squarings and no T, so chains of doublings stay in GeP2 and skip the
  // fourth product of P1P1ToP3.
  Fe xx = Sq(P.X), yy = Sq(P.Y), b = Add(Sq(P.Z), Sq(P.Z)), a = Sq(Add(P.X, P.Y));
  R.Y = Add(yy, xx);
  R.Z = Sub(yy, xx);
  R.X = Sub(a, R.Y);
  R.T = Sub(b, R.Z);
}
void P3Dbl(GeP1P1 &R, const GeP3 &P) {
  GeP2 q;
  P3ToP2(q, P);
  P2Dbl(R, q);
}
void ToCached(GeCached &R, const GeP3 &P) {
  R.YplusX = Add(P.Y, P.X);
  R.YminusX = Sub(P.Y, P.X);
  R.Z = P.Z;
  R.T2d = Mul(P.T, Constants().D2);
}
// Subtract adds −Q instead of Q. Negating Q swaps y+x with y−x and negates T, which flips the sign
// of c. Here that shows up as the swapped operands and the swapped signs of Z and T.
void AddCached(GeP1P1 &R, const GeP3 &P, const GeCached &Q, bool Subtract) {
  Fe a = Mul(Add(P.Y, P.X), Subtract ? Q.YminusX : Q.YplusX);
  Fe b = Mul(Sub(P.Y, P.X), Subtract ? Q.YplusX : Q.YminusX);
  Fe c = Mul(Q.T2d, P.T);
  Fe zz = Mul(P.Z, Q.Z);
  Fe d = Add(zz, zz);
  R.X = Sub(a, b);
  R.Y = Add(a, b);
  R.Z = Subtract ? Sub(d, c) : Add(d, c);
  R.T = Subtract ? Add(d, c) : Sub(d, c);
}
void AddPrecomp(GeP1P1 &R, const GeP3 &P, const GePrecomp &Q, bool Subtract) {
  Fe a = Mul(Add(P.Y, P.X), Subtract ? Q.YminusX : Q.YplusX);
  Fe b = Mul(Sub(P.Y, P.X), Subtract ? Q.YplusX : Q.YminusX);
  Fe c = Mul(Q.XY2d, P.T);
  // Q has Z = 1, so 2·P.Z·Q.Z reduces to 2·P.Z.
  Fe d = Add(P.Z, P.Z);
  R.X = Sub(a, b);
  R.Y = Add(a, b);
  R.Z = Subtract ? Sub(d, c) : Add(d, c);
  R.T = Subtract ? Add(d, c) : Sub(d, c);
}

GeP3 Identity() {
  // The neutral element (0, 1), with T = X·Y = 0.
  return GeP3{Zero(), One(), One(), Zero()};
}

// Inverts Z once for the affine x and y. Writes y little-endian and puts x's low bit into bit 255,
// which ToBytes leaves clear.
void Encode(uint8_t Out[32], const Fe &X, const Fe &Y, const Fe &Z) {
  Fe zi = Invert(Z);
  Fe x = Mul(X, zi), y = Mul(Y, zi);
  ToBytes(Out, y);
  Out[31] ^= static_cast<uint8_t>(IsNegative(x) << 7);
}

GePrecomp ToPrecomp(const GeP3 &P) {
  Fe zi = Invert(P.Z);
  Fe x = Mul(P.X, zi), y = Mul(P.Y, zi);
  return GePrecomp{Add(y, x), Sub(y, x), Mul(Mul(x, y), Constants().D2)};
}

// Decodes a point and negates it (verification needs -A); false when no point has that encoding.
bool DecodeNegated(GeP3 &H, const uint8_t S[32], const Fe &D, const Fe &SqrtM1) {
  // FromBytes ignores bit 255, which carries the sign of x.
  H.Y = FromBytes(S);
  H.Z = One();
  // Solves x² = u/v with u = y² − 1 and v = d·y² + 1.
  Fe u = Sq(H.Y), v = Mul(u, D);
  u = Sub(u, H.Z);
  v = Add(v, H.Z);
  Fe v3 = Mul(Sq(v), v);
  H.X = Mul(Mul(Sq(v3), v), u); // u v^7
  H.X = Pow22523(H.X);
  H.X = Mul(Mul(H.X, v3), u); // u v^3 (u v^7)^((p-5)/8)
  Fe vxx = Mul(Sq(H.X), v);
  // If v·x² = u, x is a root. If v·x² = −u, the root is x·√−1. Otherwise u/v is not a square and
  // the encoding is rejected.
  if (!IsZero(Sub(vxx, u))) {
    if (!IsZero(Add(vxx, u)))
      return false;
    H.X = Mul(H.X, SqrtM1);
  }
  // Keeps the root whose sign differs from the encoded bit. This gives −x, the negation of the
  // encoded point.
  if (IsNegative(H.X) == (S[31] >> 7))
    H.X = Neg(H.X);
  H.T = Mul(H.X, H.Y);
  return true;
}

// --- constants ---------------------------------------------------------------------------------

const TCurveConstants &Constants() {
  // Function-local statics: each constant set is built on first use, and C++ initializes it only
  // once even across threads.
  static const TCurveConstants constants = [] {
    TCurveConstants k;
    // d = -121665 / 121666; sqrt(-1) = 2^((p - 1) / 4) = 2^(2^253 - 5).
    k.D = Mul(Neg(FromSmall(121665)), Invert(FromSmall(121666)));
    k.D2 = Add(k.D, k.D);
    Fe two = FromSmall(2), x = One();
    // Square-and-multiply from bit 252 down, one squaring per exponent bit, multiplying by 2 where
    // the bit is set.
    for (int i = 252; i >= 0; --i) {
      x = Sq(x);
      if (i != 2) // every bit of 2^253 - 5 but bit 2 is set
        x = Mul(x, two);
    }
    k.SqrtM1 = x;
    // B: y = 4/5 with x even; decoding gives -B, so it is negated back.
    uint8_t enc[32];
    ToBytes(enc, Mul(FromSmall(4), Invert(FromSmall(5))));
    GeP3 negB;
    DecodeNegated(negB, enc, k.D, k.SqrtM1);
    // Negating x and T of −B gives B, while Y and Z are unchanged.
    k.Base = GeP3{Neg(negB.X), negB.Y, negB.Z, Neg(negB.T)};
    return k;
  }();
  return constants;
}

const TBaseTables &Tables() {
  static const std::unique_ptr<TBaseTables> tables = [] {
    auto m = std::make_unique<TBaseTables>();
    const GeP3 &base = Constants().Base;
    GeP3 row = base;
    GeP1P1 t;
    for (int i = 0; i < 32; ++i) {
      GeP3 acc = row;
      GeCached rowCached;
      ToCached(rowCached, row);
      // acc starts at row and each value is stored before row is added, so Table[i][j] =
      // (j+1)·row.
      for (int j = 0; j < 8; ++j) {
        m->Table[i][j] = ToPrecomp(acc);
        AddCached(t, acc, rowCached, false);
        P1P1ToP3(acc, t);
      }
      // Eight doublings multiply by 2^8, so row i ends up as 256^i·B.
      for (int d = 0; d < 8; ++d) { // the next row is 256 times this one
        P3Dbl(t, row);
        P1P1ToP3(row, t);
      }
    }
    GeP3 b2, odd = base;
    P3Dbl(t, base);
    P1P1ToP3(b2, t);
    GeCached b2c;
    ToCached(b2c, b2);
    // odd starts at B and gains 2B per step, giving B, 3B, …, 15B.
    for (int j = 0; j < 8; ++j) {
      m->OddMultiples[j] = ToPrecomp(odd);
      AddCached(t, odd, b2c, false);
      P1P1ToP3(odd, t);
    }
    return m;
  }();
  return *tables;
}

const TOrder &Order() {
  static const TOrder order = [] {
    // l = 2^252 + 27742317777372353535851937790883648493
    TBigInteger l =
        TBigInteger::CreateFromString("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED", 16);
    TOrder o;
    o.Context = l.GetMontgomery();
    // 2^512 mod l, padded to four 64-bit limbs, the width every scalar in this file uses.
    o.R2 = TBigInteger::CreateFromInt64(1).ShiftLeft(512).Modulo(l).Magnitude();
    o.R2.resize(4, 0);
    return o;
  }();
  return order;
}

// --- fixed-base multiplication -------------------------------------------------------------------

void CMovPrecomp(GePrecomp &T, const GePrecomp &U, uint64_t Flag) {
  CMov(T.YplusX, U.YplusX, Flag);
  CMov(T.YminusX, U.YminusX, Flag);
  CMov(T.XY2d, U.XY2d, Flag);
}

// Row Pos's multiple for a digit in -8 .. 8, chosen by reading the whole row.
void SelectPrecomp(GePrecomp &T, int Pos, int8_t Digit) {
  // negative is 1 for digits below zero. abs = |Digit| without a branch: for −3, the mask keeps
  // −3, and −3 − (−6) = 3.
  const uint64_t negative = static_cast<uint8_t>(Digit) >> 7;
  const uint64_t abs = static_cast<uint64_t>(Digit - ((-static_cast<int64_t>(negative) & Digit) << 1));
  // The identity in precomputed form is kept when Digit is 0.
  T = GePrecomp{One(), One(), Zero()};
  for (uint64_t j = 0; j < 8; ++j) {
    // equal is 1 only when abs == j+1: the xor is 0, minus 1 wraps to 2^64−1, and bit 63 is set.
    // Every entry is read, whatever the digit.
    const uint64_t equal = (((abs ^ (j + 1)) - 1) >> 63) & 1;
    CMovPrecomp(T, Tables().Table[Pos][j], equal);
  }
  // −T swaps the two sums and negates the xy term, and it is taken only when negative.
  GePrecomp minus{T.YminusX, T.YplusX, Neg(T.XY2d)};
  CMovPrecomp(T, minus, negative);
}

// A = a·B for a 32-byte scalar with its top bit clear.
void ScalarMultBase(GeP3 &H, const uint8_t A[32]) {
  int8_t e[64];
  // 64 nibbles with weights 16^k, least significant first.
  for (int i = 0; i < 32; ++i) {
    e[2 * i] = static_cast<int8_t>(A[i] & 15);
    e[2 * i + 1] = static_cast<int8_t>((A[i] >> 4) & 15);
  }
  int8_t carry = 0;
  // Recentres each digit to −8..7 and carries into the next: 13 becomes −3 with carry 1, since 13
  // = 16 − 3. With A[31] ≤ 127 the top nibble is ≤ 7, so e[63] ≤ 8.
  for (int i = 0; i < 63; ++i) {
    e[i] = static_cast<int8_t>(e[i] + carry);
    carry = static_cast<int8_t>((e[i] + 8) >> 4);
    e[i] = static_cast<int8_t>(e[i] - (carry << 4));
  }
  e[63] = static_cast<int8_t>(e[63] + carry);
  H = Identity();
  GeP1P1 r;
  GePrecomp t;
  // Odd digit e[i] has weight 16·256^(i/2), so this loop sums e[i]·256^(i/2)·B. The four doublings
  // below supply the factor 16.
  for (int i = 1; i < 64; i += 2) {
    SelectPrecomp(t, i / 2, e[i]);
    AddPrecomp(r, H, t, false);
    P1P1ToP3(H, r);
  }
  GeP2 s;
  // Four doublings give ×16, and the last one lands in GeP3 for the additions that follow.
  P3Dbl(r, H);
  P1P1ToP2(s, r);
  P2Dbl(r, s);
  P1P1ToP2(s, r);
  P2Dbl(r, s);
  P1P1ToP2(s, r);
  P2Dbl(r, s);
  P1P1ToP3(H, r);
  for (int i = 0; i < 64; i += 2) {
    SelectPrecomp(t, i / 2, e[i]);
    AddPrecomp(r, H, t, false);
    P1P1ToP3(H, r);
  }
  // The digits are derived from the secret scalar.
  SecureZero(e, sizeof(e));
}

// --- double multiplication (verification) ---------------------------------------------------------

void Slide(int8_t R[256], const uint8_t A[32]) {
  // Rewrites the bits as signed odd digits in −15..15 with zeros between them, so each nonzero
  // digit d selects multiple |d|/2 of the odd-multiple tables.
  for (int i = 0; i < 256; ++i)
    R[i] = static_cast<int8_t>(1 & (A[i >> 3] >> (i & 7)));
  for (int i = 0; i < 256; ++i) {
    if (!R[i])
      continue;
    for (int b = 1; b <= 6 && i + b < 256; ++b) {
      if (!R[i + b])
        continue;
      // Folds R[i+b] into R[i] while the result stays within ±15. For the subtraction case, the
      // loop below carries 1 upward by clearing set positions until a zero is found. Example: R[i]
      // = 1 and R[i+4] = 1 give 17 > 15, so R[i] = −15 and a 1 is carried up from i+4.
      if (R[i] + (R[i + b] << b) <= 15) {
        R[i] = static_cast<int8_t>(R[i] + (R[i + b] << b));
        R[i + b] = 0;
      } else if (R[i] - (R[i + b] << b) >= -15) {
        R[i] = static_cast<int8_t>(R[i] - (R[i + b] << b));
        for (int k = i + b; k < 256; ++k) {
          if (!R[k]) {
            R[k] = 1;
            break;
          }
          R[k] = 0;
        }
      } else {
        // A digit at this distance no longer fits in ±15, so the window ends here.
        break;
      }
    }
  }
}

// R = a·A + b·B, variable time.
void DoubleScalarMultVartime(GeP2 &R, const uint8_t a[32], const GeP3 &A, const uint8_t b[32]) {
  int8_t aslide[256], bslide[256];
  Slide(aslide, a);
  Slide(bslide, b);
  GeCached ai[8];
  ToCached(ai[0], A);
  GeP1P1 t;
  GeP3 a2, u;
  P3Dbl(t, A);
  P1P1ToP3(a2, t);
  // ai[k] = (2k+1)·A for A, 3A, …, 15A, matching OddMultiples for B.
  for (int i = 1; i < 8; ++i) {
    AddCached(t, a2, ai[i - 1], false);
    P1P1ToP3(u, t);
    ToCached(ai[i], u);
  }
  R = GeP2{Zero(), One(), One()};
  int i = 255;
  // Skips leading positions where both digits are zero, since doubling the identity changes
  // nothing.
  while (i >= 0 && !aslide[i] && !bslide[i])
    --i;
  const GePrecomp *bi = Tables().OddMultiples;
  for (; i >= 0; --i) {
    P2Dbl(t, R);
    if (aslide[i]) {
      P1P1ToP3(u, t);
      // Digit 2k+1 uses index k, and negative digits subtract.
      AddCached(t, u, ai[(aslide[i] > 0 ? aslide[i] : -aslide[i]) / 2], aslide[i] < 0);
    }
    if (bslide[i]) {
      P1P1ToP3(u, t);
      AddPrecomp(t, u, bi[(bslide[i] > 0 ? bslide[i] : -bslide[i]) / 2], bslide[i] < 0);
    }
    // Only a doubling follows, so GeP2 suffices.
    P1P1ToP2(R, t);
  }
}

// --- scalars modulo l --------------------------------------------------------------------------

using Limbs4 = std::vector<uint64_t>;

// Little-endian bytes into four limbs. Input shorter than 32 bytes is zero-padded, and bytes past
// 32 are ignored.
Limbs4 LoadScalar(const uint8_t *Bytes, size_t Count) {
  Limbs4 v(4, 0);
  for (size_t i = 0; i < Count && i < 32; ++i)
    v[i / 8] |= static_cast<uint64_t>(Bytes[i]) << (8 * (i % 8));
  return v;
}

void StoreScalar(uint8_t Out[32], const Limbs4 &V) {
  for (size_t i = 0; i < 32; ++i)
    Out[i] = static_cast<uint8_t>(V[i / 8] >> (8 * (i % 8)));
}

// (Lo + Hi·2^256) mod l in normal form: each half times R^2 through one Montgomery product stays below
// 2l before its final subtraction, so no division is needed and nothing depends on the value.
Limbs4 ReduceWide(const uint8_t In[64]) {
  const TOrder &k = Order();
  const TMontgomeryContext &m = *k.Context;
  Limbs4 lo = LoadScalar(In, 32), hi = LoadScalar(In + 32, 32), one(4, 0), a(4), b(4), r(4);
  one[0] = 1;
  m.Mul(hi.data(), k.R2.data(), a.data()); // hi·R mod l
  m.Mul(lo.data(), k.R2.data(), b.data()); // lo·R mod l, in Montgomery form
  m.Mul(b.data(), one.data(), r.data());   // lo mod l
  // a + lo = hi·2^256 + lo mod l.
  m.AddMod(a.data(), r.data(), b.data());
  SecureZero(lo.data(), 32);
  SecureZero(hi.data(), 32);
  SecureZero(r.data(), 32);
  return b;
}

// (X·Y + Z) mod l for X, Y, Z below l.
Limbs4 MulAdd(const Limbs4 &X, const Limbs4 &Y, const Limbs4 &Z) {
  const TOrder &k = Order();
  const TMontgomeryContext &m = *k.Context;
  Limbs4 t(4), u(4);
  m.Mul(X.data(), Y.data(), t.data());    // X·Y·R^-1
  m.Mul(t.data(), k.R2.data(), u.data()); // X·Y
  m.AddMod(u.data(), Z.data(), t.data());
  SecureZero(u.data(), 32);
  return t;
}

TBytes Sha512(std::initializer_list<std::pair<const uint8_t *, size_t>> Parts) {
  // Hashes the parts as one concatenation. Zero-length parts are skipped, so TransformBlock never
  // gets a count of 0.
  auto hash = CipherFactory::CreateHash(haSHA2_512);
  for (auto [p, n] : Parts)
    if (n)
      hash->TransformBlock(p, 0, static_cast<int>(n));
  hash->TransformFinalBlock(static_cast<const uint8_t *>(nullptr), 0, 0);
  return hash->HashValue;
}

void ExpandSeed(const uint8_t Seed[32], uint8_t Scalar[32], uint8_t Prefix[32]) {
  TBytes h = Sha512({{Seed, 32}});
  std::memcpy(Scalar, h.data(), 32);
  std::memcpy(Prefix, h.data() + 32, 32);
  SecureZero(h);
  // Clears the low three bits (a multiple of 8) and bit 255, and sets bit 254. This meets
  // ScalarMultBase's top-bit-clear requirement.
  Scalar[0] &= 248;
  Scalar[31] &= 63;
  Scalar[31] |= 64;
}
} // namespace

void Ed25519PublicKey(const uint8_t Seed[32], uint8_t A[32]) {
  uint8_t a[32], prefix[32];
  ExpandSeed(Seed, a, prefix);
  GeP3 p;
  ScalarMultBase(p, a);
  Encode(A, p.X, p.Y, p.Z);
  SecureZero(a, 32);
  SecureZero(prefix, 32);
}

TBytes Ed25519Sign(const TBytes &Message, const uint8_t Seed[32], const uint8_t PublicKey[32]) {
  uint8_t a[32], prefix[32], derived[32];
  ExpandSeed(Seed, a, prefix);
  GeP3 p;
  ScalarMultBase(p, a);
  Encode(derived, p.X, p.Y, p.Z);
  // Accumulates every byte difference without exiting early.
  uint8_t diff = 0;
  for (int i = 0; i < 32; ++i)
    diff |= derived[i] ^ PublicKey[i];
  if (diff) {
    SecureZero(a, 32);
    SecureZero(prefix, 32);
    throw EScError(seInvalidInputArgs);
  }
  // The nonce r = SHA-512(prefix || M) mod l depends only on the key and the message.
  TBytes rHash = Sha512({{prefix, 32}, {Message.data(), Message.Length()}});
  Limbs4 r = ReduceWide(rHash.data());
  uint8_t rBytes[32];
  StoreScalar(rBytes, r);
  GeP3 rPoint;
  ScalarMultBase(rPoint, rBytes);
  TBytes sig(64);
  Encode(sig.data(), rPoint.X, rPoint.Y, rPoint.Z);
  // k = SHA-512(R || A || M) mod l, with A taken from the key derived here.
  TBytes kHash = Sha512({{sig.data(), 32}, {derived, 32}, {Message.data(), Message.Length()}});
  Limbs4 k = ReduceWide(kHash.data());
  // Zero-extending a to 64 bytes lets ReduceWide bring it below l, as MulAdd requires.
  uint8_t aWide[64] = {};
  std::memcpy(aWide, a, 32);
  Limbs4 aReduced = ReduceWide(aWide);
  // S = k·a + r mod l.
  Limbs4 s = MulAdd(k, aReduced, r);
  StoreScalar(sig.data() + 32, s);
  SecureZero(a, 32);
  SecureZero(aWide, 64);
  SecureZero(prefix, 32);
  SecureZero(rBytes, 32);
  SecureZero(rHash);
  SecureZero(r.data(), 32);
  SecureZero(aReduced.data(), 32);
  return sig;
}

bool Ed25519Verify(const TBytes &Message, const TBytes &Signature, const uint8_t PublicKey[32]) {
  // 224 masks the top three bits of the last byte, so S is below 2^253.
  if (Signature.Length() != 64 || (Signature[63] & 224))
    return false;
  const TCurveConstants &c = Constants();
  GeP3 negA;
  // Decoding −A lets one double multiplication compute S·B − k·A.
  if (!DecodeNegated(negA, PublicKey, c.D, c.SqrtM1))
    return false;
  TBytes kHash = Sha512({{Signature.data(), 32}, {PublicKey, 32}, {Message.data(), Message.Length()}});
  Limbs4 k = ReduceWide(kHash.data());
  uint8_t kBytes[32];
  StoreScalar(kBytes, k);
  GeP2 r;
  // For a valid signature, k·(−A) + S·B equals R, so its encoding must match the first 32 bytes.
  DoubleScalarMultVartime(r, kBytes, negA, Signature.data() + 32);
  uint8_t check[32];
  Encode(check, r.X, r.Y, r.Z);
  uint8_t diff = 0;
  for (int i = 0; i < 32; ++i)
    diff |= check[i] ^ Signature[i];
  return diff == 0;
}

} // namespace bigcommerce
