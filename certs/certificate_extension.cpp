// The extension base, the registry from identifier to class, and the extension list.
#include "certs/certificate_extension.h"

#include <cstring>

#include "certs/crl_extensions.h"
#include "certs/key_extensions.h"
#include "certs/name_constraints.h"
#include "certs/policy_extensions.h"
#include "certs/sct_extension.h"

namespace bigcommerce {

// Each byte gives two digits, high nibble first: 0xAB becomes "ab", or "AB" when Upper is set; an
// empty span gives an empty string.
std::string HexText(std::span<const uint8_t> Data, bool Upper) {
  const char *d = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  s.reserve(Data.size() * 2);
  for (uint8_t b : Data) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

std::string LowerHex(const TBytes &Data) {
  return HexText(std::span<const uint8_t>(Data.data(), Data.size()), false);
}

// The root itself is checked first, so a description whose top element bears Name is found as well
// as one that nests it.
TScLexemInfo *ElementOf(TScASN1Compiler &Compiler, const std::string &Name) {
  TScLexemInfo *root = Compiler.GetRoot();
  return root->Name == Name ? root : root->GetValueByName(Name);
}

TScLexemInfo *RowElement(TScLexemInfo *Row, const std::string &Name) {
  return Row->Name == Name ? Row : Row->GetValueByName(Name);
}

// Null means absent; a complex CHOICE counts as present only once ChoiceIndex names an alternative
// (negative: none was taken); any other element is present unless IsNull.
bool LexemPresent(const TScLexemInfo *Lexem) {
  if (!Lexem)
    return false;
  if (Lexem->DataType() == dtChoice && Lexem->IsComplex())
    return static_cast<const TScComplexLexemInfo *>(Lexem)->ChoiceIndex >= 0;
  return !Lexem->IsNull();
}

void TScCertificateExtension::Init(const std::string &OIdText, bool Critical, const TBytes &Data) {
  OId->SetValue(OIdText);
  FCritical = Critical;
  FRawData = Data;
  Decode(Data);
}

std::unique_ptr<TScCertificateExtension> TScCertificateExtension::Create(const TClass *Class,
                                                                         const std::string &OIdText,
                                                                         bool Critical, const TBytes &Data) {
  // The new object stays owned by o until the cast shows it is an extension, so an object of an
  // unrelated class is destroyed before seInvalidObjectClass is raised; ownership then passes to
  // ext, which holds it while Init decodes.
  std::unique_ptr<TObject> o(Class->Create());
  auto *e = dynamic_cast<TScCertificateExtension *>(o.get());
  if (!e)
    throw EScError(seInvalidObjectClass);
  o.release();
  std::unique_ptr<TScCertificateExtension> ext(e);
  ext->Init(OIdText, Critical, Data);
  return ext;
}

// Rebuilt through Create with the dynamic class, so a subclass comes back as that subclass with
// its fields decoded afresh from the raw bytes rather than copied.
std::unique_ptr<TScPersistent> TScCertificateExtension::Clone() const {
  return Create(ClassType(), OId->Value(), FCritical, FRawData);
}

void TScCertificateExtension::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScCertificateExtension>(Source, ClassName());
  // Self-assignment returns at once; otherwise Decode runs this object's own decoder over the
  // copied bytes, which may belong to a source of another class.
  if (&s == this)
    return;
  OId->Assign(s.OId.get());
  FCritical = s.FCritical;
  FRawData = s.FRawData;
  Decode(FRawData);
}

// The base decoder accepts any bytes and keeps nothing; subclasses override it to fill their
// fields.
void TScCertificateExtension::Decode(const TBytes &) {}

std::string TScCertificateExtension::GetText() const {
  return LowerHex(FRawData);
}

// Only seWrongDataFormat from the reader becomes the extension error; other EScError codes pass
// through unchanged, and a parse that just returns false also ends in seWrongExtensionData.
void TScCertificateExtension::ParseOrRaise(TScASN1Compiler &Compiler, TScASN1Description Desc,
                                           const TBytes &Data) {
  bool ok = false;
  try {
    ok = Compiler.ParseBytes(Desc, Data);
  } catch (const EScError &e) {
    // Malformed DER inside the value is a mismatch of the value, whatever the reader called it.
    if (e.ErrorCode != seWrongDataFormat)
      throw;
  }
  if (!ok)
    throw EScError(seWrongExtensionData);
}

// --- registry -----------------------------------------------------------------------------------

namespace {

struct TRegistryRow {
  const char *OId;
  const TClass *(*Class)();
};

// In the order the identifiers are compared.
const TRegistryRow Registry[] = {
    {"2.5.29.10", &TScCertBasicConstraintsExtension::ClassInfo},
    {"2.5.29.19", &TScCertBasicConstraintsExtension::ClassInfo},
    {"2.5.29.15", &TScCertKeyUsageExtension::ClassInfo},
    {"2.5.29.37", &TScCertExtendedKeyUsageExtension::ClassInfo},
    {"2.5.29.14", &TScCertSubjectKeyIdExtension::ClassInfo},
    {"2.5.29.35", &TScCertAuthorityKeyIdExtension::ClassInfo},
    {"2.5.29.1", &TScCertAuthorityKeyIdExtension::ClassInfo},
    {"2.5.29.17", &TScCertSubjectAlternativeNameExtension::ClassInfo},
    {"2.5.29.18", &TScCertIssuerAlternativeNameExtension::ClassInfo},
    {"2.5.29.9", &TScCertSubjectDirectoryAttributesExtension::ClassInfo},
    {"2.5.29.30", &TScCertNameConstraintsExtension::ClassInfo},
    {"2.5.29.32", &TScCertPoliciesExtension::ClassInfo},
    {"2.5.29.33", &TScCertPolicyMappingsExtension::ClassInfo},
    {"2.5.29.31", &TScCertCRLDistributionPointsExtension::ClassInfo},
    {"2.5.29.46", &TScCertFreshestCRLExtension::ClassInfo},
    {"1.3.6.1.5.5.7.1.1", &TScCertAuthorityInfoAccessExtension::ClassInfo},
    {"1.3.6.1.5.5.7.1.11", &TScCertSubjectInfoAccessExtension::ClassInfo},
    {"2.5.29.20", &TScCRLNumberExtension::ClassInfo},
    {"2.5.29.27", &TScCRLDeltaIndicatorExtension::ClassInfo},
    {"2.5.29.28", &TScCRLIssuingDistributionPointExtension::ClassInfo},
    {"2.5.29.21", &TScCRLReasonCodeExtension::ClassInfo},
    {"2.5.29.24", &TScCRLInvalidityDateExtension::ClassInfo},
    {"2.5.29.29", &TScCRLCertificateIssuerExtension::ClassInfo},
    {"1.3.6.1.4.1.11129.2.4.2", &TScCertSignedCertificateTimestampListExtension::ClassInfo},
};

} // namespace

// A linear scan comparing the dotted text exactly, first match wins; two identifiers each lead to
// the basic-constraints and the authority-key-identifier classes. An unknown identifier gets the
// base class, which keeps the raw value and shows it as hex.
const TClass *TScExtensions::ClassForOId(const std::string &OIdText) {
  for (const auto &r : Registry)
    if (OIdText == r.OId)
      return r.Class();
  return TScCertificateExtension::ClassInfo();
}

void TScExtensions::ReadLexem(TScLexemInfo *Lexem) {
  // Cleared before the null check, so a null or absent field leaves an empty list.
  Clear();
  if (!Lexem || Lexem->IsNull())
    return;
  for (int i = 0; i < Lexem->GetCount(); ++i) {
    TScLexemInfo *row = Lexem->GetItem(i);
    const std::string id = row->FindLexem("ExtnID")->AsOID();
    TScLexemInfo *crit = row->FindLexem("Critical");
    // A missing Critical element reads as false instead of being read as a boolean.
    const bool critical = !crit->IsNull() && crit->AsBoolean();
    const TBytes value = row->FindLexem("ExtnValue")->AsBytes();
    // Each row is created through its registry class and decoded at once, so a value the class
    // cannot parse raises here.
    Add(TScCertificateExtension::Create(ClassForOId(id), id, critical, value));
  }
}

TScCertificateExtension *TScExtensions::FindExtensionByClass(const TClass *Class) const {
  // Walks the list in order comparing ClassType pointers, so the first exact match is returned.
  for (auto &e : *this)
    if (e->ClassType() == Class)
      return e.get();
  return nullptr;
}

} // namespace bigcommerce
