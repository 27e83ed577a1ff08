// Decoders and texts of the policy extensions.
#include "certs/policy_extensions.h"

#include "pki/oid_names.h"

namespace bigcommerce {

namespace {

// The OID table's name of a dotted identifier, else the dotted text.
std::string DisplayName(const std::string &OIdText) {
  const std::string n = OIDToName(OIdText);
  return n.empty() ? OIdText : n;
}

} // namespace

void TScPolicy::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScPolicy>(Source, ClassName());
  PolicyIdentifier = s.PolicyIdentifier;
  Qualifiers = s.Qualifiers;
}

// Decode replaces any earlier content: the list is created on first use and emptied before
// parsing. A decode that raises midway keeps only the policies added before the failure.
void TScCertPoliciesExtension::Decode(const TBytes &Data) {
  if (!Policies)
    Policies = std::make_unique<TScPolicyList>();
  Policies->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_CERTIFICATE_POLICIES_EXTENSION_DESC, Data);
  TScLexemInfo *rows = c.GetRoot();
  for (int i = 0; i < rows->GetCount(); ++i) {
    TScLexemInfo *row = rows->GetItem(i);
    TScPolicy *p = Policies->Add(std::make_unique<TScPolicy>());
    p->PolicyIdentifier = RowElement(row, "Identifier")->AsOID();
    TScLexemInfo *qs = row->FindLexem("Qualifiers");
    // An absent Qualifiers element counts as zero qualifiers, so a policy with only an identifier
    // decodes to an empty vector instead of failing.
    const int n = qs->IsNull() ? 0 : qs->GetCount();
    p->Qualifiers.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      TScQualifier &q = p->Qualifiers[static_cast<size_t>(j)];
      TScLexemInfo *qrow = qs->GetItem(j);
      q.PolicyQualifierId = qrow->FindLexem("QualifierId")->AsOID();
      TScLexemInfo *value = qrow->FindLexem("Qualifier")->GetActualLexem();
      // This is the CPS pointer qualifier (id-qt-cps). Its value must be the CPSuri alternative;
      // any other choice raises seWrongExtensionData.
      if (q.PolicyQualifierId == "1.3.6.1.5.5.7.2.1") {
        if (value->Name != "CPSuri")
          throw EScError(seWrongExtensionData);
        q.CPSuri = value->AsString();
      } else if (q.PolicyQualifierId == "1.3.6.1.5.5.7.2.2") {
        // This is the user notice qualifier (id-qt-unotice). Both of its parts are optional, and
        // an absent organization or explicit text is stored as an empty string.
        TScLexemInfo *org = value->GetValueByName("Organization");
        q.Organization = LexemPresent(org) ? org->AsString() : std::string();
        TScLexemInfo *text = value->GetValueByName("ExplicitText");
        q.ExplicitText = LexemPresent(text) ? text->AsString() : std::string();
      } else {
        // A qualifier id other than these two rejects the whole extension instead of being kept as
        // an unknown qualifier.
        throw EScError(seWrongExtensionData);
      }
    }
  }
}

// The counters are 1-based. One policy with one CPS qualifier gives "[1]Certificate Policy:
// \r\nPolicy Identifier=…; \r\n[1,1]Policy Qualifier Info: \r\nPolicy Qualifier Id=…; Qualifier: "
// followed by the URI.
std::string TScCertPoliciesExtension::GetText() const {
  if (!Policies)
    return std::string();
  std::string s;
  int i = 0;
  for (auto &p : *Policies) {
    ++i;
    // The separator goes only between policies, so the text neither starts nor ends with it.
    if (i > 1)
      s += "; \r\n";
    s += "[" + std::to_string(i) +
         "]Certificate Policy: \r\nPolicy Identifier=" + DisplayName(p->PolicyIdentifier);
    int j = 0;
    for (const TScQualifier &q : p->Qualifiers) {
      ++j;
      s += "; \r\n[" + std::to_string(i) + "," + std::to_string(j) +
           "]Policy Qualifier Info: \r\nPolicy Qualifier Id=" + DisplayName(q.PolicyQualifierId) +
           "; Qualifier: ";
      if (q.PolicyQualifierId == "1.3.6.1.5.5.7.2.1") {
        s += q.CPSuri;
      } else if (q.PolicyQualifierId == "1.3.6.1.5.5.7.2.2") {
        // Organization is printed only when non-empty, while Explicit Text is always printed, even
        // when empty.
        if (!q.Organization.empty())
          s += "Organization=" + q.Organization + "; ";
        s += "Explicit Text=" + q.ExplicitText;
      }
    }
  }
  return s;
}

// Assign copies into the existing OId objects instead of replacing the pointers, so both must
// already exist, which both constructors ensure.
void TScPolicyMapping::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScPolicyMapping>(Source, ClassName());
  IssuerDomainPolicy->Assign(s.IssuerDomainPolicy.get());
  SubjectDomainPolicy->Assign(s.SubjectDomainPolicy.get());
}

void TScCertPolicyMappingsExtension::Decode(const TBytes &Data) {
  if (!PolicyMappings)
    PolicyMappings = std::make_unique<TScPolicyMappingList>();
  PolicyMappings->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_POLICY_MAPPINGS_EXTENSION_DESC, Data);
  TScLexemInfo *rows = c.GetRoot();
  for (int i = 0; i < rows->GetCount(); ++i) {
    TScLexemInfo *row = rows->GetItem(i);
    // Each row yields one mapping, built from its issuer and subject domain policy OIDs in that
    // order.
    PolicyMappings->Add(std::make_unique<TScPolicyMapping>(row->FindLexem("IssuerDomainPolicy")->AsOID(),
                                                           row->FindLexem("SubjectDomainPolicy")->AsOID()));
  }
}

std::string TScCertPolicyMappingsExtension::GetText() const {
  if (!PolicyMappings)
    return std::string();
  std::string s;
  for (auto &m : *PolicyMappings) {
    // The first entry's text is never empty because it starts with a label, so this places the
    // separator only between mappings.
    if (!s.empty())
      s += "; \r\n";
    s += "Issuer Domain Policy=" + m->IssuerDomainPolicy->GetFriendlyName() +
         ", Subject Domain Policy=" + m->SubjectDomainPolicy->GetFriendlyName();
  }
  return s;
}

} // namespace bigcommerce
