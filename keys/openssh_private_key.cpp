// The OpenSSH private key blob; see openssh_private_key.h.
#include "keys/openssh_private_key.h"

#include <cstring>

#include "crypto/cipher_factory.h"
#include "keys/curve25519.h"
#include "keys/ed25519.h"
#include "keys/key_internal.h"
#include "keys/ssh_encoding.h"
#include "keys/ssh_key_internal.h"
#include "keys/ssh_public_key.h"
#include "pki/kdf.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// The 14 characters plus the literal's terminating zero make up the 15 bytes that import compares
// and export writes, so the zero byte is part of the check.
const char kMagic[] = "openssh-key-v1"; // followed by one zero byte on the wire
constexpr int kMagicLength = 15;
// Size of the authentication tag that AEAD ciphers place after the encrypted section string.
constexpr int kTagLength = 16;

using TWiped = TWipedBytes;
inline std::string Text(const TBytes &b) {
  return SSHBytesText(b);
}

// Selects the ciphers whose section is followed by a separate tag and so need not be a whole
// number of blocks.
bool IsAead(TScSymmetricAlgorithm a) {
  return a == saAES256_gcm || a == saAES128_gcm || a == saChacha20Poly1305;
}

// The cipher of a file, keyed from the password: bcrypt-pbkdf gives key and IV of the cipher's sizes.
std::unique_ptr<TSymmetricAlgorithm> FileCipher(TScSymmetricAlgorithm Algorithm, const std::string &Password,
                                                const TBytes &Salt, uint32_t Rounds) {
  // The SSH packet construction of chacha20-poly1305 has no meaning for a file; it is refused.
  if (Algorithm == saChacha20Poly1305)
    throw EScError(seUnsupportedKeyEncryption);
  // One bcrypt-pbkdf run yields keySize + ivSize bytes: the first keySize become the key and the
  // rest the IV, e.g. 32 + 16 = 48 bytes for a cipher with a 32-byte key and a 16-byte IV.
  const int keySize = CipherFactory::GetCipherKeySize(Algorithm);
  const int ivSize = CipherFactory::GetCipherIVSize(Algorithm);
  TWiped derived{
      TScKeyDerivationProcessor::BCryptPBKDF(Password, Salt, static_cast<int>(Rounds), keySize + ivSize)};
  const TBytes key = derived.Bytes.Copy(0, keySize), iv = derived.Bytes.Copy(keySize, ivSize);
  auto cipher = CipherFactory::CreateCipher(Algorithm, key, iv);
  // The local key copy is wiped once the cipher has been created; the derived bytes are wiped by
  // TWiped.
  SecureZero(const_cast<uint8_t *>(key.data()), key.Length());
  return cipher;
}

// Checks that the private values agree: n = p·q, and e·d ≡ 1 modulo both p−1 and q−1. Example: p =
// 5, q = 11, n = 55, e = 3, d = 27 gives e·d = 81, and 81 mod 4 = 1 and 81 mod 10 = 1, so it
// passes.
void CheckPrivateRSA(const TScRSAData &r) {
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  if (!r.P->Multiply(*r.Q).Equals(*r.PublicModulus))
    TScKey::RaiseBrokenKey();
  const TBigInteger ed = r.PublicExponent->Multiply(*r.D);
  if (!ed.Modulo(r.P->Subtract(one)).IsOne() || !ed.Modulo(r.Q->Subtract(one)).IsOne())
    TScKey::RaiseBrokenKey();
}

// d·G must be the stored public point.
void CheckPrivateEC(const TScKeyECData &ec, const TBigInteger &d) {
  const auto *curve = dynamic_cast<const TScECCryptographyBI *>(ec.ECCryptography.get());
  // d must lie in 1..N−1 and the curve must have a base point before any scalar multiplication is
  // attempted.
  if (!curve || !curve->G || d.IsZero() || d.IsNegative() || d.GreaterOrEqual(curve->N))
    TScKey::RaiseBrokenKey();
  const auto q = curve->MultiplyPoint(curve->G.get(), &d);
  if (!q->IsEqual(ec.PublicPoint.get()))
    TScKey::RaiseBrokenKey();
}

