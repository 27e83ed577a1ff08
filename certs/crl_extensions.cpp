// Decoders and texts of the CRL and CRL-entry extensions.
#include "certs/crl_extensions.h"

namespace bigcommerce {

void TScCRLNumberExtension::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_CRL_NUMBER_EXTENSION_DESC, Data);
  CRLNumber = ElementOf(c, "CRLNumber")->AsString();
}

void TScCRLDeltaIndicatorExtension::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  // The delta indicator reads the same descriptor as the CRL number, and its CRLNumber element is
  // kept as the base CRL's number.
  ParseOrRaise(c, asn1_CRL_NUMBER_EXTENSION_DESC, Data);
  BaseCRLNumber = ElementOf(c, "CRLNumber")->AsString();
}

void TScCRLIssuingDistributionPointExtension::Decode(const TBytes &Data) {
  // The list is created on the first Decode only, and later calls reuse the same object, so
  // pointers to it taken earlier stay valid.
  if (!DistributionPointName)
    DistributionPointName = std::make_unique<TScGeneralNames>();
  // The list is cleared before parsing, so names from an earlier Decode never remain, whatever the
  // parse does.
  DistributionPointName->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC, Data);
  TScLexemInfo *idp = ElementOf(c, "IssuingDistributionPoint");
  TScCRLDistributionPoint::ReadDistributionPointName(*idp, *DistributionPointName);
  TScCRLDistributionPoint::ReadReasons(idp->FindLexem("OnlySomeReasons"), OnlySomeReasons);
  // A flag whose lexem is null counts as false, so only an explicit TRUE sets a field.
  auto flag = [&](const char *Name) {
    TScLexemInfo *l = idp->FindLexem(Name);
    return !l->IsNull() && l->AsBoolean();
  };
  IndirectCRL = flag("IndirectCRL");
  OnlyContainsUserCerts = flag("OnlyContainsUserCerts");
  OnlyContainsCACerts = flag("OnlyContainsCACerts");
  OnlyContainsAttributeCerts = flag("OnlyContainsAttributeCerts");
}

std::string TScCRLIssuingDistributionPointExtension::GetText() const {
  // Before the first Decode there is no name list, and the text is empty rather than a block of
  // false flags.
  if (!DistributionPointName)
    return std::string();
  std::string s = "Issuing CRL Distribution Point \r\n";
  const std::string name = DistributionPointName->GetText();
  // The name block is left out when the names give no text.
  if (!name.empty())
    s += "Distribution Point Name: \r\n" + name + "\r\n";
  s += std::string("Only Contains User Certs=") + BoolText(OnlyContainsUserCerts) + "; \r\n";
  s += std::string("Only Contains CA Certs=") + BoolText(OnlyContainsCACerts) + "; \r\n";
  const std::string reasons = TScCRLDistributionPoint::ReasonsToString(OnlySomeReasons);
  if (!reasons.empty())
    s += "Only Some Reasons=" + reasons + "; \r\n";
  s += std::string("Indirect CRL=") + BoolText(IndirectCRL) + "; \r\n";
  s += std::string("Only Contains Attribute Certs=") + BoolText(OnlyContainsAttributeCerts);
  return s;
}

void TScCRLReasonCodeExtension::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_CRL_REASON_EXTENSION_DESC, Data);
  const uint64_t code = static_cast<uint64_t>(ElementOf(c, "CRLReason")->AsInteger());
  // Codes 1 to 6 map in order onto consecutive values from crKeyCompromise, so code 3 gives
  // crKeyCompromise + 2. Codes 0, 7 and any other unlisted code fall back to crUnspecified,
  // including a negative one, which the unsigned cast turns huge.
  if (code >= 1 && code <= 6)
    Reason = static_cast<TScCRLReason>(crKeyCompromise + (code - 1));
  else if (code == 8)
    Reason = crRemoveFromCRL;
  else if (code == 9)
    Reason = crPrivilegeWithdrawn;
  else if (code == 10)
    Reason = crAACompromise;
  else
    Reason = crUnspecified;
}

void TScCRLInvalidityDateExtension::Decode(const TBytes &Data) {
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_CRL_INVALIDITY_DATE_EXTENSION_DESC, Data);
  InvalidityDate = ElementOf(c, "InvalidityDate")->AsDateTime();
}

void TScCRLCertificateIssuerExtension::Decode(const TBytes &Data) {
  if (!CertificateIssuer)
    CertificateIssuer = std::make_unique<TScGeneralNames>();
  CertificateIssuer->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_CRL_CERTIFICATE_ISSUER_EXTENSION_DESC, Data);
  CertificateIssuer->ReadLexem(c.GetRoot());
}

std::string TScCRLCertificateIssuerExtension::GetText() const {
  // The text is empty before the first Decode; after it, the heading is printed even when the list
  // holds no names.
  return CertificateIssuer ? "Certificate Issuer: \r\n" + CertificateIssuer->GetText() : std::string();
}

} // namespace bigcommerce
