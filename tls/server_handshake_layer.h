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

  bool HelloRetrySent = false;
  bool AwaitingSecondHello = false;
  bool CertificateRequested = false;
  TScKExNamedGroupType SelectedGroup = kex_x25519;

private:
  void ProcessClientHello(THandshakeMessage &Message);
  TScSSLProtocol SelectProtocol(const TScProtocolVersion &Legacy);
  TScSSLCipherAlgorithm SelectSuite(const std::vector<uint16_t> &Offered, TScSSLProtocol Protocol);
  bool SelectGroup(bool Tls13, TScKExNamedGroupType &Group);
  // Whether this side names an anonymous suite (one that needs no certificate).
  bool AnonymousSuiteNamed() const;
  void AcceptPreSharedKey(THandshakeMessage &Message);
  void PrepareServerExtensions(TScSSLProtocol Protocol);
  void WriteServerHello(bool HelloRetry);
  void AnswerTls13();
  void SendHelloRetryRequest();
  void AnswerTls12();
  void SendServerKeyExchange();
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
  TScProtocolVersion ClientVersion;
  TBytes ResumptionSecret, ResumptionNonce;
};

} // namespace bigcommerce
