// Password-based key derivation.
#include "pki/kdf.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_factory.h"
#include "crypto/hmac.h"
#include "pki/asn1_compiler.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// The limits are shared across the process. The mutex serializes reads and writes, and
// GetKdfLimits hands back a copy.
std::mutex KdfLimitsLock;
TKdfLimits KdfLimits;
} // namespace

TKdfLimits GetKdfLimits() {
  std::lock_guard<std::mutex> lock(KdfLimitsLock);
  return KdfLimits;
}

void SetKdfLimits(const TKdfLimits &Limits) {
  std::lock_guard<std::mutex> lock(KdfLimitsLock);
  KdfLimits = Limits;
}

// Raises seWrongDataFormat only when the value exceeds the limit, so a value equal to the limit
// passes.
void CheckKdfLimit(const char *What, int64_t Value, const char *Name, int64_t Limit) {
  if (Value > Limit)
    throw EScError::CreateFmt("The %s %s is above the limit %s (%s)",
                              {What, std::to_string(Value), std::to_string(Limit), Name}, seWrongDataFormat);
}

namespace {

// Wipes a buffer when it goes out of scope.
struct TWipe {
  // The guard holds a reference, so the buffer it names is zeroed when the guard leaves scope, on
  // a normal return or on an exception.
  TBytes &b;
  ~TWipe() { SecureZero(b); }
};

// Returns a fresh buffer holding a then b. The size checks skip the copies from empty buffers.
TBytes Concat(const TBytes &a, const TBytes &b) {
  TBytes r(a.size() + b.size());
  if (a.size())
    std::copy(a.begin(), a.end(), r.begin());
  if (b.size())
    std::copy(b.begin(), b.end(), r.begin() + a.size());
  return r;
}

TBytes RepeatedHash(THashAlgorithm &H, TBytes D, int Iterations) {
  // At least one pass: a count below 1 (possible from PBES1 parameters) hashes once.
  for (int i = 0; i < std::max(Iterations, 1); ++i) {
    // Each intermediate digest is zeroed before it is replaced by the next one.
    TBytes next = H.ComputeHash(D);
    SecureZero(D);
    D = next;
  }
  return D;
}

// Maps a PBKDF2 PRF algorithm identifier to the hash used inside HMAC.
struct THmacPrf {
  std::string Name;
  TScHashAlgorithm Hash;
};

// HMAC identifiers of PBKDF2 (RFC 8018 appendix B.1).
const THmacPrf HmacPrfs[] = {{"1.2.840.113549.2.7", haSHA1},
                             {"1.2.840.113549.2.8", haSHA2_224},
                             {"1.2.840.113549.2.9", haSHA2_256},
                             {"1.2.840.113549.2.10", haSHA2_384},
                             {"1.2.840.113549.2.11", haSHA2_512}};

// Reads PBKDF2-params: salt, count, optional key length, optional PRF. False for anything else.
bool ReadPBKDF2Params(const TBytes &Der, TBytes &Salt, int &Iterations, TScHashAlgorithm &Prf,
                      bool &PrfNamed) {
  try {
    // The outer element must be a SEQUENCE. Any overrun or bad length inside raises EScError,
    // which is turned into false below.
    TDerCursor outer(std::span<const uint8_t>(Der.data(), Der.size()));
    uint8_t tag;
    auto seq = outer.ReadElement(tag);
    if (tag != 0x30)
      return false;
    TDerCursor c(seq);
    auto salt = c.ReadElement(tag);
    if (tag != 0x04)
      return false;
    Salt = TBytes(salt.data(), salt.size());
    auto iters = c.ReadElement(tag);
    // The count must be a positive INTEGER of 1 to 4 octets without the sign bit, so it always
    // fits an int: 08 00 gives 2048.
    if (tag != 0x02 || iters.empty() || iters.size() > 4 || (iters[0] & 0x80))
      return false;
    Iterations = 0;
    for (uint8_t b : iters)
      Iterations = (Iterations << 8) | b;
    PrfNamed = false;
    // Reads the optional fields. A key length INTEGER is skipped, and an AlgorithmIdentifier
    // SEQUENCE must start with one of the HMAC OIDs above, with its parameters left unread. Any
    // other tag rejects the whole structure.
    while (!c.AtEnd()) {
      auto el = c.ReadElement(tag);
      if (tag == 0x02)
        continue; // key length: the cipher decides it
      if (tag != 0x30)
        return false;
      TDerCursor alg(el);
      auto oid = alg.ReadElement(tag);
      if (tag != 0x06)
        return false;
      std::string text = DerOidToText(oid);
      auto it =
          std::find_if(std::begin(HmacPrfs), std::end(HmacPrfs), [&](auto &p) { return p.Name == text; });
      if (it == std::end(HmacPrfs))
        return false;
      Prf = it->Hash;
      PrfNamed = true;
    }
    return true;
  } catch (const EScError &) {
    return false;
  }
}

} // namespace

