// The name-constraints extension (RFC 5280 section 4.2.1.10): the permitted and excluded subtrees a CA
// sets for every name of the certificates below it, and the matching rules for DNS names, email
// addresses, IP addresses and directory names.
#pragma once
#include <memory>
#include <vector>

#include "certs/certificate_extension.h"

namespace bigcommerce {

// GeneralName alternatives by their context tag number.
enum TScGeneralNameForm : uint8_t {
  gnOtherName,
  gnRfc822Name,
  gnDNSName,
  gnX400Address,
  gnDirectoryName,
  gnEdiPartyName,
  gnURI,
  gnIPAddress,
  gnRegisteredID
};

struct TScGeneralSubtree {
  TScGeneralNameForm Form = gnOtherName;
  // The name's contents octets: text for email and DNS names, address then mask for IP addresses.
  TBytes Base;
  // The decoded name of a directoryName subtree.
  std::shared_ptr<TScDistinguishedName> DirectoryName;
};

class TScCertNameConstraintsExtension : public TScCertificateExtension {
  BC_CLASS(TScCertNameConstraintsExtension, TScCertificateExtension)
public:
  // Malformed DER raises seWrongExtensionData. Subtrees of a form the checks below do not cover, and
  // subtrees with a minimum other than 0 or with a maximum, are kept and set HasUncheckedForm.
  void Decode(const TBytes &Data) override;

  // Whether a name lies within the permitted subtrees of its form (when there are any) and outside
  // every excluded subtree of its form. Names are compared as RFC 5280 4.2.1.10 describes: DNS names
  // by whole labels, ASCII case ignored; email addresses as a mailbox, a host or a domain; IP
  // addresses under the subtree's mask; directory names by their leading RDNs.
  bool AllowsDNSName(const std::string &Name) const;
  bool AllowsEmail(const std::string &Address) const;
  bool AllowsIPAddress(const TBytes &Address) const;
  bool AllowsDirectoryName(const TScDistinguishedName &Name) const;
  // Permitted plus excluded subtrees.
  size_t SubtreeCount() const { return Permitted.size() + Excluded.size(); }

  std::vector<TScGeneralSubtree> Permitted, Excluded;
  bool HasUncheckedForm = false;
};

} // namespace bigcommerce
