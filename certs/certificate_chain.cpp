// Certificate checks against an issuer, revocation through caller-supplied CRL handlers, and the chain
// check with explicit trust anchors.
#include "certs/certificate_chain.h"

#include <algorithm>

#include "certs/crl.h"
#include "certs/key_extensions.h"
#include "certs/name_constraints.h"
#include "certs/policy_extensions.h"

namespace bigcommerce {

namespace {

constexpr uint8_t NoReason = 255;

bool IsExactly(const TScCertificateExtension &E, const TClass *C) {
  return E.ClassType() == C;
}

// Signature algorithms with no separate hash of their own (pure EdDSA).
bool HashlessSignature(const TScSignatureAlgorithmIdentifier &Alg) {
  const std::string &oid = Alg.Algorithm().Value();
  return oid == "1.3.101.112" || oid == "1.3.101.113";
}

// An issuer key or signature algorithm that cannot be used (an unknown algorithm, DSA parameters to
// inherit) verifies nothing: the signature counts as invalid rather than ending the check.
bool SignedBy(TScCertificate &C, TScCertificate &Issuer) {
  try {
    return C.VerifySignature(Issuer);
  } catch (const EScError &) {
    return false;
  }
}

bool KeyIsRSA(TScCertificate &C) {
  try {
    return C.GetKey()->GetAlgorithm() == aaRSA;
  } catch (const EScError &) {
    return false;
  }
}

const char *const EmailAddressOId = "1.2.840.113549.1.9.1";
const char *const CommonNameOId = "2.5.4.3";
// Names times subtrees one certificate may cost; a chain past it counts as a violation.
constexpr size_t MaxNameChecks = 1 << 20;

bool IsSelfIssued(TScCertificate &C) {
  return C.GetIssuerName().Equals(&C.GetSubjectName());
}

// A commonName that reads as a host name (letters, digits, '-', '_', '*' and at least one '.'): the
// TLS host check falls back to it when there is no DNS name, so DNS constraints hold for it too.
bool LooksLikeHostName(const std::string &Name) {
  if (Name.find('.') == std::string::npos)
    return false;
  for (char c : Name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' && c != '*')
      return false;
  return true;
}

// Every name of C (the subject, its email addresses, the subject alternative names and, for the
// end-entity certificate without DNS names, a host-like commonName) within NC's subtrees.
bool NamesAllowed(TScCertificate &C, const TScCertNameConstraintsExtension &NC, bool EndEntity) {
  const TScDistinguishedName &subject = C.GetSubjectName();
  auto *san = C.GetExtensions().Find<TScCertSubjectAlternativeNameExtension>();
  const size_t names = 1 + static_cast<size_t>(subject.GetAttrCount()) +
                       (san && san->GeneralNames ? static_cast<size_t>(san->GeneralNames->GetCount()) : 0);
  if (names * NC.SubtreeCount() > MaxNameChecks)
    return false;
  if (subject.GetCount() > 0 && !NC.AllowsDirectoryName(subject))
    return false;
  std::string commonName;
  for (auto &rdn : subject.RDNs)
    for (auto &a : rdn->Attributes) {
      if (a->AttrType->Value() == EmailAddressOId && !NC.AllowsEmail(a->GetAsString()))
        return false;
      if (a->AttrType->Value() == CommonNameOId && commonName.empty())
        commonName = a->GetAsString();
    }
  bool anyDns = false;
  if (san && san->GeneralNames)
    for (auto &g : *san->GeneralNames) {
      bool ok = true;
      if (g->Name == "DNSName") {
        anyDns = true;
        ok = NC.AllowsDNSName(g->Value);
      } else if (g->Name == "Rfc822Name") {
        ok = NC.AllowsEmail(g->Value);
      } else if (g->Name == "IPAddress") {
        ok = NC.AllowsIPAddress(g->AddressOctets());
      } else if (g->Name == "DirectoryName") {
        ok = NC.AllowsDirectoryName(g->DirectoryName);
      }
      if (!ok)
        return false;
    }
  if (EndEntity && !anyDns && LooksLikeHostName(commonName) && !NC.AllowsDNSName(commonName))
    return false;
  return true;
}

// RFC 5280 4.2.1.10 and 6.1.3 (b), (c): the name constraints of every CA of the chain, the anchor
// included and critical or not, hold for all certificates below it except self-issued intermediates.
// A critical extension with a subtree form these checks do not cover fails closed.
void CheckNameConstraints(const std::vector<TScCertificate *> &Chain, TScCertificateStatusSet &Status) {
  for (size_t k = 1; k < Chain.size(); ++k) {
    auto *nc = Chain[k]->GetExtensions().Find<TScCertNameConstraintsExtension>();
    if (!nc)
      continue;
    if (nc->HasUncheckedForm && nc->Critical())
      AddStatus(Status, csUnknownCriticalExtension);
    for (size_t j = 0; j < k; ++j) {
      if (j > 0 && IsSelfIssued(*Chain[j]))
        continue;
      if (!NamesAllowed(*Chain[j], *nc, j == 0))
        AddStatus(Status, csInvalidSubjectName);
    }
  }
}

// A CRL issued in the future, or with a critical extension the checks do not process, is not used.
bool CRLUsable(TScCRL &CRL, TDateTime Now) {
  return CRL.GetThisUpdate() <= Now && !CRL.HasUnknownCriticalExtension();
}

// Past its nextUpdate even after the handler was asked for a fresh one. A CRL without nextUpdate
// (which reads as the zero date) does not say when it goes stale.
bool CRLExpired(TScCRL &CRL, TDateTime Now) {
  const TDateTime next = CRL.GetNextUpdate();
  return next != 0 && next < Now;
}

// Every critical extension must be one the checks understand.
void CheckCriticalExtensions(TScCertificate &C, TScCertificateStatusSet &Status) {
  static const TClass *const Known[] = {
      TScCertBasicConstraintsExtension::ClassInfo(), TScCertKeyUsageExtension::ClassInfo(),
      TScCertExtendedKeyUsageExtension::ClassInfo(), TScCertSubjectAlternativeNameExtension::ClassInfo(),
      TScCertPoliciesExtension::ClassInfo(),         TScCertCRLDistributionPointsExtension::ClassInfo(),
      TScCertNameConstraintsExtension::ClassInfo()};
  for (auto &e : C.GetExtensions()) {
    if (!e->Critical())
      continue;
    bool known = false;
    for (const TClass *k : Known)
      known = known || IsExactly(*e, k);
    if (!known)
      AddStatus(Status, csUnknownCriticalExtension);
  }
}

} // namespace

bool TScCertificate::CheckPolicies(const TScCertPoliciesExtension *CertificatePolicies,
                                   const TScCertPoliciesExtension *IssuerPolicies) {
  if (!CertificatePolicies || !IssuerPolicies || !CertificatePolicies->Policies || !IssuerPolicies->Policies)
    return false;
  for (auto &q : *IssuerPolicies->Policies)
    if (q->PolicyIdentifier == "2.5.29.32.0")
      return true;
  for (auto &p : *CertificatePolicies->Policies) {
    bool found = false;
    for (auto &q : *IssuerPolicies->Policies)
      if (q->PolicyIdentifier == p->PolicyIdentifier) {
        found = true;
        break;
      }
    if (!found)
      return false;
  }
  return true;
}

void TScCertificate::VerifyCertificate(const TScObtainCRLEvent &OnObtainCRL, TScCertificate *Issuer,
                                       TScCertificateStatusSet &Status) {
  const TDateTime now = NowUTC();
  if (now < GetNotBefore() || now > GetNotAfter())
    AddStatus(Status, csExpired);

  if (!Issuer) {
    // A self-signed certificate checked alone stops here, after its critical extensions; whether it
    // is trusted is the chain check's decision, taken from the caller's anchors.
    if (GetIsSelfSigned()) {
      CheckCriticalExtensions(*this, Status);
      return;
    }
  } else {
    if (!GetIssuerName().Equals(&Issuer->GetSubjectName()))
      AddStatus(Status, csIssuerNotEqualSubject);
    const TScCertPoliciesExtension *policies = GetExtensions().Find<TScCertPoliciesExtension>();
    if (policies && !policies->Critical())
      policies = nullptr;
    bool basicSeen = false;
    for (auto &e : Issuer->GetExtensions()) {
      if (auto *bc = dynamic_cast<TScCertBasicConstraintsExtension *>(e.get())) {
        basicSeen = true;
        if (!bc->CA)
          AddStatus(Status, csInvalidBasicConstraints);
      } else if (auto *ku = dynamic_cast<TScCertKeyUsageExtension *>(e.get())) {
        if (!HasFlag(ku->KeyUsageFlags, kfKeyCertSign))
          AddStatus(Status, csInvalidKeyUsage);
      } else if (auto *ip = dynamic_cast<TScCertPoliciesExtension *>(e.get())) {
        if (policies && !CheckPolicies(policies, ip))
          AddStatus(Status, csInvalidPolicies);
        policies = nullptr;
      }
    }
    if (!basicSeen)
      AddStatus(Status, csInvalidBasicConstraints);
    if (policies && !Issuer->GetIsSelfSigned() && !Issuer->GetIssuerName().Equals(&Issuer->GetSubjectName()))
      AddStatus(Status, csInvalidPolicies);
    if (!SignedBy(*this, *Issuer))
      AddStatus(Status, csInvalidSignature);
  }

  // Signature strength. No hash (outside pure EdDSA), MD2, MD4 and MD5 are forbidden whatever the key;
  // SHA-1 is insecure for certificates with an RSA key. A signature algorithm this library does not
  // know gets no strength flag: nothing it signed verifies here.
  try {
    TScSignatureAlgorithmIdentifier &alg = GetSignatureAlgorithm();
    TScHashAlgorithm hash;
    TScPaddingMode padding;
    GetSignatureHashAndPadding(alg, hash, padding);
    if ((hash == haNone && !HashlessSignature(alg)) || hash == haMD5 || hash == haMD4 || hash == haMD2)
      AddStatus(Status, csForbiddenSignature);
    else if (hash == haSHA1 && KeyIsRSA(*this))
      AddStatus(Status, csInsecureSignature);
  } catch (const EScError &) {
  }

  if (OnObtainCRL)
    CheckRevocation(OnObtainCRL, Issuer, Status);

  CheckCriticalExtensions(*this, Status);
}

void TScCertificate::CheckRevocation(const TScObtainCRLEvent &OnObtainCRL, TScCertificate *Issuer,
                                     TScCertificateStatusSet &Status) {
  if (!OnObtainCRL)
    throw EScError(seInvalidInputArgs);
  {
    TScItemLock lock(*this);
    if (!FDistributionPoints)
      FDistributionPoints = GetExtensions().Find<TScCertCRLDistributionPointsExtension>();
  }
  TScCertCRLDistributionPointsExtension *points = FDistributionPoints;
  if (!points || !points->DistributionPoints)
    return;
  TScCertFreshestCRLExtension *freshest = GetExtensions().Find<TScCertFreshestCRLExtension>();
  FRevocationReason = NoReason;
  bool used = false;
  const TDateTime now = NowUTC();
  int i = -1;
  for (auto &point : *points->DistributionPoints) {
    ++i;
    FRevocationReason = NoReason;
    if (point->DistributionPointName.GetCount() == 0)
      continue;
    std::shared_ptr<TScCRL> crl;
    try {
      OnObtainCRL(this, point->DistributionPointName, false, crl);
    } catch (const Exception &) {
      continue;
    }
    if (!crl)
      continue;
    if (crl->GetNextUpdate() < now) {
      try {
        OnObtainCRL(this, point->DistributionPointName, true, crl);
      } catch (const Exception &) {
        continue;
      }
      if (!crl)
        continue;
    }
    if (!CRLUsable(*crl, now)) {
      AddStatus(Status, csCRLIsNotValid);
      continue;
    }
    used = true;
    if (CRLExpired(*crl, now))
      AddStatus(Status, csCRLIsNotValid);
    if (!crl->IsValidForCertificate(this, point.get()))
      AddStatus(Status, csCRLIsNotValid);
    if (freshest && freshest->DistributionPoints && freshest->DistributionPoints->GetCount() > i) {
      TScCRLDistributionPoint *fp = freshest->DistributionPoints->GetItem(i);
      if (fp->DistributionPointName.GetCount() == 0) {
        AddStatus(Status, csCRLIsNotValid);
        continue;
      }
      CheckDeltaCRL(OnObtainCRL, fp->DistributionPointName, crl.get(), Issuer, Status);
    }
    if (auto *own = crl->GetCrlExtensions().Find<TScCertFreshestCRLExtension>())
      if (own->DistributionPoints)
        for (auto &dp : *own->DistributionPoints) {
          if (dp->DistributionPointName.GetCount() == 0)
            AddStatus(Status, csCRLIsNotValid);
          else
            CheckDeltaCRL(OnObtainCRL, dp->DistributionPointName, crl.get(), Issuer, Status);
        }
    if (Issuer)
      crl->CheckIssuer(Issuer, Status);
    TScCRLReason reason;
    if (crl->IsCertificateRevoked(this, reason) && FRevocationReason != crRemoveFromCRL)
      FRevocationReason = reason;
    if (FRevocationReason != NoReason && FRevocationReason != crRemoveFromCRL) {
      AddStatus(Status, csCertificateIsRevoked);
      return;
    }
  }
  if (!used && points->DistributionPoints->GetCount() > 0)
    AddStatus(Status, csCRLNotFound);
}

void TScCertificate::CheckDeltaCRL(const TScObtainCRLEvent &OnObtainCRL,
                                   const TScGeneralNames &DistributionPointName, TScCRL *BaseCRL,
                                   TScCertificate *Issuer, TScCertificateStatusSet &Status) {
  if (!BaseCRL || !OnObtainCRL)
    throw EScError(seInvalidInputArgs);
  std::shared_ptr<TScCRL> delta;
  try {
    OnObtainCRL(this, DistributionPointName, false, delta);
  } catch (const Exception &) {
    return;
  }
  if (!delta)
    return;
  const TDateTime now = NowUTC();
  if (delta->GetNextUpdate() < now) {
    try {
      OnObtainCRL(this, DistributionPointName, true, delta);
    } catch (const Exception &) {
      AddStatus(Status, csCRLNotFound);
      return;
    }
    if (!delta) {
      AddStatus(Status, csCRLNotFound);
      return;
    }
  }
  if (!CRLUsable(*delta, now)) {
    AddStatus(Status, csCRLIsNotValid);
    return;
  }
  if (delta->GetNextUpdate() < now)
    AddStatus(Status, csCRLIsNotValid);
  if (!BaseCRL->MatchesDeltaCRL(delta.get()))
    AddStatus(Status, csCRLIsNotValid);
  if (Issuer)
    delta->CheckIssuer(Issuer, Status);
  TScCRLReason reason;
  if (delta->IsCertificateRevoked(this, reason) && FRevocationReason != crRemoveFromCRL)
    FRevocationReason = reason;
}

// --- chains ---------------------------------------------------------------------------------------

namespace {

std::string SubjectKeyId(TScCertificate &C) {
  auto *e = C.GetExtensions().Find<TScCertSubjectKeyIdExtension>();
  return e ? e->KeyIdentifier : std::string();
}

std::string AuthorityKeyId(TScCertificate &C) {
  auto *e = C.GetExtensions().Find<TScCertAuthorityKeyIdExtension>();
  return e ? e->KeyIdentifier : std::string();
}

// A depth-first search over issuer candidates with a budget of signature checks.
class TPathSearch {
public:
  TPathSearch(const std::vector<TScCertificate *> &Pool, const TScCertificateChain::TFindAnchors &FindAnchors)
      : Pool(Pool), FindAnchors(FindAnchors) {}

