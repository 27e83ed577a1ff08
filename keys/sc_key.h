// The asymmetric key object: one RSA, DSA or elliptic-curve key (named Weierstrass curves, X25519 and
// Ed25519), private or public only, as a storage item. Generation, the size queries, equality and
// fingerprints live in sc_key.cpp; the RSA paddings in rsa_padding.cpp; signing and encryption in
// key_sign.cpp; the DER structures, key blobs, EC parameters and text formats in key_der.cpp,
// key_blobs.cpp, ec_params_der.cpp and key_pem.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sc_types.h"
#include "keys/big_integer.h"
#include "keys/curve25519.h"
#include "keys/ec_cryptography.h"
#include "keys/storage_item.h"
#include "pki/rsa_params.h"

namespace bigcommerce {

class TScKey;
class TScLexemInfo;

// Users and certificates that use a key implement this to be told when the key changes.
class IScKeyReferrer {
public:
  virtual ~IScKeyReferrer() = default;
  // A certificate pins its key to its storage (the key cannot move to another list).
  virtual bool IsCertificateReferrer() const = 0;
  // A user saves itself; a certificate checks that it can still use the key (and raises if not).
  virtual void KeyChanged(TScKey *Key) = 0;
};

struct TScDSAData {
  std::unique_ptr<TBigInteger> X, G, P, Q, Y;
};

struct TScRSAData {
  std::unique_ptr<TBigInteger> D, P, Q, InverseQ, DP, DQ, PublicExponent, PublicModulus;
};

// The EC record of a key: the named curve (meaningful only for a named curve), the curve object, and
// the public point and private value in the curve's classes (see TScECData).
struct TScKeyECData {
  TScECName ECName = x25519;
  std::unique_ptr<TScCustomECCryptography> ECCryptography;
  std::unique_ptr<TScCustomECPoint> PublicPoint;
  std::unique_ptr<TObject> PrivateKey; // TBigInteger or T32BytesField; nil for a public key
};

// Export forms of the text layer.
enum TScKeyFormat : uint8_t { kfDefault, kfDER, kfPKCS8, kfPKCS8enc, kfIETF, kfPKCS1 };
// Binary import forms.
enum TScKeyExFormat : uint8_t { kefDefault, kefPKCS8, kefOpenSSL, kefPVK };

class TScKey : public TScStorageItem {
  BC_CLASS(TScKey, TScStorageItem)
public:
  explicit TScKey(TScStorageList *AStorageList = nullptr);
  ~TScKey() override;

  // Storage-item slots.
  void SetStorageList(TScStorageList *Value) override;
  void SaveChanges() override;
  void AssignData(const TScStorageItem *Source) override;
  void FreeData() override;
  std::unique_ptr<TScStorageItem> CreateItem(TScStorageList *AStorageList) const override;
  bool IsEqual(const TScStorageItem *Item) const override;

  TScStorageList *GetKeyList() const { return StorageList(); }
  void SetKeyList(TScStorageList *Value) { SetStorageList(Value); }
  // Users and certificates (IScKeyReferrer); other objects are ignored.
  void AddReferencingItem(TObject *Item);
  void RemoveReferencingItem(TObject *Item);

  [[noreturn]] static void RaiseBrokenKey();
  void RaiseIfBroken() const;

  // --- generation ---
  // RSA or DSA; BitCount a positive multiple of 128. The secret values come from the operating
  // system's generator; Random is accepted for the interface and not used for them.
  void Generate(TScAsymmetricAlgorithm Algorithm, int32_t BitCount, IScRandom *Random = nullptr);
  // For x25519, Kind picks an X25519 (phPure, key agreement) or an Ed25519 (phHash, signing) key.
  void GenerateEC(TScECName ECName, IScRandom *Random = nullptr, TScX25519PreHashType Kind = phPure);

  // --- queries ---
  TScAsymmetricAlgorithm GetAlgorithm() const { return FAlgorithm; }
  int32_t GetKeySize() const; // bytes
  int32_t GetBitCount() const;
  bool GetIsPrivate() const;
  void GetFingerprint(TScHashAlgorithm HashAlgorithm, TBytes &Fingerprint);
  void GetFingerprintString(TScHashAlgorithm HashAlgorithm, std::string &Fingerprint);
  void GetSSH2PublicKey(TBytes &Blob);
  void SetSSH2PublicKey(const TBytes &Blob);

  TScPSSParams &PSSParams() { return *FPSSParams; }
  TScOAEPParams &OAEPParams() { return *FOAEPParams; }
  void SetPSSParams(const TScPSSParams *Value);
  void SetOAEPParams(const TScOAEPParams *Value);