TBytes TScKeyDerivationProcessor::DeriveKeyPBKDF1(TScHashAlgorithm Hash, const std::string &Password,
                                                  const TBytes &Salt, int KeyLen, int Iterations,
                                                  bool DigestLast) {
  // Extends PBKDF1 past one digest. Hashing password || (first 8 salt octets) gives the first
  // block, and each further block rehashes the previous block joined with that data. The previous
  // block goes in front of the data, or after it when DigestLast is set.
  auto H = CipherFactory::CreateHash(Hash);
  int u = H->GetHashSize();
  TBytes data = Concat(BytesOf(Password), Salt.Copy(0, std::min<size_t>(Salt.size(), 8)));
  TWipe wipeData{data};
  // A negative KeyLen gives an empty result and skips the loop.
  TBytes result(static_cast<size_t>(std::max(KeyLen, 0)));
  TBytes D = RepeatedHash(*H, data.Copy(), Iterations);
  TWipe wipeD{D};
  // With SHA-1 (u = 20) and KeyLen 16, only the first block is used. KeyLen 32 takes 20 octets
  // from the first block and 12 from a second one.
  int done = std::min(KeyLen, u);
  if (done > 0)
    std::copy(D.begin(), D.begin() + done, result.begin());
  while (done < KeyLen) {
    TBytes input = DigestLast ? Concat(data, D) : Concat(D, data);
    SecureZero(D);
    D = RepeatedHash(*H, input, Iterations);
    int n = std::min(KeyLen - done, u);
    std::copy(D.begin(), D.begin() + n, result.begin() + done);
    done += n;
  }
  return result;
}

TScHashAlgorithm TScKeyDerivationProcessor::DefaultPBKDF2Prf(int KeyLen, int Iterations) {
  // SHA-256 is chosen only for keys of at least 32 octets with at least 2048 iterations. A
  // 32-octet key at 2048 iterations gets SHA-256, and a 16-octet key gets SHA-1.
  return KeyLen >= 32 && Iterations >= 2048 ? haSHA2_256 : haSHA1;
}

TBytes TScKeyDerivationProcessor::PBKDF2(const std::string &Password, const TBytes &Salt, int KeyLen,
                                         int Iterations) {
  return PBKDF2(Password, Salt, KeyLen, Iterations, DefaultPBKDF2Prf(KeyLen, Iterations));
}

