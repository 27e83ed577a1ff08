// One X.509 certificate (RFC 5280), kept as its DER bytes exactly as received with a value tree decoded
// from them; names, extensions, the signature algorithm and the public key are built on first use and
// cached. A certificate is a storage item and lives in a storage's certificate list.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "certs/certificate_extension.h"
#include "certs/name_extensions.h"
#include "certs/policy_extensions.h"
#include "certs/storage_list.h"
#include "keys/sc_key.h"
#include "pki/cms_identifiers.h"

namespace bigcommerce {

class TScCRL;
class TScCertificateList;

enum TScCertificateEncoding : uint8_t { cfCER, cfPEM };

// Status flags of certificate and chain checks; value n is bit n of the set.
enum TScCertificateStatus : uint8_t {
  csValid,
  csOtherError,
  csExpired,
  csInsecureSignature,
  csForbiddenSignature,
  csInvalidPolicies,
  csUnknownCriticalExtension,
  csCRLNotFound,
  csCRLIsNotValid,
  csCertificateIsRevoked,
  csInvalidBasicConstraints,
  csInvalidKeyUsage,
  csIssuerNotEqualSubject,
  csInvalidSubjectName,
  csUntrustedRoot,
  csInvalidSignature
};
using TScCertificateStatusSet = uint16_t;
inline bool HasStatus(TScCertificateStatusSet S, TScCertificateStatus F) {
  return S & (1u << F);
}
inline void AddStatus(TScCertificateStatusSet &S, TScCertificateStatus F) {
  S |= static_cast<uint16_t>(1u << F);
}
inline void RemoveStatus(TScCertificateStatusSet &S, TScCertificateStatus F) {
  S &= static_cast<uint16_t>(~(1u << F));
}
// The flag names joined by ", " ("csExpired, csUntrustedRoot"); empty for the empty set.
std::string StatusSetText(TScCertificateStatusSet S);

// Asks for the CRL of one distribution point of Sender (the certificate being checked). Update = false
// takes any CRL the handler has; true says the one given before is out of date. The handler leaves CRL
// empty when it has none; the CRL is shared, so a handler may replace its stored copy at any time.
using TScObtainCRLEvent = std::function<void(TObject *Sender, const TScGeneralNames &DistributionPointName,
                                             bool Update, std::shared_ptr<TScCRL> &CRL)>;

using TScFreeHandleEvent = std::function<void(void *Handle)>;

class TScCertificate : public TScStorageItem, public IScCertificateIdentity, public IScKeyReferrer {
  BC_CLASS(TScCertificate, TScStorageItem)
public:
  explicit TScCertificate(TScStorageList *AStorageList = nullptr);
  ~TScCertificate() override;

  // Storage-item slots.
  void AssignData(const TScStorageItem *Source) override;
  void FreeData() override;
  std::unique_ptr<TScStorageItem> CreateItem(TScStorageList *AStorageList) const override;
  bool IsEqual(const TScStorageItem *Item) const override;

  // Loads a certificate from DER; seWrongCertContext for data that are no certificate.
  void SetRawData(void *Handle, const TScFreeHandleEvent &OnFreeHandle, const TBytes &Data);
  void SetRawData(const TBytes &Data) { SetRawData(nullptr, nullptr, Data); }
  void SetHandle(void *Handle, const TScFreeHandleEvent &OnFreeHandle);
  void *Handle() const { return FHandle; }
  // A copy of the DER bytes.
  TBytes GetRawData() const;
  // Frees the value tree decoded from the DER (the names, extensions and key built so far stay); the
  // next getter that reads the tree decodes it again. Readers of many certificates call it, so that a
  // certificate held in a list costs little more than its DER.
  void ReleaseValueTree();
  // Reads one PEM block ("CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE") or the rest of the
  // stream as DER; after a PEM block the stream stands after its end line. At most MaxImportSize bytes.
  void ImportFromStream(TStream &Stream, const std::string &Password = std::string());
  void ImportFromFile(const std::string &FileName, const std::string &Password = std::string());
  void ExportToStream(TStream &Stream, TScCertificateEncoding Encoding);
  void ExportToFile(const std::string &FileName, TScCertificateEncoding Encoding);
  static constexpr int64_t MaxImportSize = 64 * 1024 * 1024;

  int64_t GetVersion();
  std::string GetSerialNumber() const override;
  TDateTime GetNotBefore();
  TDateTime GetNotAfter();
  TScDistinguishedName &GetIssuerName();
  TScDistinguishedName &GetSubjectName();
  const TScDistinguishedName &GetIssuerName() const override;
  std::string GetIssuer() { return GetNameDisplayText(GetIssuerName()); }
  std::string GetSubject() { return GetNameDisplayText(GetSubjectName()); }
  TScSignatureAlgorithmIdentifier &GetSignatureAlgorithm();
  TBytes GetSignature();
  TScExtensions &GetExtensions();
  std::string GetSubjectKeyIdentifier() const override;
  // The subject public key (the certificate keeps it); seInvalidPublicKeyAlgorithm for a kind it
  // cannot build.
  TScKey *GetKey();
  bool GetIsSelfSigned();
  TBytes GetFingerprint(TScHashAlgorithm HashAlgorithm);
  // Lower-case hex pairs joined by ":".
  std::string GetFingerprintString(TScHashAlgorithm HashAlgorithm);

