// The TLS settings a user configures: TScSSLSecurityOptions (certificate checks and the extension
// switches of one TLS client, acting on that client's ClientHello list) and TScSSLClientOptions (a
// self-contained set that a component copies into each TLS client it makes). Neither runs TLS; the
// client component turns them into a connection's TScSecurityOptions when TLS starts.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "certs/certificate.h"
#include "rtl/classes.h"
#include "tls/hello_extensions.h"
#include "tls/security_options.h"
#include "tls/tls_types.h"

namespace bigcommerce {

class TScStorage;

// The client's default suites, TLS 1.3 first; a handshake offers only those of the enabled versions.
// 3DES is in no default list (a caller who names it still gets it).
const std::vector<TScSSLCipherAlgorithm> &DefaultClientCipherSuites();
// Clears Suites and fills it with the default list.
void FillDefaultCipherSuites(TScSSLCipherSuites &Suites);
// True when Suites holds exactly the default list, in order.
bool IsDefaultCipherSuites(const TScSSLCipherSuites &Suites);
// The client's default protocols: TLS 1.2 and 1.3 (RFC 8996 deprecates 1.0 and 1.1; a caller who names
// them still gets them).
constexpr TScSSLProtocols DefaultClientProtocols = Protocols({spTls12, spTls13});

// The certificate-check switches both option classes carry.
struct TScCertificateChecks {
  bool AllowLoadCRLByHttp = true;
  bool DisableCRLValidation = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool IgnoreServerCertificateValidity = false;
  bool TrustSelfSignedCertificate = false;
  bool TrustServerCertificate = false;
  bool TrustStorageCertificates = false;
  bool UseClientInitiatedRenegotiation = false;
  void AssignChecks(const TScCertificateChecks &Source) { *this = Source; }
};

class TScSSLSecurityOptions : public TPersistent, public TScCertificateChecks {
  BC_CLASS(TScSSLSecurityOptions, TPersistent)
public:
  // Extensions: the owning client's ClientHello list (referenced); nil raises seInvalidInputArgs.
  explicit TScSSLSecurityOptions(TTLSHelloExtensions *Extensions);

  // The name sent in server_name; empty: the client's host name (none for an IP literal).
  std::string ServerNameIndication;

  // Views of the ClientHello list: true when the extension is there; setting adds or removes it.
  bool GetUseExtendedMasterSecret() const;
  void SetUseExtendedMasterSecret(bool Value);
  bool GetUseSecureSessionResumption() const;
  void SetUseSecureSessionResumption(bool Value);
  bool GetUseSecureRenegotiation() const;
  void SetUseSecureRenegotiation(bool Value);
  bool GetUseSignatureAlgorithmsExtension() const;
  void SetUseSignatureAlgorithmsExtension(bool Value);

protected:
  void AssignTo(TPersistent *Dest) const override;

private:
  TTLSHelloExtensions *Extensions;
};

class TScSSLClientOptions : public TPersistent, public TScCertificateChecks {
  BC_CLASS(TScSSLClientOptions, TPersistent)
public:
  explicit TScSSLClientOptions(TComponent *Owner = nullptr);
  ~TScSSLClientOptions() override;
  TScSSLClientOptions(const TScSSLClientOptions &) = delete;
  TScSSLClientOptions &operator=(const TScSSLClientOptions &) = delete;

  TScSSLCipherSuites &GetCipherSuites() { return *CipherSuites; }
  const TScSSLCipherSuites &GetCipherSuites() const { return *CipherSuites; }
  // Takes the items of Value (nil or the own list: nothing).
  void SetCipherSuites(const TScSSLCipherSuites *Value);
  // Whether the suites are streamed: only when they differ from the default list.
  bool CipherSuitesStored() const { return !IsDefaultCipherSuites(*CipherSuites); }

  TScStorage *GetStorage() const { return Storage; }
  // The owner (a component) is told when the storage goes; nil clears the reference.
  void SetStorage(TScStorage *Value);

  TTLSHelloExtensions &GetClientHelloExtensions() { return *ClientHelloExtensions; }
  const TTLSHelloExtensions &GetClientHelloExtensions() const { return *ClientHelloExtensions; }
  TComponent *GetOwner() const { return Owner; }

  TScSSLProtocols Protocols = DefaultClientProtocols;
  std::string ClientCertificateName;
  std::string CACertificateName;
  TScRemoteCertificateValidationEvent OnServerCertificateValidation;
  TScObtainCRLEvent OnObtainCRL;
  std::string ServerNameIndication;
  bool UseSecureSessionResumption = false;
  bool DisableInsertEmptyFragment = false;

  // Every option as text: equal texts mean interchangeable options (the connection pools' key). Set
  // events make the text name this object, since two handlers cannot be compared.
  std::string KeyText() const;

protected:
  void AssignTo(TPersistent *Dest) const override;

private:
  TComponent *Owner;
  std::unique_ptr<TScSSLCipherSuites> CipherSuites;
  std::unique_ptr<TTLSHelloExtensions> ClientHelloExtensions;
  TScStorage *Storage = nullptr;
};

} // namespace bigcommerce