TBytes TScKeyDerivationProcessor::PBKDF2(const std::string &Password, const TBytes &Salt, int KeyLen,
                                         int Iterations, TScHashAlgorithm Prf) {
  // The password's bytes are the HMAC key, and this local copy is wiped on return.
  TBytes key = BytesOf(Password);
  TWipe wipeKey{key};
  THMAC hmac(CipherFactory::GetHashClass(Prf), key);
  int hLen = hmac.GetHashSize();
  TBytes result(static_cast<size_t>(std::max(KeyLen, 0)));
  // The block is the salt followed by a 4-octet big-endian block index, which is rewritten for
  // each block.
  TBytes block(Salt.size() + 4);
  if (Salt.size())
    std::copy(Salt.begin(), Salt.end(), block.begin());
  // Block i gives T = U1 xor ... xor Uc, where U1 = HMAC(salt || INT(i)) and each further U is the
  // HMAC of the previous one. Blocks are produced until KeyLen octets exist, and an iteration
  // count below 2 leaves just U1.
  for (uint32_t i = 1, done = 0; static_cast<int>(done) < KeyLen; ++i) {
    for (int k = 0; k < 4; ++k)
      block[Salt.size() + k] = static_cast<uint8_t>(i >> (24 - 8 * k));
    TBytes U = hmac.ComputeHash(block);
    TBytes T = U.Copy();
    for (int j = 2; j <= Iterations; ++j) {
      U = hmac.ComputeHash(U);
      for (int k = 0; k < hLen; ++k)
        T[k] ^= U[k];
    }
    // The last block is cut short: KeyLen 42 with a 32-octet HMAC takes 32 octets and then 10.
    int n = std::min(KeyLen - static_cast<int>(done), hLen);
    std::copy(T.begin(), T.begin() + n, result.begin() + done);
    done += n;
    SecureZero(T);
    SecureZero(U);
  }
  return result;
}

TBytes TScKeyDerivationProcessor::DeriveKeyPKCS12(TScHashAlgorithm Hash, const std::string &Password,
                                                  const TBytes &Salt, TKeyPurpose Purpose, int Iterations,
                                                  int KeyLen, bool EmptyAsTerminator) {
  // Purpose + 1 becomes the diversifier byte filled into D, so purposes past kpMacKey are
  // rejected.
  if (Purpose > kpMacKey)
    throw EArgumentException("KeyPurpose");
  auto H = CipherFactory::CreateHash(Hash);
  size_t u = static_cast<size_t>(H->GetHashSize());
  // v is the hash's block size in octets: 64 for digests up to 32 octets, and 128 for larger ones.
  size_t v = u <= 32 ? 64 : 128;
  // Repeats src up to the next multiple of v. An 8-octet salt becomes 64 octets made of eight
  // copies, and an empty input stays empty.
  auto repeat = [v](const TBytes &src) {
    size_t n = src.empty() ? 0 : v * ((src.size() + v - 1) / v);
    TBytes r(n);
    for (size_t k = 0; k < n; ++k)
      r[k] = src[k % src.size()];
    return r;
  };
  std::u16string w = Utf8ToUtf16(Password);
  TBytes pw;
  // The password is written as UTF-16 big-endian with two zero octets appended, so "ab" becomes 00
  // 61 00 62 00 00. An empty password becomes nothing, or just 00 00 when EmptyAsTerminator is
  // set.
  if (!w.empty() || EmptyAsTerminator) {
    pw.SetLength(2 * w.size() + 2);
    for (size_t k = 0; k < w.size(); ++k) {
      pw[2 * k] = static_cast<uint8_t>(w[k] >> 8);
      pw[2 * k + 1] = static_cast<uint8_t>(w[k] & 0xFF);
    }
  }
  TWipe wipePw{pw};
  TBytes I = Concat(repeat(Salt), repeat(pw));
  TWipe wipeI{I};
  TBytes D(v);
  std::fill(D.begin(), D.end(), static_cast<uint8_t>(Purpose + 1));
  TBytes result(static_cast<size_t>(std::max(KeyLen, 0)));
  size_t done = 0;
  while (done < result.size()) {
    // Each block is the hash of D || I, repeated Iterations times, and up to u octets of it go to
    // the result.
    TBytes A = RepeatedHash(*H, Concat(D, I), Iterations);
    size_t n = std::min(result.size() - done, u);
    std::copy(A.begin(), A.begin() + n, result.begin() + done);
    done += n;
    if (done < result.size()) {
      for (size_t j = 0; j < I.size(); j += v) {
        unsigned carry = 1;
        for (size_t k = v; k-- > 0;) {
          carry += I[j + k] + A[k % u];
          I[j + k] = static_cast<uint8_t>(carry);
          carry >>= 8;
        }
      }
    }
    SecureZero(A);
  }
  return result;
}

