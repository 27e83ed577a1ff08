// The verdict on a TLS peer's certificates: the received certificates put in issuer order, completed
// with a trusted root (the system roots or the options' CA certificate), checked as a chain with those
// roots as the only trust anchors, then the host name and the key usage of the leaf. The system roots
// come from one process-wide store over a PEM bundle (the platform's root store).
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "certs/certificate.h"
#include "tls/security_options.h"

namespace bigcommerce {

// The operating system's trusted roots: the certificates of a PEM bundle, read on first use. The
// bundle is $SSL_CERT_FILE when set, otherwise the Debian CA bundle.
class TScSystemRootStore {
public:
  explicit TScSystemRootStore(std::string APath) : Path(std::move(APath)) {}
  static std::string DefaultPath();
  const std::string &GetPath() const { return Path; }
  // The first root whose subject equals Name; nil when none (or the bundle cannot be read).
  TScCertificate *FindCertificateBySubject(const TScDistinguishedName &Name);
  // Every root whose subject equals Name, in bundle order.
  std::vector<TScCertificate *> FindCertificatesBySubject(const TScDistinguishedName &Name);
  int Count();

private:
  void Load();
  std::string Path;
  std::mutex Lock;
  bool Loaded = false;
  std::vector<std::unique_ptr<TScCertificate>> Roots;
};

class TScTLSCertificateChain {
public:
  TScTLSCertificateChain() = delete;
  // Certificates as received, leaf first (the list may be reordered, never freed). An empty list raises
  // seCertificateNotExists.
  static TScCertificateStatusSet VerifyServerCertificate(std::vector<TScCertificate *> &Certificates,
                                                         TScSecurityOptions &Options);
  static bool MatchHostName(const std::string &HostName, const std::string &Pattern);
  static void CreateSystemRootStorage();
  static void FreeSystemRootStorage();
  // The process-wide store; nil before CreateSystemRootStorage and after FreeSystemRootStorage.
  static TScSystemRootStore *SystemRootStorage();
};

} // namespace bigcommerce