  bool Extend(TScCertificate *Current) {
    if (Path.size() >= TScCertificateChain::MaxPathLength)
      return false;
    const TScDistinguishedName &issuer = Current->GetIssuerName();
    if (FindAnchors)
      for (TScCertificate *a : FindAnchors(issuer))
        if (a && Signed(*Current, *a)) {
          Anchor = a;
          return true;
        }
    std::vector<TScCertificate *> candidates;
    for (TScCertificate *c : Pool)
      if (c && c != Current && c->GetSubjectName().Equals(&issuer) &&
          std::find(Path.begin(), Path.end(), c) == Path.end())
        candidates.push_back(c);
    // Key identifiers only order the candidates; the signature decides.
    const std::string aki = AuthorityKeyId(*Current);
    if (!aki.empty())
      std::stable_partition(candidates.begin(), candidates.end(),
                            [&](TScCertificate *c) { return SubjectKeyId(*c) == aki; });
    for (TScCertificate *c : candidates) {
      if (IsSelfIssued(*c) && (!Spend() || c->GetIsSelfSigned()))
        continue; // a root the peer sent is no path to an anchor
      if (!Signed(*Current, *c))
        continue;
      Path.push_back(c);
      if (Extend(c))
        return true;
      Path.pop_back();
    }
    return false;
  }

