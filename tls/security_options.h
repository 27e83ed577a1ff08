// Every setting a TLS connection runs with: versions, suites, compression, side, certificate choice
// and checks, application callbacks, hello-extension lists, limits and time-outs. A plain value
// holder; referenced objects (extension lists, session, storage, certificate, names) are not owned
// and are shared by copies.
#pragma once
#include <string>
#include <vector>

#include "certs/certificate.h"
#include "foundation/method_ref.h"
#include "tls/tls_types.h"

namespace bigcommerce {

class TScStorage;
class TScDistinguishedNameList;
class TTLSHelloExtensions;
class TScSSLSessionInfo;
class TScNewSessionTicket;

using TScCertificateRequestEvent =
    TMethodRef<TObject * /*Sender*/, const TScDistinguishedNameList * /*Acceptable issuers*/,
               std::vector<TScCertificate *> & /*Certificates*/>;
// The application's check of a peer chain: Errors holds the built-in verdict and may be changed.
using TScRemoteCertificateValidationEvent = std::function<void(
    TObject *Sender, TScCertificate *RemoteCertificate, const std::vector<TScCertificate *> &CertificateList,
    TScCertificateStatusSet &Errors)>;
using TScNeedVerifyCertificateEvent = TMethodRef<bool & /*Verify*/>;
using TScCheckClientHelloEvent = TMethodRef<TObject * /*Sender*/, bool & /*Reject*/>;
using TScEncryptSessionTicketEvent =
    TMethodRef<TObject * /*Sender*/, TScSSLSessionInfo * /*Session*/, TScNewSessionTicket * /*Ticket*/>;
using TScDecryptSessionTicketEvent = TMethodRef<TObject * /*Sender*/, TScNewSessionTicket * /*Ticket*/,
                                                TScSSLSessionInfo * /*Session*/, bool & /*Accepted*/>;
using TScGetNewSessionTicketKeysEvent =
    TMethodRef<TObject * /*Sender*/, TBytes & /*KeyName*/, TBytes & /*Key*/>;
using TScFindSessionTicketKeysEvent =
    TMethodRef<TObject * /*Sender*/, const TBytes & /*TicketBytes*/, TBytes & /*Key*/>;

constexpr TScKExNamedGroupTypes DefaultAllowedNamedGroups = 0x7FF00F01;
constexpr int MaxSessionTicketLifetime = 604800;

class TScSecurityOptions : public TPersistent {
  BC_CLASS(TScSecurityOptions, TPersistent)
public:
  TScSecurityOptions() = default;
  void SetCipherSuites(const TScSSLCipherAlgorithmArray &Value) { CipherSuites = Value.Copy(); }

  TScSSLCipherAlgorithmArray CipherSuites;
  TScCompression Compression = csNone;
  TScSSLProtocols Protocols = 0;
  TScSSLConnectionEnd ConnectionEnd = ceClient;
  TScCertificateRequestEvent OnCertificateRequest;
  TScRemoteCertificateValidationEvent OnRemoteCertificateValidation;
  TScObtainCRLEvent OnObtainCRL;
  TScNeedVerifyCertificateEvent OnNeedVerifyCertificate;
  TScCertificate *CACertificate = nullptr;
  TScStorage *TrustedStorage = nullptr;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool IgnoreServerCertificateValidity = false;
  bool TrustSelfSignedCertificate = false;
  bool TrustServerCertificate = false;
  std::string CertificateHostName;
  bool CertificateChainChecked = false;
  bool DisableInsertEmptyFragment = false;
  bool DisableCloseSocketOnShutdownAlert = false;
  bool DisableDisconnectOnDestroy = false;
  bool BlockingRead = false;
  bool AsyncReceive = false;
  int32_t MinDHEKeyLength = 1024;
  bool UseClientInitiatedRenegotiation = false;
  int32_t Timeout = 0;
  TScExtendedMasterSecretMode ExtendedMasterSecretMode = emsmAllow;
  TTLSHelloExtensions *ClientHelloExtensions = nullptr;
  TTLSHelloExtensions *ServerHelloExtensions = nullptr;
  TScSSLSessionInfo *SessionInfo = nullptr;
  bool AllowClientInitiatedRenegotiation = false;
  int32_t RecordSizeLimit = 0;
  const TScDistinguishedNameList *CertificateAuthorities = nullptr;
  bool RequestClientCertificate = false;
  int32_t SessionTicketLifetime = 600;
  int32_t NewSessionTicketCount = 0;
  TScKExNamedGroupTypes AllowedNamedGroups = DefaultAllowedNamedGroups;
  TScCheckClientHelloEvent OnCheckClientHello;
  TScEncryptSessionTicketEvent OnEncryptSessionTicket;
  TScDecryptSessionTicketEvent OnDecryptSessionTicket;
  TScGetNewSessionTicketKeysEvent OnGetNewSessionTicketKeys;
  TScFindSessionTicketKeysEvent OnFindSessionTicketKeys;

  // The lifetime a handshake layer announces: the setting lowered to seven days.
  int32_t EffectiveSessionTicketLifetime() const {
    return SessionTicketLifetime > MaxSessionTicketLifetime ? MaxSessionTicketLifetime
                                                            : SessionTicketLifetime;
  }

protected:
  void AssignTo(TPersistent *Dest) const override;
};

} // namespace bigcommerce
