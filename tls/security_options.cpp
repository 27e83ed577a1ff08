// Copying a security-options block: values by value, referenced objects by reference.
#include "tls/security_options.h"

namespace bigcommerce {

void TScSecurityOptions::AssignTo(TPersistent *Dest) const {
  auto *d = dynamic_cast<TScSecurityOptions *>(Dest);
  if (!d) {
    TPersistent::AssignTo(Dest);
    return;
  }
  if (d == this)
    return;
  TScSSLCipherAlgorithmArray suites = CipherSuites.Copy();
  *d = *this; // every field; the member-wise copy shares the referenced objects
  d->CipherSuites = suites;
}

} // namespace bigcommerce
