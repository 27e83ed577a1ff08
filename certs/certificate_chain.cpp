// Certificate checks against an issuer, revocation through caller-supplied CRL handlers, and the chain
// check with explicit trust anchors.
#include "certs/certificate_chain.h"

#include "certs/crl.h"
#include "certs/key_extensions.h"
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

bool KeyIsRSA(TScCertificate &C) {
  try {
    return C.GetKey()->GetAlgorithm() == aaRSA;
  } catch (const EScError &) {
    return false;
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
    // A self-signed certificate checked alone stops here; whether it is trusted is the chain check's
    // decision, taken from the caller's anchors.
    if (GetIsSelfSigned())
      return;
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
    // An issuer key that cannot be built (an unknown algorithm, DSA parameters to inherit) verifies
    // nothing: the signature counts as invalid rather than ending the check.
    bool signatureOk = false;
    try {
      signatureOk = VerifySignature(*Issuer);
    } catch (const EScError &) {
      signatureOk = false;
    }
    if (!signatureOk)
      AddStatus(Status, csInvalidSignature);
  }

  // Signature strength. No hash (outside pure EdDSA), MD2, MD4 and MD5 are forbidden whatever the key;
  // SHA-1 is insecure for certificates with an RSA key.
  TScSignatureAlgorithmIdentifier &alg = GetSignatureAlgorithm();
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  GetSignatureHashAndPadding(alg, hash, padding);
  if ((hash == haNone && !HashlessSignature(alg)) || hash == haMD5 || hash == haMD4 || hash == haMD2)
    AddStatus(Status, csForbiddenSignature);
  else if (hash == haSHA1 && KeyIsRSA(*this))
    AddStatus(Status, csInsecureSignature);

  if (OnObtainCRL)
    CheckRevocation(OnObtainCRL, Issuer, Status);

  static const TClass *const Known[] = {
      TScCertBasicConstraintsExtension::ClassInfo(), TScCertKeyUsageExtension::ClassInfo(),
      TScCertExtendedKeyUsageExtension::ClassInfo(), TScCertSubjectAlternativeNameExtension::ClassInfo(),
      TScCertPoliciesExtension::ClassInfo(),         TScCertCRLDistributionPointsExtension::ClassInfo()};
  for (auto &e : GetExtensions()) {
    if (!e->Critical())
      continue;
    bool known = false;
    for (const TClass *k : Known)
      known = known || IsExactly(*e, k);
    if (!known)
      AddStatus(Status, csUnknownCriticalExtension);
  }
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
    used = true;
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
      if (a && last->GetIssuerName().Equals(&a->GetSubjectName()) && last->VerifySignature(*a)) {
        chain.push_back(a);
        break;
      }

  for (size_t i = 0; i + 1 < chain.size(); ++i)
    chain[i]->VerifyCertificate(OnObtainCRL, chain[i + 1], Status);
  last = chain.back();
  last->VerifyCertificate(OnObtainCRL, nullptr, Status);
  if (IsAnchor(last, TrustedAnchors) && last->GetIsSelfSigned())
    RemoveStatus(Status, csUntrustedRoot);

  // RFC 5280 6.1.4 (l), (m): a CA's path length limits the non-self-issued intermediates below it.
  for (size_t k = 1; k < chain.size(); ++k) {
    auto *bc = chain[k]->GetExtensions().Find<TScCertBasicConstraintsExtension>();
    if (!bc || !bc->HasPathLenConstraint)
      continue;
    int64_t below = 0;
    for (size_t j = 1; j < k; ++j)
      if (!chain[j]->GetIssuerName().Equals(&chain[j]->GetSubjectName()))
        ++below;
    if (below > static_cast<int64_t>(static_cast<uint32_t>(bc->PathLenConstraint)))
      AddStatus(Status, csInvalidBasicConstraints);
  }
}

} // namespace bigcommerce
