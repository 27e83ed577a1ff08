// Field value encryption: key derivation, the tagged layout, the value forms of the record store's
// data types, and password streaming.
#include "dataaccess/field_encryptor.h"

#include <algorithm>
#include <cstring>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_rijndael.h"
#include "crypto/stream_ciphers.h"
#include "datamodel/blob.h"
#include "datamodel/data_helpers.h"
#include "datamodel/data_types.h"
#include "rtl/format.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// The format's constants, fixed for every installation that must read the others' values.
constexpr uint8_t EncryptionTag[16] = {0xED, 0x1E, 0x51, 0x74, 0xB9, 0x1B, 0x95, 0x60,
                                       0x8C, 0x03, 0x2E, 0x13, 0x34, 0xCF, 0x04, 0x13};
// Written as the first four bytes of the encrypted part of every tagged value, just before the
// plain length.
constexpr uint32_t CheckWord = 0x5EC2A7D1;
constexpr int TagSize = 16;
constexpr int IVSize = 8;
constexpr int HeaderSize = TagSize + IVSize; // the encrypted part starts here
constexpr int LengthFieldsSize = 8;          // check word and plain length

const char *const InvalidKeyText = "Key is invalid. Set Key or Password first";
const char *const InvalidSizeText = "Invalid encrypted data size";

// Reached for any type outside the text and byte types (and, on decrypt, the blob type); the
// message carries the type's number.
[[noreturn]] void RaiseNotEncryptable(uint16_t DataType) {
  throw Exception(Format("Data type can't be encrypted: %s", {std::to_string(DataType)}));
}

