// The handshake layer base: reassembly, transcript, alerts, shared senders and the peer chain check.
#include "tls/handshake_layer.h"

#include <cstring>
#include <mutex>

#include "crypto/random_generator.h"
#include "net/sc_utils.h"
#include "rtl/memory.h"
#include "tls/extensions_connection.h"
#include "tls/extensions_tls13.h"
#include "tls/hello_extensions.h"
#include "tls/tls_certificate_chain.h"

namespace bigcommerce {

// The order in which chain faults are checked by ProcessCertificate; the first fault not ignored
// raises its alert. For example, a root that is both untrusted and expired reports
// csUntrustedRoot, since it comes first.
const TScCertificateStatus ChainFaultOrder[15] = {
    csUntrustedRoot,     csInvalidSignature,        csInvalidSubjectName,       csIssuerNotEqualSubject,
    csInvalidKeyUsage,   csInvalidBasicConstraints, csCertificateIsRevoked,     csCRLIsNotValid,
    csCRLNotFound,       csUnknownCriticalExtension, csInvalidPolicies,         csForbiddenSignature,
    csInsecureSignature, csExpired,                 csOtherError};

// Only four statuses have their own alert. Every other one, such as csInvalidSignature or
// csOtherError, becomes bad_certificate.
TScAlertDescription CertificateStatusAlert(TScCertificateStatus Status) {
  switch (Status) {
  case csUntrustedRoot:
    return adUnknownCa;
  case csExpired:
    return adCertificateExpired;
  case csCertificateIsRevoked:
    return adCertificateRevoked;
  case csUnknownCriticalExtension:
    return adUnsupportedCertificate;
  default:
    return adBadCertificate;
  }
}

// csOtherError and any status not listed fall to the general seCertificateNotValid.
TScErrorCode CertificateStatusErrorCode(TScCertificateStatus Status) {
  switch (Status) {
  case csExpired:
    return seCertNotValidityPeriod;
  case csInsecureSignature:
    return seInsecureSignature;
  case csForbiddenSignature:
    return seForbiddenSignature;
  case csInvalidPolicies:
    return seInvalidPolicies;
  case csUnknownCriticalExtension:
    return seUnknownCriticalExtension;
  case csCRLNotFound:
    return seCRLNotFound;
  case csCRLIsNotValid:
    return seCRLIsNotValid;
  case csCertificateIsRevoked:
    return seCertificateIsRevoked;
  case csInvalidBasicConstraints:
    return seCertCANotValid;
  case csInvalidKeyUsage:
    return seCertKeyUsageNotValid;
  case csIssuerNotEqualSubject:
    return seIssuerNotEqualSubject;
  case csInvalidSubjectName:
    return seInvalidSubjectName;
  case csUntrustedRoot:
    return seCertNotTrusted;
  case csInvalidSignature:
    return seCertSignatureNotValid;
  default:
    return seCertificateNotValid;
  }
}

// Randoms starts as 64 bytes and the reassembly buffer as 32 KiB. The buffer grows later only when
// a message needs more room.
THandshakeLayer::THandshakeLayer(TRecordLayer &ARecordLayer, TScSecurityOptions &AOptions)
    : Options(AOptions), RecordLayer(ARecordLayer), Randoms(64), SessionInfo(std::make_unique<TScSSLSessionInfo>()),
      ReassemblyBuffer(32768) {
  // Nothing in this layer can run without the global random generator, so construction fails
  // early.
  if (!ScRandomGenerator)
    throw Exception("Internal Error");
  SessionInfo->CipherAlgorithm = caNone;
  // Clamps the configured lifetime instead of rejecting it.
  if (Options.SessionTicketLifetime > MaxSessionTicketLifetime)
    Options.SessionTicketLifetime = MaxSessionTicketLifetime;
  // Only a resumable session is copied in; otherwise the layer starts with an empty SessionInfo.
  if (Options.SessionInfo && Options.SessionInfo->GetResumable())
    SessionInfo->Assign(Options.SessionInfo);
  // With no protocol at all the controller refuses to start; the layer still needs a service.
  ProtocolService = CreateProtocolServiceFor(
      Options.Protocols ? TScSSLVersionHelper::GetMinProtocol(Options.Protocols) : spTls12, *this,
      Options.ConnectionEnd);
  // Qualified so this class's own Reset runs here.
  THandshakeLayer::Reset();
}

// Wipes the randoms before the buffer is freed, and drops any cipher suite that was never
// installed.
THandshakeLayer::~THandshakeLayer() {
  if (ProtocolService)
    ProtocolService->Clear();
  SecureZero(Randoms);
  PendingCipherSuite.reset();
}

void THandshakeLayer::Reset() {
  ChangeCipherSpecSent = false;
  Resuming = false;
}

// After wiping, Randoms is replaced with a new 64-byte buffer, so later code can still rely on its
// size.
void THandshakeLayer::ClearKeyMaterial() {
  SecureZero(Randoms);
  Randoms = TBytes(64);
  PendingCipherSuite.reset();
}

// SendAlert always throws, so a refused protocol stops here and SessionInfo->Protocol is set only
// for an accepted one. Before parameters are fixed, a permitted change replaces the service. After
// they are fixed, any change is refused.
void THandshakeLayer::CreateProtocolService(TScSSLProtocol Protocol) {
  if (!ParametersFixed) {
    if (!HasProtocol(Options.Protocols, Protocol))
      SendAlert(adProtocolVersion, seNotAgreeOnProtocol);
    if (Protocol != GetProtocol()) {
      auto next = CreateProtocolServiceFor(Protocol, *this, Options.ConnectionEnd);
      // The new service takes the old one's state while the old one still exists; only after that
      // is it replaced.
      next->TakeOver(*ProtocolService);
      ProtocolService = std::move(next);
    }
  } else if (Protocol != GetProtocol()) {
    SendAlert(adProtocolVersion, seNotAgreeOnProtocol);
  }
  SessionInfo->Protocol = Protocol;
}

void THandshakeLayer::ClearService() {
  ProtocolService->Clear();
}

// cpBoth installs both halves of one suite; cpLocal or cpRemote installs only its own half.
void THandshakeLayer::ChangeCipher(TCipherPart Part) {
  std::unique_ptr<TCipherSuite> suite = ProtocolService->CreateCipherSuite(SessionInfo->CipherAlgorithm, Part);
  if (Part == cpLocal || Part == cpBoth)
    RecordLayer.ChangeLocalCipher(std::move(suite->LocalCipher), suite->LocalIV, std::move(suite->LocalMac));
  if (Part == cpRemote || Part == cpBoth)
    RecordLayer.ChangeRemoteCipher(std::move(suite->RemoteCipher), suite->RemoteIV, std::move(suite->RemoteMac));
}

// Reads the 4-byte header: one type byte and a 24-bit big-endian length. For example, bytes 02 00
// 00 46 at offset 10 give length 70, a body from 14 to 84, and WritePosition 84, which the caller
// takes as the next offset. It returns false while the header or body is incomplete. Message
// refers to Data and does not own a copy.
bool THandshakeLayer::ReadHandshakeMessage(const TBytes &Data, int Offset, int End, THandshakeMessage &Message) {
  if (End - Offset < 4)
    return false;
  const uint8_t *p = Data.data() + Offset;
  const int length = (p[1] << 16) | (p[2] << 8) | p[3];
  if (End - Offset - 4 < length)
    return false;
  Message.Data = Data;
  Message.Capacity = static_cast<int>(Data.Length());
  Message.Type = TScLayersHelper::HandshakeTypeFromByte(p[0]);
  Message.BodyOffset = Message.ReadPosition = Offset + 4;
  Message.WritePosition = Offset + 4 + length;
  return true;
}

TScSSLStatus THandshakeLayer::ProcessHandshakeRecord(TRecordMessage &Record) {
  // An empty handshake record is refused. Like every SendAlert call here, this throws and does not
  // return.
  if (Record.FragmentLength == 0)
    SendAlert(adDecodeError, seInvalidMessage);
  std::lock_guard<TCriticalSection> w(RecordLayer.GetWriteLock());
  const bool carried = ReassemblyLength > 0;
  TBytes data;
  int offset, end;
  // FragmentData is either a buffer of its own that starts at 0, or the record's Data read from
  // ReadOffset.
  const bool separate = !Record.FragmentData.SameAs(Record.Data);
  const int fragmentOffset = separate ? 0 : Record.ReadOffset;
  if (!carried) {
    data = Record.FragmentData;
    offset = fragmentOffset;
    end = offset + Record.FragmentLength;
  } else {
    // A message may not grow past the buffer that holds the largest message this side accepts.
    const size_t need = static_cast<size_t>(ReassemblyLength) + static_cast<size_t>(Record.FragmentLength);
    // 4 + 0xFFFFFF is the header plus the largest length a 24-bit field can hold.
    if (need > 4 + 0xFFFFFF)
      SendAlert(adDecodeError, seInvalidMessage);
    if (ReassemblyBuffer.Length() < need)
      ReassemblyBuffer.SetLength(need);
    // Appends the new fragment after the bytes carried over from earlier records.
    std::memcpy(ReassemblyBuffer.data() + ReassemblyLength, Record.FragmentData.data() + fragmentOffset,
                static_cast<size_t>(Record.FragmentLength));
    data = ReassemblyBuffer;
    offset = 0;
    end = static_cast<int>(need);
  }
  // A message may begin and end in any record (RFC 8446 5.1, RFC 5246 6.2.1); in TLS 1.3 a message
  // after which the keys change must end its record, as the rest was protected with the old keys.
  THandshakeMessage message;
  while (ReadHandshakeMessage(data, offset, end, message)) {
    const TScHandshakeType type = message.Type;
    try {
      ProcessMessage(message);
    } catch (const EScAlertError &) {
      throw;
    } catch (const EScError &e) {
      // A message that does not read as its type says (a length past its end, a field cut short).
      SendAlert(adDecodeError, e);
    }
    // State keeps the last type processed, which ProcessChangeCipherSpec and ProcessAlert check.
    State = type;
    if (type != htHelloRequest && type != htKeyUpdate)
      ProtocolService->UpdateHandshakeHash(message);
    MessageProcessed(type);
    offset = message.WritePosition;
    if (offset < end && GetProtocol() == spTls13 &&
        (type == htServerHello || type == htFinished || type == htKeyUpdate || type == htEndOfEarlyData))
      SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
  }
  const int rest = end - offset;
  if (rest > 0) {
    // A hostile length would make the layer gather megabytes before failing: a message announced
    // beyond 256 KiB is refused at once.
    if (rest >= 4) {
      const uint8_t *p = data.data() + offset;
      const int length = (p[1] << 16) | (p[2] << 8) | p[3];
      if (length > 0x40000)
        SendAlert(adDecodeError, seInvalidMessage);
    }
    if (ReassemblyBuffer.Length() < static_cast<size_t>(rest))
      ReassemblyBuffer.SetLength(static_cast<size_t>(rest));
    // memmove is needed because data may be the reassembly buffer itself, so source and
    // destination can overlap.
    std::memmove(ReassemblyBuffer.data(), data.data() + offset, static_cast<size_t>(rest));
    ReassemblyLength = rest;
  } else {
    // Everything was used, so no bytes are carried into the next record.
    ReassemblyLength = 0;
  }
  // Every failure leaves through an exception, so the only status returned is ssOK.
  return ssOK;
}

TScSSLStatus THandshakeLayer::ProcessChangeCipherSpec(TRecordMessage &Record) {
  const bool separate = !Record.FragmentData.SameAs(Record.Data);
  const uint8_t *p = Record.FragmentData.data() + (separate ? 0 : Record.ReadOffset);
  if (GetProtocol() == spTls13) {
    // The compatibility ChangeCipherSpec of TLS 1.3: one byte 1, unprotected (the record layer refuses
    // a protected one), dropped anywhere between the first hello and the peer's Finished; anything
    // else is unexpected_message (RFC 8446 5).
    if (Record.FragmentLength != 1 || p[0] != 1 || !Handshaking || State == htFinished)
      SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    // The record is consumed with no keys changed and nothing handed to the application.
    return ssMessageIncomplete;
  }
  if (Record.FragmentLength != 1 || p[0] != 1)
    SendAlert(adDecodeError, seInvalidMessage);
  // A handshake message may not span the change of keys.
  if (ReassemblyLength > 0)
    SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
  bool allowed;
  // Where the peer's ChangeCipherSpec may come. For a client: after ServerHelloDone, or after
  // ServerHello when resuming, or after NewSessionTicket. For a server: after ClientHello when
  // resuming, after CertificateVerify when the client sent a certificate, and otherwise after
  // ClientKeyExchange.
  if (Options.ConnectionEnd == ceClient)
    allowed = Resuming ? (State == htServerHello || State == htNewSessionTicket)
                       : (State == htServerHelloDone || State == htNewSessionTicket);
  else if (Resuming)
    allowed = State == htClientHello;
  else if (PeerCertificate)
    allowed = State == htCertificateVerify;
  else
    allowed = State == htClientKeyExchange;
  if (!allowed)
    SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
  // SendChangeCipherSpec may have built the suite already. One cpBoth suite is shared, and each
  // direction moves out only its own half.
  if (!PendingCipherSuite)
    PendingCipherSuite = ProtocolService->CreateCipherSuite(SessionInfo->CipherAlgorithm, cpBoth);
  RecordLayer.ChangeRemoteCipher(std::move(PendingCipherSuite->RemoteCipher), PendingCipherSuite->RemoteIV,
                                 std::move(PendingCipherSuite->RemoteMac));
  State = htChangeCipherSpec;
  return ssMessageIncomplete;
}

TScSSLStatus THandshakeLayer::ProcessAlert(TRecordMessage &Record) {
  const bool separate = !Record.FragmentData.SameAs(Record.Data);
  const uint8_t *p = Record.FragmentData.data() + (separate ? 0 : Record.ReadOffset);
  // An alert is exactly two bytes: level, then description.
  if (Record.FragmentLength != 2)
    SendAlert(adDecodeError, seInvalidMessage);
  // In TLS 1.3 every alert but close_notify and user_canceled ends the connection, whatever its level
  // and whether or not this side knows it (RFC 8446 6).
  if (p[0] == alFatal || (GetProtocol() == spTls13 && p[1] != adCloseNotify && p[1] != adUserCanceled))
    throw EScError::CreateFmt(seFailureAlert, {static_cast<int>(p[1])});
  if (p[1] == adCloseNotify) {
    bool answer = false;
    {
      std::lock_guard<TCriticalSection> l(Lock);
      // If this side's close_notify went out earlier, both directions are now closed.
      if (State == htShuttdownSent || State == htShuttedDown) {
        State = htShuttedDown;
      } else {
        State = htShuttdownRecv;
        // Up to TLS 1.2 close_notify ends the connection and is answered at once. In TLS 1.3 it ends
        // only the peer's direction (RFC 8446 6.1): this side may still write, and its close_notify
        // goes out when the application shuts the connection down.
        answer = !PeerClosedReadSideOnly();
      }
    }
    // Outside the lock: writing takes the record layer's write lock, which is always taken first.
    if (answer)
      SendCloseNotify();
    return ssShuttedDown;
  }
  // A run of warnings is refused like a run of empty records: it would keep this side reading.
  if (++WarningAlerts >= MaxWarningAlerts)
    SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
  return ssOK;
}

// If the alert is written, the EScAlertError that follows is rethrown with the original error's
// code and message, so its formatted text is kept.
void THandshakeLayer::SendAlert(TScAlertDescription Description, const EScError &Error) {
  try {
    SendAlert(Description, Error.ErrorCode);
  } catch (const EScAlertError &) {
    throw EScAlertError(Error.ErrorCode, Error.Message);
  }
}

// This method always throws. SendingAlert stops recursion: when writing an alert causes another
// alert, the nested call skips the write and only throws.
void THandshakeLayer::SendAlert(TScAlertDescription Description, TScErrorCode ErrorCode) {
  // The alert ends the connection, so it is fatal whatever its kind (RFC 5246 7.2.2, RFC 8446 6);
  // only user_canceled keeps its warning level.
  const TScAlertLevel level = Description == adUserCanceled ? alWarning : alFatal;
  if (!SendingAlert) {
    SendingAlert = true;
    try {
      uint8_t alert[2] = {static_cast<uint8_t>(level), static_cast<uint8_t>(Description)};
      RecordLayer.WriteRecord(alert, 2, ctAlert);
    } catch (...) {
      SendingAlert = false;
      throw EScAlertError(ErrorCode);
    }
    SendingAlert = false;
  }
  throw EScAlertError(ErrorCode);
}

bool THandshakeLayer::PeerClosedReadSideOnly() {
  std::lock_guard<TCriticalSection> l(Lock);
  // True only for TLS 1.3 after a completed handshake, once the peer's close_notify has arrived
  // and this side's has not yet gone out.
  return State == htShuttdownRecv && HandshakeCompleted && ProtocolService && GetProtocol() == spTls13;
}

void THandshakeLayer::SendCloseNotify() {
  // The record layer's write lock before this layer's own, in the order of every other writer (an
  // application's Shutdown holds the write lock when it gets here).
  std::lock_guard<TCriticalSection> w(RecordLayer.GetWriteLock());
  std::lock_guard<TCriticalSection> l(Lock);
  if (State == htShuttdownSent || State == htShuttedDown)
    return;
  // Going from received to fully shut down, or to sent, keeps the two close_notify flags in one
  // State.
  State = State == htShuttdownRecv ? htShuttedDown : htShuttdownSent;
  uint8_t alert[2] = {alWarning, adCloseNotify};
  RecordLayer.WriteRecord(alert, 2, ctAlert);
}

// Sent at most once until SendFinished clears the flag. In TLS 1.3 the record is only for
// compatibility and local keys stay as they are.
void THandshakeLayer::SendChangeCipherSpec() {
  if (ChangeCipherSpecSent)
    return;
  uint8_t one = 1;
  RecordLayer.WriteRecord(&one, 1, ctChangeCipherSpec);
  ChangeCipherSpecSent = true;
  if (GetProtocol() != spTls13) {
    if (!PendingCipherSuite)
      PendingCipherSuite = ProtocolService->CreateCipherSuite(SessionInfo->CipherAlgorithm, cpBoth);
    RecordLayer.ChangeLocalCipher(std::move(PendingCipherSuite->LocalCipher), PendingCipherSuite->LocalIV,
                                  std::move(PendingCipherSuite->LocalMac));
  }
}

void THandshakeLayer::SendMessage(THandshakeMessage &Message, bool AddToTranscript) {
  // Complete comes first so the header's length is final before the message is hashed and sent.
  Message.Complete();
  if (AddToTranscript)
    ProtocolService->UpdateHandshakeHash(Message);
  RecordLayer.SendHandshakeMessage(Message);
}

void THandshakeLayer::SendCertificate(const std::vector<TScCertificate *> *Certificates) {
  OutMessage.Init(htCertificate);
  ProtocolService->WriteCertificate(OutMessage, Certificates);
  SendMessage(OutMessage);
}

void THandshakeLayer::SendCertificateVerify(TScCertificate *Certificate) {
  OutMessage.Init(htCertificateVerify);
  ProtocolService->WriteCertificateVerify(OutMessage, Certificate);
  SendMessage(OutMessage);
}

// The Finished body is the verify data. It is stored in this side's renegotiation_info extension
// so a later renegotiation can use it.
void THandshakeLayer::SendFinished() {
  OutMessage.Init(htFinished);
  ProtocolService->WriteFinished(OutMessage);
  OutMessage.Complete();
  const int bodyLength = OutMessage.WritePosition - OutMessage.BodyOffset;
  if (Options.ConnectionEnd == ceServer) {
    if (Options.ServerHelloExtensions)
      if (auto *ri = Options.ServerHelloExtensions->Find<TTLSRenegotiationIndicationExtension>())
        ri->SetServerVerifyData(OutMessage.Data, OutMessage.BodyOffset, bodyLength);
  } else if (Options.ClientHelloExtensions) {
    if (auto *ri = Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>())
      ri->SetClientVerifyData(OutMessage.Data, OutMessage.BodyOffset, bodyLength);
  }
  ProtocolService->UpdateHandshakeHash(OutMessage);
  RecordLayer.SendHandshakeMessage(OutMessage);
  FinishedSent = true;
  // Cleared so that a renegotiated handshake can send ChangeCipherSpec again.
  ChangeCipherSpecSent = false;
}

// KeyUpdate is kept out of the transcript. It must go out under the old keys, so the local traffic
// secret and cipher change only after it is sent.
void THandshakeLayer::SendKeyUpdate(TScKeyUpdateRequest Request) {
  OutMessage.Init(htKeyUpdate);
  OutMessage.WriteUInt8(Request);
  SendMessage(OutMessage, false);
  if (Options.ConnectionEnd == ceServer)
    ProtocolService->UpdateServerTrafficSecret();
  else
    ProtocolService->UpdateClientTrafficSecret();
  ChangeCipher(cpLocal);
}

void THandshakeLayer::ProcessCertificate(THandshakeMessage &Message) {
  PeerCertificate.reset();
  PeerChain.clear();
  std::vector<std::unique_ptr<TScCertificate>> list;
  ProtocolService->ReadCertificate(Message, list);
  // A server accepts an empty list unless the validation callback reports errors. A client always
  // refuses it.
  if (list.empty()) {
    if (Options.ConnectionEnd == ceServer) {
      if (Options.OnRemoteCertificateValidation) {
        TScCertificateStatusSet errors = 0;
        Options.OnRemoteCertificateValidation(this, nullptr, {}, errors);
        if (errors != 0)
          SendAlert(adBadCertificate, seCertificateNotValid);
      }
      return;
    }
    SendAlert(adDecodeError, sePeerCertificateNotReceived);
  }
  // The first certificate is the peer's own; the rest are its chain. Both are owned by this layer,
  // and SessionInfo keeps only a raw pointer.
  PeerCertificate = std::move(list[0]);
  for (size_t i = 1; i < list.size(); ++i)
    PeerChain.push_back(std::move(list[i]));
  SessionInfo->PeerCertificate = PeerCertificate.get();
  TScKey *key = PeerCertificate->GetKey();
  // DSA keys are refused, as are RSA keys under 1024 bits.
  if (key->GetAlgorithm() == aaDSA)
    SendAlert(adHandshakeFailure, seInvalidPublicKeyAlgorithm);
  if (key->GetAlgorithm() == aaRSA && key->GetBitCount() < 1024)
    SendAlert(adInsufficientSecurity, seErrorPublicKeyLength);
  bool verify = true;
  if (Options.OnNeedVerifyCertificate)
    Options.OnNeedVerifyCertificate(verify);
  // TrustServerCertificate turns off verification whatever the callback chose.
  if (Options.TrustServerCertificate)
    verify = false;
  if (!verify)
    return;
  std::vector<TScCertificate *> chain;
  chain.push_back(PeerCertificate.get());
  for (auto &c : PeerChain)
    chain.push_back(c.get());
  TScCertificateStatusSet status = 0;
  VerifyCertificateChain(chain, status);
  // For example, with csExpired and csInsecureSignature both set and
  // IgnoreServerCertificateValidity on, expiry is skipped and csInsecureSignature raises
  // bad_certificate with seInsecureSignature, unless IgnoreServerCertificateInsecurity is also on.
  for (const TScCertificateStatus st : ChainFaultOrder) {
    if (!HasStatus(status, st))
      continue;
    if (Options.IgnoreServerCertificateValidity && (st == csOtherError || st == csExpired))
      continue;
    if (Options.IgnoreServerCertificateConstraints && (st == csInvalidBasicConstraints || st == csInvalidKeyUsage))
      continue;
    if (Options.IgnoreServerCertificateInsecurity && st == csInsecureSignature)
      continue;
    SendAlert(CertificateStatusAlert(st), CertificateStatusErrorCode(st));
  }
}

// Writes to Options (CertificateChainChecked and the host name) before verifying, so those changes
// stay after the call returns.
void THandshakeLayer::VerifyCertificateChain(std::vector<TScCertificate *> &Certificates,
                                             TScCertificateStatusSet &Status) {
  if (Certificates.empty())
    SendAlert(adHandshakeFailure, seCertificateNotExists);
  Options.CertificateChainChecked = true;
  // A server checks a client's chain for client use and against no host name (its own SNI name says
  // nothing about the client). A client checks the name it sent in server_name, else the host its
  // owner named (an IP literal, which server_name cannot carry).
  if (Options.ConnectionEnd == ceServer)
    Options.CertificateHostName.clear();
  else if (std::string sni = GetServerName(); !sni.empty())
    Options.CertificateHostName = sni;
  Status = TScTLSCertificateChain::VerifyServerCertificate(Certificates, Options);
}

// Uses the last name in server_name; returns empty when there is no extension or it holds no
// names.
std::string THandshakeLayer::GetServerName() const {
  if (!Options.ClientHelloExtensions)
    return std::string();
  auto *sn = Options.ClientHelloExtensions->Find<TTLSServerNameExtension>();
  if (!sn || sn->ServerNames.empty())
    return std::string();
  return sn->ServerNames.back();
}

void THandshakeLayer::VerifyCertificateVerify(THandshakeMessage &Message) {
  ProtocolService->VerifyCertificateVerify(Message, PeerCertificate.get());
}

// An alert error is rethrown as it is. Any other error is mapped to an alert and code, and it
// keeps its own text when it already has that code.
void THandshakeLayer::FailHelloExtensions(const std::exception &E) {
  if (auto *alert = dynamic_cast<const EScAlertError *>(&E))
    throw *alert;
  TScAlertDescription d;
  TScErrorCode c;
  HelloExtensionsFailureAlert(E, d, c);
  // The failure keeps its own (formatted) text where it has the code reported.
  if (auto *e = dynamic_cast<const EScError *>(&E); e && e->ErrorCode == c)
    SendAlert(d, *e);
  SendAlert(d, c);
}

void THandshakeLayer::ProcessKeyUpdate(THandshakeMessage &Message) {
  // The body must be exactly one byte, and only the two defined values are accepted.
  if (Message.GetRestCount() != 1)
    SendAlert(adDecodeError, seInvalidMessage);
  // Any KeyUpdate from the peer clears UpdatePending, so RequestUpdate can send again.
  UpdatePending = false;
  const uint8_t request = Message.ReadUInt8();
  if (request == kurUpdateNotRequested)
    PeerRequestedUpdate = false;
  else if (request == kurUpdateRequested)
    PeerRequestedUpdate = true;
  else
    SendAlert(adIllegalParameter, seInvalidMessage);
  // Advances the peer's secret, then switches only the receiving cipher.
  if (Options.ConnectionEnd == ceServer)
    ProtocolService->UpdateClientTrafficSecret();
  else
    ProtocolService->UpdateServerTrafficSecret();
  ChangeCipher(cpRemote);
}

void THandshakeLayer::RequestUpdate() {
  // exchange sets the flag and returns its old value, so of several callers only the first one
  // sends. Nothing is sent while a handshake is running.
  if (Handshaking || UpdatePending.exchange(true))
    return;
  if (GetProtocol() == spTls13)
    SendKeyUpdate(kurUpdateRequested);
  else
    StartRenegotiation();
}

void THandshakeLayer::SetHandshaking(bool Value) {
  if (Value == Handshaking)
    return;
  Handshaking = Value;
  // HandshakeCompleted becomes true the first time a handshake ends and is never cleared here.
  if (!Value)
    HandshakeCompleted = true;
  // The event is unset while handshaking and set when the handshake ends, so code waiting on it
  // waits for the handshake to finish.
  if (Value)
    RecordLayer.HandshakeEvent.ResetEvent();
  else
    RecordLayer.HandshakeEvent.SetEvent();
}

bool THandshakeLayer::IsPostHandshakeAuthOffered() const {
  // True only for TLS 1.3 when this side's own ClientHelloExtensions include post_handshake_auth.
  return GetProtocol() == spTls13 && Options.ClientHelloExtensions &&
         Options.ClientHelloExtensions->Find<TTLSPostHandshakeAuthExtension>() != nullptr;
}

// Seconds truncated to 32 bits, written big-endian: for example, 0x5F5E1000 becomes 5F 5E 10 00.
TBytes THandshakeLayer::MakeUnixTime() {
  const uint32_t t = static_cast<uint32_t>(GetUnixTime());
  TBytes b(4);
  b[0] = static_cast<uint8_t>(t >> 24);
  b[1] = static_cast<uint8_t>(t >> 16);
  b[2] = static_cast<uint8_t>(t >> 8);
  b[3] = static_cast<uint8_t>(t);
  return b;
}

} // namespace bigcommerce