// Reads one private key record of the decrypted section, a key type string followed by that type's
// fields in wire order, and fills Key only after checking the values agree with each other.
void ReadPrivateFields(TScKey &Key, TSSH2DataReader &r) {
  const std::string type = Text(r.ReadString());
  if (SameText(type, "ssh-rsa")) {
    TScRSAData &d = Key.RSAData();
    auto mpint = [&r] { return std::make_unique<TBigInteger>(r.ReadMPInt()); };
    // RSA record order is n, e, d, iqmp, p, q; the public values are validated before the
    // algorithm is set and the private ones after.
    d.PublicModulus = mpint();
    d.PublicExponent = mpint();
    d.D = mpint();
    d.InverseQ = mpint();
    d.P = mpint();
    d.Q = mpint();
    keyinternal::CheckRSAPublicValues(d);
    Key.SetAlgorithm(aaRSA);
    Key.CheckRSAPrivateParameters();
    CheckPrivateRSA(d);
  } else if (SameText(type, "ssh-ed25519")) {
    // An Ed25519 record holds the 32-byte public key, then a 64-byte string of seed followed by
    // the public key again.
    const TBytes pub = r.ReadString();
    if (pub.Length() != 32)
      throw EScError(seWrongDataFormat);
    TWiped priv{r.ReadString()};
    if (priv.Bytes.Length() != 64)
      throw EScError(seWrongDataFormat);
    SetupSSHCurve(Key, x25519);
    TScKeyECData &ec = Key.ECData();
    ec.PublicPoint = ec.ECCryptography->DecodePoint(pub, 0, 32);
    uint8_t derived[32];
    Ed25519PublicKey(priv.Bytes.data(), derived);
    // Both the key derived from the seed and the copy in the second half must equal the stored
    // public key.
    if (std::memcmp(derived, pub.data(), 32) != 0 || std::memcmp(priv.Bytes.data() + 32, pub.data(), 32) != 0)
      TScKey::RaiseBrokenKey();
    // Only the 32-byte seed is kept as the private key.
    ec.PrivateKey = T32BytesField::CreateFromBytes(priv.Bytes.Copy(0, 32));
    Key.SetAlgorithm(aaEC);
  } else if (StartsText("ecdsa-sha2-", type)) {
    // ECDSA records name the curve, then hold the encoded point Q and the scalar d, which
    // CheckPrivateEC matches against Q before it is stored.
    SetupSSHCurve(Key, SSHCurveIdentifierToECName(Text(r.ReadString())));
    TScKeyECData &ec = Key.ECData();
    const TBytes q = r.ReadString();
    ec.PublicPoint = ec.ECCryptography->DecodePoint(q, 0, static_cast<int32_t>(q.Length()));
    auto d = std::make_unique<TBigInteger>(r.ReadMPInt());
    CheckPrivateEC(ec, *d);
    ec.PrivateKey = std::move(d);
    Key.SetAlgorithm(aaEC);
  } else {
    // Any other key type, DSA included, is rejected.
    throw EScError(seWrongDataFormat);
  }
}
} // namespace