// Each UTF-16 code unit becomes two bytes, low byte first, and a character outside the basic plane
// takes two units, so four bytes. The wide copy is zeroed before returning because it may hold a
// password.
TBytes Utf16LEBytes(const std::string &Text) {
  std::u16string wide = Utf8ToUtf16(Text);
  TBytes bytes(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(wide[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  SecureZero(wide);
  return bytes;
}

// An odd final byte is dropped, since Length / 2 rounds down; the wide buffer is zeroed after
// conversion.
std::string Utf16LEText(const TBytes &Bytes) {
  std::u16string wide(Bytes.Length() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(Bytes[2 * i] | (Bytes[2 * i + 1] << 8));
  std::string text = Utf16ToUtf8(wide);
  SecureZero(wide);
  return text;
}

// Reads TagSize bytes from Data, so every caller first checks that at least that many are there.
bool StartsWithTag(const uint8_t *Data) {
  return std::memcmp(Data, EncryptionTag, TagSize) == 0;
}

} // namespace

// The generator is created on the first call and shared by every encryptor for the rest of the
// process.
IScRandom &GetEncryptionRandom() {
  static TInterfacePtr<IScRandom> generator(new TScRandomLFSR());
  return *generator;
}

TCREncryptor::TCREncryptor(TComponent *Owner) : TComponent(Owner) {
  // The slots follow the order of TCRHashAlgorithm, so CheckKey can pick a digest by using
  // HashAlgorithm as an index; SHA-1 is current until then.
  Hashes[0] = std::make_unique<THash_SHA1>();
  Hashes[1] = std::make_unique<THash_MD5>();
  Hashes[2] = std::make_unique<THash_SHA2_256>();
  Hashes[3] = std::make_unique<THash_SHA2_512>();
  CurrentHash = Hashes[0].get();
}

TCREncryptor::~TCREncryptor() {
  // The password and both keys are zeroed before their storage is freed.
  SecureZero(Password);
  SecureZero(KeyMaterial);
  SecureZero(ExplicitKey);
}

void TCREncryptor::SetEncryptionAlgorithm(TCREncryptionAlgorithm Value) {
  if (Value == EncryptionAlgorithm)
    return;
  EncryptionAlgorithm = Value;
  // Dropping the cipher makes the next CheckKey create one of the new kind and key it; the
  // password and key material are kept.
  Cipher.reset();
}

void TCREncryptor::SetPassword(const std::string &Value) {
  if (Value == Password)
    return;
  // A password replaces an explicit key, so CheckKey falls through to the derived material.
  // CheckKey runs at once, so an empty password leaves no key and raises the invalid key message
  // here.
  SecureZero(Password);
  Password = Value;
  SecureZero(ExplicitKey);
  ExplicitKey = TBytes();
  DeriveKey();
  Cipher.reset();
  CheckKey();
}

void TCREncryptor::SetKeyRange(const TBytes &Key, int Offset, int Count) {
  // The sum is taken in size_t, so large Offset and Count can't wrap back into range: a 32-byte
  // Key accepts Offset 16 with Count 16 but rejects Count 17.
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + static_cast<size_t>(Count) > Key.Length())
    throw Exception("Invalid input arguments");
  SecureZero(ExplicitKey);
  ExplicitKey = TBytes(Key.data() + Offset, static_cast<size_t>(Count));
  // From here on the explicit key wins over the password, and CheckKey keys the new cipher at
  // once.
  SecureZero(Password);
  Cipher.reset();
  CheckKey();
}

// The key material is the concatenation of the SHA-1, MD5, SHA-256 and SHA-512 digests of the
// password's UTF-16LE bytes (132 bytes); the cipher takes as many leading bytes as its key needs.
void TCREncryptor::DeriveKey() {
  // An empty password leaves KeyMaterial as it was.
  if (Password.empty())
    return;
  TBytes text = Utf16LEBytes(Password);
  TBytes material;
  for (auto &hash : Hashes) {
    TBytes digest = hash->ComputeHash(text);
    size_t at = material.Length();
    material.SetLength(at + digest.Length());
    std::memcpy(material.data() + at, digest.data(), digest.Length());
  }
  // The password bytes are zeroed as soon as the digests are taken, and the old material is zeroed
  // before the new replaces it.
  SecureZero(text);
  SecureZero(KeyMaterial);
  KeyMaterial = material;
}

void TCREncryptor::CheckKey() {
  // The digest is chosen on every call, so a change to HashAlgorithm takes effect on the next
  // encrypt or decrypt without rebuilding the cipher.
  CurrentHash = Hashes[static_cast<int>(HashAlgorithm)].get();
  if (!Cipher) {
    switch (EncryptionAlgorithm) {
    case eaTripleDES:
      Cipher = std::make_unique<TCipher_3DES>();
      break;
    case eaBlowfish:
      Cipher = std::make_unique<TCipher_Blowfish>();
      break;
    case eaAES128:
    case eaAES192:
    case eaAES256:
      Cipher = std::make_unique<TCipher_Rijndael>();
      break;
    case eaCast128:
      Cipher = std::make_unique<TCipher_Cast128>();
      break;
    case eaRC4:
      Cipher = std::make_unique<TCipher_RC4>();
      break;
    default:
      throw Exception("Invalid encryption algorithm");
    }
    // Every cipher is put in CBC mode once, when it is created.
    Cipher->SetMode(cmCBC);
  }
  // RC4 is keyed again for every value, so that each value starts the key stream afresh.
  if (Cipher->GetKeyIsSet() && EncryptionAlgorithm != eaRC4)
    return;
  // An explicit key is used whole, at whatever length it was given; the password path below
  // applies only when no explicit key is set.
  if (!ExplicitKey.empty()) {
    Cipher->SetKey(ExplicitKey);
    return;
  }
  if (Password.empty())
    throw Exception(InvalidKeyText);
  int length;
  switch (EncryptionAlgorithm) {
  case eaAES128:
    length = 16;
    break;
  case eaAES192:
    length = 24;
    break;
  case eaAES256:
    length = 32;
    break;
  default:
    // Other ciphers take the largest key they accept, in bytes, capped at 32. A cipher whose
    // MaxSize is 448 bits would get 32 bytes, and one with 128 bits would get 16. The 132 bytes of
    // material cover either.
    length = std::min(Cipher->GetLegalKeySizes().MaxSize / 8, 32);
  }
  TBytes key(KeyMaterial.data(), static_cast<size_t>(length));
  Cipher->SetKey(key);
  // The temporary key copy is zeroed once the cipher holds it.
  SecureZero(key);
}

int TCREncryptor::HashSize() const {
  // Only ehTagAndHash stores a digest. With SHA-1 that is 20 bytes at the end of the value; ehTag
  // and ehNone store none.
  return DataHeader == ehTagAndHash ? CurrentHash->GetHashSize() : 0;
}

void TCREncryptor::EncryptBytes(TBytes &Result, const void *Data, int32_t &Size) {
  CheckKey();
  // A negative size is refused, and so is a null pointer when there are bytes to read; zero bytes
  // with a null pointer are accepted.
  if (Size < 0 || (Size > 0 && !Data))
    throw Exception("Invalid input arguments");
  const int S = Size;
  // Without a header the value is encrypted with a cleared IV into exactly its own length and
  // carries no tag, so DecryptValue later decrypts every value it is given.
  if (DataHeader == ehNone) {
    Result = TBytes(static_cast<size_t>(S));
    if (S > 0) {
      std::memcpy(Result.data(), Data, static_cast<size_t>(S));
      Cipher->ClearIV();
      Cipher->EncryptInPlace(Result.data(), S);
    }
    Size = S;
    return;
  }
  const int B = Cipher->GetBlockSize(), H = HashSize();
  // T rounds the check word, plain length, value and digest up to the next whole block and always
  // adds at least one byte of padding. With B 8, S 5 and H 20: (5+8+20)/8+1 = 5 blocks, so T is 40
  // and P is 7. With S 4 the sum is exactly 32, so a whole extra block gives P 8.
  const int T = ((S + LengthFieldsSize + H) / B + 1) * B;
  const int P = T - (S + LengthFieldsSize + H);
  // Result holds HeaderSize + T bytes, which is 64 in the first example.
  Result = TBytes(static_cast<size_t>(HeaderSize + T));
  uint8_t *out = Result.data();
  std::memcpy(out, EncryptionTag, TagSize);
  // The random IV is written into the header itself and handed to the cipher from there, so a
  // reader recovers it from the same bytes.
  GetEncryptionRandom().Random(out + TagSize, IVSize);
  Cipher->SetIVRange(out, TagSize, IVSize);
  PutUInt32LE(CheckWord, out, HeaderSize);
  PutUInt32LE(static_cast<uint32_t>(S), out, HeaderSize + 4);
  if (S > 0)
    std::memcpy(out + HeaderSize + LengthFieldsSize, Data, static_cast<size_t>(S));
  // Random bytes fill the padding between the value and the digest.
  GetEncryptionRandom().Random(out + HeaderSize + LengthFieldsSize + S, P);
  if (H > 0) {
    // The digest covers only the S plain bytes after the length fields, not the padding.
    TBytes digest = CurrentHash->ComputeHashRange(out, HeaderSize + LengthFieldsSize, S);
    std::memcpy(out + HeaderSize + T - H, digest.data(), static_cast<size_t>(H));
  }
  // Only the first T - H bytes past the header are encrypted; the digest in the last H bytes stays
  // as computed.
  Cipher->EncryptInPlace(out + HeaderSize, T - H);
  Size = HeaderSize + T;
}

Variant TCREncryptor::EncryptValue(const void *Data, uint16_t DataType, int32_t &Size) {
  // Only the string, wide string, bytes and memo types have an encrypted form; anything else
  // raises before any work.
  if (DataType != dtString && DataType != dtWideString && DataType != dtBytes && DataType != dtMemo &&
      DataType != dtWideMemo)
    RaiseNotEncryptable(DataType);
  TBytes encrypted;
  EncryptBytes(encrypted, Data, Size);
  const int n = static_cast<int>(encrypted.Length());
  // For 64 encrypted bytes: dtString gives 128 hex characters and dtMemo the same characters as
  // bytes. dtWideString gives 128 UTF-16 characters, and dtWideMemo gives those characters as
  // UTF-16LE bytes, 256 in all. dtBytes keeps the 64 raw bytes.
  switch (DataType) {
  case dtString:
  case dtMemo: {
    std::string hex(static_cast<size_t>(2 * n), '\0');
    BytesToHexBuffer(encrypted.data(), hex.data(), n);
    Size = 2 * n;
    return DataType == dtString ? Variant(hex)
                                : BytesToVariant(reinterpret_cast<const uint8_t *>(hex.data()), hex.size());
  }
  case dtWideString: {
    std::u16string hex(static_cast<size_t>(2 * n), u'\0');
    BytesToHexBufferW(encrypted.data(), hex.data(), n);
    Size = 2 * n;
    return Variant(hex);
  }
  case dtWideMemo: {
    TBytes hex(static_cast<size_t>(4 * n));
    std::u16string text(static_cast<size_t>(2 * n), u'\0');
    // The wide hex text is spread into low-byte-first pairs, the same layout Utf16LEBytes uses.
    BytesToHexBufferW(encrypted.data(), text.data(), n);
    for (size_t i = 0; i < text.size(); ++i) {
      hex[2 * i] = static_cast<uint8_t>(text[i]);
      hex[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    Size = 4 * n;
    return BytesToVariant(hex.data(), hex.Length());
  }
  default:
    return BytesToVariant(encrypted.data(), encrypted.Length());
  }
}

// The plain value is decrypted into a private buffer and reaches the caller only once its digest
// matched (or the caller asked to ignore a mismatch), so a tampered value yields no plaintext.
void TCREncryptor::DecryptTagged(const uint8_t *Buffer, int32_t Length, uint16_t DataType, TBytes &Plain,
                                 uint8_t &Status) {
  // Length must hold the digest, the 24-byte header, and the 8 bytes of check word and plain
  // length, hence H + 32.
  const int B = Cipher->GetBlockSize(), H = HashSize();
  if (Length < H + 32)
    throw Exception(InvalidSizeText);
  // rest is everything after the tag and IV: the encrypted bytes followed by the digest.
  int rest = Length - HeaderSize;
  if (DataType == dtBytes) {
    // A fixed-length field is filled up with zero bytes after the value.
    while (rest > B && Buffer[HeaderSize + rest - 1] == 0)
      --rest;
    // The trimmed length is rounded back up to whole blocks, since a tagged value's rest is T, a
    // block multiple. A rest of 40 stored where the field leaves 56 has its 16 zero bytes trimmed
    // and comes back as 40.
    rest = (rest + B - 1) / B * B;
    if (rest > Length - HeaderSize)
      throw Exception(InvalidSizeText);
  }
  if (rest % B != 0 || rest < H + LengthFieldsSize)
    throw Exception(InvalidSizeText);
  // The encrypted part excludes the trailing digest, mirroring the T - H bytes EncryptBytes
  // encrypted.
  const int encrypted = rest - H;
  TBytes work(Buffer + HeaderSize, static_cast<size_t>(encrypted));
  // The IV is read from the value's own header, right after the tag.
  Cipher->SetIVRange(Buffer, TagSize, IVSize);
  Cipher->DecryptInPlace(work.data(), encrypted);
  // The plain length sits four bytes in, after the check word.
  const uint32_t S = GetUInt32LE(work.data(), 4);
  // A length that cannot fit in the decrypted part means the key or the data doesn't match; the
  // work buffer is zeroed before raising.
  if (S > static_cast<uint32_t>(encrypted - LengthFieldsSize)) {
    SecureZero(work);
    throw EInvalidEncData("Encrypted data is corrupt");
  }
  bool valid = true;
  if (H > 0) {
    // The digest is recomputed over the claimed S plain bytes and compared with the unencrypted
    // digest that follows the encrypted part. The comparison's time does not depend on where the
    // bytes differ.
    TBytes digest = CurrentHash->ComputeHashRange(work.data(), LengthFieldsSize, static_cast<int>(S));
    valid = ConstantTimeCompare(digest.data(), Buffer + HeaderSize + encrypted, H) == 0;
  }
  // ihFail raises, and ihSkipData returns an empty value with the skipped status. ihIgnoreError
  // falls through and hands out the plaintext anyway.
  if (!valid && InvalidHashAction != ihIgnoreError) {
    SecureZero(work);
    if (InvalidHashAction == ihFail)
      throw EInvalidHash("Encrypted data is corrupt - Invalid hash");
    Plain = TBytes();
    Status = EncryptionStatusSkipped;
    return;
  }
  Plain = TBytes(work.data() + LengthFieldsSize, S);
  SecureZero(work);
  Status = EncryptionStatusDecrypted;
}

void TCREncryptor::DecryptValue(void *Data, uint16_t DataType, int32_t &Size, uint8_t &Status) {
  CheckKey();
  // Until a value is recognised as encrypted, the status stays not-encrypted and both the buffer
  // and Size are left unchanged.
  Status = EncryptionStatusNotEncrypted;
  if (DataType == dtBlob) {
    DecryptBlob(Data, Size, Status);
    return;
  }
  // Text forms are turned into their bytes in place; Length counts the bytes to decrypt.
  int32_t length;
  switch (DataType) {
  case dtString:
  case dtMemo:
  case dtWideString:
  case dtWideMemo: {
    const bool wide = DataType == dtWideString || DataType == dtWideMemo;
    // Narrow strings are measured to their terminator and wide strings by WideStrLen; memos take
    // Size as given.
    int32_t chars = DataType == dtString ? static_cast<int32_t>(std::strlen(static_cast<const char *>(Data)))
                    : DataType == dtWideString ? WideStrLen(static_cast<const char16_t *>(Data))
                                               : Size;
    if (DataHeader != ehNone) {
      uint8_t head[TagSize];
      // A tag needs 32 hex characters. Shorter text, or text whose first 16 decoded bytes aren't
      // the tag, is returned untouched.
      if (chars < 2 * TagSize)
        return;
      int got = wide ? HexToBytesBufferW(static_cast<const char16_t *>(Data), head, TagSize)
                     : HexToBytesBuffer(static_cast<const char *>(Data), head, TagSize);
      if (got != TagSize || !StartsWithTag(head))
        return;
    }
    // The hex text is decoded over the start of the same buffer, and length becomes the count of
    // bytes decoded.
    length =
        wide ? HexToBytesBufferW(static_cast<const char16_t *>(Data), static_cast<uint8_t *>(Data), chars / 2)
             : HexToBytesBuffer(static_cast<const char *>(Data), static_cast<uint8_t *>(Data), chars / 2);
    break;
  }
  case dtBytes:
    length = Size;
    // Raw bytes are tested for the tag directly, with no hex step.
    if (DataHeader != ehNone && (length < TagSize || !StartsWithTag(static_cast<const uint8_t *>(Data))))
      return;
    break;
  default:
    RaiseNotEncryptable(DataType);
  }
  auto *bytes = static_cast<uint8_t *>(Data);
  // With no header there is nothing to recognise, so every value is decrypted and reported as
  // decrypted.
  if (DataHeader == ehNone) {
    Cipher->ClearIV();
    Cipher->DecryptInPlace(bytes, length);
    Size = length;
    Status = EncryptionStatusDecrypted;
    return;
  }
  TBytes plain;
  DecryptTagged(bytes, length, DataType, plain, Status);
  // The plaintext is copied over the start of the caller's buffer and Size is set to its length. A
  // skipped value leaves the buffer as it was and Size at 0.
  if (!plain.empty())
    std::memcpy(bytes, plain.data(), plain.Length());
  Size = static_cast<int32_t>(plain.Length());
  SecureZero(plain);
}

// A blob is decrypted as one message and the plain value written back over its pieces in order.
void TCREncryptor::DecryptBlob(void *Data, int32_t &Size, uint8_t &Status) {
  auto *blob = static_cast<TBlob *>(Data);
  // The whole blob is loaded and read into one buffer, because a tagged value can only be
  // decrypted as one message.
  blob->EnsureLoaded();
  const uint32_t total = blob->GetSize();
  TBytes content(total);
  if (total)
    blob->Read(0, total, content.data());
  TBytes plain;
  if (DataHeader == ehNone) {
    Cipher->ClearIV();
    Cipher->DecryptInPlace(content.data(), static_cast<int>(total));
    plain = content;
    Status = EncryptionStatusDecrypted;
  } else {
    // An untagged blob keeps its content, Size becomes its full length and the status stays
    // not-encrypted.
    if (total < TagSize || !StartsWithTag(content.data())) {
      Size = static_cast<int32_t>(total);
      return;
    }
    DecryptTagged(content.data(), static_cast<int32_t>(total), dtBlob, plain, Status);
  }
  size_t done = 0;
  // Each piece is refilled from the plaintext up to its old Used count, which then shrinks to what
  // it received. Pieces using 40 and 40 bytes with a 50-byte plaintext end with 40 and 10, and any
  // later piece with 0.
  for (PPieceHeader piece = blob->GetFirstPiece(); piece; piece = piece->Next) {
    const size_t n = std::min(plain.Length() - done, static_cast<size_t>(piece->Used));
    if (n)
      std::memcpy(BlobPieceData(piece), plain.data() + done, n);
    piece->Used = static_cast<int32_t>(n);
    done += n;
  }
  SecureZero(content);
  // Size is read back from the blob after the pieces shrank.
  Size = static_cast<int32_t>(blob->GetSize());
}

void TCREncryptor::EncodePasswordBytes(TBytes &Bytes) const {
  // Every bit is inverted, so applying the operation twice gives the bytes back;
  // DecodePasswordBytes relies on that.
  for (auto &b : Bytes)
    b = static_cast<uint8_t>(~b);
}

void TCREncryptor::DecodePasswordBytes(TBytes &Bytes) const {
  EncodePasswordBytes(Bytes);
}

std::string TCREncryptor::EncodePassword() const {
  // The password's UTF-16LE bytes go through EncodePasswordBytes and then to hex, two characters
  // per byte: "A" becomes 41 00, then BE FF, then the text BEFF.
  TBytes bytes = Utf16LEBytes(Password);
  EncodePasswordBytes(bytes);
  std::string hex(bytes.Length() * 2, '\0');
  BytesToHexBuffer(bytes.data(), hex.data(), static_cast<int>(bytes.Length()));
  return hex;
}

void TCREncryptor::DecodePassword(const std::string &Text) {
  // An odd trailing character is dropped, and the buffer is cut to the count HexToBytesBuffer
  // reports.
  TBytes bytes(Text.size() / 2);
  int n = HexToBytesBuffer(Text.c_str(), bytes.data(), static_cast<int>(bytes.Length()));
  bytes.SetLength(static_cast<size_t>(n));
  DecodePasswordBytes(bytes);
  // Going through SetPassword derives the key and keys the cipher, as for any other caller.
  SetPassword(Utf16LEText(bytes));
  SecureZero(bytes);
}

void TCREncryptor::DefineProperties(TFiler &Filer) {
  TComponent::DefineProperties(Filer);
  // "Password" has a reader only and is never written; "EncryptedPassword" is written only while a
  // password is set.
  Filer.DefineProperty(
      "Password", [this](const std::string &Text) { SetPassword(Text); }, nullptr, false);
  Filer.DefineProperty(
      "EncryptedPassword", [this](const std::string &Text) { DecodePassword(Text); },
      [this] { return EncodePassword(); }, !Password.empty());
}

TEncryptBytesFunc TCREncryptorUtils::GetEncryptBytesFunc(TCREncryptor *Encryptor) {
  // Each function is bound to the given encryptor and calls that member on it.
  return TEncryptBytesFunc::Of<&TCREncryptor::EncryptBytes>(Encryptor);
}

TEncryptValueFunc TCREncryptorUtils::GetEncryptValueFunc(TCREncryptor *Encryptor) {
  // The value function binds EncryptValueTo, which writes through a Variant reference to match
  // TEncryptValueFunc's first parameter.
  return TEncryptValueFunc::Of<&TCREncryptor::EncryptValueTo>(Encryptor);
}

TDecryptValueFunc TCREncryptorUtils::GetDecryptValueFunc(TCREncryptor *Encryptor) {
  return TDecryptValueFunc::Of<&TCREncryptor::DecryptValue>(Encryptor);
}

} // namespace bigcommerce
