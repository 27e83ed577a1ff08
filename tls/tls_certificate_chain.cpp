// Peer chain verdicts for TLS and the process-wide store of the system's roots.
#include "tls/tls_certificate_chain.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "certs/certificate_chain.h"
#include "certs/key_extensions.h"
#include "certs/name_extensions.h"
#include "certs/storage.h"
#include "rtl/startup.h"
#include "rtl/streams.h"
#include "tls/host_name_match.h"

namespace bigcommerce {

namespace {

std::unique_ptr<TScSystemRootStore> SystemRoots;
std::mutex SystemRootsLock;

constexpr size_t MaxBundleSize = 64 * 1024 * 1024;
const char *const ServerAuthPurpose = "1.3.6.1.5.5.7.3.1";
const char *const ClientAuthPurpose = "1.3.6.1.5.5.7.3.2";

bool SameAsciiText(const std::string &A, const char *B) {
  std::string b = B;
  if (A.size() != b.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsSelfIssued(TScCertificate &C) {
  return C.GetIssuerName().Equals(&C.GetSubjectName());
}

// The leaf's names against the host: iPAddress entries for an IP literal; DNS names otherwise, and
// the subject's commonName only when the certificate has no DNS name at all.
bool HostMatches(TScCertificate &Leaf, const std::string &Host) {
  auto *san = Leaf.GetExtensions().Find<TScCertSubjectAlternativeNameExtension>();
  bool ip = IsIPLiteral(Host);
  bool anyDns = false;
  if (san && san->GeneralNames)
    for (int i = 0; i < san->GeneralNames->GetCount(); ++i) {
      const TScGeneralName *g = san->GeneralNames->GetName(i);
      if (ip && g->Name == "IPAddress" && MatchIPAddress(Host, g->AddressOctets()))
        return true;
      if (g->Name == "DNSName") {
        anyDns = true;
        if (!ip && MatchHostName(Host, g->Value))
          return true;
      }
    }
  if (ip || anyDns)
    return false;
  try {
    return MatchHostName(Host, Leaf.GetSubjectName().GetValue("2.5.4.3"));
  } catch (const EScError &) {
    return false; // no commonName either
  }
}

// Key usage of the leaf: a key-usage extension must allow signatures, and an extended key usage,
// critical or not, must name the purpose of the peer's side.
bool UsageFits(TScCertificate &Leaf, TScSSLConnectionEnd OurSide) {
  if (auto *ku = Leaf.GetExtensions().Find<TScCertKeyUsageExtension>())
    if (!HasFlag(ku->KeyUsageFlags, kfDigitalSignature))
      return false;
  if (auto *eku = Leaf.GetExtensions().Find<TScCertExtendedKeyUsageExtension>()) {
    const char *purpose = OurSide == ceClient ? ServerAuthPurpose : ClientAuthPurpose;
    if (!eku->KeyPurposes)
      return false;
    for (int i = 0; i < eku->KeyPurposes->GetCount(); ++i)
      if (eku->KeyPurposes->GetOId(i)->Value() == purpose)
        return true;
    return false;
  }
  return true;
}

// The anchors a chain may end in for an issuer name: the options' CA certificate when set, otherwise the
// system roots of that name.
std::vector<TScCertificate *> AnchorsFor(TScSecurityOptions &Options, const TScDistinguishedName &Name) {
  if (Options.CACertificate)
    return Options.CACertificate->GetSubjectName().Equals(&Name)
               ? std::vector<TScCertificate *>{Options.CACertificate}
               : std::vector<TScCertificate *>{};
  std::vector<TScCertificate *> anchors;
  if (TScSystemRootStore *roots = TScTLSCertificateChain::SystemRootStorage())
    anchors = roots->FindCertificatesBySubject(Name);
  // Every certificate of the trusted storage is a trusted issuer where no system root has the name.
  if (anchors.empty() && Options.TrustedStorage)
    if (TScCertificate *trusted = Options.TrustedStorage->GetCertificates()->FindCertificateBySubject(Name))
      anchors.push_back(trusted);
  return anchors;
}

void StartSystemRoots() {
  TScTLSCertificateChain::CreateSystemRootStorage();
}
void StopSystemRoots() {
  TScTLSCertificateChain::FreeSystemRootStorage();
}

} // namespace

BC_STARTUP(tls_system_roots, sbTls + 30, StartSystemRoots, StopSystemRoots);

std::string TScSystemRootStore::DefaultPath() {
  const char *env = std::getenv("SSL_CERT_FILE");
  return env && *env ? std::string(env) : std::string("/etc/ssl/certs/ca-certificates.crt");
}

void TScSystemRootStore::Load() {
  Loaded = true;
  std::ifstream in(Path, std::ios::binary);
  if (!in)
    return;
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > MaxBundleSize)
      return; // not a root bundle
  }
  static const std::string Begin = "-----BEGIN CERTIFICATE-----", End = "-----END CERTIFICATE-----";
  size_t at = 0;
  while ((at = text.find(Begin, at)) != std::string::npos) {
    size_t end = text.find(End, at);
    if (end == std::string::npos)
      break;
    end += End.size();
    auto certificate = std::make_unique<TScCertificate>();
    try {
      TBytesStream stream(BytesOf(text.substr(at, end - at)));
      certificate->ImportFromStream(stream);
      Roots.push_back(std::move(certificate));
    } catch (const Exception &) {
      // A block that is no certificate is skipped.
    }
    at = end;
  }
}

TScCertificate *TScSystemRootStore::FindCertificateBySubject(const TScDistinguishedName &Name) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Loaded)
    Load();
  for (auto &root : Roots)
    if (root->GetSubjectName().Equals(&Name))
      return root.get();
  return nullptr;
}

