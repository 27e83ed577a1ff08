// One certificate revocation list (RFC 5280 section 5, version 1 or 2), kept as its DER bytes with the
// frame decoded at load and the revoked entries read on demand: fully into entry objects, or as an
// index of serial numbers for lookups. A CRL is a storage item and lives in a storage's CRL list.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "certs/certificate.h"
#include "certs/crl_extensions.h"

namespace bigcommerce {

class TScCRLList;

class TScRevokedCertificate : public TScPersistent {
  BC_CLASS(TScRevokedCertificate, TScPersistent)
public:
  TScRevokedCertificate() : CrlEntryExtensions(std::make_unique<TScExtensions>()) {}
  std::unique_ptr<TScPersistent> Clone() const override { return CloneOf(*this); }
  void Assign(const TScPersistent *Source) override;
  // Decodes the pending entry extensions on first use (seWrongDataFormat when they do not decode).
  TScExtensions &GetCrlEntryExtensions();

  std::string SerialNumber;
  TDateTime RevocationDate = 0;
  std::unique_ptr<TScExtensions> CrlEntryExtensions;
  TBytes PendingExtensions;
};

class TScRevokedCertificates : public TScPersistentObjectList<TScRevokedCertificate> {
public:
  TScRevokedCertificate *GetRevokedCertificate(int Index) const { return GetItem(Index); }
  void SetRevokedCertificate(int Index, std::unique_ptr<TScRevokedCertificate> Value) {
    SetItem(Index, std::move(Value));
  }
};

class TScCRL : public TScStorageItem {
  BC_CLASS(TScCRL, TScStorageItem)
public:
  explicit TScCRL(TScStorageList *AStorageList = nullptr) : TScStorageItem(AStorageList) {}
  ~TScCRL() override;

  void AssignData(const TScStorageItem *Source) override;
  void FreeData() override;
  std::unique_ptr<TScStorageItem> CreateItem(TScStorageList *AStorageList) const override;
  bool IsEqual(const TScStorageItem *Item) const override;

  // Loads a CRL from DER; seWrongCRLContext for data that are no CRL.
  void SetRawData(const TBytes &Data);
  TBytes GetRawData() const { return FRawData.Copy(); }
  // Reads an "X509 CRL" or "CRL" PEM block, or the rest of the stream as DER (at most MaxImportSize).
  void ImportFromStream(TStream &Stream, const std::string &Password = std::string());
  void ImportFromFile(const std::string &FileName, const std::string &Password = std::string());
  void ExportToStream(TStream &Stream, TScCertificateEncoding Encoding);
  void ExportToFile(const std::string &FileName, TScCertificateEncoding Encoding);
  static constexpr int64_t MaxImportSize = 256 * 1024 * 1024;

  int64_t GetVersion();
  TBytes GetSignature();
  TScSignatureAlgorithmIdentifier &GetSignatureAlgorithm();
  TScDistinguishedName &GetIssuerName();
  std::string GetIssuer() { return TScCertificate::GetNameDisplayText(GetIssuerName()); }
  TDateTime GetThisUpdate();
  // An absent nextUpdate reads as the zero date, which is always in the past.
  TDateTime GetNextUpdate();
  TScExtensions &GetCrlExtensions();
  TScRevokedCertificates &GetRevokedCertificates();

  // Whether the list revokes the certificate, with the entry's reason (crUnspecified without one).
  // Entries after a certificate-issuer entry extension belong to the issuer it names; the answer and
  // reason are the same before and after GetRevokedCertificates.
  bool IsCertificateRevoked(TScCertificate *Certificate, TScCRLReason &Reason);
  bool IsValidForCertificate(TScCertificate *Certificate, const TScCRLDistributionPoint *DistributionPoint);
  bool MatchesDeltaCRL(TScCRL *DeltaCRL);
  // The PSS parameters are used as a local copy: the issuer's key is never written.
  bool VerifySignature(TScCertificate *Issuer);
  void CheckIssuer(TScCertificate *Issuer, TScCertificateStatusSet &Status);

  TScCRLList *GetCRLList() const;
  void SetCRLList(TScCRLList *Value);

  // The number of revoked entries, counted by the serial index (no entry objects are made).
  size_t RevokedCount();
  // RFC 5280 5.2 and 5.3: a critical extension of the list or of one of its entries that the checks
  // do not process; such a list must not be used.
  bool HasUnknownCriticalExtension();

private:
  // One revoked entry as the serial index keeps it.
  struct TIndexEntry {
    std::string Serial;       // upper-case hexadecimal
    TBytes Extensions;        // complete DER of the entry extensions, empty when none
    TDateTime RevocationDate; // as written
    int IssuerContext;        // index into FIssuers of the certificate issuer in force, -1 for none
  };
  void BuildIndex();
  bool Lookup(TScCertificate *Certificate, const std::string &Serial, TScCRLReason &Reason);
  TScLexemInfo *Value(const char *Name) const;

  std::unique_ptr<TScASN1Compiler> FTree;
  TBytes FRawData;
  std::unique_ptr<TScSignatureAlgorithmIdentifier> FSignatureAlgorithm;
  std::unique_ptr<TScDistinguishedName> FIssuerName;
  std::unique_ptr<TScExtensions> FCrlExtensions;
  std::unique_ptr<TScRevokedCertificates> FRevokedCertificates;
  bool FIndexBuilt = false;
  bool FUnknownCriticalEntryExtension = false;
  std::vector<TIndexEntry> FEntries;
  std::unordered_multimap<std::string, size_t> FSerials;
  std::vector<std::unique_ptr<TScCRLCertificateIssuerExtension>> FIssuers;
};

} // namespace bigcommerce