TBytes TScKeyDerivationProcessor::BCryptHash(const TBytes &SHA2pass, const TBytes &SHA2salt) {
  // The Blowfish state is keyed with the hashed password and salt, and then 64 rounds alternate
  // expanding with the salt and with the password.
  TCipher_BlowfishLE bf;
  bf.ExpandStateWithSalt(SHA2pass, SHA2salt);
  for (int i = 0; i < 64; ++i) {
    bf.ExpandState(SHA2salt);
    bf.ExpandState(SHA2pass);
  }
  bf.SetMode(cmECB);
  // "OxychromaticBlowfishSwatDynamite" with each 4-byte group reversed, so the cipher's little-endian
  // word loads see the big-endian words of the text; the result is written little-endian.
  const char text[] = "OxychromaticBlowfishSwatDynamite";
  TBytes out(32);
  for (int k = 0; k < 32; ++k)
    out[k] = static_cast<uint8_t>(text[(k & ~3) + 3 - (k & 3)]);
  // Sixty-four ECB encryptions of the 32-octet text give the 32-octet output.
  for (int i = 0; i < 64; ++i)
    bf.EncryptInPlace(out.data(), 32);
  return out;
}

TBytes TScKeyDerivationProcessor::BCryptHashWithSalt(const TBytes &SHA2pass, const TBytes &Data,
                                                     uint32_t Counter) {
  auto sha = CipherFactory::CreateHash(haSHA2_512);
  TBytes input = Data.Copy();
  // A nonzero Counter is appended as 4 big-endian octets before hashing. Counter 0 hashes Data
  // alone, which is how the repeated rounds call it.
  if (Counter != 0) {
    input.SetLength(Data.size() + 4);
    for (int k = 0; k < 4; ++k)
      input[Data.size() + k] = static_cast<uint8_t>(Counter >> (24 - 8 * k));
  }
  TBytes salt = sha->ComputeHash(input);
  TWipe wipe{salt};
  return BCryptHash(SHA2pass, salt);
}

TBytes TScKeyDerivationProcessor::BCryptPBKDF(const std::string &Password, const TBytes &Salt, int Rounds,
                                              int KeyLen) {
  TBytes pass = BytesOf(Password);
  TWipe wipePass{pass};
  TBytes sha2pass = CipherFactory::CreateHash(haSHA2_512)->ComputeHash(pass);
  TWipe wipeSha{sha2pass};
  TBytes result(static_cast<size_t>(std::max(KeyLen, 0)));
  // stride is the number of 32-octet blocks needed, rounded up. KeyLen 0 runs no block at all.
  int stride = (KeyLen + 31) / 32;
  for (int count = 1; count <= stride; ++count) {
    TBytes out(32);
    TBytes T = BCryptHashWithSalt(sha2pass, Salt, static_cast<uint32_t>(count));
    for (int k = 0; k < 32; ++k)
      out[k] ^= T[k];
    // Rounds below 2 keep only the first hash. Each further round hashes the previous output and
    // XORs it into out.
    for (int r = 2; r <= Rounds; ++r) {
      T = BCryptHashWithSalt(sha2pass, T, 0);
      for (int k = 0; k < 32; ++k)
        out[k] ^= T[k];
    }
    for (int k = 0; k < 32; ++k) {
      // Output octets are interleaved. With KeyLen 48, stride is 2, so block 1 fills positions 0,
      // 2, ..., 46 and block 2 fills 1, 3, ..., 47. Positions at or past KeyLen are never written.
      int pos = (count - 1) + k * stride;
      if (pos >= KeyLen)
        break;
      result[pos] = out[k];
    }
    SecureZero(out);
    SecureZero(T);
  }
  return result;
}