std::vector<TScCertificate *>
TScSystemRootStore::FindCertificatesBySubject(const TScDistinguishedName &Name) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Loaded)
    Load();
  std::vector<TScCertificate *> found;
  for (auto &root : Roots)
    if (root->GetSubjectName().Equals(&Name))
      found.push_back(root.get());
  return found;
}

int TScSystemRootStore::Count() {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Loaded)
    Load();
  return static_cast<int>(Roots.size());
}

void TScTLSCertificateChain::CreateSystemRootStorage() {
  std::lock_guard<std::mutex> guard(SystemRootsLock);
  if (!SystemRoots)
    SystemRoots = std::make_unique<TScSystemRootStore>(TScSystemRootStore::DefaultPath());
}

void TScTLSCertificateChain::FreeSystemRootStorage() {
  std::lock_guard<std::mutex> guard(SystemRootsLock);
  SystemRoots.reset();
}

TScSystemRootStore *TScTLSCertificateChain::SystemRootStorage() {
  std::lock_guard<std::mutex> guard(SystemRootsLock);
  return SystemRoots.get();
}

bool TScTLSCertificateChain::MatchHostName(const std::string &HostName, const std::string &Pattern) {
  return bigcommerce::MatchHostName(HostName, Pattern);
}

TScCertificateStatusSet
TScTLSCertificateChain::VerifyServerCertificate(std::vector<TScCertificate *> &Certificates,
                                                TScSecurityOptions &Options) {
  if (Certificates.empty())
    throw EScError(seCertificateNotExists);
  std::vector<TScCertificate *> chain{Certificates[0]};
  TScCertificate *current = Certificates[0];
  TScCertificate *pathAnchor = nullptr;
  std::vector<TScCertificate *> path;
  if (!Options.CertificateChainChecked) {
    for (size_t i = 1; i < Certificates.size(); ++i)
      chain.push_back(current = Certificates[i]);
  } else if (!IsSelfIssued(*current) &&
             !(path = TScCertificateChain::BuildPath(
                   current, std::vector<TScCertificate *>(Certificates.begin() + 1, Certificates.end()),
                   [&](const TScDistinguishedName &Name) { return AnchorsFor(Options, Name); }, pathAnchor))
                  .empty()) {
    // A path to an anchor: its certificates first, in order; the others keep theirs after them.
    chain = path;
    for (size_t i = 1; i < Certificates.size(); ++i)
      if (std::find(chain.begin(), chain.end(), Certificates[i]) == chain.end())
        path.push_back(Certificates[i]);
    Certificates = path;
    current = chain.back();
  } else if (!IsSelfIssued(*current)) {
    // No path reaches an anchor: the issuers by name, for the flags of the chain as sent.
    for (size_t i = 1; i < Certificates.size(); ++i) {
      size_t found = i;
      while (found < Certificates.size() &&
             !Certificates[found]->GetSubjectName().Equals(&current->GetIssuerName()))
        ++found;
      if (found == Certificates.size())
        break;
      TScCertificate *issuer = Certificates[found];
      Certificates.erase(Certificates.begin() + static_cast<ptrdiff_t>(found));
      Certificates.insert(Certificates.begin() + static_cast<ptrdiff_t>(i), issuer);
      if (IsSelfIssued(*issuer))
        break; // a root the peer sent is never part of the chain
      chain.push_back(current = issuer);
    }
  }
  // A chain that ends in the cross-signed ISRG root is completed with the self-signed one.
  if (chain.size() > 1 && SameAsciiText(current->GetIssuer(), "DST Root CA X3") &&
      SameAsciiText(current->GetSubject(), "ISRG Root X1")) {
    chain.pop_back();
    current = chain.back();
    pathAnchor = nullptr;
  }

  TScCertificateStatusSet status = 0;
  if (chain.size() == 1 && chain[0]->GetIsSelfSigned()) {
    if (!Options.TrustSelfSignedCertificate) {
      AddStatus(status, csOtherError);
      AddStatus(status, csUntrustedRoot);
    }
  } else {
    // The roots the chain is completed with are the only trust anchors; a root the peer sent is not.
    std::vector<TScCertificate *> anchors;
    if (pathAnchor) {
      anchors.push_back(pathAnchor);
      chain.push_back(pathAnchor);
      // A trusted-storage issuer that is not a root itself is completed with its issuer among the
      // system roots.
      TScSystemRootStore *roots = SystemRootStorage();
      if (pathAnchor != Options.CACertificate && !pathAnchor->GetIsSelfSigned() && roots)
        if (TScCertificate *above = roots->FindCertificateBySubject(pathAnchor->GetIssuerName())) {
          anchors.push_back(above);
          chain.push_back(above);
        }
    } else if (Options.CACertificate) {
      // The chain check appends it only where it issued the chain's last certificate: a chain from
      // another issuer is untrusted, not one with a bad signature.
      anchors.push_back(Options.CACertificate);
    } else {
      TScSystemRootStore *roots = SystemRootStorage();
      TScCertificate *root = roots ? roots->FindCertificateBySubject(chain.back()->GetIssuerName()) : nullptr;
      if (root) {
        anchors.push_back(root);
        chain.push_back(root);
      } else if (Options.TrustedStorage) {
        // Every certificate of the trusted storage is a trusted issuer; one that is not a root itself
        // is completed with its issuer among the system roots.
        TScCertificate *trusted =
            Options.TrustedStorage->GetCertificates()->FindCertificateBySubject(chain.back()->GetIssuerName());
        if (trusted) {
          anchors.push_back(trusted);
          chain.push_back(trusted);
          if (!trusted->GetIsSelfSigned() && roots)
            if (TScCertificate *above = roots->FindCertificateBySubject(trusted->GetIssuerName())) {
              anchors.push_back(above);
              chain.push_back(above);
            }
        }
      }
    }
    TScCertificateChain::VerifyChain(Options.OnObtainCRL, chain, anchors, status);
  }

  TScCertificate &leaf = *Certificates[0];
  if (!Options.CertificateHostName.empty() && !HostMatches(leaf, Options.CertificateHostName))
    AddStatus(status, csInvalidSubjectName);
  if (!UsageFits(leaf, Options.ConnectionEnd))
    AddStatus(status, csInvalidKeyUsage);
  if (Options.OnRemoteCertificateValidation)
    Options.OnRemoteCertificateValidation(nullptr, &leaf, chain, status);
  return status;
}

} // namespace bigcommerce