  // PSSParams: RSA-PSS parameters for this call only (the key's own stay untouched); null: the key's.
  TBytes Sign(const TBytes &Data, TScHashAlgorithm HashAlgorithm, TScPaddingMode Padding,
              const TScPSSParams *PSSParams = nullptr);
  TBytes SignHash(const TBytes &Hash, TScHashAlgorithm HashAlgorithm, TScPaddingMode Padding,
                  const TScPSSParams *PSSParams = nullptr);
  bool VerifySign(const TBytes &Data, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                  TScPaddingMode Padding, const TScPSSParams *PSSParams = nullptr);
  bool VerifyHashSign(const TBytes &Hash, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                      TScPaddingMode Padding, const TScPSSParams *PSSParams = nullptr);
  TBytes Encrypt(const TBytes &Data);
  TBytes Decrypt(const TBytes &Data);

  static void GetSignatureHashAndPadding(const TScSignatureAlgorithmIdentifier &SignatureAlgorithm,
                                         TScHashAlgorithm &Hash, TScPaddingMode &Padding);
  // Checks this certificate's signature with the issuer's key. The PSS parameters of the signature
  // algorithm are used as a local copy: the issuer's key is never written.
  bool VerifySignature(TScCertificate &Issuer);

  // Certificate checks (certificate_chain.cpp). Issuer null: the certificate is checked alone.
  void VerifyCertificate(const TScObtainCRLEvent &OnObtainCRL, TScCertificate *Issuer,
                         TScCertificateStatusSet &Status);
  void CheckRevocation(const TScObtainCRLEvent &OnObtainCRL, TScCertificate *Issuer,
                       TScCertificateStatusSet &Status);
  void CheckDeltaCRL(const TScObtainCRLEvent &OnObtainCRL, const TScGeneralNames &DistributionPointName,
                     TScCRL *BaseCRL, TScCertificate *Issuer, TScCertificateStatusSet &Status);
  static bool CheckPolicies(const TScCertPoliciesExtension *CertificatePolicies,
                            const TScCertPoliciesExtension *IssuerPolicies);
  // The revocation reason the last revocation check found (a TScCRLReason), 255 for none.
  uint8_t RevocationReason() const { return FRevocationReason; }

  // IScKeyReferrer.
  bool IsCertificateReferrer() const override { return true; }
  void KeyChanged(TScKey *Key) override;

  TScCertificateList *GetCertificateList() const;
  void SetCertificateList(TScCertificateList *Value);
  static std::string GetNameDisplayText(const TScDistinguishedName &Name);

private:
  // After CheckReady; decodes the tree again (under the item lock) when it was released.
  TScLexemInfo *Value(const char *Name) const;
  void CheckLoaded() const;
  void DropTree();
  // As Value, but while the tree is released the element comes from a tree decoded into Holder for
  // this one read: the serial number and the objects built once (names, extensions, signature
  // algorithm, key) then keep no tree, so lookups over many certificates keep none.
  TScLexemInfo *PeekValue(const char *Name, std::unique_ptr<TScASN1Compiler> &Holder) const;

  // Owned; decoded from FRawData, which it reads in place. Null before loading and after
  // ReleaseValueTree.
  mutable std::atomic<TScASN1Compiler *> FTree{nullptr};
  TBytes FRawData;
  void *FHandle = nullptr;
  TScFreeHandleEvent FOnFreeHandle;
  std::unique_ptr<TScDistinguishedName> FIssuerName;
  std::unique_ptr<TScDistinguishedName> FSubjectName;
  std::unique_ptr<TScExtensions> FExtensions;
  TScCertCRLDistributionPointsExtension *FDistributionPoints = nullptr;
  std::unique_ptr<TScKey> FKey;
  std::unique_ptr<TScKey> FKeyCopy;
  std::unique_ptr<TScSignatureAlgorithmIdentifier> FSignatureAlgorithm;
  uint8_t FRevocationReason = 255;
  std::atomic<int> FSelfSigned{-1};

  friend class TScCertificateChain;
};

// The signature as the key checks it: a DER DSA signature becomes r || s; others pass unchanged.
TBytes SignatureForKey(TScKey &Key, const TBytes &Signature);

class TScCertificateList : public TScItemList {
  BC_CLASS(TScCertificateList, TScItemList)
public:
  explicit TScCertificateList(IScItemStorage *Storage = nullptr) : TScItemList(Storage) {}
  const TClass *GetItemClass() const override { return TScCertificate::ClassInfo(); }
  std::string GetItemBaseName() const override { return "crt"; }

  TScCertificate *GetCertificate(int Index) { return static_cast<TScCertificate *>(GetItem(Index)); }
  void SetCertificate(int Index, const TScCertificate *Value) { SetItem(Index, Value); }
  void CheckCertificateName(const std::string &Name) { CheckName(Name, true); }
  TScCertificate *FindCertificate(const std::string &Name) {
    return static_cast<TScCertificate *>(FindItem(Name));
  }
  TScCertificate *CertificateByName(const std::string &Name) {
    return static_cast<TScCertificate *>(ItemByName(Name));
  }
  void GetCertificateNames(std::vector<std::string> &Names) const { GetNames(Names); }
  // The first certificate, in list order, whose subject equals Subject.
  TScCertificate *FindCertificateBySubject(const TScDistinguishedName &Subject);
};

} // namespace bigcommerce
