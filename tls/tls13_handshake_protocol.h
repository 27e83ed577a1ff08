// The TLS 1.3 protocol service: key schedule steps in the order of the handshake, the transcript
// replacement after a HelloRetryRequest, and the bodies of CertificateRequest, Certificate,
// CertificateVerify, Finished and NewSessionTicket, and the pre-shared-key binders (RFC 8446).
#pragma once
#include <memory>

#include "tls/handshake_protocol.h"
#include "tls/tls13_key_schedule.h"

namespace bigcommerce {

// The TLS 1.3 handshake service. Its key schedule steps go to one lazily built TTls13KeySchedule,
// and it builds and checks the TLS 1.3 certificate, Finished and ticket messages.
class TTls13HandshakeProtocol : public THandshakeProtocolService {
  BC_CLASS(TTls13HandshakeProtocol, THandshakeProtocolService)
public:
  using THandshakeProtocolService::THandshakeProtocolService;

  void ResetTranscriptToMessageHash() override;
  std::unique_ptr<TCipherSuite> CreateCipherSuite(TScSSLCipherAlgorithm Suite, TCipherPart Part) override;
  void SaveClientHelloHash() override;
  void InitEarlySecret(const TBytes &PreSharedKey) override;
  void InitHandshakeSecret(const TBytes &SharedSecret) override;
  void InitMasterSecret() override;
  void InitResumptionSecret() override;
  void UpdateClientTrafficSecret() override;
  void UpdateServerTrafficSecret() override;
  // Does nothing in TLS 1.3, because its master secret comes from InitMasterSecret through the key
  // schedule.
  void DeriveMasterSecret(const TBytes &, const TBytes &, const std::string &) override {}
  void WriteCertificateRequest(THandshakeMessage &Message, const TScDistinguishedNameList *Authorities) override;
  std::unique_ptr<TScDistinguishedNameList> ReadCertificateRequest(THandshakeMessage &Message) override;
  void WriteCertificate(THandshakeMessage &Message, const std::vector<TScCertificate *> *Certificates) override;
  void ReadCertificate(THandshakeMessage &Message, std::vector<std::unique_ptr<TScCertificate>> &Certificates) override;
  void WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) override;
  void VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) override;
  void WriteFinished(THandshakeMessage &Message) override;
  void VerifyFinished(const TBytes &Buffer, int Offset, int Count) override;
  void WriteNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo) override;
  void ReadNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo) override;
  void WriteBinders(THandshakeMessage &Message, const TBytes &ResumptionSecret, const TBytes &Nonce) override;
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spTls13; }

  // Replaces the schedule's early secret and binder keys with those of the derived pre-shared key.
  TBytes ComputeBinder(const uint8_t *Data, int Offset, int Count, const TBytes &ResumptionSecret,
                       const TBytes &Nonce);
  TTls13KeySchedule &Schedule();

  // The transcript hash captured by SaveClientHelloHash, later written into the message_hash
  // message.
  TBytes ClientHelloHash;
  // The context this side sent in its CertificateRequest: empty during the handshake, 16 random
  // bytes after it.
  TBytes CertificateRequestContext;
  // The context read from the peer's CertificateRequest, echoed in the Certificate this side
  // writes.
  TBytes PeerCertificateRequestContext;

private:
  TBytes CertificateVerifyContent(bool ServerSide);
  TBytes FinishedVerifyData(bool ClientSide);

  // Built by Schedule() on first use and dropped by SaveClientHelloHash.
  std::unique_ptr<TTls13KeySchedule> FSchedule;
};

} // namespace bigcommerce
