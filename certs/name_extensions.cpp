// Decoders and texts of the name, distribution-point and access extensions.
#include "certs/name_extensions.h"

#include "rtl/strings.h"

namespace bigcommerce {

const char *CRLReasonText(TScCRLReason Reason) {
  static const char *const Texts[] = {"Key Compromise",      "CA Compromise",          "Affiliation Changed",
                                      "Superseded",          "Cessation Of Operation", "Certificate Hold",
                                      "Privilege Withdrawn", "AA Compromise",          "Remove From CRL",
                                      "Unspecified"};
  // The array is indexed by reason value, and any value above crUnspecified reads as
  // "Unspecified".
  return Reason <= crUnspecified ? Texts[Reason] : Texts[crUnspecified];
}

// --- alternative names and directory attributes -------------------------------------------------

void TScCertAlternativeNameExtension::Decode(const TBytes &Data) {
  // The list is created on first decode and reused after that, so each decode replaces the earlier
  // names instead of adding to them.
  if (!GeneralNames)
    GeneralNames = std::make_unique<TScGeneralNames>();
  GeneralNames->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_ALTERNATIVE_NAME_EXTENSION_DESC, Data);
  GeneralNames->ReadLexem(c.GetRoot());
}

std::string TScCertAlternativeNameExtension::GetText() const {
  return GeneralNames ? GeneralNames->GetText() : std::string();
}

void TScCertSubjectDirectoryAttributesExtension::Decode(const TBytes &Data) {
  if (!Attributes)
    Attributes = std::make_unique<TScPKCS7Attributes>();
  Attributes->Clear();
  // RFC 5280 writes the attributes as a SEQUENCE OF, older profiles as a SET OF; both encode their
  // elements alike, so a SEQUENCE is read as the SET the description names.
  TBytes value = Data.Copy();
  if (!value.empty() && value[0] == 0x30)
    value[0] = 0x31;
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC, value);
  TScLexemInfo *rows = c.GetRoot();
  // Each row of the parsed SET becomes one attribute, in encoding order.
  for (int i = 0; i < rows->GetCount(); ++i)
    Attributes->Add(std::make_unique<TScPKCS7Attribute>())->ReadLexem(*rows->GetItem(i));
}

std::string TScCertSubjectDirectoryAttributesExtension::GetText() const {
  if (!Attributes)
    return std::string();
  std::string s;
  // Attributes are separated by "; \r\n" and their values by ", ".
  for (auto &a : *Attributes) {
    if (!s.empty())
      s += "; \r\n";
    s += a->AttrType->GetFriendlyName() + ": ";
    for (int i = 0; i < a->GetCount(); ++i) {
      if (i)
        s += ", ";
      s += a->GetValue(i)->GetAsString();
    }
  }
  return s;
}

// --- distribution points ------------------------------------------------------------------------

void TScCRLDistributionPoint::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScCRLDistributionPoint>(Source, ClassName());
  // Copies the names with AssignItems and the reason bits by value.
  DistributionPointName.AssignItems(s.DistributionPointName);
  CRLIssuer.AssignItems(s.CRLIssuer);
  Reasons = s.Reasons;
}

void TScCRLDistributionPoint::ReadReasons(TScLexemInfo *Lexem, TScCRLReasons &Reasons) {
  Reasons = 0;
  // Absent or null reasons leave the set empty.
  if (!Lexem || Lexem->IsNull())
    return;
  const TBytes bits = Lexem->AsBytes();
  // Bit 0 of ReasonFlags is unused, so bits 1 to 7 of the first byte map to the reasons from
  // crKeyCompromise on. For example, 0x60 sets keyCompromise and cACompromise. Bit 8, the top bit
  // of the second byte, is aACompromise.
  if (!bits.empty())
    for (int i = 0; i < 7; ++i)
      if (bits[0] & (0x40 >> i))
        Reasons |= static_cast<TScCRLReasons>(1u << (crKeyCompromise + i));
  if (bits.size() >= 2 && (bits[1] & 0x80))
    Reasons |= static_cast<TScCRLReasons>(1u << crAACompromise);
}

std::string TScCRLDistributionPoint::ReasonsToString(TScCRLReasons Reasons) {
  std::string s;
  // Reasons are listed in enum order, from crKeyCompromise to crUnspecified.
  for (int i = crKeyCompromise; i <= crUnspecified; ++i)
    if (Reasons & (1u << i)) {
      if (!s.empty())
        s += ", ";
      s += CRLReasonText(static_cast<TScCRLReason>(i));
    }
  return s;
}

void TScCRLDistributionPoint::ReadDistributionPointName(TScLexemInfo &Row, TScGeneralNames &Target) {
  TScLexemInfo *dp = Row.GetValueByName("DistributionPoint");
  // An absent name, or a choice whose alternative was not resolved, adds nothing.
  if (!LexemPresent(dp) || dp->DataType() == dtChoice)
    return;
  if (SameText(dp->Name, "FullName")) {
    Target.ReadLexem(dp);
  } else if (SameText(dp->Name, "NameRelativeToCRLIssuer")) {
    // A name relative to the CRL issuer becomes one entry titled "Relative Name" whose value is
    // the RDN's text.
    TScGeneralName *g = Target.Add(std::make_unique<TScGeneralName>());
    g->Name = "Relative Name";
    TScRelativeDistinguishedName rdn;
    rdn.ReadLexem(dp);
    g->Value = rdn.GetText();
  }
}