  // The key records. Importers fill them between SetReady(false) and SetLoaded().
  const TScDSAData &DSAData() const { return FDSAData; }
  const TScRSAData &RSAData() const { return FRSAData; }
  const TScKeyECData &ECData() const { return FECData; }
  TScDSAData &DSAData() { return FDSAData; }
  TScRSAData &RSAData() { return FRSAData; }
  TScKeyECData &ECData() { return FECData; }
  // Sets the algorithm and marks the content present (the last step of every import).
  void SetLoaded(TScAsymmetricAlgorithm Algorithm);
  void SetAlgorithm(TScAsymmetricAlgorithm Algorithm) { FAlgorithm = Algorithm; }

  // Checks InverseQ against P and Q (swapping them when it fits the other order, raising seBrokenKey
  // when it fits neither) and recomputes DP and DQ.
  void CheckRSAPrivateParameters();
  // Y := G^X mod P.
  void CalcDSAPublicKey();

  // --- RSA primitives (rsa_padding.cpp): k-byte blocks, k = GetKeySize ---
  static void MGF1(TBytes &Mask, const TBytes &Seed, int32_t MaskLen, TScHashAlgorithm HashAlgorithm);
  // The DER DigestInfo up to the digest (empty for haNone); seInvalidHashAlgorithm outside the table.
  static void GetDigestInfoPrefix(TScHashAlgorithm HashAlgorithm, const uint8_t *&Prefix, int32_t &PrefixLen);
  void RSAPublicOperation(TBytes &Output, const TBytes &Input) const;
  // Through the CRT values, with the input blinded by a fresh random factor.
  void RSAPrivateOperation(TBytes &Output, const TBytes &Input) const;
  void RSAEncryptPad(TBytes &Block, const TBytes &Message, TScPaddingMode Padding);
  // Every malformed block raises the one error seIPCorruptData, found in constant time.
  void RSADecryptUnpad(TBytes &Message, const TBytes &Block, TScPaddingMode Padding);
  // PSSParams null: the key's own parameters.
  void EMSAPSSEncode(TBytes &Block, const TBytes &Hash, TScHashAlgorithm HashAlgorithm,
                     TScPaddingMode Padding, const TScPSSParams *PSSParams = nullptr);
  // PSSParams null: the key's own parameters.
  bool EMSAPSSVerify(const TBytes &Hash, const TBytes &Block, TScHashAlgorithm HashAlgorithm,
                     TScPaddingMode Padding, const TScPSSParams *PSSParams = nullptr);

  // --- signing and encryption (key_sign.cpp) ---
  // PSSParams (RSA-PSS only): the parameters of this one call instead of the key's own, which stay
  // untouched, so that threads sharing a key may sign and verify with different parameters at once.
  void Sign(TBytes &Signature, const TBytes &Data, TScHashAlgorithm HashAlgorithm,
            TScPaddingMode Padding = TScPaddingMode::pmPKCS1, const TScPSSParams *PSSParams = nullptr);
  void SignHash(TBytes &Signature, const TBytes &Hash, TScHashAlgorithm HashAlgorithm,
                TScPaddingMode Padding = TScPaddingMode::pmPKCS1, const TScPSSParams *PSSParams = nullptr);
  bool Verify(const TBytes &Data, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
              TScPaddingMode Padding = TScPaddingMode::pmPKCS1, const TScPSSParams *PSSParams = nullptr);
  bool VerifyHash(const TBytes &Hash, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                  TScPaddingMode Padding = TScPaddingMode::pmPKCS1, const TScPSSParams *PSSParams = nullptr);
  // Verifies with the given PSS parameters instead of the key's own; the key is not changed, so a key
  // shared by several threads (an issuer's) can check signatures of any PSS parameters at once.
  bool VerifyWithPSSParams(const TBytes &Data, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                           TScPaddingMode Padding, const TScPSSParams &PSSParams);
  void Encrypt(TBytes &Encrypted, const TBytes &Data, TScPaddingMode Padding = TScPaddingMode::pmPKCS2);
  void Decrypt(TBytes &Data, const TBytes &Encrypted, TScPaddingMode Padding = TScPaddingMode::pmPKCS2);

  // DSA domain parameters (exposed for tests).
  static void GenerateDSAPrimes(int32_t L, int32_t N, IScRandom *Random, TBigInteger &P, TBigInteger &Q);
  static TBigInteger GenerateDSAGenerator(const TBigInteger &Q, const TBigInteger &P, IScRandom *Random);

