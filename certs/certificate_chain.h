// Judging an ordered certificate chain as a whole: every failed rule adds its status flag; whether the
// chain is acceptable is the caller's decision. Trust comes only from the anchors the caller passes.
#pragma once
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
  // Whether Certificate is one of the anchors (the same object or the same DER).
  static bool IsAnchor(TScCertificate *Certificate, const std::vector<TScCertificate *> &TrustedAnchors);
};

} // namespace bigcommerce
