// Judging an ordered certificate chain as a whole: every failed rule adds its status flag; whether the
// chain is acceptable is the caller's decision. Trust comes only from the anchors the caller passes.
#pragma once
#include <functional>
#include <vector>

#include "certs/certificate.h"

namespace bigcommerce {

class TScCertificateChain {
public:
  // Certificates: the end-entity certificate first, each following one the issuer of the one before.
  // TrustedAnchors: the certificates the caller trusts (the roots a TLS client took from its stores).
  // Status starts as [csUntrustedRoot]; that flag is removed only when the chain ends in an anchor
  // (the last certificate is one of them, or an anchor issued it and is then checked as the root). A
  // self-signed certificate that is not an anchor never makes the chain trusted.
  // An issuer's pathLenConstraint is compared with the intermediates below it.
  static void VerifyChain(const TScObtainCRLEvent &OnObtainCRL,
                          const std::vector<TScCertificate *> &Certificates,
                          const std::vector<TScCertificate *> &TrustedAnchors,
                          TScCertificateStatusSet &Status);
  // The anchors that may have issued a certificate of this issuer name.
  using TFindAnchors = std::function<std::vector<TScCertificate *>(const TScDistinguishedName &IssuerName)>;
  // Path building: a path from Leaf through certificates of Pool (as a peer sent them, in any order)
  // up to a certificate that one of FindAnchors' answers signed. Every certificate of the issuer's
  // name is a candidate, those whose subject key identifier is the authority key identifier of the
  // certificate below first, and only a candidate whose key verifies that certificate's signature is
  // followed; a self-signed certificate of Pool is never one. The search gives up after a bounded
  // number of signature checks and path length. Returns the path (Leaf first, the anchor not
  // included) and sets Anchor; an empty path and a null Anchor when no path reaches an anchor.
  static std::vector<TScCertificate *> BuildPath(TScCertificate *Leaf,
                                                 const std::vector<TScCertificate *> &Pool,
                                                 const TFindAnchors &FindAnchors, TScCertificate *&Anchor);
  static constexpr int MaxPathSignatureChecks = 64;
  static constexpr size_t MaxPathLength = 10;
  // Whether Certificate is one of the anchors (the same object or the same DER).
  static bool IsAnchor(TScCertificate *Certificate, const std::vector<TScCertificate *> &TrustedAnchors);
};

} // namespace bigcommerce
