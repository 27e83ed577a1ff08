// The extensions of a whole revocation list (CRL number, delta CRL indicator, issuing distribution
// point) and of one revoked entry (reason code, invalidity date, certificate issuer); RFC 5280
// sections 5.2.3-5.2.5 and 5.3.1-5.3.3.
#pragma once
#include "certs/name_extensions.h"
#include "rtl/datetime.h"

namespace bigcommerce {

class TScCRLNumberExtension : public TScCertificateExtension {
  BC_CLASS(TScCRLNumberExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  // CRLNumber holds whatever AsString gave for the CRLNumber element, and it stays empty until
  // Decode.
  std::string GetText() const override { return "CRL Number: " + CRLNumber; }
  std::string CRLNumber;
};

class TScCRLDeltaIndicatorExtension : public TScCertificateExtension {
  BC_CLASS(TScCRLDeltaIndicatorExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  // BaseCRLNumber is the CRLNumber element of a delta indicator, read with the CRL number's
  // descriptor.
  std::string GetText() const override { return "Base CRL Number: " + BaseCRLNumber; }
  std::string BaseCRLNumber;
};

class TScCRLIssuingDistributionPointExtension : public TScCertificateExtension {
  BC_CLASS(TScCRLIssuingDistributionPointExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  // This is null until the first Decode, which creates it once and clears it on every later call;
  // GetText gives an empty string while it is null.
  std::unique_ptr<TScGeneralNames> DistributionPointName;
  TScCRLReasons OnlySomeReasons = 0;
  // The four flags stay false unless the decoded extension held them as TRUE.
  bool IndirectCRL = false;
  bool OnlyContainsUserCerts = false;
  bool OnlyContainsCACerts = false;
  bool OnlyContainsAttributeCerts = false;
};

class TScCRLReasonCodeExtension : public TScCertificateExtension {
  BC_CLASS(TScCRLReasonCodeExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override { return std::string("CRL Reason: ") + CRLReasonText(Reason); }
  // This is also the value Decode falls back to for any code it does not map.
  TScCRLReason Reason = crUnspecified;
};

class TScCRLInvalidityDateExtension : public TScCertificateExtension {
  BC_CLASS(TScCRLInvalidityDateExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override { return "Invalidity Date: " + DateTimeToStr(InvalidityDate); }
  // The date is zero until Decode sets it from the InvalidityDate element.
  TDateTime InvalidityDate = 0;
};

class TScCRLCertificateIssuerExtension : public TScCertificateExtension {
  BC_CLASS(TScCRLCertificateIssuerExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  // This is null until the first Decode; GetText gives an empty string while it is null.
  std::unique_ptr<TScGeneralNames> CertificateIssuer;
};

} // namespace bigcommerce
