// Field value encryption: a component that encrypts record values with a key derived from a password
// (or set explicitly), so that a record set can keep chosen columns encrypted in the database. A
// tagged value carries a 16-byte tag, a random 8-byte IV, the check word, the plain length, random
// padding and, by default, a digest of the plain value; a value without the tag passes through
// unchanged. Text values are stored as upper-case hexadecimal text, binary values as bytes.
//
// An encryptor has no lock: one thread uses it at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/hash_algorithm.h"
#include "crypto/random_generator.h"
#include "crypto/symmetric_algorithm.h"
#include "foundation/method_ref.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

enum TCREncDataHeader : uint8_t { ehTagAndHash, ehTag, ehNone };
enum TCREncryptionAlgorithm : uint8_t {
  eaTripleDES,
  eaBlowfish,
  eaAES128,
  eaAES192,
  eaAES256,
  eaCast128,
  eaRC4
};
// Scoped: the same names serve the library-wide digest identifiers (TScHashAlgorithm).
enum class TCRHashAlgorithm : uint8_t { haSHA1, haMD5, haSHA2_256, haSHA2_512 };
enum TCRInvalidHashAction : uint8_t { ihFail, ihSkipData, ihIgnoreError };

BC_DECLARE_EXCEPTION(EInvalidEncData, Exception)
BC_DECLARE_EXCEPTION(EInvalidHash, Exception)

// The status DecryptValue reports.
constexpr uint8_t EncryptionStatusDecrypted = 0;
constexpr uint8_t EncryptionStatusNotEncrypted = 1;
constexpr uint8_t EncryptionStatusSkipped = 2;

// The source of every IV and padding byte of field encryption.
IScRandom &GetEncryptionRandom();

class TCREncryptor : public TComponent {
  BC_CLASS(TCREncryptor, TComponent)

public:
  explicit TCREncryptor(TComponent *Owner = nullptr);
  ~TCREncryptor() override;

  TCREncDataHeader DataHeader = ehTagAndHash;
  TCRHashAlgorithm HashAlgorithm = TCRHashAlgorithm::haSHA1;
  TCRInvalidHashAction InvalidHashAction = ihFail;

  TCREncryptionAlgorithm GetEncryptionAlgorithm() const { return EncryptionAlgorithm; }
  void SetEncryptionAlgorithm(TCREncryptionAlgorithm Value);
  const std::string &GetPassword() const { return Password; }
  void SetPassword(const std::string &Value);
  // The key becomes Count bytes of Key (from Offset); the password is cleared.
  void SetKey(const TBytes &Key, int Count) { SetKeyRange(Key, 0, Count); }
  void SetKeyRange(const TBytes &Key, int Offset, int Count);

  // Encrypts Size bytes at Data into Result in the layout of DataHeader; Size becomes Result's length.
  void EncryptBytes(TBytes &Result, const void *Data, int32_t &Size);
  // EncryptBytes, then the value form of DataType (hexadecimal text or bytes); Size becomes the
  // length of that form.
  Variant EncryptValue(const void *Data, uint16_t DataType, int32_t &Size);
  void EncryptValueTo(Variant &Dest, const void *Data, uint16_t DataType, int32_t &Size) {
    Dest = EncryptValue(Data, DataType, Size);
  }
  // Decrypts in place; Status as the EncryptionStatus constants. For dtBlob, Data is the TBlob.
  void DecryptValue(void *Data, uint16_t DataType, int32_t &Size, uint8_t &Status);

  // Password streaming: "EncryptedPassword" (and, read only, the older "Password").
  void DefineProperties(TFiler &Filer) override;
  std::string EncodePassword() const;
  void DecodePassword(const std::string &Text);
  virtual void EncodePasswordBytes(TBytes &Bytes) const;
  virtual void DecodePasswordBytes(TBytes &Bytes) const;

protected:
  // Chooses the digest, creates and keys the cipher; raises without a key or password.
  void CheckKey();
  void DeriveKey();

private:
  int HashSize() const;
  // Decrypts a tagged value held in Buffer (Length bytes); the plain value is written to Plain.
  void DecryptTagged(const uint8_t *Buffer, int32_t Length, uint16_t DataType, TBytes &Plain,
                     uint8_t &Status);
  void DecryptBlob(void *Data, int32_t &Size, uint8_t &Status);

  TCREncryptionAlgorithm EncryptionAlgorithm = eaBlowfish;
  std::unique_ptr<TSymmetricAlgorithm> Cipher;
  std::unique_ptr<THashAlgorithm> Hashes[4];
  THashAlgorithm *CurrentHash = nullptr;
  std::string Password;
  TBytes KeyMaterial;
  TBytes ExplicitKey;
};

// The operations bound to one encryptor, as the record set and the SQL generator keep them.
using TEncryptBytesFunc = TMethodRef<TBytes &, const void *, int32_t &>;
using TEncryptValueFunc = TMethodRef<Variant &, const void *, uint16_t, int32_t &>;
using TDecryptValueFunc = TMethodRef<void *, uint16_t, int32_t &, uint8_t &>;

class TCREncryptorUtils {
public:
  static TEncryptBytesFunc GetEncryptBytesFunc(TCREncryptor *Encryptor);
  static TEncryptValueFunc GetEncryptValueFunc(TCREncryptor *Encryptor);
  static TDecryptValueFunc GetDecryptValueFunc(TCREncryptor *Encryptor);
};

} // namespace bigcommerce
