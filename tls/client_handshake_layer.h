// The client side of the TLS handshake: what the ClientHello offers (first, after a HelloRetryRequest,
// on renegotiation), which server message is accepted in which state, the ServerHello checks, the
// TLS 1.0-1.2 flow (certificate, key exchange, client flight, Finished, tickets) and the TLS 1.3 flow
// (key shares, EncryptedExtensions, authentication, application keys, tickets, key updates).
#pragma once
#include <memory>

#include "keys/big_integer.h"
#include "keys/ec_cryptography.h"
#include "keys/sc_key.h"
#include "tls/handshake_layer.h"
#include "tls/hello_extensions.h"

namespace bigcommerce {

class TClientHandshakeLayer : public THandshakeLayer {
  BC_CLASS(TClientHandshakeLayer, THandshakeLayer)
public:
  TClientHandshakeLayer(TRecordLayer &ARecordLayer, TScSecurityOptions &AOptions);
  ~TClientHandshakeLayer() override;

  static std::unique_ptr<THandshakeLayer> Create(TRecordLayer &RecordLayer, TScSecurityOptions &Options) {
    return std::make_unique<TClientHandshakeLayer>(RecordLayer, Options);
  }

  void ClearKeyMaterial() override;
  void StartHandshake() override;
  void StartRenegotiation() override;
  void ProcessMessage(THandshakeMessage &Message) override;
  void MessageProcessed(TScHandshakeType Type) override;

  bool HelloRetryRequested = false;
  bool CertificateRequested = false;
  std::unique_ptr<TBigInteger> DHPrime, DHGenerator, DHServerPublic;
  std::unique_ptr<TScKey> ECKey;
  std::unique_ptr<TScCustomECPoint> ServerECPoint;
  TScKExNamedGroupType ECGroup = kex_x25519;

private:
  void PrepareExtensions();
  void WriteBinder(const TScNewSessionTicket &Ticket);
  void ProcessHelloRequest(THandshakeMessage &Message);
  void ProcessServerHello(THandshakeMessage &Message);
  void ProcessServerKeyExchange(THandshakeMessage &Message);
  void ProcessCertificateRequest(THandshakeMessage &Message);
  void ProcessFinished(THandshakeMessage &Message);
  void ProcessEncryptedExtensions(THandshakeMessage &Message);
  void CheckFragmentExtensions(bool &FragmentSeen, bool &LimitSeen, TTLSHelloExtension *Extension);
  void SendClientFlight();
  void SendClientKeyExchange();
  void CompleteTls12Finished();
  void AnswerHelloRetryRequest();
  void ComputeTls13SharedSecret();
  void CompleteTls13Finished();
  void SendTls13ClientAuthentication();
  bool IsTls13() const { return GetProtocol() == spTls13; }

  // The last hello offered a TLS 1.3 ticket (pre_shared_key).
  bool TicketOffered = false;
  // A HelloRequest that came while a handshake ran: ignored, the state before it is restored.
  bool HelloRequestIgnored = false;
  TScHandshakeType StateBeforeHelloRequest = htNothing;
  // The extended master secret choice of the session offered for resumption (up to TLS 1.2).
  bool SessionExtendedMasterSecret = false;
};

} // namespace bigcommerce