std::unique_ptr<TSymmetricAlgorithm>
TScKeyDerivationProcessor::CreateCipherByPBE(const std::string &AlgorithmOID, const TBytes &Parameters,
                                             const std::string &Password, bool EmptyAsTerminator) {
  // For PBES2, the KDF parameters are read by hand, the cipher named by "Algo" fixes the key size,
  // and "IV" becomes the cipher's IV.
  if (AlgorithmOID == "1.2.840.113549.1.5.13") {
    TScASN1Compiler c;
    if (!c.ParseBytes(asn1_PBES2_PARAMS_DESC, Parameters))
      return nullptr;
    // Items[1] holds the encoded parameters that ReadPBKDF2Params reads. Unparseable or unknown
    // parameters give null rather than an exception.
    auto *kdf = static_cast<TScComplexLexemInfo *>(c.GetValueByName("KeyDerivationFunc"));
    TBytes salt;
    int iters = 0;
    TScHashAlgorithm prf = haSHA1;
    bool named = false;
    if (!ReadPBKDF2Params(kdf->Items[1]->EncodedData(), salt, iters, prf, named))
      return nullptr;
    // The count is checked against the configured limit before any derivation work, and a count
    // above it raises seWrongDataFormat.
    CheckKdfLimit("PBKDF2 iteration count", iters, "MaxPBKDF2Iterations", GetKdfLimits().MaxPBKDF2Iterations);
    TScSymmetricAlgorithm algo = CipherFactory::OidToCipherAlgorithm(c.GetValueByName("Algo")->AsOID());
    int keySize = CipherFactory::GetCipherKeySize(algo);
    // The PRF the parameters name; without one, the choice PBKDF2 makes by itself.
    TBytes key = named ? PBKDF2(Password, salt, keySize, iters, prf) : PBKDF2(Password, salt, keySize, iters);
    TWipe wipe{key};
    return CipherFactory::CreateCipher(algo, key, c.GetValueByName("IV")->AsBytes());
  }

  struct TPbeRow {
    const char *OID;
    TScHashAlgorithm Hash;
    TScSymmetricAlgorithmEx Cipher;
    TCipherMode Mode;
    int KeyLen, IVLen;
  };
  static const TPbeRow pbes1[] = {{"1.2.840.113549.1.5.1", haMD2, sa_DES, cmCBC, 8, 8},
                                  {"1.2.840.113549.1.5.4", haMD2, sa_RC2, cmCBC, 8, 8},
                                  {"1.2.840.113549.1.5.3", haMD5, sa_DES, cmCBC, 8, 8},
                                  {"1.2.840.113549.1.5.6", haMD5, sa_RC2, cmCBC, 8, 8},
                                  {"1.2.840.113549.1.5.10", haSHA1, sa_DES, cmCBC, 8, 8},
                                  {"1.2.840.113549.1.5.11", haSHA1, sa_RC2, cmCBC, 8, 8}};
  static const TPbeRow pkcs12[] = {{"1.2.840.113549.1.12.1.1", haSHA1, sa_RC4, cmECB, 16, 0},
                                   {"1.2.840.113549.1.12.1.2", haSHA1, sa_RC4, cmECB, 5, 0},
                                   {"1.2.840.113549.1.12.1.3", haSHA1, sa_TripleDES, cmCBC, 24, 8},
                                   {"1.2.840.113549.1.12.1.4", haSHA1, sa_TripleDES, cmCBC, 16, 8},
                                   {"1.2.840.113549.1.12.1.5", haSHA1, sa_RC2, cmCBC, 16, 8},
                                   {"1.2.840.113549.1.12.1.6", haSHA1, sa_RC2, cmCBC, 5, 8}};
  // The prefix tests pick the table and the parameter layout, but the exact OID must still appear
  // in that table or null is returned.
  bool isPbes1 = AlgorithmOID.compare(0, 18, "1.2.840.113549.1.5") == 0;
  bool isPkcs12 = AlgorithmOID.compare(0, 21, "1.2.840.113549.1.12.1") == 0;
  if (!isPbes1 && !isPkcs12)
    return nullptr;
  const TPbeRow *row = nullptr;
  for (const auto &r : isPbes1 ? std::span<const TPbeRow>(pbes1) : std::span<const TPbeRow>(pkcs12))
    if (AlgorithmOID == r.OID)
      row = &r;
  if (!row)
    return nullptr;
  TScASN1Compiler c;
  if (!c.ParseBytes(isPbes1 ? asn1_PBES1_PARAMS_DESC : asn1_PKCS12_PBE_PARAMS_DESC, Parameters))
    return nullptr;
  TBytes salt = c.GetValueByName("Salt")->AsBytes();
  TScLexemInfo *itersLexem = c.GetValueByName("Iters");
  // Counts longer than 4 octets are refused before the conversion to int.
  if (itersLexem->Length > 4)
    return nullptr;
  int iters = static_cast<int>(itersLexem->AsInteger());
  if (isPbes1)
    CheckKdfLimit("PBKDF1 iteration count", iters, "MaxPBKDF2Iterations", GetKdfLimits().MaxPBKDF2Iterations);
  else
    CheckKdfLimit("PKCS #12 iteration count", iters, "MaxPKCS12Iterations",
                  GetKdfLimits().MaxPKCS12Iterations);
  TBytes key, iv;
  if (isPbes1) {
    // PBES1 derives 16 octets and splits them: the first 8 are the key and the last 8 are the IV.
    TBytes both = DeriveKeyPBKDF1(row->Hash, Password, salt, 16, iters, false);
    key = both.Copy(0, 8);
    iv = both.Copy(8, 8);
    SecureZero(both);
  } else {
    // PKCS #12 derives the key and the IV separately, with different purposes. RC4 rows have IVLen
    // 0 and get no IV.
    key = DeriveKeyPKCS12(row->Hash, Password, salt, kpEncKey, iters, row->KeyLen, EmptyAsTerminator);
    if (row->IVLen)
      iv = DeriveKeyPKCS12(row->Hash, Password, salt, kpIV, iters, row->IVLen, EmptyAsTerminator);
  }
  TWipe wipe{key};
  // The row fixes the cipher and the mode, and the derived key is wiped once the cipher holds it.
  auto cipher = CipherFactory::CreateCipherEx(row->Cipher, row->Mode);
  cipher->SetKey(key);
  cipher->SetIV(iv);
  return cipher;
}

