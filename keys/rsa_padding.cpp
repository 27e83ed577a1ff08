// RSA primitives of the key object (RFC 8017): the raw public and blinded CRT private operations,
// MGF1, the encryption paddings EME-PKCS1-v1_5 and EME-OAEP and the signature encodings
// EMSA-PKCS1-v1_5 and EMSA-PSS.
#include <algorithm>
#include <cstring>

#include "crypto/cipher_factory.h"
#include "keys/key_internal.h"
#include "keys/modular.h"
#include "keys/sc_key.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {

using keyinternal::RaiseEncryptingError;
using keyinternal::TWipeOnExit;

void CheckGenerator() {
  if (!ScRandomGenerator)
    keyinternal::RaiseInternalError();
}

void RandomBytes(uint8_t *Data, int32_t Count) {
  if (Count > 0)
    KeyMaterialRandom()->Random(Data, Count);
}

// Constant-time helpers over 32-bit masks (all ones for true, zero for false).
inline uint32_t MaskIsZero(uint32_t X) {
  return ~(0u - ((X | (0u - X)) >> 31)) & 0xFFFFFFFFu;
}
inline uint32_t MaskEq(uint32_t A, uint32_t B) {
  return MaskIsZero(A ^ B);
}
inline uint32_t MaskSelect(uint32_t Mask, uint32_t A, uint32_t B) {
  return (Mask & A) | (~Mask & B);
}

struct TDigestInfoPrefix {
  TScHashAlgorithm Hash;
  uint8_t Length;
  uint8_t Bytes[19];
};

const TDigestInfoPrefix DigestInfoPrefixes[] = {
    {haSHA1, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {haSHA2_256,
     19,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00,
      0x04, 0x20}},
    {haSHA2_512,
     19,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00,
      0x04, 0x40}},
    {haSHA2_224,
     19,
     {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00,
      0x04, 0x1c}},
    {haSHA2_384,
     19,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00,
      0x04, 0x30}},
    {haMD5,
     18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04,
      0x10}},
    {haMD4,
     18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x04, 0x05, 0x00, 0x04,
      0x10}},
    {haMD2,
     18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04,
      0x10}},
};

TBytes HashOf(TScHashAlgorithm Algorithm, const TBytes &Data) {
  return CipherFactory::CreateHash(Algorithm)->ComputeHash(Data);
}

} // namespace

void TScKey::MGF1(TBytes &Mask, const TBytes &Seed, int32_t MaskLen, TScHashAlgorithm HashAlgorithm) {
  std::unique_ptr<THashAlgorithm> hash = CipherFactory::CreateHash(HashAlgorithm);
  const int32_t hLen = hash->GetHashSize();
  TBytes out(static_cast<size_t>(MaskLen > 0 ? MaskLen : 0));
  TBytes buffer(Seed.Length() + 4);
  if (!Seed.empty())
    std::memcpy(buffer.data(), Seed.data(), Seed.Length());
  uint8_t *counterBytes = buffer.data() + Seed.Length();
  int32_t produced = 0;
  for (uint32_t counter = 0; produced < MaskLen; ++counter) {
    counterBytes[0] = static_cast<uint8_t>(counter >> 24);
    counterBytes[1] = static_cast<uint8_t>(counter >> 16);
    counterBytes[2] = static_cast<uint8_t>(counter >> 8);
    counterBytes[3] = static_cast<uint8_t>(counter);
    TBytes digest = hash->ComputeHash(buffer);
    const int32_t take = std::min(hLen, MaskLen - produced);
    std::memcpy(out.data() + produced, digest.data(), static_cast<size_t>(take));
    produced += take;
  }
  Mask = out;
}

void TScKey::GetDigestInfoPrefix(TScHashAlgorithm HashAlgorithm, const uint8_t *&Prefix, int32_t &PrefixLen) {
  Prefix = nullptr;
  PrefixLen = 0;
  if (HashAlgorithm == haNone)
    return;
  for (const TDigestInfoPrefix &p : DigestInfoPrefixes)
    if (p.Hash == HashAlgorithm) {
      Prefix = p.Bytes;
      PrefixLen = p.Length;
      return;
    }
  throw EScError(seInvalidHashAlgorithm);
}

