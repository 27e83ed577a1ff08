// The server side of the TLS handshake: the ClientHello checks, the choice of version, suite, group and
// signature (the server's own order of preference first), the TLS 1.3 flow (key share or
// HelloRetryRequest, EncryptedExtensions, Certificate, CertificateVerify, Finished, tickets) and the
// TLS 1.0-1.2 flow (ServerHello, Certificate, ServerKeyExchange, ServerHelloDone, the client's key
// exchange, ChangeCipherSpec and Finished). Compression is never chosen: the null method is answered.
#pragma once
#include <memory>

#include "keys/big_integer.h"
#include "keys/ec_cryptography.h"
#include "keys/sc_key.h"
#include "tls/handshake_layer.h"
#include "tls/hello_extensions.h"

namespace bigcommerce {

// The pre-master secret of a finite-field Diffie-Hellman exchange below TLS 1.3: PeerPublic^Private
// mod Prime with its leading zero bytes stripped (RFC 5246 8.1.2; TLS 1.3 keeps the full length).
TBytes FiniteFieldDhPreMasterSecret(const TBigInteger &PeerPublic, const TBigInteger &Private,
                                    const TBigInteger &Prime);

class TServerHandshakeLayer : public THandshakeLayer {
  BC_CLASS(TServerHandshakeLayer, THandshakeLayer)
public:
  TServerHandshakeLayer(TRecordLayer &ARecordLayer, TScSecurityOptions &AOptions);
  ~TServerHandshakeLayer() override;

  static std::unique_ptr<THandshakeLayer> Create(TRecordLayer &RecordLayer, TScSecurityOptions &Options) {
    return std::make_unique<TServerHandshakeLayer>(RecordLayer, Options);
  }
  // Makes the secure connections of this process answer as servers with this layer.
  static void Register();

  void ClearKeyMaterial() override;
  void StartHandshake() override;
  void StartRenegotiation() override;
  void ProcessMessage(THandshakeMessage &Message) override;
  void MessageProcessed(TScHandshakeType Type) override;

  // Whether the last completed handshake resumed a session.
  bool SessionResumed = false;
  int CompletedHandshakes = 0;
  bool HelloRetrySent = false;
  bool AwaitingSecondHello = false;
  bool CertificateRequested = false;
  TScKExNamedGroupType SelectedGroup = kex_x25519;
  // The group of a TLS 1.2 DHE exchange: the client's first listed FFDHE group this side allows, or
  // ffdhe2048 for a client that lists none (RFC 7919 4).
  TScKExNamedGroupType DHGroup = kex_ffDHE2048;

private:
  void ProcessClientHello(THandshakeMessage &Message);
  TScSSLProtocol SelectProtocol(const TScProtocolVersion &Legacy);
  TScSSLCipherAlgorithm SelectSuite(const std::vector<uint16_t> &Offered, TScSSLProtocol Protocol);
  bool SelectGroup(bool Tls13, TScKExNamedGroupType &Group);
  // False when the client lists FFDHE groups of which this side allows none: no DHE suite then.
  bool SelectDHGroup(TScKExNamedGroupType &Group);
  // Whether this side names an anonymous suite (one that needs no certificate).
  bool AnonymousSuiteNamed() const;
  void AcceptPreSharedKey(THandshakeMessage &Message);
  // The early secret of the accepted ticket's pre-shared key; the resumption secret is wiped.
  void InitTicketEarlySecret();
  void PrepareServerExtensions(TScSSLProtocol Protocol);
  void AnswerFragmentLimits(TScSSLProtocol Protocol);
  void WriteServerHello(bool HelloRetry);
  void AnswerTls13();
  void SendHelloRetryRequest();
  void AnswerTls12();
  void SendServerKeyExchange();
  bool AcceptRenegotiation();
  void CheckRenegotiationInfo(const std::vector<uint16_t> &Offered);
  bool ResumeFromTicket(const TBytes &Ticket, TScSSLProtocol Protocol, const std::vector<uint16_t> &Offered,
                        const TBytes &SessionId);
  void SendNewSessionTicket();
  // The peer chain of a resumed session becomes the connection's peer certificate again.
  void RestorePeerChain(const std::vector<TBytes> &Chain);
  void ProcessClientKeyExchange(THandshakeMessage &Message);
  void ProcessClientCertificate(THandshakeMessage &Message);
  void ProcessFinished(THandshakeMessage &Message);
  void CompleteTls12();
  void CompleteTls13();
  bool IsTls13() const { return GetProtocol() == spTls13; }

  std::unique_ptr<TScKey> ECKey;
  std::unique_ptr<TBigInteger> DHPrivate;
  TBytes PreMasterSecret;
  bool ClientOfferedRenegotiationInfo = false;
  // The ServerHello answered session_ticket: a NewSessionTicket precedes this side's ChangeCipherSpec.
  bool TicketPromised = false;
  // This hello starts a renegotiation (a handshake has completed on the connection).
  bool Renegotiating = false;
  bool HelloRequestSent = false;
  // A renegotiation hello refused with no_renegotiation: processed as if it had not come.
  bool IgnoringHello = false;
  TScProtocolVersion ClientVersion;
  TBytes ResumptionSecret, ResumptionNonce;
};

} // namespace bigcommerce