TBytes TScKeyDerivationProcessor::EncodePBES2Parameters(const TBytes &Salt, int Iterations,
                                                        TScHashAlgorithm Prf, const std::string &CipherOID,
                                                        const TBytes &IV) {
  // tlv builds the tag, the shortest definite length and the body.
  auto tlv = [](uint8_t tag, const std::string &body) {
    std::string out(1, static_cast<char>(tag));
    AppendDerLength(out, static_cast<int64_t>(body.size()));
    return out + body;
  };
  std::string iters;
  // Produces minimal two's-complement INTEGER contents: 2048 gives 08 00, 128 gives 00 80, and a
  // count of 0 gives one 00 octet.
  for (int v = Iterations; v > 0; v >>= 8)
    iters.insert(iters.begin(), static_cast<char>(v & 0xFF));
  if (iters.empty() || static_cast<uint8_t>(iters[0]) >= 0x80)
    iters.insert(iters.begin(), '\0');
  std::string kdfParams = tlv(0x04, StringOf(Salt)) + tlv(0x02, iters);
  // SHA-1 is expressed by leaving the PRF out. Any other hash must be one of the HMAC PRFs,
  // written with NULL parameters, or seInvalidHashAlgorithm is raised.
  if (Prf != haSHA1) {
    auto it = std::find_if(std::begin(HmacPrfs), std::end(HmacPrfs), [&](auto &p) { return p.Hash == Prf; });
    if (it == std::end(HmacPrfs))
      throw EScError(seInvalidHashAlgorithm);
    kdfParams += tlv(0x30, tlv(0x06, StringOf(DerTextToOid(it->Name))) + std::string("\x05\x00", 2));
  }
  TScASN1Compiler c;
  // The hand-built PBKDF2 parameters go into the KDF's parameters slot as pre-encoded data, and
  // the cipher OID and the IV fill the encryption scheme fields.
  c.Parse(asn1_PBES2_PARAMS_DESC);
  auto *kdf = static_cast<TScComplexLexemInfo *>(c.GetValueByName("KeyDerivationFunc"));
  kdf->Items[1]->SetEncodedData(BytesOf(tlv(0x30, kdfParams)));
  c.GetValueByName("Algo")->SetAsOID(CipherOID);
  c.GetValueByName("IV")->SetAsBytes(IV);
  return c.Build();
}

} // namespace bigcommerce