void TScCertCRLDistributionPointsExtension::Decode(const TBytes &Data) {
  if (!DistributionPoints)
    DistributionPoints = std::make_unique<TScCRLDistributionPointList>();
  DistributionPoints->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC, Data);
  TScLexemInfo *rows = c.GetRoot();
  // Each row is one distribution point. Name, reasons and CRL issuer are read independently, and
  // any of them may be absent.
  for (int i = 0; i < rows->GetCount(); ++i) {
    TScLexemInfo *row = rows->GetItem(i);
    TScCRLDistributionPoint *p = DistributionPoints->Add(std::make_unique<TScCRLDistributionPoint>());
    TScCRLDistributionPoint::ReadDistributionPointName(*row, p->DistributionPointName);
    TScCRLDistributionPoint::ReadReasons(row->FindLexem("Reasons"), p->Reasons);
    p->CRLIssuer.ReadLexem(row->FindLexem("CRLIssuer"));
  }
}

std::string TScCertCRLDistributionPointsExtension::GetText() const {
  if (!DistributionPoints)
    return std::string();
  std::string s;
  int i = 0;
  // Entries are numbered from 1. Empty name, reasons and issuer parts are left out of the text.
  for (auto &p : *DistributionPoints) {
    ++i;
    if (i > 1)
      s += "; \r\n";
    s += "[" + std::to_string(i) + "]CRL Distribution Point \r\n";
    const std::string name = p->DistributionPointName.GetText();
    if (!name.empty())
      s += "Distribution Point Name: \r\n" + name;
    const std::string reasons = TScCRLDistributionPoint::ReasonsToString(p->Reasons);
    if (!reasons.empty())
      s += "; \r\nCRL Reasons=" + reasons;
    const std::string issuer = p->CRLIssuer.GetText();
    if (!issuer.empty())
      s += "; \r\nCRL Issuer: \r\n" + issuer;
  }
  return s;
}

// --- information access -------------------------------------------------------------------------

void TScInfoAccess::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScInfoAccess>(Source, ClassName());
  // Assign is called on the existing method and location objects, so both must already exist in
  // this object.
  AccessMethod->Assign(s.AccessMethod.get());
  AccessLocation->Assign(s.AccessLocation.get());
}

namespace {

void DecodeInfoAccess(std::unique_ptr<TScInfoAccessList> &List, TScASN1Description Desc, const TBytes &Data,
                      void (*Parse)(TScASN1Compiler &, TScASN1Description, const TBytes &)) {
  if (!List)
    List = std::make_unique<TScInfoAccessList>();
  List->Clear();
  TScASN1Compiler c;
  Parse(c, Desc, Data);
  TScLexemInfo *rows = c.GetRoot();
  for (int i = 0; i < rows->GetCount(); ++i) {
    TScLexemInfo *row = rows->GetItem(i);
    // A row is either the AccessDescription itself or a row that holds one.
    TScLexemInfo *desc = row->Name == "AccessDescription" ? row : row->FindLexem("AccessDescription");
    TScInfoAccess *a = List->Add(std::make_unique<TScInfoAccess>());
    a->AccessMethod->SetValue(desc->FindLexem("AccessMethod")->AsOID());
    // GetActualLexem gives the GeneralName alternative that is present.
    a->AccessLocation->ReadLexem(*desc->FindLexem("AccessLocation")->GetActualLexem());
  }
}

std::string InfoAccessText(const TScInfoAccessList *List, const char *Title) {
  if (!List)
    return std::string();
  std::string s;
  int i = 0;
  // Each entry is numbered from 1 and shows the method's friendly name, its OID and the location's
  // text.
  for (auto &a : *List) {
    ++i;
    if (i > 1)
      s += "; \r\n";
    s += "[" + std::to_string(i) + "]" + Title + " \r\nAccess Method=" + a->AccessMethod->GetFriendlyName() +
         " (" + a->AccessMethod->Value() + "); \r\nAlternative Name: " + a->AccessLocation->GetText();
  }
  return s;
}

} // namespace

void TScCertAuthorityInfoAccessExtension::Decode(const TBytes &Data) {
  // Raises through ParseOrRaise when the data does not match the description.
  DecodeInfoAccess(AccessDescriptions, asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC, Data, &ParseOrRaise);
}

std::string TScCertAuthorityInfoAccessExtension::GetText() const {
  return InfoAccessText(AccessDescriptions.get(), "Authority Info Access");
}

void TScCertSubjectInfoAccessExtension::Decode(const TBytes &Data) {
  // Same path as the authority extension, read with the subject description.
  DecodeInfoAccess(AccessDescriptions, asn1_SUBJECT_INFO_ACCESS_EXTENSION_DESC, Data, &ParseOrRaise);
}

std::string TScCertSubjectInfoAccessExtension::GetText() const {
  return InfoAccessText(AccessDescriptions.get(), "Subject Info Access");
}

} // namespace bigcommerce
