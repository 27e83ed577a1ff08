// The server handshake layer.
#include "tls/server_handshake_layer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "crypto/crypto_utils.h"
#include "crypto/random_generator.h"
#include "net/sc_utils.h"
#include "rtl/memory.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/extensions_tls13.h"
#include "tls/legacy_suites.h"
#include "tls/ssl3_handshake_protocol.h"
#include "tls/secure_socket.h"
#include "tls/tls13_handshake_protocol.h"
#include "tls/tls_certificate_chain.h"

namespace bigcommerce {

namespace {
// The groups this side prefers, best first, among those the options allow.
const TScKExNamedGroupType PreferredGroups[] = {kex_x25519,    kex_secp256r1, kex_secp384r1, kex_secp521r1,
                                                kex_ffDHE2048, kex_ffDHE3072, kex_ffDHE4096, kex_ffDHE6144,
                                                kex_ffDHE8192};

// Sessions of full TLS 1.0-1.2 handshakes, by identifier, for abbreviated handshakes: process-wide,
// at most CacheLimit entries (the oldest leave first), each for the options' ticket lifetime.
struct TCachedSession {
  TScSSLProtocol Protocol;
  TScSSLCipherAlgorithm Suite;
  TBytes MasterSecret;
  bool ExtendedMasterSecret;
  int64_t Expires;
  // The session resumes only under the same server name and server setup (RFC 6066 3).
  std::string ServerName;
  TBytes ServerSetupId;
  std::vector<TBytes> PeerChain;
};
constexpr size_t CacheLimit = 1024;
std::mutex CacheLock;
std::map<std::string, TCachedSession> Cache;
std::deque<std::string> CacheOrder;

std::string CacheKey(const TBytes &Id) {
  return std::string(reinterpret_cast<const char *>(Id.data()), Id.Length());
}

void CacheStore(const TBytes &Id, TCachedSession Session) {
  std::lock_guard<std::mutex> g(CacheLock);
  const std::string key = CacheKey(Id);
  if (Cache.count(key) == 0)
    CacheOrder.push_back(key);
  Cache[key] = std::move(Session);
  while (Cache.size() > CacheLimit) {
    auto it = Cache.find(CacheOrder.front());
    if (it != Cache.end()) {
      SecureZero(it->second.MasterSecret);
      Cache.erase(it);
    }
    CacheOrder.pop_front();
  }
}

bool CacheFind(const TBytes &Id, TCachedSession &Session) {
  std::lock_guard<std::mutex> g(CacheLock);
  auto it = Cache.find(CacheKey(Id));
  if (it == Cache.end())
    return false;
  if (it->second.Expires < GetUnixTime()) {
    SecureZero(it->second.MasterSecret);
    Cache.erase(it);
    return false;
  }
  Session = it->second;
  Session.MasterSecret = it->second.MasterSecret.Copy();
  return true;
}

// An error whose text names the ServerHello, told of the client's message it concerns instead.
EScError ReceivedIn(TScErrorCode Code, const std::string &MessageName) {
  std::string text = EScError(Code).Message;
  if (const size_t at = text.find("ServerHello"); at != std::string::npos)
    text.replace(at, 11, MessageName);
  return EScError(Code, text);
}

// The host name the client asked for, in lower case (names compare without regard to case).
std::string RequestedServerName(const TTLSHelloExtensions &Client) {
  auto *sni = Client.Find<TTLSServerNameExtension>();
  if (!sni || sni->ServerNames.empty())
    return std::string();
  std::string name = sni->ServerNames.front();
  for (char &c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// What tells this server's setup from another's in the same process: a digest of its certificate.
TBytes ServerSetupIdOf(TScCertificate *Own) {
  return Own ? Own->GetFingerprint(haSHA2_256) : TBytes();
}

bool SuiteFitsKey(TScSSLCipherAlgorithm Suite, TScAsymmetricAlgorithm Key) {
  switch (TCipherSuites::KeyExchangeOf(Suite)) {
  case kekTls13:
    return Key == aaRSA || Key == aaEC;
  case kekECDHE_ECDSA:
    return Key == aaEC;
  case kekRSA:
  case kekDHE_RSA:
  case kekECDHE_RSA:
    return Key == aaRSA;
  default:
    // Anonymous suites need no certificate; they run only when the caller names them.
    return IsAnonymousSuite(Suite);
  }
}
} // namespace

TBytes FiniteFieldDhPreMasterSecret(const TBigInteger &PeerPublic, const TBigInteger &Private,
                                    const TBigInteger &Prime) {
  // Padding Z to the prime's length, as TLS 1.3 does, breaks about one handshake in 256 with a peer
  // that strips it.
  return PeerPublic.ModPow(Private, Prime).GetBytes();
}

TServerHandshakeLayer::TServerHandshakeLayer(TRecordLayer &ARecordLayer, TScSecurityOptions &AOptions)
    : THandshakeLayer(ARecordLayer, AOptions) {}

TServerHandshakeLayer::~TServerHandshakeLayer() {
  TServerHandshakeLayer::ClearKeyMaterial();
}

void TServerHandshakeLayer::Register() {
  // Once: connections on other threads read the slot while later ones are made.
  static std::once_flag once;
  std::call_once(once, [] { TCustomSecureConnection::ServerHandshakeLayerClass = &TServerHandshakeLayer::Create; });
}

void TServerHandshakeLayer::ClearKeyMaterial() {
  THandshakeLayer::ClearKeyMaterial();
  ECKey.reset();
  DHPrivate.reset();
  SecureZero(PreMasterSecret);
  PreMasterSecret = TBytes();
}

void TServerHandshakeLayer::StartHandshake() {
  // A server waits for the ClientHello; nothing is sent first.
}

void TServerHandshakeLayer::StartRenegotiation() {
  if (Handshaking)
    return;
  // TLS 1.3 renews keys with KeyUpdate.
  if (IsTls13()) {
    SendKeyUpdate(kurUpdateRequested);
    return;
  }
  // Only a connection whose first handshake showed RFC 5746 support is asked to renegotiate.
  auto *ri = Options.ServerHelloExtensions ? Options.ServerHelloExtensions->Find<TTLSRenegotiationIndicationExtension>()
                                           : nullptr;
  if (!ri || !ri->SecureRenegotiation) {
    UpdatePending = false;
    throw EScError(seRenegotiationDenied);
  }
  HelloRequestSent = true;
  OutMessage.Init(htHelloRequest);
  SendMessage(OutMessage, false);
}

bool TServerHandshakeLayer::AcceptRenegotiation() {
  if (HelloRequestSent || Options.AllowClientInitiatedRenegotiation)
    return true;
  // Refused with the warning RFC 5246 (7.2.2) names; the connection goes on under its keys.
  IgnoringHello = true;
  uint8_t alert[2] = {static_cast<uint8_t>(alWarning), static_cast<uint8_t>(adNoRenegotiation)};
  RecordLayer.WriteRecord(alert, 2, ctAlert);
  return false;
}

void TServerHandshakeLayer::ProcessMessage(THandshakeMessage &Message) {
  const bool tls13 = ParametersFixed && IsTls13();
  bool accepted = false;
  switch (Message.Type) {
  case htClientHello:
    accepted = (State == htNothing && Handshaking) || (AwaitingSecondHello && State == htClientHello);
    // A new ClientHello after a completed TLS 1.0-1.2 handshake asks for a renegotiation.
    if (!accepted && HandshakeCompleted && !Handshaking && State == htFinished && !IsTls13()) {
      if (!AcceptRenegotiation())
        return;
      accepted = true;
    }
    break;
  case htCertificate:
    accepted = CertificateRequested && (tls13 ? State == htClientHello : State == htClientHello);
    break;
  case htClientKeyExchange:
    accepted = !tls13 && ParametersFixed && !Resuming &&
               (CertificateRequested ? State == htCertificate : State == htClientHello);
    break;
  case htCertificateVerify:
    accepted = PeerCertificate && (tls13 ? State == htCertificate : State == htClientKeyExchange);
    break;
  case htFinished:
    // A resumed session carries its client certificate, but no Certificate message came in this handshake.
    accepted = tls13 ? (CertificateRequested && PeerCertificate
                            ? State == htCertificateVerify
                            : (CertificateRequested ? State == htCertificate : State == htClientHello))
                     : State == htChangeCipherSpec;
    break;
  case htKeyUpdate:
    accepted = tls13 && !Handshaking;
    break;
  default:
    break;
  }
  if (!accepted)
    SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
  switch (Message.Type) {
  case htClientHello:
    ProcessClientHello(Message);
    break;
  case htCertificate:
    ProcessClientCertificate(Message);
    break;
  case htClientKeyExchange:
    ProcessClientKeyExchange(Message);
    break;
  case htCertificateVerify:
    VerifyCertificateVerify(Message);
    break;
  case htFinished:
    ProcessFinished(Message);
    break;
  case htKeyUpdate:
    ProcessKeyUpdate(Message);
    break;
  default:
    break;
  }
}

void TServerHandshakeLayer::MessageProcessed(TScHandshakeType Type) {
  switch (Type) {
  case htClientHello:
    if (IgnoringHello) {
      // The refused hello leaves nothing behind: no transcript, no change of state.
      IgnoringHello = false;
      ClearService();
      State = htFinished;
      break;
    }
    if (IsTls13())
      AnswerTls13();
    else
      AnswerTls12();
    break;
  case htClientKeyExchange:
    // The extended master secret covers the transcript up to this message.
    ProtocolService->ComputeMasterSecret(PreMasterSecret);
    SecureZero(PreMasterSecret);
    PreMasterSecret = TBytes();
    break;
  case htFinished:
    if (IsTls13())
      CompleteTls13();
    else
      CompleteTls12();
    break;
  case htKeyUpdate:
    if (PeerRequestedUpdate) {
      PeerRequestedUpdate = false;
      SendKeyUpdate(kurUpdateNotRequested);
    }
    break;
  default:
    break;
  }
}

TScSSLProtocol TServerHandshakeLayer::SelectProtocol(const TScProtocolVersion &Legacy) {
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  TScSSLProtocols offered;
  if (auto *sv = client.Find<TTLSSupportedVersionsExtension>()) {
    // A hello of this kind never names SSL 3.0 or less as its legacy version (RFC 8446 D.5).
    if (Legacy.Major < 3 || (Legacy.Major == 3 && Legacy.Minor == 0))
      SendAlert(adProtocolVersion, seNotAgreeOnProtocol);
    offered = sv->Versions;
  } else {
    if (Legacy.Major < 3)
      SendAlert(adProtocolVersion, seNotAgreeOnProtocol);
    // Every version up to the one the client names; TLS 1.3 only through supported_versions.
    const TScSSLProtocol top = TScSSLVersionHelper::VersionToProtocol(Legacy);
    offered = 0;
    for (int p = spSsl3; p <= top; ++p)
      offered |= ProtocolBit(static_cast<TScSSLProtocol>(p));
  }
  const TScSSLProtocols common = offered & Options.Protocols;
  if (common == 0)
    SendAlert(adProtocolVersion, seNotAgreeOnProtocol);
  return TScSSLVersionHelper::GetMaxProtocol(common);
}

TScSSLCipherAlgorithm TServerHandshakeLayer::SelectSuite(const std::vector<uint16_t> &Offered,
                                                        TScSSLProtocol Protocol) {
  TScCertificate *own = GetFirstOwnCertificate();
  const bool certified = own && own->GetKey() && own->GetKey()->GetIsPrivate();
  const TScAsymmetricAlgorithm key = certified ? own->GetKey()->GetAlgorithm() : aaRSA;
  TScKExNamedGroupType group;
  const bool curves = SelectGroup(false, group);
  const bool finiteField = SelectDHGroup(DHGroup);
  for (TScSSLCipherAlgorithm a : Options.CipherSuites) {
    if (!TCipherSuites::IsUsableWith(a, Protocol) || !SuiteFitsKey(a, key) || (!certified && !IsAnonymousSuite(a)))
      continue;
    if (!TCipherSuites::IsNegotiableWith(a, Protocol) || (Protocol == spSsl3 && !Ssl3RunsSuite(a)))
      continue;
    const TScKeyExchangeKind kind = TCipherSuites::KeyExchangeOf(a);
    if ((kind == kekECDHE_RSA || kind == kekECDHE_ECDSA) && !curves)
      continue;
    if (kind == kekDHE_RSA && !finiteField)
      continue;
    const uint16_t code = TCipherSuites::CipherAlgorithmToCode(a);
    for (uint16_t c : Offered)
      if (c == code)
        return a;
  }
  SendAlert(adHandshakeFailure, seInvalidCipherAlgorithm);
}

bool TServerHandshakeLayer::AnonymousSuiteNamed() const {
  for (TScSSLCipherAlgorithm a : Options.CipherSuites)
    if (IsAnonymousSuite(a))
      return true;
  return false;
}

bool TServerHandshakeLayer::SelectGroup(bool Tls13, TScKExNamedGroupType &Group) {
  auto *groups = Options.ClientHelloExtensions->Find<TTLSSupportedGroupsExtension>();
  if (!groups) {
    // A client without the extension supports P-256 (RFC 8422 4).
    Group = kex_secp256r1;
    return !Tls13 && (Options.AllowedNamedGroups & GroupBit(kex_secp256r1)) != 0;
  }
  for (TScKExNamedGroupType g : PreferredGroups) {
    if ((Options.AllowedNamedGroups & GroupBit(g)) == 0 || (!Tls13 && !IsECGroup(g)))
      continue;
    for (int i = 0; i < groups->Count; ++i)
      if (groups->GetGroup(i) == g) {
        Group = g;
        return true;
      }
  }
  return false;
}

bool TServerHandshakeLayer::SelectDHGroup(TScKExNamedGroupType &Group) {
  Group = kex_ffDHE2048;
  auto *groups = Options.ClientHelloExtensions->Find<TTLSSupportedGroupsExtension>();
  if (!groups)
    return true;
  bool listed = false;
  for (int i = 0; i < groups->Count; ++i) {
    const TScKExNamedGroupType g = groups->GetGroup(i);
    if (g < kex_ffDHE2048 || g > kex_ffDHE8192)
      continue;
    listed = true;
    if ((Options.AllowedNamedGroups & GroupBit(g)) != 0) {
      Group = g;
      return true;
    }
  }
  return !listed;
}

void TServerHandshakeLayer::ProcessClientHello(THandshakeMessage &Message) {
  if (!Options.ClientHelloExtensions || !Options.ServerHelloExtensions)
    throw EScError(seInvalidInputArgs);
  Renegotiating = HandshakeCompleted;
  if (Renegotiating) {
    // A renegotiation is a new full handshake: the client's certificate of the last one goes.
    HelloRequestSent = false;
    SessionInfo->PeerCertificate = nullptr;
    PeerCertificate.reset();
    PeerChain.clear();
  }
  SetHandshaking(true);
  FinishedSent = false;
  TScProtocolVersion legacy;
  legacy.Major = Message.ReadUInt8();
  legacy.Minor = Message.ReadUInt8();
  if (!HelloRetrySent)
    ClientVersion = legacy;
  TBytes random = Message.ReadBytes(32);
  const int idLength = Message.ReadUInt8();
  if (idLength > 32)
    SendAlert(adIllegalParameter, ReceivedIn(seIllegalSessionIDParameter, "ClientHello"));
  TBytes sessionId = Message.ReadBytes(idLength);
  const int suitesLength = Message.ReadUInt16();
  if (suitesLength < 2 || suitesLength % 2 != 0 || suitesLength > Message.GetRestCount())
    SendAlert(adDecodeError, seInvalidMessage);
  std::vector<uint16_t> offered;
  offered.reserve(static_cast<size_t>(suitesLength / 2));
  for (int i = 0; i < suitesLength / 2; ++i)
    offered.push_back(Message.ReadUInt16());
  TBytes compression = Message.ReadBytes(Message.ReadUInt8());
  bool nullOffered = false;
  for (size_t i = 0; i < compression.Length(); ++i)
    nullOffered = nullOffered || compression[i] == 0;
  // Only the null method is ever answered: the record layer compresses nothing.
  if (!nullOffered)
    SendAlert(adIllegalParameter, seVerifyCompressAlgFailed);

  // The client's list is read in place: copies of key shares keep the groups only.
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  TTLSHelloExtensions &received = client;
  client.Clear();
  try {
    client.Read(Message, ceServer);
  } catch (const std::exception &e) {
    FailHelloExtensions(e);
  }
  if (Message.GetRestCount() != 0)
    SendAlert(adDecodeError, seInvalidMessage);

  if (AwaitingSecondHello) {
    AwaitingSecondHello = false;
    // The second ClientHello must repeat the first but for its key share and cookie (RFC 8446 4.1.2).
    auto *sv = received.Find<TTLSSupportedVersionsExtension>();
    auto *shares = received.Find<TTLSKeyShareExtension>();
    if (!sv || !HasProtocol(sv->Versions, spTls13) || !shares || shares->Count != 1 ||
        shares->GetGroup(0) != SelectedGroup || !sessionId.Equals(SessionInfo->SessionId))
      SendAlert(adIllegalParameter, ReceivedIn(seIllegalKeyShareParameters, "ClientHello"));
    bool suiteKept = false;
    const uint16_t code = TCipherSuites::CipherAlgorithmToCode(SessionInfo->CipherAlgorithm);
    for (uint16_t c : offered)
      suiteKept = suiteKept || c == code;
    if (!suiteKept)
      SendAlert(adIllegalParameter, seVerifyEncAlgFailed);
    std::memcpy(Randoms.data(), random.data(), 32);
    // A ticket offered again after the HelloRetryRequest: its binder covers the transcript so far.
    AcceptPreSharedKey(Message);
    if (Resuming)
      InitTicketEarlySecret();
    return;
  }

  std::memcpy(Randoms.data(), random.data(), 32);
  OwnCertificates.clear();
  Options.OnCertificateRequest(this, nullptr, OwnCertificates);
  if ((OwnCertificates.empty() || !OwnCertificates[0] || !OwnCertificates[0]->GetKey() ||
       !OwnCertificates[0]->GetKey()->GetIsPrivate()) &&
      !AnonymousSuiteNamed())
    SendAlert(adHandshakeFailure, seServerCertificateNotSpecified);
  SessionInfo->ServerName = RequestedServerName(client);
  SessionInfo->ServerSetupId = ServerSetupIdOf(GetFirstOwnCertificate());
  SessionInfo->PeerCertificateChain.clear();
  if (Options.OnCheckClientHello) {
    bool reject = false;
    Options.OnCheckClientHello(this, reject);
    if (reject)
      SendAlert(adHandshakeFailure, seErrorHandshakeProcedure);
  }

  const TScSSLProtocol protocol = SelectProtocol(legacy);
  // TLS_FALLBACK_SCSV from a client that offers less than this side's best version: a downgrade
  // (RFC 7507 3).
  for (uint16_t c : offered)
    if (c == 0x5600 && protocol < TScSSLVersionHelper::GetMaxProtocol(Options.Protocols))
      SendAlert(adInappropriateFallback, seNotAgreeOnProtocol);
  CreateProtocolService(protocol);
  // A renegotiation keeps the suite (offered again) and the extended master secret of the connection.
  TScSSLCipherAlgorithm suite = SessionInfo->CipherAlgorithm;
  if (!Renegotiating) {
    suite = SelectSuite(offered, protocol);
  } else {
    bool kept = false;
    const uint16_t code = TCipherSuites::CipherAlgorithmToCode(suite);
    for (uint16_t c : offered)
      kept = kept || c == code;
    if (!kept)
      SendAlert(adHandshakeFailure, seVerifyEncAlgFailed);
  }
  if (Renegotiating &&
      (client.Find<TTLSExtendedMasterSecretExtension>() != nullptr) != SessionInfo->ExtendedMasterSecret)
    SendAlert(adHandshakeFailure, seExtendedMasterSecretModeRequired);
  SessionInfo->CipherAlgorithm = suite;
  SessionInfo->Compression = csNone;
  SessionInfo->Protocol = protocol;
  SessionInfo->DisableInsertEmptyFragment = Options.DisableInsertEmptyFragment;

  CheckRenegotiationInfo(offered);

  // The server random; below TLS 1.3 a server that can speak TLS 1.3 (or 1.2) marks the downgrade.
  TBytes t = MakeUnixTime();
  std::memcpy(Randoms.data() + 32, t.data(), 4);
  ScRandomGenerator->Random(Randoms.data() + 36, 28);
  if (protocol != spTls13 && HasProtocol(Options.Protocols, spTls13))
    std::memcpy(Randoms.data() + 56,
                (protocol == spTls12 ? DowngradeTls12Sentinel : DowngradeTls11Sentinel).data(), 8);
  else if (protocol < spTls12 && HasProtocol(Options.Protocols, spTls12))
    std::memcpy(Randoms.data() + 56, DowngradeTls11Sentinel.data(), 8);

  if (protocol == spTls13) {
    SessionInfo->SessionId = sessionId;
    auto *shares = client.Find<TTLSKeyShareExtension>();
    auto *sv = client.Find<TTLSSupportedVersionsExtension>();
    if (!sv || !client.Find<TTLSSupportedGroupsExtension>() || !shares)
      SendAlert(adMissingExtension, ReceivedIn(seIllegalKeyShareParameters, "ClientHello"));
    if (!client.Find<TTLSSignatureAlgorithmsExtension>())
      SendAlert(adMissingExtension, seInvalidSignatureSchemeAlgorithm);
    if (compression.Length() != 1)
      SendAlert(adIllegalParameter, seVerifyCompressAlgFailed);
    if (!SelectGroup(true, SelectedGroup))
      SendAlert(adHandshakeFailure, ReceivedIn(seIllegalKeyShareParameters, "ClientHello"));
    // A share the client already sent for a group this side accepts is taken before asking again.
    bool shared = false;
    for (TScKExNamedGroupType g : PreferredGroups)
      if ((Options.AllowedNamedGroups & GroupBit(g)) != 0 && shares->IndexOf(g) >= 0) {
        SelectedGroup = g;
        shared = true;
        break;
      }
    HelloRetrySent = false;
    if (!shared)
      HelloRetrySent = true; // answered with a HelloRetryRequest once the transcript holds this hello
    else
      AcceptPreSharedKey(Message);
  } else {
    // SSL 3.0 has no extended master secret (RFC 7627 5.2).
    ExtendedMasterSecret = protocol != spSsl3 && Options.ExtendedMasterSecretMode != emsmDisable &&
                           client.Find<TTLSExtendedMasterSecretExtension>() != nullptr;
    Resuming = false;
    // RFC 5077: a ticket is promised (an empty session_ticket answered) only for a session with the
    // extended master secret, so that every ticket this side issues stands for such a session and a
    // ticket resumes only under a hello that asks for it again (RFC 7627 5.3).
    TicketPromised = false;
    if (auto *ticket = client.Find<TTLSSessionTicketExtension>(); ticket && protocol != spSsl3) {
      TicketPromised = Options.NewSessionTicketCount > 0 && ExtendedMasterSecret;
      // A renegotiation is always a full handshake.
      if (!ticket->Ticket.empty() && !Renegotiating)
        Resuming = ResumeFromTicket(ticket->Ticket, protocol, offered, sessionId);
    }
    // A known session of the same version, with a suite the client offers again and the same choice
    // of extended master secret (RFC 7627 5.3), is resumed; anything else gets a new session.
    TCachedSession cached;
    if (!Resuming && !Renegotiating && !sessionId.empty() && CacheFind(sessionId, cached) &&
        cached.Protocol == protocol && cached.ExtendedMasterSecret == ExtendedMasterSecret &&
        cached.ServerName == SessionInfo->ServerName && cached.ServerSetupId.Equals(SessionInfo->ServerSetupId)) {
      const uint16_t code = TCipherSuites::CipherAlgorithmToCode(cached.Suite);
      for (uint16_t c : offered)
        Resuming = Resuming || c == code;
      if (Resuming) {
        SessionInfo->CipherAlgorithm = cached.Suite;
        SessionInfo->SessionId = sessionId;
        ProtocolService->SetMasterSecret(cached.MasterSecret);
        SessionInfo->SetMasterSecret(cached.MasterSecret);
        SecureZero(cached.MasterSecret);
        RestorePeerChain(cached.PeerChain);
      }
    }
    if (!Resuming) {
      // With a ticket on its way the session needs no identifier of its own (RFC 5077 3.4).
      SessionInfo->SessionId = TicketPromised ? TBytes() : TBytes(32);
      if (!TicketPromised)
        ScRandomGenerator->Random(SessionInfo->SessionId.data(), 32);
    }
    if (Options.ExtendedMasterSecretMode == emsmRequire && !ExtendedMasterSecret)
      SendAlert(adHandshakeFailure, seExtendedMasterSecretModeRequired);
    SessionInfo->ExtendedMasterSecret = ExtendedMasterSecret;
    const TScKeyExchangeKind kind = TCipherSuites::KeyExchangeOf(suite);
    if (kind == kekECDHE_RSA || kind == kekECDHE_ECDSA)
      SelectGroup(false, SelectedGroup);
  }
  PrepareServerExtensions(protocol);
}

void TServerHandshakeLayer::AcceptPreSharedKey(THandshakeMessage &Message) {
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  auto *psk = client.Find<TTLSPreSharedKeyExtension>();
  auto *modes = client.Find<TTLSPskKeyExchangeModesExtension>();
  Resuming = false;
  // Only psk_dhe_ke is answered: a resumed session still gets a fresh (EC)DHE secret.
  if (!psk || !modes || (modes->Modes & 0x02) == 0 || psk->GetIdentityCount() == 0)
    return;
  // The binders close the hello: the transcript they cover ends before the binders list.
  int bindersLength = 2;
  for (int i = 0; i < psk->GetIdentityCount(); ++i)
    bindersLength += 1 + static_cast<int>(psk->GetIdentity(i)->Binder.Length());
  const int start = Message.BodyOffset - 4;
  const int end = Message.WritePosition - bindersLength;
  if (end <= start)
    SendAlert(adDecodeError, seInvalidMessage);
  auto &service = static_cast<TTls13HandshakeProtocol &>(*ProtocolService);
  const TScHashAlgorithm hash = TCipherSuites::GetParams(SessionInfo->CipherAlgorithm).Hash;
  for (int i = 0; i < psk->GetIdentityCount(); ++i) {
    TScNewSessionTicket *identity = psk->GetIdentity(i);
    TScSSLSessionInfo session;
    session.ServerName = SessionInfo->ServerName;
    session.ServerSetupId = SessionInfo->ServerSetupId;
    if (!DecryptSessionTicket(Options, this, *identity, session) || session.Protocol != spTls13 ||
        TCipherSuites::GetParams(session.CipherAlgorithm).Hash != hash || session.GetMasterSecret().empty())
      continue;
    // After a HelloRetryRequest the binder covers the transcript so far and then the partial hello.
    const std::vector<uint8_t> &before = ProtocolService->GetHandshakeMessages();
    const size_t prefix = HelloRetrySent ? before.size() : 0;
    TBytes covered(prefix + static_cast<size_t>(end - start));
    if (prefix)
      std::memcpy(covered.data(), before.data(), prefix);
    std::memcpy(covered.data() + prefix, Message.Data.data() + start, static_cast<size_t>(end - start));
    TBytes binder = service.ComputeBinder(covered.data(), 0, static_cast<int>(covered.Length()),
                                          session.GetMasterSecret(), session.TicketNonce);
    if (binder.Length() != identity->Binder.Length() ||
        ConstantTimeCompare(binder.data(), identity->Binder.data(), static_cast<int>(binder.Length())) != 0)
      SendAlert(adDecryptError, seHashVerificationNotCorrespond);
    Resuming = true;
    ResumptionSecret = session.GetMasterSecret().Copy();
    ResumptionNonce = session.TicketNonce.Copy();
    RestorePeerChain(session.PeerCertificateChain);
    Options.ServerHelloExtensions->FindOrAdd<TTLSPreSharedKeyExtension>()->SelectedIdentity =
        static_cast<uint16_t>(i);
    return;
  }
}

void TServerHandshakeLayer::CheckRenegotiationInfo(const std::vector<uint16_t> &Offered) {
  auto *theirs = Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>();
  bool scsv = false;
  for (uint16_t c : Offered)
    scsv = scsv || c == 0x00FF;
  if (!Renegotiating) {
    ClientOfferedRenegotiationInfo = theirs || scsv;
    if (theirs && !theirs->ReceivedClientVerifyData.empty())
      SendAlert(adHandshakeFailure, seRenegotiationDenied);
    return;
  }
  // RFC 5746 3.7: only where the first handshake showed support, never with the SCSV, and with the
  // client's verify data of the last handshake repeated.
  auto *mine = Options.ServerHelloExtensions->Find<TTLSRenegotiationIndicationExtension>();
  if (!mine || !mine->SecureRenegotiation || scsv)
    SendAlert(adHandshakeFailure, seRenegotiationDenied);
  if (!theirs)
    SendAlert(adMissingExtension, seRenegotiationDenied);
  mine->ConnectionEnd = ceServer;
  mine->SetRenegotiating();
  try {
    mine->CheckReceived(*theirs);
  } catch (const EScError &e) {
    SendAlert(adHandshakeFailure, e);
  }
}

bool TServerHandshakeLayer::ResumeFromTicket(const TBytes &Ticket, TScSSLProtocol Protocol,
                                             const std::vector<uint16_t> &Offered, const TBytes &SessionId) {
  if (!ExtendedMasterSecret)
    return false;
  TScNewSessionTicket presented;
  presented.Ticket = Ticket;
  TScSSLSessionInfo session;
  session.ServerName = SessionInfo->ServerName;
  session.ServerSetupId = SessionInfo->ServerSetupId;
  // A ticket that does not open (forged, expired, another key) only means a full handshake.
  if (!DecryptSessionTicket(Options, this, presented, session) || session.Protocol != Protocol ||
      session.Compression != csNone || session.GetMasterSecret().Length() != 48)
    return false;
  // The session's suite must still be one both sides accept for this version and this certificate.
  TScCertificate *own = GetFirstOwnCertificate();
  const TScAsymmetricAlgorithm key = own && own->GetKey() ? own->GetKey()->GetAlgorithm() : aaRSA;
  const TScSSLCipherAlgorithm suite = session.CipherAlgorithm;
  bool mine = false, theirs = false;
  for (TScSSLCipherAlgorithm a : Options.CipherSuites)
    mine = mine || a == suite;
  const uint16_t code = TCipherSuites::CipherAlgorithmToCode(suite);
  for (uint16_t c : Offered)
    theirs = theirs || c == code;
  if (!mine || !theirs || !TCipherSuites::IsNegotiableWith(suite, Protocol) || !SuiteFitsKey(suite, key))
    return false;
  SessionInfo->CipherAlgorithm = suite;
  // The client's identifier is echoed: that is how it learns that its ticket was taken.
  SessionInfo->SessionId = SessionId;
  ProtocolService->SetMasterSecret(session.GetMasterSecret());
  SessionInfo->SetMasterSecret(session.GetMasterSecret());
  RestorePeerChain(session.PeerCertificateChain);
  return true;
}

void TServerHandshakeLayer::RestorePeerChain(const std::vector<TBytes> &Chain) {
  PeerCertificate.reset();
  PeerChain.clear();
  SessionInfo->PeerCertificate = nullptr;
  SessionInfo->PeerCertificateChain = Chain;
  for (const TBytes &der : Chain) {
    auto cert = std::make_unique<TScCertificate>();
    cert->SetRawData(der);
    if (!PeerCertificate)
      PeerCertificate = std::move(cert);
    else
      PeerChain.push_back(std::move(cert));
  }
  SessionInfo->PeerCertificate = PeerCertificate.get();
}

void TServerHandshakeLayer::SendNewSessionTicket() {
  OutMessage.Init(htNewSessionTicket);
  ProtocolService->WriteNewSessionTicket(OutMessage, *SessionInfo);
  // Below TLS 1.3 the ticket is part of the transcript the Finished messages cover.
  SendMessage(OutMessage, !IsTls13());
}

void TServerHandshakeLayer::InitTicketEarlySecret() {
  TTls13KeySchedule &ks = static_cast<TTls13HandshakeProtocol &>(*ProtocolService).Schedule();
  TBytes psk = ks.HkdfExpandLabel(ResumptionSecret, "resumption", ResumptionNonce, ks.GetHashLength());
  ProtocolService->InitEarlySecret(psk);
  SecureZero(psk);
  SecureZero(ResumptionSecret);
}

void TServerHandshakeLayer::PrepareServerExtensions(TScSSLProtocol Protocol) {
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  TTLSHelloExtensions &server = *Options.ServerHelloExtensions;
  // What the application set up for the answer (ALPN choices) is kept; the rest is this handshake's.
  std::vector<std::string> alpnChoices;
  if (auto *alpn = server.Find<TTLSApplicationLayerProtocolNegotiationExtension>())
    alpnChoices = alpn->Protocols;
  int selectedIdentity = -1;
  if (auto *psk = server.Find<TTLSPreSharedKeyExtension>())
    selectedIdentity = psk->SelectedIdentity;
  // The renegotiation_info of the connection carries the verify data of its last handshake.
  std::unique_ptr<TTLSRenegotiationIndicationExtension> kept;
  if (auto *ri = server.Find<TTLSRenegotiationIndicationExtension>(); ri && Renegotiating) {
    kept = std::make_unique<TTLSRenegotiationIndicationExtension>();
    kept->Assign(ri);
  }
  server.Clear();
  if (Protocol == spTls13) {
    server.FindOrAdd<TTLSSupportedVersionsExtension>()->SelectedVersion = spTls13;
    if (Resuming && selectedIdentity >= 0)
      server.FindOrAdd<TTLSPreSharedKeyExtension>()->SelectedIdentity = static_cast<uint16_t>(selectedIdentity);
  } else {
    if (kept)
      server.Add(std::move(kept));
    else if (ClientOfferedRenegotiationInfo)
      server.FindOrAdd<TTLSRenegotiationIndicationExtension>()->SecureRenegotiation = true;
    if (ExtendedMasterSecret)
      server.FindOrAdd<TTLSExtendedMasterSecretExtension>();
    if (TicketPromised)
      server.FindOrAdd<TTLSSessionTicketExtension>();
    const TScKeyExchangeKind kind = TCipherSuites::KeyExchangeOf(SessionInfo->CipherAlgorithm);
    if ((kind == kekECDHE_RSA || kind == kekECDHE_ECDSA) && client.Find<TTLSEllipticCurvePointFormatsExtension>())
      server.FindOrAdd<TTLSEllipticCurvePointFormatsExtension>();
  }
  if (client.Find<TTLSServerNameExtension>() && Protocol != spSsl3)
    server.FindOrAdd<TTLSServerNameExtension>();
  AnswerFragmentLimits(Protocol);
  if (auto *offer = client.Find<TTLSApplicationLayerProtocolNegotiationExtension>())
    for (const std::string &mine : alpnChoices) {
      bool found = false;
      for (const std::string &theirs : offer->Protocols)
        found = found || theirs == mine;
      if (found) {
        server.FindOrAdd<TTLSApplicationLayerProtocolNegotiationExtension>()->Protocols = {mine};
        break;
      }
    }
}

void TServerHandshakeLayer::AnswerFragmentLimits(TScSSLProtocol Protocol) {
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  TTLSHelloExtensions &server = *Options.ServerHelloExtensions;
  RecordLayer.MaxFragment = TRecordLayer::DefaultMaxFragment;
  RecordLayer.PeerRecordLimit = 0;
  if (Protocol == spSsl3)
    return;
  if (auto *limit = client.Find<TTLSRecordSizeLimitExtension>()) {
    // record_size_limit wins over max_fragment_length wherever the two come together (RFC 8449 5). It
    // bounds only what this side sends; in TLS 1.3 it counts the inner content type too.
    const int content = limit->GetRecordSizeLimit() - (Protocol == spTls13 ? 1 : 0);
    RecordLayer.PeerRecordLimit = std::min(content, TRecordLayer::DefaultMaxFragment);
    if (Options.RecordSizeLimit > 0) {
      // No more than the version's largest record (RFC 8449 4): 2^14, or 2^14 + 1 in TLS 1.3.
      const int most = TRecordLayer::DefaultMaxFragment + (Protocol == spTls13 ? 1 : 0);
      server.FindOrAdd<TTLSRecordSizeLimitExtension>()->SetRecordSizeLimit(
          std::max(64, std::min<int>(Options.RecordSizeLimit, most)));
    }
  } else if (auto *fragment = client.Find<TTLSMaxFragmentLengthExtension>()) {
    // Both directions keep to the length the client asked for from the ServerHello on (RFC 6066 4).
    RecordLayer.MaxFragment = fragment->GetFragmentLength();
    server.FindOrAdd<TTLSMaxFragmentLengthExtension>()->MaxFragmentLength = fragment->MaxFragmentLength;
  }
}

void TServerHandshakeLayer::WriteServerHello(bool HelloRetry) {
  const TScSSLProtocol protocol = GetProtocol();
  const TScProtocolVersion v = TScSSLVersionHelper::ProtocolToVersion(protocol == spTls13 ? spTls12 : protocol);
  OutMessage.Init(htServerHello);
  OutMessage.WriteUInt8(v.Major);
  OutMessage.WriteUInt8(v.Minor);
  if (HelloRetry)
    OutMessage.WriteBytes(TBytes(HelloRetryRequestRandom.data(), HelloRetryRequestRandom.size()));
  else
    OutMessage.WriteBuffer(Randoms, 32, 32);
  OutMessage.WriteVector8(SessionInfo->SessionId);
  OutMessage.WriteUInt16(TCipherSuites::CipherAlgorithmToCode(SessionInfo->CipherAlgorithm));
  OutMessage.WriteUInt8(0);
  Options.ServerHelloExtensions->Write(OutMessage, ceServer, protocol);
  SendMessage(OutMessage);
}

void TServerHandshakeLayer::SendHelloRetryRequest() {
  TTLSHelloExtensions &server = *Options.ServerHelloExtensions;
  auto *share = server.FindOrAdd<TTLSKeyShareExtension>();
  share->Clear();
  share->AddGroupOnly(SelectedGroup);
  share->SelectedGroupOnly = true;
  WriteServerHello(true);
  server.RemoveByClass(TTLSKeyShareExtension::ClassInfo());
  // Compatibility mode: the ChangeCipherSpec follows the first server flight.
  if (!SessionInfo->SessionId.empty())
    SendChangeCipherSpec();
  AwaitingSecondHello = true;
}

void TServerHandshakeLayer::AnswerTls13() {
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  TTLSHelloExtensions &server = *Options.ServerHelloExtensions;
  if (!ParametersFixed) {
    ProtocolService->SaveClientHelloHash();
    if (Resuming) {
      InitTicketEarlySecret();
    } else {
      ProtocolService->InitEarlySecret(TBytes());
    }
    ParametersFixed = true;
    if (HelloRetrySent) {
      ProtocolService->ResetTranscriptToMessageHash();
      SendHelloRetryRequest();
      return;
    }
  }
  auto *theirs = client.Find<TTLSKeyShareExtension>();
  const int index = theirs->IndexOf(SelectedGroup);
  if (index < 0)
    SendAlert(adIllegalParameter, ReceivedIn(seIllegalKeyShareParameters, "ClientHello"));
  auto *mine = server.FindOrAdd<TTLSKeyShareExtension>();
  mine->Clear();
  mine->SelectedGroupOnly = false;
  mine->AddGroupOnly(SelectedGroup);
  mine->GenerateKey(0);
  TBytes secret;
  try {
    if (IsECGroup(SelectedGroup)) {
      TScCustomECPoint *peer = theirs->GetPeerPoint(index);
      if (!peer)
        SendAlert(adIllegalParameter, ReceivedIn(seIllegalKeyShareParameters, "ClientHello"));
      secret = ECDHSharedSecret(SelectedGroup, *mine->GetKey(0)->ECData().PrivateKey, *peer);
    } else {
      TBigInteger *y = theirs->GetPublicValue(index);
      if (!y)
        SendAlert(adIllegalParameter, ReceivedIn(seIllegalKeyShareParameters, "ClientHello"));
      secret = FFDHSharedSecret(SelectedGroup, *mine->GetPrivateValue(0), *y);
    }
  } catch (const EScAlertError &) {
    throw;
  } catch (const std::exception &) {
    SendAlert(adIllegalParameter, ReceivedIn(seIllegalKeyShareParameters, "ClientHello"));
  }
  WriteServerHello(false);
  if (!SessionInfo->SessionId.empty())
    SendChangeCipherSpec();
  ProtocolService->InitHandshakeSecret(secret);
  SecureZero(secret);
  ChangeCipher(cpBoth);

  OutMessage.Init(htEncryptedExtensions);
  server.Write(OutMessage, ceServer, spTls13);
  if (OutMessage.WritePosition == OutMessage.BodyOffset)
    OutMessage.WriteUInt16(0);
  SendMessage(OutMessage);
  // A resumed session was authenticated when its ticket was issued.
  CertificateRequested = Options.RequestClientCertificate && !Resuming;
  if (CertificateRequested) {
    OutMessage.Init(htCertificateRequest);
    ProtocolService->WriteCertificateRequest(OutMessage, Options.CertificateAuthorities);
    SendMessage(OutMessage);
  }
  if (!Resuming) {
    SendCertificate(&OwnCertificates);
    SendCertificateVerify(OwnCertificates[0]);
  }
  SendFinished();
  ProtocolService->InitMasterSecret();
  ChangeCipher(cpLocal);
}

void TServerHandshakeLayer::AnswerTls12() {
  ParametersFixed = true;
  WriteServerHello(false);
  if (Resuming) {
    if (TicketPromised)
      SendNewSessionTicket();
    SendChangeCipherSpec();
    SendFinished();
    return;
  }
  const bool anonymous = IsAnonymousSuite(SessionInfo->CipherAlgorithm);
  if (!anonymous)
    SendCertificate(&OwnCertificates);
  const TScKeyExchangeKind kind = TCipherSuites::KeyExchangeOf(SessionInfo->CipherAlgorithm);
  if (kind != kekRSA)
    SendServerKeyExchange();
  // An anonymous server may not ask the client to authenticate (RFC 5246 7.4.4).
  CertificateRequested = Options.RequestClientCertificate && !anonymous;
  if (CertificateRequested) {
    OutMessage.Init(htCertificateRequest);
    ProtocolService->WriteCertificateRequest(OutMessage, Options.CertificateAuthorities);
    SendMessage(OutMessage);
  }
  OutMessage.Init(htServerHelloDone);
  SendMessage(OutMessage);
}

void TServerHandshakeLayer::SendServerKeyExchange() {
  OutMessage.Init(htServerKeyExchange);
  const TScKeyExchangeKind kind = TCipherSuites::KeyExchangeOf(SessionInfo->CipherAlgorithm);
  if (kind == kekDHE_RSA || kind == kekAnonDH) {
    const TBigInteger &p = FFDHE_PRIME(static_cast<TScFiniteFieldGroupType>(DHGroup - kex_ffDHE2048));
    TBytes x(32);
    ScRandomGenerator->Random(x.data(), 32);
    x[0] |= 0x80;
    DHPrivate = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(x));
    SecureZero(x);
    const TBigInteger g = TBigInteger::CreateFromInt64(2);
    const int L = (p.BitCount() + 7) / 8;
    OutMessage.WriteVector16(p.GetBytes());
    OutMessage.WriteVector16(g.GetBytes());
    OutMessage.WriteVector16(g.ModPow(*DHPrivate, p).GetBytesOfLength(L));
  } else {
    ECKey = std::make_unique<TScKey>();
    ECKey->GenerateEC(static_cast<TScECName>(SelectedGroup));
    const TScKeyECData &ec = ECKey->ECData();
    OutMessage.WriteUInt8(ecdtNamedCurve);
    OutMessage.WriteUInt16(NamedGroupCode(SelectedGroup));
    OutMessage.WriteVector8(ec.ECCryptography->EncodePoint(ec.PublicPoint.get()));
  }
  if (kind != kekAnonDH)
    ProtocolService->WriteServerKeyExchangeSignature(OutMessage, OwnCertificates[0]);
  SendMessage(OutMessage);
}

void TServerHandshakeLayer::ProcessClientKeyExchange(THandshakeMessage &Message) {
  const TScKeyExchangeKind kind = TCipherSuites::KeyExchangeOf(SessionInfo->CipherAlgorithm);
  SecureZero(PreMasterSecret);
  if (kind == kekECDHE_RSA || kind == kekECDHE_ECDSA) {
    if (!ECKey)
      SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    const int length = Message.ReadUInt8();
    if (length == 0 || length != Message.GetRestCount())
      SendAlert(adDecodeError, seInvalidMessage);
    TBytes point = Message.ReadBytes(length);
    try {
      const TScKeyECData &ec = ECKey->ECData();
      auto peer = ec.ECCryptography->DecodePoint(point, 0, length);
      PreMasterSecret = ECDHSharedSecret(SelectedGroup, *ec.PrivateKey, *peer);
    } catch (const EScAlertError &) {
      throw;
    } catch (const std::exception &) {
      SendAlert(adIllegalParameter, ReceivedIn(seIllegalKeyShareParameters, "ClientKeyExchange"));
    }
    ECKey.reset();
  } else if (kind == kekDHE_RSA || kind == kekAnonDH) {
    if (!DHPrivate)
      SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    const int length = Message.ReadUInt16();
    if (length == 0 || length != Message.GetRestCount())
      SendAlert(adDecodeError, seInvalidMessage);
    const TBigInteger &p = FFDHE_PRIME(static_cast<TScFiniteFieldGroupType>(DHGroup - kex_ffDHE2048));
    const TBigInteger y = TBigInteger::CreateFromBytes(Message.ReadBytes(length));
    const TBigInteger one = TBigInteger::CreateFromInt64(1);
    // 1 < Yc < p - 1 (RFC 7919 5.1).
    if (y.LessOrEqual(one) || y.GreaterOrEqual(p.Subtract(one)))
      SendAlert(adIllegalParameter, seWrongExtensionData);
    PreMasterSecret = FiniteFieldDhPreMasterSecret(y, *DHPrivate, p);
    DHPrivate.reset();
  } else {
    // RSA: a failed decryption or a wrong length or version is not told apart from success; a random
    // secret takes its place and the Finished check fails (RFC 5246 7.4.7.1).
    // SSL 3.0 sends the encrypted secret without a length (RFC 6101 5.6.7.1).
    const int length = GetProtocol() == spSsl3 ? Message.GetRestCount() : Message.ReadUInt16();
    if (length == 0 || length != Message.GetRestCount())
      SendAlert(adDecodeError, seInvalidMessage);
    TBytes encrypted = Message.ReadBytes(length);
    TBytes fallback(48);
    ScRandomGenerator->Random(fallback.data(), 48);
    TBytes decrypted;
    bool ok = false;
    try {
      OwnCertificates[0]->GetKey()->Decrypt(decrypted, encrypted, TScPaddingMode::pmPKCS2);
      ok = decrypted.Length() == 48 && decrypted[0] == ClientVersion.Major && decrypted[1] == ClientVersion.Minor;
    } catch (const std::exception &) {
      ok = false;
    }
    PreMasterSecret = ok ? decrypted : fallback;
    if (!ok)
      SecureZero(decrypted);
  }
}

void TServerHandshakeLayer::ProcessClientCertificate(THandshakeMessage &Message) {
  PeerCertificate.reset();
  PeerChain.clear();
  std::vector<std::unique_ptr<TScCertificate>> list;
  ProtocolService->ReadCertificate(Message, list);
  std::vector<TScCertificate *> chain;
  for (auto &c : list)
    chain.push_back(c.get());
  TScCertificateStatusSet status = 0;
  if (!list.empty()) {
    // A client's certificate is judged by its chain and usage only: the server name the client asked
    // for names this side, not the client.
    const std::string hostName = Options.CertificateHostName;
    Options.CertificateHostName.clear();
    Options.CertificateChainChecked = true;
    try {
      status = TScTLSCertificateChain::VerifyServerCertificate(chain, Options);
    } catch (...) {
      Options.CertificateHostName = hostName;
      throw;
    }
    Options.CertificateHostName = hostName;
    TScKey *key = list[0]->GetKey();
    if (key->GetAlgorithm() != aaRSA && key->GetAlgorithm() != aaEC)
      SendAlert(adUnsupportedCertificate, seInvalidPublicKeyAlgorithm);
  } else if (Options.OnRemoteCertificateValidation) {
    Options.OnRemoteCertificateValidation(this, nullptr, {}, status);
  }
  for (const TScCertificateStatus s : ChainFaultOrder)
    if (HasStatus(status, s))
      SendAlert(list.empty() ? adCertificateRequired : CertificateStatusAlert(s), CertificateStatusErrorCode(s));
  if (list.empty())
    return;
  SessionInfo->PeerCertificateChain.clear();
  for (auto &c : list)
    SessionInfo->PeerCertificateChain.push_back(c->GetRawData().Copy());
  PeerCertificate = std::move(list[0]);
  for (size_t i = 1; i < list.size(); ++i)
    PeerChain.push_back(std::move(list[i]));
  SessionInfo->PeerCertificate = PeerCertificate.get();
}

void TServerHandshakeLayer::ProcessFinished(THandshakeMessage &Message) {
  const int count = Message.GetRestCount();
  if (auto *ri = Options.ServerHelloExtensions->Find<TTLSRenegotiationIndicationExtension>())
    ri->SetClientVerifyData(Message.Data, Message.ReadPosition, count);
  ProtocolService->VerifyFinished(Message.Data, Message.ReadPosition, count);
  Message.Skip(count);
}

void TServerHandshakeLayer::CompleteTls12() {
  if (!Resuming) {
    if (TicketPromised)
      SendNewSessionTicket();
    SendChangeCipherSpec();
    SendFinished();
    if (!SessionInfo->SessionId.empty() && !SessionInfo->GetMasterSecret().empty())
      CacheStore(SessionInfo->SessionId,
                 {GetProtocol(), SessionInfo->CipherAlgorithm, SessionInfo->GetMasterSecret().Copy(),
                  ExtendedMasterSecret, GetUnixTime() + Options.EffectiveSessionTicketLifetime(),
                  SessionInfo->ServerName, SessionInfo->ServerSetupId, SessionInfo->PeerCertificateChain});
  }
  SessionResumed = Resuming;
  ++CompletedHandshakes;
  SetHandshaking(false);
  UpdatePending = false;
  PendingCipherSuite.reset();
  Reset();
  ClearService();
  State = htFinished;
}

void TServerHandshakeLayer::CompleteTls13() {
  SessionResumed = Resuming;
  ++CompletedHandshakes;
  ProtocolService->InitResumptionSecret();
  ChangeCipher(cpRemote);
  SetHandshaking(false);
  for (int i = 0; i < Options.NewSessionTicketCount; ++i)
    SendNewSessionTicket();
  Reset();
  ClearService();
  State = htFinished;
}

} // namespace bigcommerce
