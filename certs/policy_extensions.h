// The certificate policies and policy mappings extensions (RFC 5280 sections 4.2.1.4 and 4.2.1.5).
#pragma once
#include <vector>

#include "certs/certificate_extension.h"

namespace bigcommerce {

// Which text fields are filled depends on PolicyQualifierId. The CPS id fills CPSuri, and the user
// notice id fills Organization and ExplicitText; the others stay empty.
struct TScQualifier {
  std::string PolicyQualifierId;
  std::string CPSuri;
  std::string Organization;
  std::string ExplicitText;
};

// One policy information entry: its identifier as dotted text and its qualifiers in the order they
// were encoded.
class TScPolicy : public TScPersistent {
  BC_CLASS(TScPolicy, TScPersistent)
public:
  std::unique_ptr<TScPersistent> Clone() const override { return CloneOf(*this); }
  void Assign(const TScPersistent *Source) override;
  std::string PolicyIdentifier;
  // Qualifiers is held by value, so Assign copies the whole vector and later edits to the source
  // don't reach this policy.
  std::vector<TScQualifier> Qualifiers;
};

class TScPolicyList : public TScPersistentObjectList<TScPolicy> {
public:
  TScPolicy *GetPolicy(int Index) const { return GetItem(Index); }
  void SetPolicy(int Index, std::unique_ptr<TScPolicy> Value) { SetItem(Index, std::move(Value)); }
};

// Policies stays null until the first Decode, and GetText returns an empty string while it is
// null.
class TScCertPoliciesExtension : public TScCertificateExtension {
  BC_CLASS(TScCertPoliciesExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  std::unique_ptr<TScPolicyList> Policies;
};

class TScPolicyMapping : public TScPersistent {
  BC_CLASS(TScPolicyMapping, TScPersistent)
public:
  // Both OId members are created here and in the other constructor, and Assign relies on that
  // because it copies into them.
  TScPolicyMapping()
      : IssuerDomainPolicy(std::make_unique<TScOId>()), SubjectDomainPolicy(std::make_unique<TScOId>()) {}
  TScPolicyMapping(const std::string &Issuer, const std::string &Subject)
      : IssuerDomainPolicy(std::make_unique<TScOId>(Issuer)),
        SubjectDomainPolicy(std::make_unique<TScOId>(Subject)) {}
  std::unique_ptr<TScPersistent> Clone() const override { return CloneOf(*this); }
  void Assign(const TScPersistent *Source) override;
  std::unique_ptr<TScOId> IssuerDomainPolicy;
  std::unique_ptr<TScOId> SubjectDomainPolicy;
};

class TScPolicyMappingList : public TScPersistentObjectList<TScPolicyMapping> {
public:
  TScPolicyMapping *GetPolicyMapping(int Index) const { return GetItem(Index); }
  void SetPolicyMapping(int Index, std::unique_ptr<TScPolicyMapping> Value) {
    SetItem(Index, std::move(Value));
  }
};

// PolicyMappings is null until the first Decode. Each entry pairs an issuer domain policy with the
// subject domain policy it maps to.
class TScCertPolicyMappingsExtension : public TScCertificateExtension {
  BC_CLASS(TScCertPolicyMappingsExtension, TScCertificateExtension)
public:
  void Decode(const TBytes &Data) override;
  std::string GetText() const override;
  std::unique_ptr<TScPolicyMappingList> PolicyMappings;
};

} // namespace bigcommerce