namespace {
using Limbs = TMontgomeryContext::Limbs;

void Wipe(Limbs &L) {
  SecureZero(L.data(), L.size() * sizeof(uint64_t));
}

// Whether the blinding pair of modulus N is kept in Montgomery form (any modulus a real key has).
bool MontgomeryBlinding(const std::shared_ptr<const TMontgomeryContext> &Ctx) {
  return Ctx && Ctx->Size() >= 2;
}

// The CRT contexts of a private key, when both primes have Montgomery contexts of two limbs or more.
struct TCrtContexts {
  std::shared_ptr<const TMontgomeryContext> P, Q;
  bool Usable() const { return P && Q && P->Size() >= 2 && Q->Size() >= 2; }
};

// x mod n from m1 = x R mod p and m2 = x R mod q (Montgomery forms), as NLimbs plain limbs:
// m = m2 + q ((m1 - m2) q^-1 mod p), with modular subtraction, fixed-length products and an addition
// whose carry runs through every limb; no step is chosen by a value.
Limbs CrtCombine(const TScRSAData &R, const TCrtContexts &C, size_t NLimbs, const Limbs &M1, const Limbs &M2) {
  const TMontgomeryContext &pc = *C.P, &qc = *C.Q;
  const size_t np = pc.Size(), nq = qc.Size();
  Limbs m2q = qc.FromMontLimbs(M2);            // m2
  Limbs m2p = pc.ToMontFixed(m2q.data(), nq);  // m2 R mod p
  Limbs diff(np), h(np);
  pc.SubMod(M1.data(), m2p.data(), diff.data()); // (m1 - m2) R mod p
  // One product of (m1 - m2) R with q^-1 gives h = (m1 - m2) q^-1 mod p in normal form. The
  // product takes a first factor up to R, so q^-1 needs to fit p's limbs only (a longer one, set by
  // hand, is first brought into Montgomery form and multiplied out of it).
  Limbs qInv = R.InverseQ->Magnitude();
  if (qInv.size() <= np) {
    qInv.resize(np, 0);
    pc.Mul(qInv.data(), diff.data(), h.data());
  } else {
    Limbs qInvMont = pc.ToMontFixed(qInv.data(), qInv.size()), hMont(np);
    pc.Mul(diff.data(), qInvMont.data(), hMont.data()); // h R mod p
    h = pc.FromMontLimbs(hMont);
    Wipe(qInvMont);
    Wipe(hMont);
  }
  // m = m2 + h q < p q = n as plain integers: a schoolbook product over the full limb counts and an
  // addition with the carry run through every limb.
  const Limbs qL = keyinternal::PaddedLimbs(*R.Q, nq);
  Limbs m(np + nq + 1, 0);
  for (size_t i = 0; i < np; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < nq; ++j) {
      const unsigned __int128 t = static_cast<unsigned __int128>(h[i]) * qL[j] + m[i + j] + carry;
      m[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    m[i + nq] = carry;
  }
  uint64_t carry = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    const unsigned __int128 t = static_cast<unsigned __int128>(m[i]) + (i < nq ? m2q[i] : 0) + carry;
    m[i] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  m.resize(NLimbs); // the limbs above n's are zero
  for (Limbs *secret : {&m2q, &m2p, &diff, &qInv, &h})
    Wipe(*secret);
  return m;
}

// X^-1 mod n for the private key's n = p q by Fermat's little theorem on each prime and the CRT:
// fixed-window exponentiations by p - 2 and q - 2, the same steps for every X. Returns false (and
// nothing) when the result is no inverse: X shares a factor with n, or the primes are not.
bool CrtInverse(const TScRSAData &R, const TCrtContexts &C, const TMontgomeryContext &NC, const Limbs &X,
                Limbs &Inverse) {
  const size_t nn = NC.Size();
  Limbs xp = C.P->ToMontFixed(X.data(), X.size()), xq = C.Q->ToMontFixed(X.data(), X.size());
  const Limbs ep = R.P->SubtractInt(2).Magnitude(), eq = R.Q->SubtractInt(2).Magnitude();
  const size_t bits = static_cast<size_t>(std::max(R.P->BitCount(), R.Q->BitCount()));
  Limbs i1, i2;
  TMontgomeryContext::PowFastPair(*C.P, xp, ep, *C.Q, xq, eq, bits, i1, i2);
  Limbs inv = CrtCombine(R, C, nn, i1, i2), check(nn);
  // X X^-1 R / R = 1 when it is the inverse: one product with X in Montgomery form.
  Limbs xMont = NC.ToMontFixed(X.data(), X.size());
  NC.Mul(inv.data(), xMont.data(), check.data());
  uint64_t diff = check[0] ^ 1;
  for (size_t i = 1; i < nn; ++i)
    diff |= check[i];
  for (Limbs *secret : {&xp, &xq, &i1, &i2, &xMont, &check})
    Wipe(*secret);
  if (diff != 0) {
    Wipe(inv);
    return false;
  }
  Inverse = std::move(inv);
  return true;
}

// Count random values 2 <= r < n and their inverses in Montgomery form (r^-1 R mod n) for one
// inversion by the primes: the inverse of their product, then each inverse by the products of the
// others (Montgomery's trick), 3 (Count - 1) products. The values go to Out in pairs (r, r^-1 R).
// False when the inversion fails (the product shares a factor with n, or the primes are not).
bool DrawInvertedBatch(const TScRSAData &R, const TCrtContexts &C, const TMontgomeryContext &NC, size_t Count,
                       std::vector<TBigInteger> &Out) {
  const size_t nn = NC.Size();
  std::vector<Limbs> rs, rMont, prefix;
  for (size_t j = 0; j < Count; ++j) {
    TBigInteger random;
    do
      random = TBigInteger::RandomBelow(*R.PublicModulus);
    while (random.BitCount() < 2);
    rs.push_back(keyinternal::PaddedLimbs(random, nn));
    rMont.push_back(NC.ToMontFixed(rs.back().data(), nn));
    prefix.push_back(rMont.back());
    if (j > 0)
      NC.Mul(prefix[j - 1].data(), rMont[j].data(), prefix[j].data()); // r_0 ... r_j R
  }
  Limbs product = NC.FromMontLimbs(prefix.back()), inverse, inv, next(nn);
  const bool ok = CrtInverse(R, C, NC, product, inverse);
  std::vector<Limbs> inverses(Count);
  if (ok) {
    inv = NC.ToMontFixed(inverse.data(), nn); // (r_0 ... r_j)^-1 R for j = Count - 1
    for (size_t j = Count; j-- > 1;) {
      inverses[j].resize(nn);
      NC.Mul(inv.data(), prefix[j - 1].data(), inverses[j].data()); // r_j^-1 R
      NC.Mul(inv.data(), rMont[j].data(), next.data());             // (r_0 ... r_{j-1})^-1 R
      inv.swap(next);
    }
    inverses[0] = inv;
    for (size_t j = 0; j < Count; ++j) {
      Out.push_back(TBigInteger::FromLimbs(rs[j]));
      Out.push_back(TBigInteger::FromLimbs(inverses[j]));
    }
  }
  for (std::vector<Limbs> *list : {&rs, &rMont, &prefix, &inverses})
    for (Limbs &secret : *list)
      Wipe(secret);
  for (Limbs *secret : {&product, &inverse, &inv, &next})
    Wipe(*secret);
  return ok;
}
} // namespace

void TScKey::RSAPublicOperation(TBytes &Output, const TBytes &Input) const {
  const TScRSAData &r = FRSAData;
  if (!r.PublicExponent || !r.PublicModulus)
    RaiseBrokenKey();
  const TBigInteger c = TBigInteger::CreateFromBytes(Input);
  const TBigInteger &n = *r.PublicModulus, &e = *r.PublicExponent;
  if (!n.IsOdd() || n.IsOne() || e.IsZero()) {
    Output = c.ModPow(e, n).GetBytesOfLength(GetKeySize());
    return;
  }
  // Everything here is public: square-and-multiply over the bits of e.
  const std::shared_ptr<const TMontgomeryContext> ctx = n.GetMontgomery();
  const Limbs base = keyinternal::PaddedLimbs(c.LessThan(n) ? c : c.Modulo(n), ctx->Size());
  Output = TBigInteger::FromLimbs(ctx->PowPublic(base, e.Magnitude())).GetBytesOfLength(GetKeySize());
}

void TScKey::NextBlinding(TBigInteger &A, TBigInteger &AInverse) const {
  TScItemLock lock(*this);
  const TScRSAData &rd = FRSAData;
  const TBigInteger &n = *rd.PublicModulus;
  TRSABlinding &bl = FBlinding;
  const auto ctx = n.GetMontgomery();
  const bool mont = MontgomeryBlinding(ctx);
  if (bl.Valid && bl.Uses < BlindingUses && bl.Modulus.Equals(n)) {
    // Squaring keeps the pair matched: (r^2)^e and (r^2)^-1. In Montgomery form one product each.
    if (mont) {
      const size_t nn = ctx->Size();
      Limbs a = keyinternal::PaddedLimbs(bl.A, nn), ai = keyinternal::PaddedLimbs(bl.AInverse, nn), out(nn);
      ctx->Sqr(a.data(), out.data());
      bl.A = TBigInteger::FromLimbs(out);
      ctx->Sqr(ai.data(), out.data());
      bl.AInverse = TBigInteger::FromLimbs(out);
      for (Limbs *secret : {&a, &ai, &out})
        Wipe(*secret);
    } else {
      bl.A = bl.A.Multiply(bl.A).Modulo(n);
      bl.AInverse = bl.AInverse.Multiply(bl.AInverse).Modulo(n);
    }
  } else {
    const TCrtContexts crt{rd.P ? rd.P->GetMontgomery() : nullptr, rd.Q ? rd.Q->GetMontgomery() : nullptr};
    if (!bl.Modulus.Equals(n))
      bl.Fresh.clear();
    // Fresh values come in batches of FreshBatch for one inversion by the primes where the key has
    // them (constant time, and much faster than Euclid's algorithm on these sizes).
    if (mont && bl.Fresh.empty() && crt.Usable() && rd.InverseQ)
      DrawInvertedBatch(rd, crt, *ctx, FreshBatch, bl.Fresh);
    for (;;) {
      if (mont) {
        const size_t nn = ctx->Size();
        Limbs r, rInvMont;
        if (!bl.Fresh.empty()) {
          rInvMont = keyinternal::PaddedLimbs(bl.Fresh.back(), nn);
          r = keyinternal::PaddedLimbs(bl.Fresh[bl.Fresh.size() - 2], nn);
          bl.Fresh.pop_back();
          bl.Fresh.pop_back();
        } else {
          // Euclid's algorithm: the key has no usable primes.
          const TBigInteger random = TBigInteger::RandomBelow(n);
          if (random.BitCount() < 2)
            continue;
          try {
            const TBigInteger inverse = random.ModInverse(n);
            rInvMont = ctx->ToMontFixed(inverse.Magnitude().data(), inverse.Magnitude().size());
          } catch (const EScError &) {
            continue; // r shares a factor with n (only by astronomically bad luck)
          }
          r = keyinternal::PaddedLimbs(random, nn);
        }
        Limbs a = ctx->PowPublic(r, rd.PublicExponent->Magnitude()); // r^e
        Limbs aMont = ctx->ToMontFixed(a.data(), nn);
        bl.A = TBigInteger::FromLimbs(aMont);
        bl.AInverse = TBigInteger::FromLimbs(rInvMont);
        for (Limbs *secret : {&r, &a, &aMont, &rInvMont})
          Wipe(*secret);
        break;
      }
      const TBigInteger random = TBigInteger::RandomBelow(n);
      if (random.BitCount() < 2)
        continue;
      try {
        bl.AInverse = random.ModInverse(n);
      } catch (const EScError &) {
        continue;
      }
      bl.A = random.ModPow(*rd.PublicExponent, n);
      break;
    }
    bl.Modulus = n;
    bl.Uses = 0;
    bl.Valid = true;
  }
  ++bl.Uses;
  A = bl.A;
  AInverse = bl.AInverse;
}

void TScKey::RSAPrivateOperation(TBytes &Output, const TBytes &Input) const {
  const TScRSAData &r = FRSAData;
  if (!r.P || !r.Q || !r.DP || !r.DQ || !r.InverseQ || !r.PublicModulus || !r.PublicExponent)
    RaiseBrokenKey();
  const TBigInteger &n = *r.PublicModulus, &p = *r.P, &q = *r.Q;
  // Blinding: c' = c * A, m = CRT(c') * A^-1 (mod n) with A = r^e for a random r, so the timing of
  // the exponentiations says nothing about the input the caller chose. The pair comes in Montgomery
  // form modulo n wherever n has one of two limbs or more.
  TBigInteger b, bInv;
  NextBlinding(b, bInv);
  const auto nc = n.GetMontgomery();
  const TCrtContexts crt{p.GetMontgomery(), q.GetMontgomery()};
  if (!MontgomeryBlinding(nc) || !crt.Usable()) {
    // Moduli no real key has (even, or primes below 2^64): the plain arithmetic.
    if (MontgomeryBlinding(nc)) {
      b = nc->FromMont(keyinternal::PaddedLimbs(b, nc->Size()));
      bInv = nc->FromMont(keyinternal::PaddedLimbs(bInv, nc->Size()));
    }
    const TBigInteger c = TBigInteger::CreateFromBytes(Input).Modulo(n).Multiply(b).Modulo(n);
    const TBigInteger m1 = c.ModPow(*r.DP, p), m2 = c.ModPow(*r.DQ, q);
    TBigInteger h = m1.Subtract(m2);
    if (h.IsNegative())
      h = h.Add(p);
    h = r.InverseQ->Multiply(h).Modulo(p);
    Output = h.Multiply(q).Add(m2).Multiply(bInv).Modulo(n).GetBytesOfLength(GetKeySize());
    return;
  }
  const TMontgomeryContext &pc = *crt.P, &qc = *crt.Q;
  const size_t nn = nc->Size();
  // Everything below takes the same steps for every secret value: the blinded input is reduced
  // modulo p and q by Montgomery products (no division), the exponentiations run over the primes'
  // lengths, and the recombination runs without a branch. The input itself is public.
  TBigInteger input = TBigInteger::CreateFromBytes(Input);
  if (input.Magnitude().size() > nn)
    input = input.Modulo(n);
  Limbs x = keyinternal::PaddedLimbs(input, nn); // below R
  Limbs bl = keyinternal::PaddedLimbs(b, nn), c(nn);
  nc->Mul(x.data(), bl.data(), c.data()); // c = x A mod n (A in Montgomery form)
  Limbs cp = pc.ToMontFixed(c.data(), nn), cq = qc.ToMontFixed(c.data(), nn);
  // The CRT exponents lie below the primes (a longer one, set by hand, is still taken whole).
  auto bits = [](const TBigInteger &Prime, const TBigInteger &Exp) {
    return static_cast<size_t>(std::max(Prime.BitCount(), Exp.BitCount()));
  };
  Limbs dp = r.DP->Magnitude(), dq = r.DQ->Magnitude();
  Limbs m1, m2; // m1 R mod p, m2 R mod q
  const size_t bitsP = bits(p, *r.DP), bitsQ = bits(q, *r.DQ);
  if (bitsP == bitsQ) {
    TMontgomeryContext::PowFastPair(pc, cp, dp, qc, cq, dq, bitsP, m1, m2);
  } else {
    m1 = pc.PowFast(cp, dp, bitsP);
    m2 = qc.PowFast(cq, dq, bitsQ);
  }
  Limbs m = CrtCombine(r, crt, nn, m1, m2), out(nn);
  Limbs bInvMont = keyinternal::PaddedLimbs(bInv, nn);
  nc->Mul(m.data(), bInvMont.data(), out.data()); // m A^-1 mod n
  for (Limbs *secret : {&x, &bl, &c, &cp, &cq, &dp, &dq, &m1, &m2, &m, &bInvMont})
    Wipe(*secret);
  Output = TBigInteger::FromLimbs(std::move(out)).GetBytesOfLength(GetKeySize());
}

void TScKey::RSAEncryptPad(TBytes &Block, const TBytes &Message, TScPaddingMode Padding) {
  CheckGenerator();
  const int32_t k = GetKeySize();
  const int32_t mLen = static_cast<int32_t>(Message.Length());
  switch (Padding) {
  case TScPaddingMode::pmPKCS2: {
    const int32_t psLen = k - mLen;
    if (psLen < 11)
      RaiseEncryptingError("Message too long");
    TBytes block(static_cast<size_t>(k));
    block[0] = 0x00;
    block[1] = 0x02;
    RandomBytes(block.data() + 2, psLen - 3);
    for (int32_t i = 2; i <= psLen - 2; ++i)
      while (block[static_cast<size_t>(i)] == 0)
        RandomBytes(block.data() + i, 1);
    block[static_cast<size_t>(psLen - 1)] = 0x00;
    if (mLen > 0)
      std::memcpy(block.data() + psLen, Message.data(), static_cast<size_t>(mLen));
    Block = block;
    return;
  }
  case TScPaddingMode::pmOAEP: {
    const int32_t hLen = CipherFactory::GetHashSize(FOAEPParams->HashAlgorithm());
    if (k - mLen < 2 * hLen + 2)
      RaiseEncryptingError("Message too long");
    const TBytes lHash = FOAEPParams->GetLabelHash();
    const int32_t dbLen = k - hLen - 1;
    TBytes db(static_cast<size_t>(dbLen));
    TWipeOnExit wipeDb{db};
    std::memcpy(db.data(), lHash.data(), static_cast<size_t>(hLen));
    db[static_cast<size_t>(dbLen - mLen - 1)] = 0x01;
    if (mLen > 0)
      std::memcpy(db.data() + dbLen - mLen, Message.data(), static_cast<size_t>(mLen));
    TBytes seed(static_cast<size_t>(hLen));
    RandomBytes(seed.data(), hLen);
    TBytes dbMask, seedMask;
    MGF1(dbMask, seed, dbLen, FOAEPParams->MGFHashAlgorithm);
    TBytes block(static_cast<size_t>(k));
    for (int32_t i = 0; i < dbLen; ++i)
      block[static_cast<size_t>(1 + hLen + i)] = db[static_cast<size_t>(i)] ^ dbMask[static_cast<size_t>(i)];
    MGF1(seedMask, block.Copy(static_cast<size_t>(1 + hLen), static_cast<size_t>(dbLen)), hLen,
         FOAEPParams->MGFHashAlgorithm);
    for (int32_t i = 0; i < hLen; ++i)
      block[static_cast<size_t>(1 + i)] = seed[static_cast<size_t>(i)] ^ seedMask[static_cast<size_t>(i)];
    SecureZero(seed);
    Block = block;
    return;
  }
  case TScPaddingMode::pmNone:
    if (mLen != k)
      RaiseEncryptingError("Invalid message length");
    Block = Message.Copy();
    return;
  default:
    throw EScError(seInvalidInputArgs);
  }
}

void TScKey::RSADecryptUnpad(TBytes &Message, const TBytes &Block, TScPaddingMode Padding) {
  const int32_t emLen = static_cast<int32_t>(Block.Length());
  switch (Padding) {
  case TScPaddingMode::pmPKCS2: {
    if (emLen < 12)
      throw EScError(seIPCorruptData);
    // One pass over the whole block whatever its contents: find the first zero after the header.
    uint32_t good = MaskEq(Block[0], 0x00) & MaskEq(Block[1], 0x02);
    uint32_t zeroIndex = 0, lookingForZero = 0xFFFFFFFFu;
    for (int32_t i = 2; i < emLen; ++i) {
      const uint32_t isZero = MaskIsZero(Block[static_cast<size_t>(i)]);
      zeroIndex = MaskSelect(lookingForZero & isZero, static_cast<uint32_t>(i), zeroIndex);
      lookingForZero &= ~isZero;
    }
    // At least eight padding bytes: the separator is at index 10 or later.
    good &= ~lookingForZero & ~(0u - ((zeroIndex - 10) >> 31));
    if (!good)
      throw EScError(seIPCorruptData);
    Message = Block.Copy(zeroIndex + 1, static_cast<size_t>(emLen) - zeroIndex - 1);
    return;
  }
  case TScPaddingMode::pmOAEP: {
    const int32_t hLen = CipherFactory::GetHashSize(FOAEPParams->HashAlgorithm());
    if (emLen <= 2 * hLen + 2)
      throw EScError(seIPCorruptData);
    const TBytes lHash = FOAEPParams->GetLabelHash();
    const int32_t dbLen = emLen - hLen - 1;
    const TBytes maskedSeed = Block.Copy(1, static_cast<size_t>(hLen));
    const TBytes maskedDB = Block.Copy(static_cast<size_t>(1 + hLen), static_cast<size_t>(dbLen));
    TBytes seedMask, dbMask;
    MGF1(seedMask, maskedDB, hLen, FOAEPParams->MGFHashAlgorithm);
    TBytes seed(static_cast<size_t>(hLen));
    for (int32_t i = 0; i < hLen; ++i)
      seed[static_cast<size_t>(i)] = maskedSeed[static_cast<size_t>(i)] ^ seedMask[static_cast<size_t>(i)];
    MGF1(dbMask, seed, dbLen, FOAEPParams->MGFHashAlgorithm);
    TBytes db(static_cast<size_t>(dbLen));
    TWipeOnExit wipeDb{db};
    for (int32_t i = 0; i < dbLen; ++i)
      db[static_cast<size_t>(i)] = maskedDB[static_cast<size_t>(i)] ^ dbMask[static_cast<size_t>(i)];
    uint32_t good = MaskEq(Block[0], 0x00);
    for (int32_t i = 0; i < hLen; ++i)
      good &= MaskEq(db[static_cast<size_t>(i)], lHash[static_cast<size_t>(i)]);
    // After lHash: zero bytes, then 0x01, then the message; anything else before the 0x01 is an error.
    uint32_t oneIndex = 0, lookingForOne = 0xFFFFFFFFu, invalid = 0;
    for (int32_t i = hLen; i < dbLen; ++i) {
      const uint32_t v = db[static_cast<size_t>(i)];
      const uint32_t isOne = MaskEq(v, 0x01), isZero = MaskIsZero(v);
      oneIndex = MaskSelect(lookingForOne & isOne, static_cast<uint32_t>(i), oneIndex);
      invalid |= lookingForOne & ~isOne & ~isZero;
      lookingForOne &= ~isOne;
    }
    good &= ~invalid & ~lookingForOne;
    if (!good)
      throw EScError(seIPCorruptData);
    Message = db.Copy(oneIndex + 1, static_cast<size_t>(dbLen) - oneIndex - 1);
    return;
  }
  case TScPaddingMode::pmNone:
    Message = Block.Copy();
    return;
  default:
    throw EScError(seInvalidInputArgs);
  }
}

void TScKey::EMSAPSSEncode(TBytes &Block, const TBytes &Hash, TScHashAlgorithm HashAlgorithm,
                           TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  CheckGenerator();
  const TScPSSParams &pss = PSSParams ? *PSSParams : *FPSSParams;
  const int32_t k = GetKeySize();
  const int32_t hLen = static_cast<int32_t>(Hash.Length());
  switch (Padding) {
  case TScPaddingMode::pmPKCS1: {
    const uint8_t *prefix;
    int32_t prefixLen;
    GetDigestInfoPrefix(HashAlgorithm, prefix, prefixLen);
    const int32_t tLen = prefixLen + hLen;
    if (k - tLen < 11)
      RaiseEncryptingError("Message too long");
    TBytes block(static_cast<size_t>(k));
    block[0] = 0x00;
    block[1] = 0x01;
    std::memset(block.data() + 2, 0xFF, static_cast<size_t>(k - tLen - 3));
    block[static_cast<size_t>(k - tLen - 1)] = 0x00;
    if (prefixLen > 0)
      std::memcpy(block.data() + k - tLen, prefix, static_cast<size_t>(prefixLen));
    if (hLen > 0)
      std::memcpy(block.data() + k - hLen, Hash.data(), static_cast<size_t>(hLen));
    Block = block;
    return;
  }
  case TScPaddingMode::pmPSS: {
    // RFC 8017 9.1.1 with emBits = modBits - 1: EM takes ceil(emBits / 8) bytes, one fewer than k
    // when modBits is 1 more than a multiple of 8; the block then starts with a zero byte.
    const int32_t emBits = GetBitCount() - 1;
    const int32_t emLen = (emBits + 7) / 8;
    const int32_t sLen = pss.SaltLength;
    if (sLen < 0 || emLen < sLen + hLen + 2)
      RaiseEncryptingError("Invalid salt length");
    TBytes mPrime(static_cast<size_t>(8 + hLen + sLen));
    if (hLen > 0)
      std::memcpy(mPrime.data() + 8, Hash.data(), static_cast<size_t>(hLen));
    RandomBytes(mPrime.data() + 8 + hLen, sLen);
    const TBytes h = HashOf(HashAlgorithm, mPrime);
    if (static_cast<int32_t>(h.Length()) != hLen)
      throw EScError(seInvalidInputArgs);
    const int32_t dbLen = emLen - hLen - 1;
    TBytes dbMask;
    MGF1(dbMask, h, dbLen, pss.MGFHashAlgorithm);
    TBytes block(static_cast<size_t>(k));
    uint8_t *em = block.data() + (k - emLen);
    em[dbLen - sLen - 1] = 0x01;
    if (sLen > 0)
      std::memcpy(em + dbLen - sLen, mPrime.data() + 8 + hLen, static_cast<size_t>(sLen));
    for (int32_t i = 0; i < dbLen; ++i)
      em[i] ^= dbMask[static_cast<size_t>(i)];
    em[0] &= static_cast<uint8_t>(0xFF >> (8 * emLen - emBits));
    std::memcpy(em + dbLen, h.data(), static_cast<size_t>(hLen));
    em[emLen - 1] = 0xBC;
    Block = block;
    return;
  }
  default:
    throw EScError(seInvalidInputArgs);
  }
}

bool TScKey::EMSAPSSVerify(const TBytes &Hash, const TBytes &Block, TScHashAlgorithm HashAlgorithm,
                           TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  const TScPSSParams &pss = PSSParams ? *PSSParams : *FPSSParams;
  const int32_t blockLen = static_cast<int32_t>(Block.Length());
  const int32_t hLen = static_cast<int32_t>(Hash.Length());
  switch (Padding) {
  case TScPaddingMode::pmPKCS1: {
    if (blockLen < 12 || Block[0] != 0x00 || Block[1] != 0x01)
      throw EScError(seIPCorruptData);
    int32_t i = 2;
    while (i < blockLen && Block[static_cast<size_t>(i)] == 0xFF)
      ++i;
    if (i >= blockLen || Block[static_cast<size_t>(i)] != 0x00)
      throw EScError(seIPCorruptData);
    ++i;
    const uint8_t *prefix;
    int32_t prefixLen;
    GetDigestInfoPrefix(HashAlgorithm, prefix, prefixLen);
    if (blockLen - i != prefixLen + hLen)
      return false;
    if (prefixLen > 0 && std::memcmp(Block.data() + i, prefix, static_cast<size_t>(prefixLen)) != 0)
      return false;
    return hLen == 0 ||
           std::memcmp(Block.data() + i + prefixLen, Hash.data(), static_cast<size_t>(hLen)) == 0;
  }
  case TScPaddingMode::pmPSS: {
    const int32_t emBits = GetBitCount() - 1;
    const int32_t emLen = (emBits + 7) / 8;
    const int32_t sLen = pss.SaltLength;
    if (sLen < 0 || blockLen < emLen || emLen < hLen + sLen + 2)
      throw EScError(seIPCorruptData);
    // The bytes in front of EM (at most one, for a modulus of 8m + 1 bits) must be zero.
    for (int32_t i = 0; i < blockLen - emLen; ++i)
      if (Block[static_cast<size_t>(i)] != 0)
        return false;
    const uint8_t *em = Block.data() + (blockLen - emLen);
    if (em[emLen - 1] != 0xBC)
      return false;
    const uint8_t topMask = static_cast<uint8_t>(0xFF << (8 - (8 * emLen - emBits)));
    if (8 * emLen - emBits > 0 && (em[0] & topMask) != 0)
      return false;
    const int32_t dbLen = emLen - hLen - 1;
    const TBytes h(em + dbLen, static_cast<size_t>(hLen));
    TBytes db;
    MGF1(db, h, dbLen, pss.MGFHashAlgorithm);
    for (int32_t i = 0; i < dbLen; ++i)
      db[static_cast<size_t>(i)] ^= em[i];
    db[0] &= static_cast<uint8_t>(0xFF >> (8 * emLen - emBits));
    for (int32_t i = 0; i < dbLen - sLen - 1; ++i)
      if (db[static_cast<size_t>(i)] != 0)
        return false;
    if (db[static_cast<size_t>(dbLen - sLen - 1)] != 0x01)
      return false;
    TBytes mPrime(static_cast<size_t>(8 + hLen + sLen));
    if (hLen > 0)
      std::memcpy(mPrime.data() + 8, Hash.data(), static_cast<size_t>(hLen));
    if (sLen > 0)
      std::memcpy(mPrime.data() + 8 + hLen, db.data() + dbLen - sLen, static_cast<size_t>(sLen));
    return HashOf(HashAlgorithm, mPrime).Equals(h);
  }
  case TScPaddingMode::pmNone:
    return Block.Length() == Hash.Length() && Block.Equals(Hash);
  default:
    throw EScError(seInvalidInputArgs);
  }
}

} // namespace bigcommerce
