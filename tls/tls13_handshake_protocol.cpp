// The TLS 1.3 protocol service.
#include "tls/tls13_handshake_protocol.h"

#include <cstring>

#include "crypto/cipher_factory.h"
#include "crypto/crypto_utils.h"
#include "crypto/random_generator.h"
#include "net/sc_utils.h"
#include "pki/distinguished_name.h"
#include "rtl/memory.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_tls13.h"
#include "tls/handshake_layer.h"
#include "tls/hello_extensions.h"

namespace bigcommerce {

// Builds the key schedule on first use, with the hash of the suite negotiated at that moment. The
// schedule reads the transcript hash and raises alerts through this object, whose FSchedule owns
// it. After SaveClientHelloHash resets FSchedule, the next call builds a fresh schedule.
TTls13KeySchedule &TTls13HandshakeProtocol::Schedule() {
  if (!FSchedule) {
    FSchedule = std::make_unique<TTls13KeySchedule>(ConnectionEnd, GetCipherAlgorithm());
    FSchedule->TranscriptHash = [this] { return GetHandshakeHash(); };
    FSchedule->SendAlert = [this](TScAlertDescription D, TScErrorCode C) { HandshakeLayer.SendAlert(D, C); };
  }
  return *FSchedule;
}

// Uses SHA-384 when the suite's hash is SHA-384 and SHA-256 for every other suite, the same choice
// the schedule's constructor makes. The transcript hash and the key schedule therefore agree.
std::unique_ptr<THashAlgorithm> TTls13HandshakeProtocol::CreateHashAlgorithm() {
  return CipherFactory::CreateHash(TCipherSuites::GetParams(GetCipherAlgorithm()).Hash == haSHA2_384 ? haSHA2_384
                                                                                                      : haSHA2_256);
}

void TTls13HandshakeProtocol::SaveClientHelloHash() {
  // The suite is known now; the transcript hash follows it from here on.
  HashAlgorithm.reset();
  HashedLength = -1;
  // Drops the schedule as well, so the next Schedule() call builds it with the hash of the suite
  // known now, not one made earlier.
  FSchedule.reset();
  // Keeps a copy of the transcript hash at this point. ResetTranscriptToMessageHash writes it into
  // the message_hash message, so this must run first or that message carries an empty hash.
  ClientHelloHash = GetHandshakeHash().Copy();
}

void TTls13HandshakeProtocol::ResetTranscriptToMessageHash() {
  // Wipes the stored handshake bytes before clearing them, so the old transcript does not stay
  // behind in memory.
  SecureZero(HandshakeMessages.data(), HandshakeMessages.size());
  HandshakeMessages.clear();
  // Builds a synthetic message_hash handshake message whose body is the saved ClientHello hash.
  // From here on every transcript hash starts with it instead of the original ClientHello.
  THandshakeMessage m;
  m.Init(htMessageHash);
  m.WriteBytes(ClientHelloHash);
  m.Complete();
  UpdateHandshakeHash(m);
}

std::unique_ptr<TCipherSuite> TTls13HandshakeProtocol::CreateCipherSuite(TScSSLCipherAlgorithm Suite,
                                                                         TCipherPart Part) {
  return Schedule().CreateCipherSuite(Suite, Part);
}

void TTls13HandshakeProtocol::InitEarlySecret(const TBytes &PreSharedKey) {
  Schedule().InitEarlySecret(PreSharedKey);
}

void TTls13HandshakeProtocol::InitHandshakeSecret(const TBytes &SharedSecret) {
  Schedule().InitHandshakeSecret(SharedSecret);
}

void TTls13HandshakeProtocol::InitMasterSecret() {
  Schedule().InitMasterSecret();
}

void TTls13HandshakeProtocol::InitResumptionSecret() {
  Schedule().InitResumptionSecret();
}

void TTls13HandshakeProtocol::UpdateClientTrafficSecret() {
  Schedule().UpdateClientTrafficSecret();
}

void TTls13HandshakeProtocol::UpdateServerTrafficSecret() {
  Schedule().UpdateServerTrafficSecret();
}

void TTls13HandshakeProtocol::WriteCertificateRequest(THandshakeMessage &Message, const TScDistinguishedNameList *) {
  // During the handshake the request context is empty and is written as a single zero length byte.
  // After the handshake, a fresh 16-byte random context is sent. It is kept in
  // CertificateRequestContext so that ReadCertificate can check the client echoes it.
  if (HandshakeLayer.Handshaking) {
    CertificateRequestContext = TBytes();
    Message.WriteUInt8(0);
  } else {
    CertificateRequestContext = TBytes(16);
    ScRandomGenerator->Random(CertificateRequestContext.data(), 16);
    Message.WriteVector8(CertificateRequestContext);
  }
  // The Authorities list is not written. The only extension sent is the default
  // signature_algorithms. Both length fields start as zero placeholders and are patched once the
  // data is written.
  const int extAt = Message.WritePosition;
  Message.WriteUInt16(0);
  auto sa = TTLSSignatureAlgorithmsExtension::CreateDefault();
  Message.WriteUInt16(sa->GetTypeCode());
  const int dataAt = Message.WritePosition;
  Message.WriteUInt16(0);
  sa->WriteData(Message);
  // Each length excludes its own 2-byte field. If the algorithms take 20 bytes, the data length is
  // 20. The extensions block length is then 2 + 2 + 20 = 24, covering the type, the data length
  // and the data.
  Message.WriteUInt16At(static_cast<uint16_t>(Message.WritePosition - dataAt - 2), dataAt);
  Message.WriteUInt16At(static_cast<uint16_t>(Message.WritePosition - extAt - 2), extAt);
}

std::unique_ptr<TScDistinguishedNameList> TTls13HandshakeProtocol::ReadCertificateRequest(THandshakeMessage &Message) {
  // The peer's context is kept so WriteCertificate can echo it in the client's Certificate
  // message.
  PeerCertificateRequestContext = Message.ReadBytes(Message.ReadUInt8());
  TTLSHelloExtensions extensions;
  extensions.Read(Message, ConnectionEnd);
  // signature_algorithms is the one extension a CertificateRequest must carry (RFC 8446 4.3.2).
  auto *sa = FindSignatureAlgorithms(&extensions);
  if (!sa)
    HandshakeLayer.SendAlert(adMissingExtension, seInvalidSignatureSchemeAlgorithm);
  // The offered schemes are kept for WriteCertificateVerify on the client side. No certificate
  // authorities are taken from the extensions, so the returned name list is always empty.
  PeerSignatureSchemes = ListedSchemes(*sa);
  return std::make_unique<TScDistinguishedNameList>();
}

void TTls13HandshakeProtocol::WriteCertificate(THandshakeMessage &Message,
                                               const std::vector<TScCertificate *> *Certificates) {
  // Echoes the context of the CertificateRequest being answered. It is empty when no request was
  // read.
  Message.WriteVector8(PeerCertificateRequestContext);
  const int lengthAt = Message.WritePosition;
  Message.WriteUInt24(0);
  // Each non-null certificate becomes an entry: its raw bytes with a 24-bit length, followed by an
  // empty 16-bit extensions block. Null entries are skipped.
  if (Certificates)
    for (TScCertificate *c : *Certificates)
      if (c) {
        Message.WriteVector24(c->GetRawData());
        Message.WriteUInt16(0);
      }
  // Patches the 24-bit list length. With two certificates of 1000 and 800 bytes, it is (3+1000+2)
  // + (3+800+2) = 1810.
  Message.WriteUInt24At(static_cast<uint32_t>(Message.WritePosition - lengthAt - 3), lengthAt);
}

void TTls13HandshakeProtocol::ReadCertificate(THandshakeMessage &Message,
                                              std::vector<std::unique_ptr<TScCertificate>> &Certificates) {
  TBytes context = Message.ReadBytes(Message.ReadUInt8());
  // The peer must echo exactly the context this side sent. The lengths must match, and a non-empty
  // context must match byte for byte. During the handshake both are empty.
  if (context.Length() != CertificateRequestContext.Length() ||
      (!context.empty() && !context.Equals(CertificateRequestContext)))
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  const int total = static_cast<int>(Message.ReadUInt24());
  // The declared list length is checked against the remaining bytes before TMessageLimit confines
  // reading of the entries to it.
  if (total > Message.GetRestCount())
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  TMessageLimit limit(Message, total);
  while (Message.GetRestCount() > 0) {
    ReadCertificateEntry(Message, Certificates);
    // Each entry's extensions are read only for their 16-bit length and skipped.
    Message.Skip(Message.ReadUInt16());
  }
}

TBytes TTls13HandshakeProtocol::CertificateVerifyContent(bool ServerSide) {
  static const char server[] = "TLS 1.3, server CertificateVerify";
  static const char client[] = "TLS 1.3, client CertificateVerify";
  TBytes th = GetHandshakeHash();
  // The signed content is 64 spaces, the 33-character context string without its terminating NUL,
  // a zero byte, and then the transcript hash. With a 32-byte SHA-256 hash that is 64 + 33 + 1 +
  // 32 = 130 bytes.
  TBytes content(64 + 33 + 1 + th.Length());
  std::memset(content.data(), 0x20, 64);
  std::memcpy(content.data() + 64, ServerSide ? server : client, 33);
  // Index 97 is 64 + 33, the zero separator after the context string.
  content[97] = 0;
  std::memcpy(content.data() + 98, th.data(), th.Length());
  return content;
}

void TTls13HandshakeProtocol::WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  // A server picks among the client's signature_algorithms, a client among its CertificateRequest's.
  std::vector<TScSSLSignatureScheme> offered = PeerSignatureSchemes;
  // A server chooses among the schemes in the client's ClientHello. A client chooses among those
  // kept by ReadCertificateRequest. The server side gets an empty list when the ClientHello had no
  // signature_algorithms.
  if (ConnectionEnd == ceServer) {
    auto *sa = FindSignatureAlgorithms(HandshakeLayer.Options.ClientHelloExtensions);
    offered = sa ? ListedSchemes(*sa) : std::vector<TScSSLSignatureScheme>();
  }
  TScSSLSignatureScheme scheme;
  if (!ChooseSignatureScheme(*Certificate->GetKey(), offered, true, scheme))
    HandshakeLayer.SendAlert(adHandshakeFailure, seInvalidSignatureSchemeAlgorithm);
  TBytes content = CertificateVerifyContent(ConnectionEnd == ceServer);
  // The PSS parameters are derived from the chosen scheme and passed to Sign together with that
  // scheme's hash and padding.
  const TScPSSParams pss = SchemePSSParams(scheme);
  TBytes signature =
      Certificate->Sign(content, SignatureSchemeInfo(scheme).Hash, SchemeSignaturePadding(scheme), &pss);
  Message.WriteUInt16(SignatureSchemeInfo(scheme).Code);
  Message.WriteVector16(signature);
}