  // --- DER structures (key_der.cpp) ---
  // Replaces the key from DER in the given form; seBrokenKey when nothing could be read.
  void ImportFromBytes(const TBytes &Data, TScKeyExFormat Format = kefDefault,
                       TScAsymmetricAlgorithm Algorithm = aaRSA, bool PublicOnly = false);
  // The PKCS #1-style structure (or SEC 1 / SubjectPublicKeyInfo for EC keys); seKeyNotReady when empty.
  void ExportToBytes(TBytes &Data);
  void ImportFromASN1(const TBytes &Data, TScAsymmetricAlgorithm Algorithm, bool PublicOnly);
  void ImportOpenSSLKey(const TBytes &Data, bool PublicOnly);
  void ImportPKCS8(const TBytes &Data);
  void ImportEncryptedPKCS8(const TBytes &Data, const std::string &Password);
  void ImportECPrivateKey(const TBytes &Data, const TBytes &Params);
  void ImportX25519PrivateKey(const TBytes &Data, TScX25519PreHashType Kind);
  // Subject public keys of certificates.
  void ImportDSAPublicKey(const TBytes &KeyBits, const TBytes &Params);
  void ImportECPublicKey(const TBytes &Point, const TBytes &Params);
  void ImportX25519PublicKey(const TBytes &KeyBytes, TScX25519PreHashType Kind);
  void ExportToASN1(TBytes &Data, bool PublicOnly, const std::string &Password = std::string(),
                    TScSymmetricAlgorithm Cipher = saAES256_ctr);
  void ExportPKCS8(TBytes &Data);
  void ExportEncryptedPKCS8(TBytes &Data, const std::string &Password, TScSymmetricAlgorithm Cipher);

  // --- EC domain parameters in DER (ec_params_der.cpp) ---
  void DecodeECParameters(const TBytes &Params);
  // The chosen alternative of an ECParameters CHOICE ("Named" or "Specified").
  void DecodeExplicitECParameters(TScLexemInfo *Choice);
  void EncodeECParameters(TBytes &Params);
  void DecodeX25519Parameters(const TBytes &Params, TScX25519PreHashType Kind);
  void EncodeX25519Parameters(TBytes &Params);

  // --- CryptoAPI key blobs (key_blobs.cpp) ---
  void ImportCryptoAPIKeyBlob(const TBytes &Data);
  // A bare blob or an unencrypted PVK file.
  void ReadCryptoAPIKeyBlob(const TBytes &Data);

  // --- text formats and PEM (key_pem.cpp) ---
  // Replaces the key with whatever supported form the stream holds from its position (at most 10 MiB).
  void ImportFromStream(TStream &Stream, const std::string &Password, std::string &Comment);
  void ImportFromStreamNoComment(TStream &Stream, const std::string &Password);
  void ImportFromFile(const std::string &FileName, const std::string &Password, std::string &Comment);
  void ImportFromFile(const std::string &FileName, const std::string &Password);
  // Appends the key in the chosen form at the stream's position.
  void ExportToStream(TStream &Stream, bool PublicKeyOnly, const std::string &Password,
                      TScSymmetricAlgorithm Cipher, TScKeyFormat KeyFormat, const std::string &Comment);
  void ExportToFile(const std::string &FileName, bool PublicKeyOnly, const std::string &Password,
                    TScSymmetricAlgorithm Cipher, TScKeyFormat KeyFormat, const std::string &Comment);
  // The body of an armoured block from line 1 up to the end line (header lines skipped; a "Comment:"
  // header is returned); seBrokenKey without the end line.
  static void ImportRFC4716PublicKey(TBytes &Data, const std::vector<std::string> &Lines,
                                     const std::string &EndLine, std::string &Comment);
  // The body, decrypted when the block carries "Proc-Type: 4,ENCRYPTED" and "DEK-Info: ".
  static void DecryptPEMBody(TBytes &Data, const std::vector<std::string> &Lines, const std::string &Password,
                             const std::string &EndLine, std::string &Comment);
  // Writes the two header lines and an empty line, and encrypts Data (padded as PKCS #7) in place.
  static void EncryptPEMBody(TStream &Stream, const std::string &Password, TScSymmetricAlgorithm Cipher,
                             TBytes &Data);
  static bool DetectASN1KeyKind(const TBytes &Data, TScAsymmetricAlgorithm &Algorithm, bool &PublicOnly);

  // How the storages decode a key item stored in their own form, tried when the stream holds no key
  // form this unit knows (installed by the storage layer).
  using TStoredItemDecoder = void (*)(TScKey &Key, TStream &Stream);
  static void SetStoredItemDecoder(TStoredItemDecoder Decoder);

