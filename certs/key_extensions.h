// The extensions that describe the certified key and the certificate's place in a chain: basic
// constraints, key usage, extended key usage, subject and authority key identifiers (RFC 5280
// sections 4.2.1.9, 4.2.1.3, 4.2.1.12, 4.2.1.2, 4.2.1.1).
#pragma once
#include "certs/certificate_extension.h"

namespace bigcommerce {

// Decoded basic constraints: CA tells whether the subject may act as a CA. HasPathLenConstraint
// separates an absent limit from a limit of 0, since PathLenConstraint alone reads 0 in both
// cases.
class TScCertBasicConstraintsExtension : public TScCertificateExtension {
  BC_CLASS(TScCertBasicConstraintsExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  bool CA = false;
  bool HasPathLenConstraint = false;
  int32_t PathLenConstraint = 0;
};

// Each enumerator is a bit position, from 0 for kfDigitalSignature to 8 for kfDecipherOnly. Bit 8
// does not fit in a byte, so the set type below is 16 bits wide.
enum TScKeyUsageFlag : uint8_t {
  kfDigitalSignature,
  kfNonRepudiation,
  kfKeyEncipherment,
  kfDataEncipherment,
  kfKeyAgreement,
  kfKeyCertSign,
  kfCRLSign,
  kfEncipherOnly,
  kfDecipherOnly
};
// Member i is bit i.
using TScKeyUsageFlags = uint16_t;
// Tests bit F of the set. For example, Set 0x21 holds kfDigitalSignature (bit 0, 0x01) and
// kfKeyCertSign (bit 5, 0x20), and no other flag.
inline bool HasFlag(TScKeyUsageFlags Set, TScKeyUsageFlag F) {
  return Set & (1u << F);
}

class TScCertKeyUsageExtension : public TScCertificateExtension {
  BC_CLASS(TScCertKeyUsageExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  static const char *FlagText(TScKeyUsageFlag F);
  // One bit per TScKeyUsageFlag, as HasFlag reads it; 0 means no usage bit is set.
  TScKeyUsageFlags KeyUsageFlags = 0;
};

class TScCertExtendedKeyUsageExtension : public TScCertificateExtension {
  BC_CLASS(TScCertExtendedKeyUsageExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  // The key purpose OIDs listed by the extension.
  std::unique_ptr<TScOIds> KeyPurposes;
};

class TScCertSubjectKeyIdExtension : public TScCertificateExtension {
  BC_CLASS(TScCertSubjectKeyIdExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  // The text is the stored identifier itself, with no formatting added.
  std::string GetText() const override { return KeyIdentifier; }
  std::string KeyIdentifier;
};

class TScCertAuthorityKeyIdExtension : public TScCertificateExtension {
  BC_CLASS(TScCertAuthorityKeyIdExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  // The three optional fields of the authority key identifier: key identifier, issuer names and
  // issuer serial number.
  std::string KeyIdentifier;
  std::string AuthorityCertSerialNumber;
  std::unique_ptr<TScGeneralNames> AuthorityCertIssuer;
};

} // namespace bigcommerce