void TTls13HandshakeProtocol::VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(sePeerCertificateNotReceived);
  const auto scheme = ReadSignatureScheme(Message);
  const int length = Message.ReadUInt16();
  // An empty signature is treated as a decode error before any key checks.
  if (length == 0)
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  TBytes signature = Message.ReadBytes(length);
  TScKey &key = *Certificate->GetKey();
  // The scheme's signature algorithm must match the certificate key's algorithm. A SHA-1 scheme is
  // refused separately, with insufficient_security.
  if (SignatureSchemeInfo(scheme).Signature != key.GetAlgorithm())
    HandshakeLayer.SendAlert(adDecryptError, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  if (SignatureSchemeInfo(scheme).Hash == haSHA1)
    HandshakeLayer.SendAlert(adInsufficientSecurity, seInvalidHashAlgorithm);
  // RSA signs with PSS only in TLS 1.3, ECDSA with its own curve's scheme (RFC 8446 4.2.3, 4.4.3).
  if (!SchemeFitsKey(scheme, key, true))
    HandshakeLayer.SendAlert(adIllegalParameter, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  // The content is built for the peer's side. A client checks the server's signature, so
  // ServerSide is true exactly when this end is the client.
  TBytes content = CertificateVerifyContent(ConnectionEnd == ceClient);
  const TScPSSParams pss = SchemePSSParams(scheme);
  VerifyOrAlert(*Certificate, content, signature, SignatureSchemeInfo(scheme).Hash, SchemeSignaturePadding(scheme),
                true, &pss);
}

TBytes TTls13HandshakeProtocol::FinishedVerifyData(bool ClientSide) {
  TTls13KeySchedule &ks = Schedule();
  const TBytes &handshake = ClientSide ? ks.ClientHandshakeTrafficSecret : ks.ServerHandshakeTrafficSecret;
  const TBytes &current = ClientSide ? ks.ClientTrafficSecret : ks.ServerTrafficSecret;
  // Uses the finished key of that side's handshake traffic secret. Once WriteFinished or
  // VerifyFinished has wiped that secret, the side's current traffic secret is used instead, which
  // after InitMasterSecret is its application traffic secret.
  TBytes key = ks.FinishedKey(handshake.empty() ? current : handshake);
  THMAC hmac(ks.GetHashClass(), key);
  TBytes th = GetHandshakeHash();
  TBytes result = hmac.ComputeHash(th).Copy();
  SecureZero(key);
  return result;
}

void TTls13HandshakeProtocol::WriteFinished(THandshakeMessage &Message) {
  const bool client = ConnectionEnd == ceClient;
  // The verify data must be computed before the own handshake secret is wiped below. Otherwise
  // FinishedVerifyData would fall back to the current traffic secret.
  Message.WriteBytes(FinishedVerifyData(client));
  TTls13KeySchedule &ks = Schedule();
  TBytes &own = client ? ks.ClientHandshakeTrafficSecret : ks.ServerHandshakeTrafficSecret;
  SecureZero(own);
  own = TBytes();
}

void TTls13HandshakeProtocol::VerifyFinished(const TBytes &Buffer, int Offset, int Count) {
  const bool peerClient = ConnectionEnd == ceServer;
  // The expected value is computed from the peer's handshake secret before that secret is wiped. A
  // server expects the client's Finished, and a client the server's.
  TBytes expected = FinishedVerifyData(peerClient);
  TTls13KeySchedule &ks = Schedule();
  TBytes &peer = peerClient ? ks.ClientHandshakeTrafficSecret : ks.ServerHandshakeTrafficSecret;
  SecureZero(peer);
  peer = TBytes();
  // A length other than the hash length is a decode error. A mismatch of equal length is a decrypt
  // error, found with a constant-time compare.
  if (Count != static_cast<int>(expected.Length()))
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  if (ConstantTimeCompare(expected.data(), Buffer.data() + Offset, Count) != 0)
    HandshakeLayer.SendAlert(adDecryptError, seHashVerificationNotCorrespond);
}

void TTls13HandshakeProtocol::WriteNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo) {
  // The session takes the resumption master secret, so InitResumptionSecret must have run before a
  // ticket is written.
  SessionInfo.SetMasterSecret(Schedule().ResumptionMasterSecret);
  auto ticket = EncryptSessionTicket(HandshakeLayer.Options, &HandshakeLayer, SessionInfo);
  Message.WriteUInt32(ticket->Lifetime);
  Message.WriteUInt32(ticket->AgeAdd);
  // Writes the nonce with an 8-bit length and the ticket with a 16-bit length, then a zero 16-bit
  // length for an empty extensions block.
  Message.WriteVector8(ticket->Nonce);
  Message.WriteVector16(ticket->Ticket);
  Message.WriteUInt16(0);
}