  // The SSH forms (the public-key blob of RFC 4253, OpenSSH private keys, IETF SSH2 private keys, the
  // one-line public key, PuTTY files) live with the SSH code, which installs them here at start-up.
  // An operation whose hook is not installed raises seNotOverriddenMethod.
  struct TSSHFormats {
    TBytes (*WriteSSH2PublicKey)(const TScKey &Key) = nullptr;
    void (*ReadSSH2PublicKey)(TScKey &Key, const TBytes &Blob) = nullptr;
    TBytes (*ExportOpenSSHPrivateKey)(TScKey &Key, const std::string &Password,
                                      TScSymmetricAlgorithm Cipher) = nullptr;
    void (*ImportOpenSSHPrivateKey)(TScKey &Key, const TBytes &Data, const std::string &Password) = nullptr;
    TBytes (*ExportIETFPrivateKey)(TScKey &Key, const std::string &Password) = nullptr;
    void (*ImportIETFPrivateKey)(TScKey &Key, const TBytes &Data, const std::string &Password) = nullptr;
    // The one-line OpenSSH public key ("type base64 comment") and its parsing into a blob.
    std::string (*ExportOpenSSHPublicKeyLine)(const TBytes &Blob, const std::string &Comment) = nullptr;
    void (*ParseOpenSSHPublicKeyLine)(TBytes &Blob, const std::string &Line, std::string &Comment) = nullptr;
    // A PuTTY key file over its lines.
    void (*ImportPuTTYKey)(TScKey &Key, const std::vector<std::string> &Lines, const std::string &Password,
                           std::string &Comment) = nullptr;
  };
  static void SetSSHFormats(const TSSHFormats &Formats);
  static const TSSHFormats &SSHFormats();

private:
  void GenerateRSAKey(int32_t BitCount);
  void GenerateDSAKey(int32_t BitCount);
  bool IsEqualDSA(const TScKey &Other, bool Private) const;
  bool IsEqualRSA(const TScKey &Other, bool Private) const;
  bool IsEqualEC(const TScKey &Other, bool Private) const;
  void FreeKeyData();
  void DSASign(TBytes &Signature, const TBytes &Hash);
  bool DSAVerify(const TBytes &Hash, const TBytes &Signature);
  void RSASign(TBytes &Signature, const TBytes &Hash, TScHashAlgorithm HashAlgorithm, TScPaddingMode Padding,
               const TScPSSParams *PSSParams = nullptr);
  bool RSAVerify(const TBytes &Hash, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                 TScPaddingMode Padding, const TScPSSParams *PSSParams = nullptr);
  void ECSign(TBytes &Signature, const TBytes &Hash);
  bool ECVerify(const TBytes &Hash, const TBytes &Signature);

  // The blinding pair of the RSA private operation: A = r^e and AInverse = r^-1 (mod n) for a random
  // r, squared after every use and drawn afresh every BlindingUses operations. Both are held in
  // Montgomery form modulo n (times R) wherever n has a Montgomery context of two limbs or more.
  // Fresh values r are drawn FreshBatch at a time with one inversion for all and kept in Fresh as
  // pairs (r, r^-1 R) until their turn.
  struct TRSABlinding {
    TBigInteger A, AInverse, Modulus;
    std::vector<TBigInteger> Fresh;
    int32_t Uses = 0;
    bool Valid = false;
  };
  static constexpr int32_t BlindingUses = 32;
  static constexpr size_t FreshBatch = 8;
  void NextBlinding(TBigInteger &A, TBigInteger &AInverse) const;

  mutable TRSABlinding FBlinding;
  std::vector<IScKeyReferrer *> FReferrers;
  TScAsymmetricAlgorithm FAlgorithm = aaRSA;
  std::unique_ptr<TScPSSParams> FPSSParams;
  std::unique_ptr<TScOAEPParams> FOAEPParams;
  TScDSAData FDSAData;
  TScRSAData FRSAData;
  TScKeyECData FECData;
};

// The primes below a limit as a bit table over the odd numbers from 3 (a set bit marks a composite).
class TPrimeSieve : public TObject {
  BC_CLASS(TPrimeSieve, TObject)
public:
  TPrimeSieve() : TPrimeSieve(4) {}
  explicit TPrimeSieve(int32_t Limit);
  int32_t GetPrimeCount() const;
  // The smallest prime of the table above N; 0 past the table.
  int32_t NextPrime(int32_t N) const;

private:
  std::vector<uint32_t> Table;
};

// An IScRandom over the operating system's generator (getrandom): the source of secret key material.
IScRandom *KeyMaterialRandom();

} // namespace bigcommerce
