// Signing, verification and RSA encryption with a key object: checks of the key's kind and state,
// then RSA through the paddings of rsa_padding.cpp, DSA here, EC and Ed25519 through the curve object.
#include <algorithm>

#include "crypto/cipher_factory.h"
#include "keys/key_internal.h"
#include "keys/modular.h"
#include "keys/sc_key.h"

namespace bigcommerce {

namespace {

bool IsSignaturePadding(TScPaddingMode Padding) {
  return Padding == TScPaddingMode::pmPKCS1 || Padding == TScPaddingMode::pmPSS;
}

bool IsEncryptionPadding(TScPaddingMode Padding) {
  return Padding == TScPaddingMode::pmPKCS2 || Padding == TScPaddingMode::pmOAEP ||
         Padding == TScPaddingMode::pmNone;
}

TBytes HashData(const TBytes &Data, TScHashAlgorithm HashAlgorithm) {
  if (HashAlgorithm == haNone)
    return Data;
  return CipherFactory::CreateHash(HashAlgorithm)->ComputeHash(Data);
}

// The leftmost min(N, 8 * length) bits of the hash as an integer (FIPS 186-4 section 4.6), N being
// the bit length of Q.
TBigInteger DSAHashValue(const TBytes &Hash, const TBigInteger &Q) {
  TBigInteger h = TBigInteger::CreateFromBytes(Hash);
  const int32_t excess = static_cast<int32_t>(Hash.Length()) * 8 - Q.BitCount();
  return excess > 0 ? h.ShiftRight(excess) : h;
}

} // namespace

void TScKey::Sign(TBytes &Signature, const TBytes &Data, TScHashAlgorithm HashAlgorithm,
                  TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  SignHash(Signature, HashData(Data, HashAlgorithm), HashAlgorithm, Padding, PSSParams);
}

bool TScKey::Verify(const TBytes &Data, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                    TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  return VerifyHash(HashData(Data, HashAlgorithm), Signature, HashAlgorithm, Padding, PSSParams);
}

void TScKey::SignHash(TBytes &Signature, const TBytes &Hash, TScHashAlgorithm HashAlgorithm,
                      TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  CheckReady();
  if (!GetIsPrivate())
    throw EScError(seCannotSignData);
  TScItemLock lock(*this);
  switch (FAlgorithm) {
  case aaDSA:
    DSASign(Signature, Hash);
    return;
  case aaRSA:
    RSASign(Signature, Hash, HashAlgorithm, Padding, PSSParams);
    return;
  case aaEC:
    ECSign(Signature, Hash);
    return;
  }
  throw EAssertionFailed("TScKey.SignHash: algorithm");
}

bool TScKey::VerifyHash(const TBytes &Hash, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                        TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  CheckReady();
  TScItemLock lock(*this);
  switch (FAlgorithm) {
  case aaDSA:
    return DSAVerify(Hash, Signature);
  case aaRSA:
    return RSAVerify(Hash, Signature, HashAlgorithm, Padding, PSSParams);
  case aaEC:
    return ECVerify(Hash, Signature);
  }
  return false;
}

bool TScKey::VerifyWithPSSParams(const TBytes &Data, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                                 TScPaddingMode Padding, const TScPSSParams &PSSParams) {
  return Verify(Data, Signature, HashAlgorithm, Padding, &PSSParams);
}

void TScKey::RSASign(TBytes &Signature, const TBytes &Hash, TScHashAlgorithm HashAlgorithm,
                     TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  if (!IsSignaturePadding(Padding))
    throw EScError(seImproperPaddingMode);
  TBytes block, signature;
  EMSAPSSEncode(block, Hash, HashAlgorithm, Padding, PSSParams);
  RSAPrivateOperation(signature, block);
  if (!RSAVerify(Hash, signature, HashAlgorithm, Padding, PSSParams))
    throw EScError::CreateFmt(seErrorSigningData,
                              {"the signature does not verify with the key's public half"});
  Signature = signature;
}

bool TScKey::RSAVerify(const TBytes &Hash, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                       TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  if (!IsSignaturePadding(Padding))
    throw EScError(seImproperPaddingMode);
  // RFC 8017 8.2.2: a signature of another length than the modulus, or not below it, is invalid
  // (otherwise s + n would verify wherever s does).
  if (static_cast<int32_t>(Signature.Length()) != GetKeySize() ||
      !TBigInteger::CreateFromBytes(Signature).LessThan(*FRSAData.PublicModulus))
    return false;
  try {
    TBytes block;
    RSAPublicOperation(block, Signature);
    return EMSAPSSVerify(Hash, block, HashAlgorithm, Padding, PSSParams);
  } catch (const Exception &) {
    return false;
  }
}

void TScKey::DSASign(TBytes &Signature, const TBytes &Hash) {
  if (!ScRandomGenerator)
    keyinternal::RaiseInternalError();
  const TScDSAData &d = FDSAData;
  const TBigInteger &q = *d.Q;
  const int32_t qBits = q.BitCount();
  const TBigInteger h = DSAHashValue(Hash, q).Modulo(q); // public
  using Limbs = TMontgomeryContext::Limbs;
  // The private value, the nonce and its inverse only meet Montgomery products, additions and an
  // exponentiation over Q's length, which take the same steps for every value. (A Q below 2^64 or
  // even, which no real key has, takes the plain arithmetic.)
  const auto ctx = q.GetMontgomery();
  const bool montgomery = ctx && ctx->Size() >= 2;
  const size_t n = montgomery ? ctx->Size() : 0;
  const Limbs hl = montgomery ? keyinternal::PaddedLimbs(h, n) : Limbs();
  const Limbs qm2 = keyinternal::PaddedLimbs(q.SubtractInt(2), n);
  Limbs x = montgomery ? ctx->ToMontFixed(d.X->Magnitude().data(), d.X->Magnitude().size()) : Limbs();
  Limbs k, kInv, xr(n), sum(n), sl(n);
  TBigInteger r, s;
  do {
    // A fresh nonce from the system's generator for every signature; its inverse by Fermat's little
    // theorem.
    const TBigInteger nonce = TBigInteger::RandomBelow(q);
    r = d.G->ModPowSecret(nonce, *d.P, qBits).Modulo(q);
    if (!montgomery) {
      s = nonce.ModPow(q.SubtractInt(2), q).Multiply(h.Add(d.X->Multiply(r))).Modulo(q);
      continue;
    }
    k = ctx->ToMontFixed(nonce.Magnitude().data(), nonce.Magnitude().size());
    kInv = ctx->Pow(k, qm2, static_cast<size_t>(qBits));
    const Limbs rl = keyinternal::PaddedLimbs(r, n);
    ctx->Mul(x.data(), rl.data(), xr.data());      // x r
    ctx->AddMod(xr.data(), hl.data(), sum.data()); // h + x r
    ctx->Mul(kInv.data(), sum.data(), sl.data());  // k^-1 (h + x r)
    s = TBigInteger::FromLimbs(sl);
  } while (r.IsZero() || s.IsZero());
  for (Limbs *secret : {&x, &k, &kInv, &xr, &sum, &sl})
    SecureZero(secret->data(), secret->size() * sizeof(uint64_t));
  const int32_t part = std::max(static_cast<int32_t>(Hash.Length()), (q.BitCount() + 7) / 8);
  TBytes out(static_cast<size_t>(2 * part));
  const TBytes rb = r.GetBytesOfLength(part), sb = s.GetBytesOfLength(part);
  std::copy(rb.begin(), rb.end(), out.begin());
  std::copy(sb.begin(), sb.end(), out.begin() + part);
  Signature = out;
}

bool TScKey::DSAVerify(const TBytes &Hash, const TBytes &Signature) {
  const TScDSAData &d = FDSAData;
  const size_t half = Signature.Length() / 2;
  const TBigInteger r = TBigInteger::CreateFromBytes(Signature.data(), half);
  const TBigInteger s = TBigInteger::CreateFromBytes(Signature.data() + half, half);
  const TBigInteger &q = *d.Q;
  const TBigInteger h = DSAHashValue(Hash, q);
  const TBigInteger w = s.ModInverse(q);
  const TBigInteger u1 = h.Multiply(w).Modulo(q);
  const TBigInteger u2 = r.Multiply(w).Modulo(q);
  const TBigInteger v = d.G->ModPow(u1, *d.P).Multiply(d.Y->ModPow(u2, *d.P)).Modulo(*d.P).Modulo(q);
  return v.Equals(r);
}

void TScKey::ECSign(TBytes &Signature, const TBytes &Hash) {
  if (!FECData.ECCryptography)
    throw EAssertionFailed("TScKey.ECSign: no curve object");
  Signature = FECData.ECCryptography->Sign(Hash, FECData.PrivateKey.get(), FECData.PublicPoint.get());
}

bool TScKey::ECVerify(const TBytes &Hash, const TBytes &Signature) {
  if (!FECData.ECCryptography)
    throw EAssertionFailed("TScKey.ECVerify: no curve object");
  return FECData.ECCryptography->Verify(Hash, Signature, FECData.PublicPoint.get());
}

void TScKey::Encrypt(TBytes &Encrypted, const TBytes &Data, TScPaddingMode Padding) {
  CheckReady();
  if (FAlgorithm == aaDSA)
    throw EScError(seDSACannotEncrypt);
  if (FAlgorithm == aaEC)
    throw EScError(seECCannotEncrypt);
  if (!IsEncryptionPadding(Padding))
    throw EScError(seImproperPaddingMode);
  TScItemLock lock(*this);
  TBytes block;
  RSAEncryptPad(block, Data, Padding);
  RSAPublicOperation(Encrypted, block);
}

void TScKey::Decrypt(TBytes &Data, const TBytes &Encrypted, TScPaddingMode Padding) {
  CheckReady();
  if (FAlgorithm == aaDSA)
    throw EScError(seDSACannotEncrypt);
  if (FAlgorithm == aaEC)
    throw EScError(seECCannotEncrypt);
  if (!GetIsPrivate())
    throw EScError(seCannotDecryptData);
  if (!IsEncryptionPadding(Padding))
    throw EScError(seImproperPaddingMode);
  if (static_cast<int32_t>(Encrypted.Length()) != GetKeySize())
    keyinternal::RaiseEncryptingError("Invalid message length");
  TScItemLock lock(*this);
  // A ciphertext at or above the modulus is no RSA ciphertext (RFC 8017 7.2.2): the one decryption error.
  if (!TBigInteger::CreateFromBytes(Encrypted).LessThan(*FRSAData.PublicModulus))
    throw EScError(seIPCorruptData);
  TBytes block;
  keyinternal::TWipeOnExit wipe{block};
  RSAPrivateOperation(block, Encrypted);
  RSADecryptUnpad(Data, block, Padding);
}

} // namespace bigcommerce