  std::vector<TScCertificate *> Path;
  TScCertificate *Anchor = nullptr;

private:
  bool Spend() { return Budget-- > 0; }
  bool Signed(TScCertificate &C, TScCertificate &Issuer) { return Spend() && SignedBy(C, Issuer); }

  const std::vector<TScCertificate *> &Pool;
  const TScCertificateChain::TFindAnchors &FindAnchors;
  int Budget = TScCertificateChain::MaxPathSignatureChecks;
};

} // namespace

std::vector<TScCertificate *> TScCertificateChain::BuildPath(TScCertificate *Leaf,
                                                             const std::vector<TScCertificate *> &Pool,
                                                             const TFindAnchors &FindAnchors,
                                                             TScCertificate *&Anchor) {
  Anchor = nullptr;
  if (!Leaf)
    return {};
  TPathSearch search(Pool, FindAnchors);
  search.Path.push_back(Leaf);
  if (!search.Extend(Leaf))
    return {};
  Anchor = search.Anchor;
  return search.Path;
}

bool TScCertificateChain::IsAnchor(TScCertificate *Certificate,
                                   const std::vector<TScCertificate *> &TrustedAnchors) {
  if (!Certificate)
    return false;
  for (TScCertificate *a : TrustedAnchors) {
    if (!a)
      continue;
    if (a == Certificate)
      return true;
    a->CheckReady();
    Certificate->CheckReady();
    if (a->FRawData.Equals(Certificate->FRawData))
      return true;
  }
  return false;
}

void TScCertificateChain::VerifyChain(const TScObtainCRLEvent &OnObtainCRL,
                                      const std::vector<TScCertificate *> &Certificates,
                                      const std::vector<TScCertificate *> &TrustedAnchors,
                                      TScCertificateStatusSet &Status) {
  Status = 0;
  AddStatus(Status, csUntrustedRoot);
  std::vector<TScCertificate *> chain;
  for (TScCertificate *c : Certificates)
    if (!c)
      throw EScError(seInvalidInputArgs);
    else
      chain.push_back(c);
  if (chain.empty())
    return;

  // A chain that stops below its root is completed with the anchor that issued its last certificate.
  TScCertificate *last = chain.back();
  if (!IsAnchor(last, TrustedAnchors) && !last->GetIsSelfSigned())
    for (TScCertificate *a : TrustedAnchors)
      if (a && last->GetIssuerName().Equals(&a->GetSubjectName()) && SignedBy(*last, *a)) {
        chain.push_back(a);
        break;
      }

  for (size_t i = 0; i + 1 < chain.size(); ++i)
    chain[i]->VerifyCertificate(OnObtainCRL, chain[i + 1], Status);
  last = chain.back();
  last->VerifyCertificate(OnObtainCRL, nullptr, Status);
  if (IsAnchor(last, TrustedAnchors) && last->GetIsSelfSigned())
    RemoveStatus(Status, csUntrustedRoot);
  CheckNameConstraints(chain, Status);

  // RFC 5280 6.1.4 (l), (m): a CA's path length limits the non-self-issued intermediates below it.
  for (size_t k = 1; k < chain.size(); ++k) {
    auto *bc = chain[k]->GetExtensions().Find<TScCertBasicConstraintsExtension>();
    if (!bc || !bc->HasPathLenConstraint)
      continue;
    int64_t below = 0;
    for (size_t j = 1; j < k; ++j)
      if (!chain[j]->GetIssuerName().Equals(&chain[j]->GetSubjectName()))
        ++below;
    if (bc->PathLenConstraint < 0 || below > static_cast<int64_t>(bc->PathLenConstraint))
      AddStatus(Status, csInvalidBasicConstraints);
  }
}

} // namespace bigcommerce
