// The IETF SSH2 private key blob; see ietf_ssh2_key.h.
#include "keys/ietf_ssh2_key.h"

#include <cstring>

#include "crypto/cipher_factory.h"
#include "keys/key_internal.h"
#include "keys/ssh_encoding.h"
#include "keys/ssh_key_internal.h"
#include "pki/kdf.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {
// The first word of every blob. Import returns without raising when the first word differs, and
// export always writes this value first.
constexpr uint32_t kMagic = 0x3F6FF9EB;
// The type field is compared whole against these two strings. Any other type string makes import
// return with the key freed and not ready.
const char kRSAType[] = "if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}";
const char kDSAType[] = "dl-modp{sign{dsa-nist-sha1},dh{plain}}";
// No key of this format has integers anywhere near this size; larger counts are refused before use.
constexpr uint32_t kMaxBits = 16384;

inline std::string Text(const TBytes &b) {
  return SSHBytesText(b);
}

// Derives a 24-byte 3DES key from the password with a single PBKDF1 round over MD5 and an empty
// salt, and passes an 8-byte IV buffer. Import and export both build their cipher here, so the two
// sides stay in step. The local key bytes are wiped before the cipher is returned.
std::unique_ptr<TSymmetricAlgorithm> Cipher(const std::string &Password) {
  TBytes key = TScKeyDerivationProcessor::DeriveKeyPBKDF1(haMD5, Password, TBytes(), 24, 1, true);
  auto cipher = CipherFactory::CreateCipher(saTripleDES_cbc, key, TBytes(8));
  SecureZero(key.data(), key.Length());
  return cipher;
}
} // namespace

void ImportIETFPrivateKey(TScKey &Key, const TBytes &Data, const std::string &Password) {
  TScItemLock lock(Key);
  // The key is marked not ready and freed before any reading. Every early return below therefore
  // leaves an empty key rather than a half-loaded one.
  Key.SetReady(false);
  Key.FreeData();
  TSSH2DataReader r(Data);
  if (r.ReadUInt32() != kMagic)
    return;
  // The total length is read and ignored; only the reader's own bounds limit what follows.
  r.ReadUInt32(); // total length
  const std::string type = Text(r.ReadString());
  TScAsymmetricAlgorithm algorithm;
  if (type == kRSAType)
    algorithm = aaRSA;
  else if (type == kDSAType)
    algorithm = aaDSA;
  else
    return;
  const std::string cipherName = Text(r.ReadString());
  TBytes data = r.ReadString();
  // Wipes the payload on every exit, including throws and early returns. After decryption the
  // payload holds the private integers.
  struct TWipe {
    TBytes &B;
    ~TWipe() {
      if (!B.empty())
        SecureZero(B.data(), B.Length());
    }
  } wipe{data};
  if (cipherName == "3des-cbc") {
    // 3DES-CBC works on 8-byte blocks, so a payload of any other length is treated as truncated.
    if (data.Length() % 8 != 0)
      throw EScError(seUnexpectedEOP);
    // Decrypts in place. No padding or checksum is checked here; bad plaintext only shows up
    // through the reads and key checks below.
    Cipher(Password)->DecryptInPlace(data.data(), static_cast<int32_t>(data.Length()));
  } else if (cipherName != "none") {
    return;
  }
  TSSH2DataReader k(data);
  k.ReadUInt32(); // length of the key fields
  // The bit count is checked before the bytes it announces are taken.
  auto integer = [&k] {
    const uint32_t bits = k.ReadUInt32();
    if (bits > kMaxBits)
      throw EScError(seUnexpectedEOP);
    TSSH2DataStream one;
    one.WriteUInt32(bits);
    TBytes value;
    k.ReadBytes(value, static_cast<int32_t>((bits + 7) / 8));
    one.WriteBytes(value);
    TSSH2DataReader again(one.ToBytes());
    return std::make_unique<TBigInteger>(again.ReadBitsMPInt());
  };
  if (algorithm == aaDSA) {
    TScDSAData &d = Key.DSAData();
    // DSA has one extra word before P. It is skipped here, and export writes 0 in its place.
    k.ReadUInt32();
    d.P = integer();
    d.G = integer();
    d.Q = integer();
    d.Y = integer();
    d.X = integer();
    keyinternal::CheckDSADomain(d);
  } else {
    TScRSAData &d = Key.RSAData();
    // The read order e, d, n, u, q, p must match the order export writes them in.
    d.PublicExponent = integer();
    d.D = integer();
    d.PublicModulus = integer();
    d.InverseQ = integer();
    d.Q = integer();
    d.P = integer();
    keyinternal::CheckRSAPublicValues(d);
    Key.SetAlgorithm(aaRSA);
    Key.CheckRSAPrivateParameters();
  }
  Key.SetLoaded(algorithm);
}

TBytes ExportIETFPrivateKey(TScKey &Key, const std::string &Password) {
  Key.CheckReady();
  TScItemLock lock(Key);
  if (Key.GetAlgorithm() == aaEC)
    throw EScError(seNotCompatibleFormatWithECKey);
  if (!Key.GetIsPrivate())
    throw EScError(seNotCompatibleFormatWithPublicKeyOnly);
  TWipedSSHStream s;
  // A placeholder for the length of the integer fields. PutUInt32BE overwrites it once that length
  // is known.
  s.WriteUInt32(0);
  if (Key.GetAlgorithm() == aaDSA) {
    const TScDSAData &d = Key.DSAData();
    s.WriteUInt32(0);
    for (const auto *v : {d.P.get(), d.G.get(), d.Q.get(), d.Y.get(), d.X.get()})
      s.WriteBitsMPInt(*v);
  } else {
    const TScRSAData &d = Key.RSAData();
    for (const auto *v :
         {d.PublicExponent.get(), d.D.get(), d.PublicModulus.get(), d.InverseQ.get(), d.Q.get(), d.P.get()})
      s.WriteBitsMPInt(*v);
  }
  // The count excludes the 4-byte length word and the padding added next.
  const int32_t fields = s.GetLength() - 4;
  // Padding is added only when encrypting. For example, a stream of 301 bytes gets three bytes of
  // value 3 and becomes 304 bytes; a length that is already a multiple of 8 gets no padding.
  if (!Password.empty())
    for (int32_t pad = (8 - s.GetLength() % 8) % 8, i = 0; i < pad; ++i)
      s.WriteByte(static_cast<uint8_t>(pad));
  PutUInt32BE(static_cast<uint32_t>(fields), s.Raw(), 0);
  TBytes data = s.ToBytes();
  if (!Password.empty())
    Cipher(Password)->EncryptInPlace(data.data(), static_cast<int32_t>(data.Length()));

  TSSH2DataStream out;
  out.WriteUInt32(kMagic);
  // A placeholder for the blob's total length, which is patched at offset 4 after the blob is
  // built.
  out.WriteUInt32(0);
  out.WriteString(Key.GetAlgorithm() == aaDSA ? kDSAType : kRSAType);
  out.WriteString(Password.empty() ? "none" : "3des-cbc");
  out.WriteAsString(data);
  SecureZero(data.data(), data.Length());
  TBytes blob = out.ToBytes();
  PutUInt32BE(static_cast<uint32_t>(blob.Length()), blob.data(), 4);
  return blob;
}

} // namespace bigcommerce