void TTls13HandshakeProtocol::ReadNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo) {
  auto ticket = std::make_unique<TScNewSessionTicketExt>();
  ticket->Lifetime = Message.ReadUInt32();
  ticket->AgeAdd = Message.ReadUInt32();
  ticket->Nonce = Message.ReadBytes(Message.ReadUInt8());
  ticket->Ticket = Message.ReadBytes(Message.ReadUInt16());
  ticket->Extensions->Read(Message, ConnectionEnd);
  // Records the local arrival time in Unix seconds alongside the ticket's lifetime and age-add.
  ticket->CreationTime = static_cast<uint32_t>(GetUnixTime());
  // Tickets accumulate in the session's list. Every ticket shares the one resumption master secret
  // set below.
  SessionInfo.Tickets.Add(std::move(ticket));
  SessionInfo.SetMasterSecret(Schedule().ResumptionMasterSecret);
}

TBytes TTls13HandshakeProtocol::ComputeBinder(const uint8_t *Data, int Offset, int Count,
                                              const TBytes &ResumptionSecret, const TBytes &Nonce) {
  TTls13KeySchedule &ks = Schedule();
  // The pre-shared key is HKDF-Expand-Label(resumption secret, "resumption", ticket nonce, hash
  // length).
  TBytes psk = ks.HkdfExpandLabel(ResumptionSecret, "resumption", Nonce, ks.GetHashLength());
  // Also replaces the schedule's early-stage Secret, so the schedule continues from this
  // pre-shared key.
  ks.InitEarlySecret(psk);
  SecureZero(psk);
  auto h = ks.CreateHashAlgorithm();
  // The binder is an HMAC, keyed by the binder finished key, over the hash of the ClientHello
  // bytes in [Offset, Offset+Count).
  TBytes th = h->ComputeHashRange(Data, Offset, Count).Copy();
  THMAC hmac(ks.GetHashClass(), ks.BinderFinishedKey);
  return hmac.ComputeHash(th).Copy();
}

void TTls13HandshakeProtocol::WriteBinders(THandshakeMessage &Message, const TBytes &ResumptionSecret,
                                           const TBytes &Nonce) {
  const int hashLength = Schedule().GetHashLength();
  // Assumes the ClientHello ends with a binders list that holds one placeholder binder. Start is
  // BodyOffset - 4, which includes the 4-byte handshake header.
  const int start = Message.BodyOffset - 4;
  // Excludes the 2-byte list length, the 1-byte binder length and the binder itself. With SHA-256,
  // end is WritePosition - 35.
  const int end = Message.WritePosition - (hashLength + 3);
  TBytes binder = ComputeBinder(Message.Data.data(), start, end - start, ResumptionSecret, Nonce);
  // Overwrites the placeholder in the final hashLength bytes with the computed binder.
  std::memcpy(Message.Data.data() + Message.WritePosition - hashLength, binder.data(),
              static_cast<size_t>(hashLength));
}

} // namespace bigcommerce