void ImportOpenSSHPrivateKey(TScKey &Key, const TBytes &Data, const std::string &Password) {
  RegisterSSHPublicKeyCodec();
  // The key is locked, marked not ready and emptied before parsing; SetLoaded is reached only
  // after every check passes, so a failure leaves the key not ready and without its old data.
  TScItemLock lock(Key);
  Key.SetReady(false);
  Key.FreeData();
  TSSH2DataReader r(Data);
  TBytes magic;
  r.ReadBytes(magic, kMagicLength);
  if (!SameText(std::string(reinterpret_cast<const char *>(magic.data()), kMagicLength),
                std::string(kMagic, kMagicLength)))
    throw EScError(seWrongDataFormat);
  // Header fields after the magic: cipher name, kdf name, kdf options string, key count (must be
  // 1), public key blob and the private section string.
  const std::string cipherName = Text(r.ReadString());
  const std::string kdfName = Text(r.ReadString());
  const TBytes kdfOptions = r.ReadString();
  if (r.ReadUInt32() != 1)
    throw EScError(seWrongDataFormat);
  const TBytes publicBlob = r.ReadString();
  // The section sits in wiped storage because it is decrypted in place.
  TWiped section{r.ReadString()};

  if (SameText(kdfName, "bcrypt")) {
    if (Password.empty())
      throw EScError(sePasswordNotSpecified);
    TSSH2DataReader options(kdfOptions);
    const TBytes salt = options.ReadString();
    // The kdf options hold the salt string and the round count; zero rounds are rejected and the
    // count is capped by the configured limit before any hashing.
    const uint32_t rounds = options.ReadUInt32();
    if (rounds == 0)
      throw EScError(seWrongDataFormat);
    CheckKdfLimit("bcrypt-pbkdf round count", rounds, "MaxBcryptRounds", GetKdfLimits().MaxBcryptRounds);
    const TScSymmetricAlgorithm algorithm = CipherFactory::SSHNameToSymmetricAlgorithm(cipherName);
    auto cipher = FileCipher(algorithm, Password, salt, rounds);
    const int32_t length = static_cast<int32_t>(section.Bytes.Length());
    // Block ciphers need a section that is a whole number of blocks; AEAD ciphers take any length.
    if (length % cipher->GetBlockSize() != 0 && !IsAead(algorithm))
      throw EScError(seWrongDataFormat);
    if (IsAead(algorithm)) {
      // The tag follows the encrypted section outside its string.
      TBytes tag;
      r.ReadBytes(tag, kTagLength);
      cipher->SetTag(tag, 0, kTagLength);
      // Decryption failures that are already EScError pass through unchanged; other exceptions,
      // such as a failing tag, become seWrongDataFormat.
      try {
        cipher->DecryptInPlace(section.Bytes.data(), length);
      } catch (const EScError &) {
        throw;
      } catch (const Exception &) {
        throw EScError(seWrongDataFormat); // the tag of a wrong password
      }
    } else {
      cipher->DecryptInPlace(section.Bytes.data(), length);
    }
  } else if (!SameText(kdfName, "none")) {
    // Only "bcrypt" and "none" are accepted; with "none" the section is parsed as stored.
    throw EScError(seUnsupportedKeyEncryption);
  }

  TSSH2DataReader p(section.Bytes);
  // The section starts with two equal check words, which a wrong password almost always breaks;
  // since only equality is tested, the unspecified order of the two reads does not matter.
  if (p.ReadUInt32() != p.ReadUInt32())
    throw EScError(seWrongDataFormat);
  ReadPrivateFields(Key, p);

  // The public key beside the section must be the one of the private values.
  TScKey stored;
  // Both keys are re-encoded and compared, together with their algorithms, so the stored public
  // blob must describe exactly the key the private values give.
  ReadSSH2PublicKey(stored, publicBlob);
  if (stored.GetAlgorithm() != Key.GetAlgorithm() ||
      !WriteSSH2PublicKey(stored).Equals(WriteSSH2PublicKey(Key)))
    TScKey::RaiseBrokenKey();
  Key.SetLoaded(Key.GetAlgorithm());
}

