// The extensions whose values are names, attributes or locations: subject and issuer alternative
// names, subject directory attributes, CRL distribution points and freshest CRL, authority and subject
// information access (RFC 5280 sections 4.2.1.6-8, 4.2.1.13, 4.2.1.15, 4.2.2.1-2); and the revocation
// reasons with their texts.
#pragma once
#include "certs/certificate_extension.h"

namespace bigcommerce {

// Values run from 0 (crKeyCompromise) to 9 (crUnspecified). In a TScCRLReasons set, value i is bit
// i, so crSuperseded (3) is mask 0x0008 and all ten values fit in the 16 bits.
enum TScCRLReason : uint8_t {
  crKeyCompromise,
  crCACompromise,
  crAffiliationChanged,
  crSuperseded,
  crCessationOfOperation,
  crCertificateHold,
  crPrivilegeWithdrawn,
  crAACompromise,
  crRemoveFromCRL,
  crUnspecified
};
// Member i is bit i.
using TScCRLReasons = uint16_t;
// Gives the display text for one reason value; ReasonsToString is the counterpart for a whole bit
// set.
const char *CRLReasonText(TScCRLReason Reason);

// Shared base of the subject and issuer alternative name extensions. Decode reads the extension
// value into GeneralNames, and GetText renders that list.
class TScCertAlternativeNameExtension : public TScCertificateExtension {
  BC_CLASS(TScCertAlternativeNameExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  // The class declares no constructor, so this starts as an empty pointer; check it before use
  // when Decode has not run.
  std::unique_ptr<TScGeneralNames> GeneralNames;
};

// Adds no members: decoding and text come unchanged from TScCertAlternativeNameExtension.
class TScCertSubjectAlternativeNameExtension : public TScCertAlternativeNameExtension {
  BC_CLASS(TScCertSubjectAlternativeNameExtension, TScCertAlternativeNameExtension)
};

// Adds no members; only its class identity sets it apart from the subject form.
class TScCertIssuerAlternativeNameExtension : public TScCertAlternativeNameExtension {
  BC_CLASS(TScCertIssuerAlternativeNameExtension, TScCertAlternativeNameExtension)
};

class TScCertSubjectDirectoryAttributesExtension : public TScCertificateExtension {
  BC_CLASS(TScCertSubjectDirectoryAttributesExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  // Starts empty, like GeneralNames above; Decode and GetText are the only members shown working
  // on it.
  std::unique_ptr<TScPKCS7Attributes> Attributes;
};

// One distribution point: the names where the CRL can be fetched, the reasons it covers and the
// names of the CRL issuer. Clone copies the object through CloneOf, which works with Assign.
class TScCRLDistributionPoint : public TScPersistent {
  BC_CLASS(TScCRLDistributionPoint, TScPersistent)
public:
  std::unique_ptr<TScPersistent> Clone() const override { return CloneOf(*this); }
  void Assign(const TScPersistent *Source) override;
  // A ReasonFlags BIT STRING element (null: empty set).
  static void ReadReasons(TScLexemInfo *Lexem, TScCRLReasons &Reasons);
  // Renders a bit set in which bit i stands for TScCRLReason value i.
  static std::string ReasonsToString(TScCRLReasons Reasons);
  // Reads the "DistributionPoint" name of a row (full name or name relative to the CRL issuer).
  static void ReadDistributionPointName(TScLexemInfo &Row, TScGeneralNames &Target);

  // May hold either the full name or the name relative to the CRL issuer, as
  // ReadDistributionPointName fills it.
  TScGeneralNames DistributionPointName;
  // 0 is the empty set, which is also what ReadReasons yields for a null element.
  TScCRLReasons Reasons = 0;
  TScGeneralNames CRLIssuer;
};

// Typed access to the list: the getter and setter pass straight to GetItem and SetItem. The setter
// hands ownership of the new point to the list.
class TScCRLDistributionPointList : public TScPersistentObjectList<TScCRLDistributionPoint> {
public:
  TScCRLDistributionPoint *GetDistributionPoint(int Index) const { return GetItem(Index); }
  void SetDistributionPoint(int Index, std::unique_ptr<TScCRLDistributionPoint> Value) {
    SetItem(Index, std::move(Value));
  }
};

class TScCertCRLDistributionPointsExtension : public TScCertificateExtension {
  BC_CLASS(TScCertCRLDistributionPointsExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  // An owned list of points; it starts as an empty pointer because no constructor is declared.
  std::unique_ptr<TScCRLDistributionPointList> DistributionPoints;
};

// Uses the same value syntax as CRL distribution points, so it inherits Decode and GetText
// unchanged.
class TScCertFreshestCRLExtension : public TScCertCRLDistributionPointsExtension {
  BC_CLASS(TScCertFreshestCRLExtension, TScCertCRLDistributionPointsExtension)
};

class TScInfoAccess : public TScPersistent {
  BC_CLASS(TScInfoAccess, TScPersistent)
public:
  // Both members are allocated here, so a freshly built entry holds a blank OID and a blank name
  // rather than null pointers.
  TScInfoAccess()
      : AccessMethod(std::make_unique<TScOId>()), AccessLocation(std::make_unique<TScGeneralName>()) {}
  std::unique_ptr<TScPersistent> Clone() const override { return CloneOf(*this); }
  void Assign(const TScPersistent *Source) override;
  std::unique_ptr<TScOId> AccessMethod;
  std::unique_ptr<TScGeneralName> AccessLocation;
};

// Same pattern as TScCRLDistributionPointList: the setter moves ownership of the entry into the
// list.
class TScInfoAccessList : public TScPersistentObjectList<TScInfoAccess> {
public:
  TScInfoAccess *GetInfoAccess(int Index) const { return GetItem(Index); }
  void SetInfoAccess(int Index, std::unique_ptr<TScInfoAccess> Value) { SetItem(Index, std::move(Value)); }
};

// Holds a list of access method and location pairs; the subject form below has the same members
// but does not derive from this class.
class TScCertAuthorityInfoAccessExtension : public TScCertificateExtension {
  BC_CLASS(TScCertAuthorityInfoAccessExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  std::unique_ptr<TScInfoAccessList> AccessDescriptions;
};

class TScCertSubjectInfoAccessExtension : public TScCertificateExtension {
  BC_CLASS(TScCertSubjectInfoAccessExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  std::unique_ptr<TScInfoAccessList> AccessDescriptions;
};

} // namespace bigcommerce
