// The stored item form: certificates and CRLs as PEM, keys as encrypted PKCS #8 (or the public key),
// users as the protected record "QLE2"/"QLP2" (magic, then Base64 of payload and its SHA-1 in lines of
// 64 characters). Records written by earlier versions ("QLE1", "QLP1", and keys in the record) are read.
#include <cstring>

#include "certs/crl.h"
#include "certs/sc_user.h"
#include "certs/storage.h"
#include "crypto/cipher_factory.h"
#include "crypto/crypto_utils.h"
#include "foundation/base64.h"
#include "keys/ietf_ssh2_key.h"
#include "rtl/memory.h"
#include "rtl/startup.h"

namespace bigcommerce {

namespace {

// A stored record larger than this is no record of ours; it is refused before it is read.
constexpr int64_t MaxRecordSize = 16 * 1024 * 1024;

// Hashes Count bytes from Data with SHA-1; the count is narrowed to int, which the 16 MiB record
// cap keeps in range for records, and the 20-byte result is the digest that closes every record.
TBytes Sha1(const uint8_t *Data, size_t Count) {
  return CipherFactory::CreateHash(haSHA1)->ComputeHashRange(Data, 0, static_cast<int>(Count));
}

// Clears the item's loading flag on every exit from DecodeItemData, including an exception, so an
// item whose import failed can be decoded again later.
struct TLoadingGuard {
  TScStorageItem *Item;
  ~TLoadingGuard() { Item->SetLoading(false); }
};

// The key text import falls back to the record reader for data without a known key form.
void DecodeStoredKey(TScKey &Key, TStream &Stream) {
  TScStorage::DecodeItemData(Stream, &Key, saTripleDES_cbc, std::string());
}

void RemoveStoredKeyDecoder() { TScKey::SetStoredItemDecoder(nullptr); }

} // namespace

void InstallStoredKeyDecoder() { TScKey::SetStoredItemDecoder(DecodeStoredKey); }

// Installs the decoder at startup order sbPki + 510 and removes it again at shutdown through
// RemoveStoredKeyDecoder.
BC_STARTUP(certs_stored_key_decoder, sbPki + 510, InstallStoredKeyDecoder, RemoveStoredKeyDecoder);

// Only these ciphers may protect a written user record; DecodeItemData does not consult this list,
// so reading an encrypted record is not limited by it.
bool TScStorage::IsWritableItemCipher(TScSymmetricAlgorithm Algorithm) {
  switch (Algorithm) {
  case saAES256_cbc:
  case saAES192_cbc:
  case saAES128_cbc:
  case saBlowfish_cbc:
  case saCast128_cbc:
  case saTripleDES_cbc:
    return true;
  default:
    return false;
  }
}

// The cipher key is the leading bytes of the SHA-1 digest of the password, and no key or IV is
// written to the record, so decoding rebuilds the cipher from algorithm and password alone; for a
// key longer than the 20-byte digest only the first 20 bytes come from it. Password, digest and
// key buffers are wiped once the cipher holds them.
std::unique_ptr<TSymmetricAlgorithm> TScStorage::CreateItemCipher(TScSymmetricAlgorithm Algorithm,
                                                                  const std::string &Password) {
  TBytes pw = BytesOf(Password);
  TBytes digest = CipherFactory::CreateHash(haSHA1)->ComputeHash(pw);
  SecureZero(pw);
  const int keySize = CipherFactory::GetCipherKeySize(Algorithm);
  TBytes key(static_cast<size_t>(keySize));
  std::memcpy(key.data(), digest.data(), std::min<size_t>(digest.Length(), key.Length()));
  SecureZero(digest);
  TBytes iv(static_cast<size_t>(CipherFactory::GetCipherBlockSize(Algorithm)));
  std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(Algorithm, key, iv);
  SecureZero(key);
  return cipher;
}

void TScStorage::EncodeItemData(TStream &Stream, TScStorageItem *Item, TScSymmetricAlgorithm Algorithm,
                                const std::string &Password) {
  if (!Item)
    throw EScError(seInvalidInputArgs);
  if (!Item->Ready())
    throw EScError::CreateFmt(seObjNotReady, {Item->ClassName()});
  // A private key is written as encrypted PKCS #8 under Password and Algorithm; a public key is
  // written as PKCS #1 without a password.
  if (auto *key = dynamic_cast<TScKey *>(Item)) {
    if (key->GetIsPrivate())
      key->ExportToStream(Stream, false, Password, Algorithm, kfPKCS8enc, std::string());
    else
      key->ExportToStream(Stream, true, std::string(), Algorithm, kfPKCS1, std::string());
  } else if (auto *cert = dynamic_cast<TScCertificate *>(Item)) {
    cert->ExportToStream(Stream, cfPEM);
  } else if (auto *crl = dynamic_cast<TScCRL *>(Item)) {
    crl->ExportToStream(Stream, cfPEM);
  } else if (auto *user = dynamic_cast<TScUser *>(Item)) {
    // Without a storage password the record is plain: the clear password is then never written, only
    // its hash (as with StoreUserPassword False).
    TBytes payload = user->EncodeRecord(user->StoresPassword() && !Password.empty());
    // The digest covers the clear payload and is taken before encryption, so it is stored
    // unencrypted after the payload and DecodeItemData checks a version 2 record only after
    // decrypting.
    TBytes digest = Sha1(payload.data(), payload.Length());
    std::string magic = "QLP2";
    if (!Password.empty()) {
      if (!IsWritableItemCipher(Algorithm))
        throw EScError(seCipherNotSupported,
                       "Storage records are protected with CBC ciphers only (the item cipher has a fixed IV)");
      magic = "QLE2";
      CreateItemCipher(Algorithm, Password)->EncryptInPlace(payload.data(), static_cast<int>(payload.Length()));
    }
    // The body is payload followed by its 20-byte digest; for a 100-byte payload that is 120
    // bytes, 160 Base64 characters and 164 bytes of text with the magic.
    TBytes body(payload.Length() + digest.Length());
    std::memcpy(body.data(), payload.data(), payload.Length());
    std::memcpy(body.data() + payload.Length(), digest.data(), digest.Length());
    SecureZero(payload);
    TBytes b64 = TBase64::Encode(body);
    TBytes text(4 + b64.Length());
    std::memcpy(text.data(), magic.data(), 4);
    std::memcpy(text.data() + 4, b64.data(), b64.Length());
    user->WriteWrappedText(Stream, text, 64, false);
  } else {
    throw EScError(seInvalidInputArgs);
  }
}

void TScStorage::DecodeItemData(TStream &Stream, TScStorageItem *Item, TScSymmetricAlgorithm Algorithm,
                                const std::string &Password) {
  if (!Item)
    throw EScError(seInvalidInputArgs);
  // Fewer than five bytes left cannot hold a four-byte magic plus data; this check comes before
  // the loading check, so even a nested call on short data raises.
  const int64_t start = Stream.Position();
  const int64_t left = Stream.Size() - start;
  if (left < 5)
    throw EScError(seWrongDataFormat);
  // A nested decode of an item already being decoded returns at once and leaves the stream unread.
  if (Item->Loading())
    return;
  Item->SetLoading(true);
  TLoadingGuard guard{Item};
  // Certificates and CRLs import straight from the stream with the password, before the size cap
  // and without any record magic.
  if (auto *cert = dynamic_cast<TScCertificate *>(Item)) {
    cert->ImportFromStream(Stream, Password);
    return;
  }
  if (auto *crl = dynamic_cast<TScCRL *>(Item)) {
    crl->ImportFromStream(Stream, Password);
    return;
  }
  if (left > MaxRecordSize)
    throw EScError(seWrongDataFormat);
  TBytes data(static_cast<size_t>(left));
  Stream.ReadBuffer(data.data(), left);
  const std::string magic(reinterpret_cast<const char *>(data.data()), 4);
  // Data without a record magic is read as key text from the original position when the item is a
  // key; any other item refuses it.
  if (magic != "QLE1" && magic != "QLP1" && magic != "QLE2" && magic != "QLP2") {
    if (auto *key = dynamic_cast<TScKey *>(Item)) {
      Stream.SetPosition(start);
      key->ImportFromStreamNoComment(Stream, Password);
      return;
    }
    throw EScError(seWrongDataFormat);
  }
  TBytes body = TBase64::DecodeRange(data, 4, static_cast<int32_t>(data.Length() - 4));
  // The body must be at least 25 bytes, so after the 20-byte digest the payload n is at least 5.
  if (body.Length() <= 24)
    throw EScError(seWrongDataFormat);
  const size_t n = body.Length() - 20;
  const bool v1 = magic[3] == '1';
  auto digestMatches = [&] {
    TBytes d = Sha1(body.data(), n);
    return ConstantTimeCompare(d.data(), body.data() + n, 20) == 0;
  };
  // In a version 1 record the digest covers the stored, possibly encrypted, bytes and is checked
  // before decryption; version 2 checks it after, over the clear payload.
  if (v1 && !digestMatches())
    throw EScError(seWrongDataFormat);
  // Only an 'E' record read with a password is decrypted; a 'P' record never is, and an 'E' record
  // read without a password stays encrypted.
  if (!Password.empty() && magic[2] == 'E')
    CreateItemCipher(Algorithm, Password)->DecryptInPlace(body.data(), static_cast<int>(n));
  if (!v1 && !digestMatches()) {
    SecureZero(body);
    throw EScError(seWrongDataFormat);
  }
  TBytes payload(n);
  std::memcpy(payload.data(), body.data(), n);
  SecureZero(body);
  struct TWipe {
    TBytes &B;
    ~TWipe() { SecureZero(B); }
  } wipe{payload};
  if (auto *key = dynamic_cast<TScKey *>(Item)) {
    key->SetReady(false);
    TDerCursor c(std::span<const uint8_t>(payload.data(), payload.Length()));
    // The payload's first byte must be 1; the second selects a private key (nonzero) imported as
    // an IETF private key blob with no passphrase, or a public key given as an SSH2 public key
    // blob.
    if (c.ReadByte() != 1)
      throw EScError(seWrongDataFormat);
    const bool priv = c.ReadByte() != 0;
    auto rest = c.ReadBytes(c.Remaining());
    TBytes blob(rest.size());
    if (!rest.empty())
      std::memcpy(blob.data(), rest.data(), rest.size());
    if (priv)
      ImportIETFPrivateKey(*key, blob, std::string());
    else
      key->SetSSH2PublicKey(blob);
    SecureZero(blob);
    if (!key->Ready())
      throw EScError(seBrokenKey);
  } else if (auto *user = dynamic_cast<TScUser *>(Item)) {
    user->DecodeData(payload);
  } else {
    throw EScError(seInvalidInputArgs);
  }
}

} // namespace bigcommerce