TBytes ExportOpenSSHPrivateKey(TScKey &Key, const std::string &Password, TScSymmetricAlgorithm Cipher) {
  RegisterSSHPublicKeyCodec();
  // The key must be ready and hold private values; a public-only key is refused.
  Key.CheckReady();
  TScItemLock lock(Key);
  if (!Key.GetIsPrivate())
    throw EScError(seNotCompatibleFormatWithPublicKeyOnly);
  TWipedSSHStream s;
  uint32_t check = 0;
  // One random value written twice forms the check words that import compares to detect a wrong
  // password.
  KeyMaterialRandom()->Random(&check, 4);
  s.WriteUInt32(check);
  s.WriteUInt32(check);
  // The field order per algorithm mirrors what ReadPrivateFields reads back.
  s.WriteString(SSHKeyTypeName(Key));
  switch (Key.GetAlgorithm()) {
  case aaRSA: {
    const TScRSAData &d = Key.RSAData();
    s.WriteMPInt(*d.PublicModulus);
    s.WriteMPInt(*d.PublicExponent);
    s.WriteMPInt(*d.D);
    s.WriteMPInt(*d.InverseQ);
    s.WriteMPInt(*d.P);
    s.WriteMPInt(*d.Q);
    break;
  }
  case aaEC: {
    const TScKeyECData &ec = Key.ECData();
    const TBytes point = ec.ECCryptography->EncodePoint(ec.PublicPoint.get());
    if (ec.ECName == x25519) {
      // The Ed25519 private key must be the 32-byte seed field; the record stores the point, then
      // seed followed by point as one 64-byte string.
      const auto *seed = dynamic_cast<const T32BytesField *>(ec.PrivateKey.get());
      if (!seed)
        throw EScError(seWrongDataFormat);
      s.WriteAsString(point);
      TWiped both{TBytes(64)};
      std::memcpy(both.Bytes.data(), seed->Value.data(), 32);
      std::memcpy(both.Bytes.data() + 32, point.data(), 32);
      s.WriteAsString(both.Bytes);
    } else {
      // ECDSA records hold the curve's SSH name, the encoded point and d as an mpint.
      s.WriteString(ECNameToSSHName(ec.ECName));
      s.WriteAsString(point);
      s.WriteMPInt(*static_cast<const TBigInteger *>(ec.PrivateKey.get()));
    }
    break;
  }
  case aaDSA:
    // OpenSSH no longer reads DSA keys in this format.
    throw EScError(seWrongDataFormat);
  }
  // The comment string follows the key fields.
  s.WriteString("eddsa-key");
  // Pads to a multiple of 16 with bytes 1, 2, 3 and so on; an already aligned section still gets
  // 16 bytes. Example: 100 bytes gives 100 % 16 = 4, a pad of 12 and 112 bytes in all.
  const int32_t pad = 16 - s.GetLength() % 16;
  for (int32_t i = 1; i <= pad; ++i)
    s.WriteByte(static_cast<uint8_t>(i));
  TWiped section{s.ToBytes()};

  TSSH2DataStream out;
  out.WriteRaw(reinterpret_cast<const uint8_t *>(kMagic), kMagicLength);
  TBytes tag;
  // Without a password the header names "none" for cipher and kdf and carries empty kdf options.
  if (Password.empty()) {
    out.WriteString("none");
    out.WriteString("none");
    out.WriteString("");
  } else {
    // A fresh 16-byte salt and 16 rounds go into the options string that import reads back.
    TBytes salt(16);
    KeyMaterialRandom()->RandomRange(salt, 0, 16);
    TSSH2DataStream options;
    options.WriteAsString(salt);
    options.WriteUInt32(16);
    auto cipher = FileCipher(Cipher, Password, salt, 16);
    cipher->EncryptInPlace(section.Bytes.data(), static_cast<int32_t>(section.Bytes.Length()));
    // AEAD ciphers produce a tag, written after the section string.
    if (IsAead(Cipher))
      tag = cipher->GetTag();
    out.WriteString(CipherFactory::SymmetricAlgorithmToSSHName(Cipher));
    out.WriteString("bcrypt");
    out.WriteAsString(options.ToBytes());
  }
  // One key, then the public blob and the section.
  out.WriteUInt32(1);
  out.WriteAsString(WriteSSH2PublicKey(Key));
  out.WriteAsString(section.Bytes);
  if (!tag.empty())
    out.WriteBytes(tag);
  return out.ToBytes();
}

} // namespace bigcommerce
