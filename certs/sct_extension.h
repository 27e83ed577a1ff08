// The signed certificate timestamp list extension (RFC 6962 sections 3.2 and 3.3): an OCTET STRING
// holding a TLS-encoded SignedCertificateTimestampList, split and read here. Log signatures are not
// verified.
#pragma once
#include "certs/certificate_extension.h"
#include "rtl/datetime.h"

namespace bigcommerce {

class TScSignedCertificateTimestamp : public TScPersistent {
  BC_CLASS(TScSignedCertificateTimestamp, TScPersistent)
public:
  std::unique_ptr<TScPersistent> Clone() const override { return CloneOf(*this); }
  void Assign(const TScPersistent *Source) override;
  // Reads the SCT that starts at Data[Offset]; every length is checked against the end of Data.
  void Parse(const TBytes &Data, size_t Offset);
  std::string GetText() const;

  int32_t Version = 0;
  TBytes LogID;
  TDateTime Timestamp = 0; // local time
  TScHashAlgorithm HashAlgorithm = haNone;
  TScAsymmetricAlgorithm SignatureAlgorithm = aaDSA;
  TBytes Signature;
};

class TScSignedCertificateTimestampList : public TScPersistentObjectList<TScSignedCertificateTimestamp> {
public:
  TScSignedCertificateTimestamp *GetTimestamp(int Index) const { return GetItem(Index); }
  void SetTimestamp(int Index, std::unique_ptr<TScSignedCertificateTimestamp> Value) {
    SetItem(Index, std::move(Value));
  }
  std::string GetText() const;
};

class TScCertSignedCertificateTimestampListExtension : public TScCertificateExtension {
  BC_CLASS(TScCertSignedCertificateTimestampListExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override { return Timestamps ? Timestamps->GetText() : std::string(); }
  std::unique_ptr<TScSignedCertificateTimestampList> Timestamps;
};

} // namespace bigcommerce
