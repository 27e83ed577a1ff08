// The common base of the client and server handshake layers: handshake state, message reassembly
// from handshake records with the rules on where messages may start and end, transcript, the protocol
// service of the negotiated version, ChangeCipherSpec, alerts and close_notify, the shared senders
// (Certificate, CertificateVerify, Finished, KeyUpdate) and the check of the peer's chain.
#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include "certs/certificate.h"
#include "rtl/threads.h"
#include "tls/handshake_protocol.h"
#include "tls/record_layer.h"
#include "tls/security_options.h"
#include "tls/session_info.h"

namespace bigcommerce {

class THandshakeLayer : public TObject {
  BC_CLASS(THandshakeLayer, TObject)
public:
  THandshakeLayer(TRecordLayer &ARecordLayer, TScSecurityOptions &AOptions);
  ~THandshakeLayer() override;
  THandshakeLayer(const THandshakeLayer &) = delete;
  THandshakeLayer &operator=(const THandshakeLayer &) = delete;

  virtual void Reset();
  virtual void ClearKeyMaterial();
  virtual void StartHandshake() = 0;
  virtual void StartRenegotiation() = 0;
  virtual void ProcessMessage(THandshakeMessage &Message) = 0;
  virtual void MessageProcessed(TScHandshakeType Type) = 0;

  void CreateProtocolService(TScSSLProtocol Protocol);
  TScSSLProtocol GetProtocol() const { return ProtocolService->GetProtocol(); }
  THandshakeProtocolService &GetProtocolService() const { return *ProtocolService; }
  void ClearService();
  void ChangeCipher(TCipherPart Part);

  TScSSLStatus ProcessHandshakeRecord(TRecordMessage &Record);
  TScSSLStatus ProcessChangeCipherSpec(TRecordMessage &Record);
  TScSSLStatus ProcessAlert(TRecordMessage &Record);

  // Writes the alert (warning level for the certificate problems, user_canceled and no_renegotiation
  // up to TLS 1.2; every alert is fatal in TLS 1.3) and raises EScAlertError with ErrorCode.
  [[noreturn]] void SendAlert(TScAlertDescription Description, TScErrorCode ErrorCode);
  // The same with the error's own text (a formatted message).
  [[noreturn]] void SendAlert(TScAlertDescription Description, const EScError &Error);
  // Ends the handshake for a hello's extension block that failed to read: an alert error as it is,
  // anything else with the alert its kind maps to.
  [[noreturn]] void FailHelloExtensions(const std::exception &E);
  void SendCloseNotify();
  // Whether the peer's close_notify has closed only its own direction: TLS 1.3 after the handshake,
  // before this side has sent its close_notify. Reads then end; writes go on.
  bool PeerClosedReadSideOnly();
  void SendChangeCipherSpec();
  void SendCertificate(const std::vector<TScCertificate *> *Certificates);
  void SendCertificateVerify(TScCertificate *Certificate);
  void SendFinished();
  void SendKeyUpdate(TScKeyUpdateRequest Request);
  void SendMessage(THandshakeMessage &Message, bool AddToTranscript = true);

  void ProcessCertificate(THandshakeMessage &Message);
  void VerifyCertificateChain(std::vector<TScCertificate *> &Certificates, TScCertificateStatusSet &Status);
  std::string GetServerName() const;
  void VerifyCertificateVerify(THandshakeMessage &Message);
  void ProcessKeyUpdate(THandshakeMessage &Message);

  // Whether part of a handshake message waits for its next record (no other content may come then).
  bool HasPartialMessage() const { return ReassemblyLength > 0; }

  void RequestUpdate();
  void SetHandshaking(bool Value);

  TScCertificate *GetFirstOwnCertificate() const { return OwnCertificates.empty() ? nullptr : OwnCertificates[0]; }
  bool IsPostHandshakeAuthOffered() const;
  static TBytes MakeUnixTime();

  TScSecurityOptions &Options;
  TRecordLayer &RecordLayer;
  TScHandshakeType State = htNothing;
  // Written by the receiving thread, read by writers (a write waits while a handshake runs).
  std::atomic<bool> Handshaking{true};
  bool ChangeCipherSpecSent = false;
  bool ParametersFixed = false;
  bool FinishedSent = false;
  bool Resuming = false;
  bool ExtendedMasterSecret = false;
  bool PeerRequestedUpdate = false;
  // Set by the application's thread (a requested update), read and cleared by the thread that reads
  // records.
  std::atomic<bool> UpdatePending{false};
  // Set while an alert is being written, so that a failure to deliver it sends no second one.
  bool SendingAlert = false;
  // Set once a handshake has completed: application data may then arrive during a renegotiation.
  bool HandshakeCompleted = false;
  // Warning alerts received one after another; the MaxWarningAlerts-th ends the connection.
  static constexpr int MaxWarningAlerts = 5;
  int WarningAlerts = 0;
  TBytes Randoms;
  std::unique_ptr<TScSSLSessionInfo> SessionInfo;
  std::vector<TScCertificate *> OwnCertificates;
  std::unique_ptr<TScCertificate> PeerCertificate;
  // The rest of the peer's chain, kept for the life of the handshake.
  std::vector<std::unique_ptr<TScCertificate>> PeerChain;
  std::unique_ptr<TCipherSuite> PendingCipherSuite;
  THandshakeMessage OutMessage;
  TCriticalSection Lock;

protected:
  // A message over Data[Offset..] when header and body lie before End, else none.
  static bool ReadHandshakeMessage(const TBytes &Data, int Offset, int End, THandshakeMessage &Message);

  std::unique_ptr<THandshakeProtocolService> ProtocolService;
  TBytes ReassemblyBuffer;
  int ReassemblyLength = 0;
};

// The error code of a certificate status, for the alerts of a failed chain.
TScErrorCode CertificateStatusErrorCode(TScCertificateStatus Status);
// The statuses of a refused peer chain in the order the first present one is reported: an untrusted
// issuer before a signature that could not be checked for want of it.
extern const TScCertificateStatus ChainFaultOrder[15];
// The alert that reports a status (RFC 5246 7.2.2): unknown_ca, certificate_expired,
// certificate_revoked, unsupported_certificate or bad_certificate.
TScAlertDescription CertificateStatusAlert(TScCertificateStatus Status);

} // namespace bigcommerce
