// The client handshake layer.
#include "tls/client_handshake_layer.h"

#include <cstring>
#include <random>

#include "crypto/random_generator.h"
#include "net/sc_utils.h"
#include "rtl/memory.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/extensions_tls13.h"
#include "tls/hello_extensions.h"
#include "tls/ssl3_handshake_protocol.h"
#include "tls/tls13_handshake_protocol.h"

namespace bigcommerce {

namespace {
// Covers the ordinals from ECDHE_RSA_RC4_128_SHA to ECDHE_ECDSA_CHACHA20_POLY1305_SHA256. It
// counts both the RSA-signed and the ECDSA-signed ECDHE suites only while the enum keeps them
// together in this order.
bool IsECDHESuite(TScSSLCipherAlgorithm A) {
  return A >= caECDHE_RSA_RC4_128_SHA && A <= caECDHE_ECDSA_CHACHA20_POLY1305_SHA256;
}
// Every ordinal from caAES_128_GCM_SHA256 upward counts as a TLS 1.3 suite, so those suites must
// stay last in the enum.
bool IsTls13Suite(TScSSLCipherAlgorithm A) {
  return A >= caAES_128_GCM_SHA256;
}
bool IsAnonSuite(TScSSLCipherAlgorithm A) {
  return A >= caAnon_RC4_128_MD5 && A <= caAnon_AES_256_CBC_SHA256;
}
bool IsDHESuite(TScSSLCipherAlgorithm A) {
  return A >= caDHE_RSA_DES_56_CBC_SHA && A <= caDHE_RSA_CHACHA20_POLY1305_SHA256;
}

// Added in this order when the caller left the supported-groups list empty. x25519 comes first, so
// it is also the group that gets the TLS 1.3 key share.
const TScKExNamedGroupType DefaultCurveGroups[] = {kex_x25519,    kex_secp384r1, kex_secp256r1, kex_secp521r1,
                                                   kex_sect571r1, kex_sect571k1, kex_sect409r1, kex_sect409k1,
                                                   kex_sect283r1, kex_sect283k1, kex_secp256k1};

// The groups whose TLS 1.3 key shares this side generates.
bool CanShareGroup(TScKExNamedGroupType Group) {
  return Group == kex_x25519 || Group == kex_secp256r1 || Group == kex_secp384r1 || Group == kex_secp521r1 ||
         (Group >= kex_ffDHE2048 && Group <= kex_ffDHE8192);
}

// Randoms holds the client random in bytes 0–31 and the server random in bytes 32–63. This
// compares the server random's last 8 bytes with a sentinel, so Randoms must be at least 64 bytes
// long.
bool EndsWith(const TBytes &Randoms, const std::array<uint8_t, 8> &Sentinel) {
  return std::memcmp(Randoms.data() + 64 - 8, Sentinel.data(), 8) == 0;
}

} // namespace

TClientHandshakeLayer::TClientHandshakeLayer(TRecordLayer &ARecordLayer, TScSecurityOptions &AOptions)
    : THandshakeLayer(ARecordLayer, AOptions) {}

TClientHandshakeLayer::~TClientHandshakeLayer() {
  // Qualified so that this class's version runs, wiping the EC and DH values along with what the
  // base class clears.
  TClientHandshakeLayer::ClearKeyMaterial();
}

void TClientHandshakeLayer::ClearKeyMaterial() {
  // Clears the base class's material first, then the ephemeral EC key, the server's point and the
  // DH values taken from a ServerKeyExchange.
  THandshakeLayer::ClearKeyMaterial();
  ECKey.reset();
  ServerECPoint.reset();
  DHPrime.reset();
  DHGenerator.reset();
  DHServerPublic.reset();
}

void TClientHandshakeLayer::PrepareExtensions() {
  TTLSHelloExtensions &list = *Options.ClientHelloExtensions;
  // curves becomes true as soon as one configured suite is usable under the configured versions
  // and needs curves or TLS 1.3 key shares. If none does, both curve extensions are removed from
  // the hello.
  bool curves = false;
  for (TScSSLCipherAlgorithm a : Options.CipherSuites)
    if (TCipherSuites::IsUsableUnder(a, Options.Protocols) && (IsECDHESuite(a) || IsTls13Suite(a))) {
      curves = true;
      break;
    }
  if (!curves) {
    list.RemoveByClass(TTLSEllipticCurvePointFormatsExtension::ClassInfo());
    list.RemoveByClass(TTLSSupportedGroupsExtension::ClassInfo());
    return;
  }
  // Only uncompressed points are offered.
  list.FindOrAdd<TTLSEllipticCurvePointFormatsExtension>()->Formats = 1u << ecpfUncompressed;
  auto *groups = list.FindOrAdd<TTLSSupportedGroupsExtension>();
  // One generator per thread, seeded once, so handshakes on different threads never touch the same
  // generator; it only picks GREASE types.
  static thread_local std::minstd_rand grease(std::random_device{}());
  // 1 + n % 16 gives a type from 1 to 16. The key-share extension takes the same type at the end
  // of this method.
  groups->GreaseType = static_cast<TScGreaseType>(1 + grease() % 16);
  list.FindOrAdd<TTLSGreaseExtension>();
  // Only an empty list is filled, so groups the caller chose are kept. The groups from ffDHE2048
  // to ffDHE8192 are added only when TLS 1.3 is offered.
  if (groups->Count == 0) {
    for (auto g : DefaultCurveGroups)
      groups->Add(g);
    if (HasProtocol(Options.Protocols, spTls13))
      for (int g = kex_ffDHE2048; g <= kex_ffDHE8192; ++g)
        groups->Add(static_cast<TScKExNamedGroupType>(g));
  }
  if (!HasProtocol(Options.Protocols, spTls13))
    return;
  auto *shares = list.FindOrAdd<TTLSKeyShareExtension>();
  // A share only for a group the hello lists (RFC 8446 4.2.8): the first listed one this side makes.
  if (shares->Count == 0)
    for (int i = 0; i < groups->Count; ++i)
      if (CanShareGroup(groups->GetGroup(i))) {
        // For example, a list of sect571r1 and then secp256r1 shares secp256r1, the first group
        // that CanShareGroup accepts. A list with no such group leaves the extension without a
        // share.
        shares->Add(groups->GetGroup(i));
        break;
      }
  shares->GreaseType = groups->GreaseType;
}

void TClientHandshakeLayer::StartHandshake() {
  // Every later step dereferences the ClientHello list, so a missing one is refused before
  // anything is reset.
  if (!Options.ClientHelloExtensions)
    throw EScError(seInvalidInputArgs);
  TTLSHelloExtensions &list = *Options.ClientHelloExtensions;
  // The per-handshake flags start over, including on the second hello after a HelloRetryRequest.
  FinishedSent = false;
  CertificateRequested = false;
  ExtendedMasterSecret = false;
  PendingCipherSuite.reset();
  // When the parameters are fixed (the second hello after a HelloRetryRequest, or a resumed
  // session), the extensions are kept as they stand.
  if (!ParametersFixed)
    PrepareExtensions();
  // A resumable session fixes the version and master secret before the hello is built.
  // ProcessServerHello may still clear ParametersFixed when a TLS 1.3 server declines the offer.
  if (!ParametersFixed && SessionInfo->GetResumable()) {
    CreateProtocolService(SessionInfo->Protocol);
    ProtocolService->SetMasterSecret(SessionInfo->GetMasterSecret());
    ParametersFixed = true;
    Resuming = true;
    SessionExtendedMasterSecret = SessionInfo->ExtendedMasterSecret;
  } else {
    Resuming = false;
  }
  TScProtocolVersion version;
  std::vector<TScSSLCipherAlgorithm> suites;
  // Compression is never offered: the record layer compresses nothing.
  TBytes compression{0};
  // A fresh hello offers the highest configured version and, in the caller's order, every
  // configured suite usable under some configured version. A hello with fixed parameters offers
  // the session's version and its single suite.
  if (!ParametersFixed) {
    const TScSSLProtocol maxProtocol = TScSSLVersionHelper::GetMaxProtocol(Options.Protocols);
    version = TScSSLVersionHelper::ProtocolToVersion(maxProtocol);
    for (TScSSLCipherAlgorithm a : Options.CipherSuites)
      if (TCipherSuites::IsUsableUnder(a, Options.Protocols))
        suites.push_back(a);
    if (suites.empty())
      throw EScError(seInvalidCipherAlgorithm);
    // A cookie is only added by ProcessServerHello after a HelloRetryRequest, so one present in a
    // fresh hello is refused.
    if (list.Find<TTLSCookieExtension>())
      throw EScError(seCookiesInInitialClientHello);
  } else {
    version = TScSSLVersionHelper::ProtocolToVersion(GetProtocol());
    suites.push_back(SessionInfo->CipherAlgorithm);
  }
  const bool tls13Offered = HasProtocol(Options.Protocols, spTls13);
  if (!ParametersFixed && tls13Offered) {
    // A fresh TLS 1.3 offer sends a random 32-byte session id, which ProcessServerHello later
    // requires the server to echo unchanged.
    SessionInfo->SessionId = TBytes(32);
    ScRandomGenerator->Random(SessionInfo->SessionId.data(), 32);
  }
  // TLS 1.3 is always listed. TLS 1.2 joins it only on a fresh hello that has TLS 1.2 configured,
  // so a retry or a TLS 1.3 resumption offers TLS 1.3 alone.
  if ((!ParametersFixed && tls13Offered) || (ParametersFixed && GetProtocol() == spTls13)) {
    auto *sv = list.FindOrAdd<TTLSSupportedVersionsExtension>();
    sv->Versions = ProtocolBit(spTls13);
    if (!ParametersFixed && HasProtocol(Options.Protocols, spTls12))
      sv->Versions |= ProtocolBit(spTls12);
  }
  TScNewSessionTicket *offered = nullptr;
  // The hello after a HelloRetryRequest offers again the ticket of the first one (RFC 8446 4.1.2), with
  // its age and binder computed anew; a first hello offers one whenever the session is resumed.
  if (ParametersFixed && (!HelloRetryRequested || TicketOffered) && tls13Offered && SessionInfo->Tickets.Count() > 0) {
    TScNewSessionTicket *t = SessionInfo->Tickets.GetItem(0);
    // For example, a ticket created at 1000 with lifetime 7200 is offered only while GetUnixTime
    // stays below 8200. After that the hello goes out without pre_shared_key.
    const int64_t age = GetUnixTime() - static_cast<int64_t>(t->CreationTime);
    if (age < static_cast<int64_t>(t->Lifetime)) {
      list.FindOrAdd<TTLSPskKeyExchangeModesExtension>();
      auto *psk = list.FindOrAdd<TTLSPreSharedKeyExtension>();
      // The binder uses the hash of the session's suite, for example SHA-384 for
      // AES_256_GCM_SHA384.
      psk->BinderHashAlgorithm = TCipherSuites::GetParams(SessionInfo->CipherAlgorithm).Hash;
      psk->ClearIdentities();
      psk->AddIdentity(*t);
      offered = t;
    }
  }
  // When nothing was offered, any pre_shared_key left from an earlier hello is removed and
  // WriteBinder is skipped.
  TicketOffered = offered != nullptr;
  if (!offered)
    list.RemoveByClass(TTLSPreSharedKeyExtension::ClassInfo());
  // Up to TLS 1.2 a resumed session presents its ticket in session_ticket (RFC 5077 3.1).
  if (auto *st = list.Find<TTLSSessionTicketExtension>()) {
    // Emptied first, so a fresh hello sends an empty ticket and only a resumption below TLS 1.3
    // sends the stored one.
    st->Ticket = TBytes();
    if (Resuming && GetProtocol() != spTls13 && SessionInfo->Tickets.Count() > 0)
      st->Ticket = SessionInfo->Tickets.GetItem(0)->Ticket.Copy();
  }
  // The second hello after a HelloRetryRequest keeps the first hello's random. Any other hello
  // gets 4 bytes from MakeUnixTime and 28 random bytes.
  if (!(ParametersFixed && HelloRetryRequested && tls13Offered)) {
    TBytes t = MakeUnixTime();
    std::memcpy(Randoms.data(), t.data(), 4);
    ScRandomGenerator->Random(Randoms.data() + 4, 28);
  }
  OutMessage.Init(htClientHello);
  OutMessage.WriteUInt8(version.Major);
  OutMessage.WriteUInt8(version.Minor);
  OutMessage.WriteBuffer(Randoms, 0, 32);
  OutMessage.WriteVector8(SessionInfo->SessionId);
  // Byte length of the suite list, at two bytes per code: 3 suites write 6.
  OutMessage.WriteUInt16(static_cast<uint16_t>(2 * suites.size()));
  for (auto a : suites)
    OutMessage.WriteUInt16(TCipherSuites::CipherAlgorithmToCode(a));
  OutMessage.WriteVector8(compression);
  // WriteBinder fills the message's last hashLength bytes, so this relies on the list writing
  // pre_shared_key last, with its binder as the final bytes.
  list.Write(OutMessage, ceClient, GetProtocol());
  OutMessage.Complete();
  // The binder goes into the completed message before UpdateHandshakeHash reads it, so the
  // transcript covers the real binder and not the placeholder.
  if (offered)
    WriteBinder(*offered);
  ProtocolService->UpdateHandshakeHash(OutMessage);
  RecordLayer.SendHandshakeMessage(OutMessage);
  // ProcessMessage checks each incoming type against this State.
  State = htClientHello;
}

void TClientHandshakeLayer::WriteBinder(const TScNewSessionTicket &Ticket) {
  // Binders exist only with the TLS 1.3 service, so any other service is refused.
  auto *service = dynamic_cast<TTls13HandshakeProtocol *>(ProtocolService.get());
  if (!service)
    throw EScError(seInvalidInputArgs);
  // The binder covers the hello up to the binders list; after a HelloRetryRequest the transcript so far
  // (message_hash of the first hello, the retry request) comes first (RFC 8446 4.2.11.2).
  const int hashLength = service->Schedule().GetHashLength();
  // start includes the 4-byte handshake header. end leaves out the binders list: its 2-byte
  // length, the 1-byte binder length and the binder. With SHA-256 (32 bytes), for example, the
  // last 35 bytes are excluded. This assumes a single identity and therefore a single binder.
  const int start = OutMessage.BodyOffset - 4;
  const int end = OutMessage.WritePosition - (hashLength + 3);
  const std::vector<uint8_t> &before = service->GetHandshakeMessages();
  // After a retry, the messages hashed so far are placed first, so the binder covers them as well.
  const size_t prefix = HelloRetryRequested ? before.size() : 0;
  TBytes covered(prefix + static_cast<size_t>(end - start));
  if (prefix)
    std::memcpy(covered.data(), before.data(), prefix);
  std::memcpy(covered.data() + prefix, OutMessage.Data.data() + start, static_cast<size_t>(end - start));
  // Keyed from the session's master secret and the ticket's nonce.
  TBytes binder = service->ComputeBinder(covered.data(), 0, static_cast<int>(covered.Length()),
                                         SessionInfo->GetMasterSecret(), Ticket.Nonce);
  // Overwrites the placeholder in the last hashLength bytes of the message.
  std::memcpy(OutMessage.Data.data() + OutMessage.WritePosition - hashLength, binder.data(),
              static_cast<size_t>(hashLength));
}

void TClientHandshakeLayer::StartRenegotiation() {
  // A HelloRequest that arrives during a handshake starts nothing here.
  if (Handshaking)
    return;
  // Flagged before StartHandshake writes the extension list.
  if (auto *ri = Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>())
    ri->SetRenegotiating();
  SetHandshaking(true);
  // A renegotiation is a full handshake: no session is offered, so the server cannot answer with an
  // abbreviated one that this side does not expect.
  ParametersFixed = false;
  SessionInfo->SetResumable(false);
  // An empty id means no earlier session goes out in the hello.
  SessionInfo->SessionId = TBytes();
  StartHandshake();
}

void TClientHandshakeLayer::ProcessHelloRequest(THandshakeMessage &Message) {
  // A HelloRequest must have an empty body.
  if (Message.GetRestCount() != 0)
    throw EScError(seInvalidMessage);
  // Outside a handshake, a renegotiation is only accepted when renegotiation_info was sent and
  // secure renegotiation is still marked. ProcessServerHello clears that mark when the server did
  // not answer the extension.
  if (!Handshaking) {
    auto *ri = Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>();
    if (!ri || !ri->SecureRenegotiation)
      throw EScError(seRenegotiationDenied);
  }
}

void TClientHandshakeLayer::ProcessMessage(THandshakeMessage &Message) {
  const bool tls13 = IsTls13();
  // The first switch only decides whether the type may arrive in the current State; the second
  // switch processes it. A type with no case is never accepted.
  bool accepted = false;
  switch (Message.Type) {
  case htHelloRequest:
    // Ignored while a handshake runs (RFC 5246 7.4.1.1).
    accepted = !tls13 && (State == htFinished || Handshaking);
    break;
  case htServerHello:
    accepted = State == htClientHello;
    break;
  case htNewSessionTicket:
    // In TLS 1.3 at any time after this side's Finished (RFC 8446 4.6.1), a KeyUpdate or a
    // post-handshake CertificateRequest before it included.
    accepted = tls13 ? FinishedSent
                     : (Resuming ? State == htServerHello : State == htServerHelloDone);
    break;
  case htEncryptedExtensions:
    accepted = tls13 && State == htServerHello;
    break;
  case htCertificate:
    accepted = tls13 ? (State == htEncryptedExtensions || State == htCertificateRequest) : State == htServerHello;
    break;
  case htServerKeyExchange:
    // An anonymous suite has no Certificate, so its ServerKeyExchange follows the ServerHello
    // directly.
    accepted = !tls13 &&
               (IsAnonSuite(SessionInfo->CipherAlgorithm) ? State == htServerHello : State == htCertificate);
    break;
  case htCertificateRequest:
    // In TLS 1.3, before this side's Finished, a CertificateRequest must follow
    // EncryptedExtensions; after it, one is accepted only when post-handshake authentication was
    // offered. Below TLS 1.3 it follows Certificate or ServerKeyExchange.
    accepted = tls13 ? (!FinishedSent ? State == htEncryptedExtensions : IsPostHandshakeAuthOffered())
                     : (State == htCertificate || State == htServerKeyExchange);
    break;
  case htServerHelloDone:
    accepted = !tls13 && (State == htCertificate || State == htServerKeyExchange || State == htCertificateRequest);
    break;
  case htCertificateVerify:
    accepted = tls13 && State == htCertificate;
    break;
  case htFinished:
    // A resumed TLS 1.3 handshake has no Certificate or CertificateVerify, so its Finished follows
    // EncryptedExtensions. Below TLS 1.3, Finished follows ChangeCipherSpec.
    accepted = tls13 ? (Resuming ? State == htEncryptedExtensions : State == htCertificateVerify)
                     : State == htChangeCipherSpec;
    break;
  case htKeyUpdate:
    accepted = tls13 && FinishedSent;
    break;
  default:
    break;
  }
  if (!accepted)
    SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
  switch (Message.Type) {
  case htHelloRequest:
    // A HelloRequest during an unfinished handshake is ignored. The State from before it is saved
    // so that MessageProcessed can put it back.
    HelloRequestIgnored = Handshaking && State != htFinished;
    StateBeforeHelloRequest = State;
    // Even an ignored HelloRequest must have an empty body.
    if (HelloRequestIgnored && Message.GetRestCount() != 0)
      SendAlert(adDecodeError, seInvalidMessage);
    if (!HelloRequestIgnored)
      ProcessHelloRequest(Message);
    break;
  case htServerHello:
    ProcessServerHello(Message);
    break;
  case htNewSessionTicket:
    // Below TLS 1.3, a ticket is accepted only when the server's hello carried session_ticket.
    if (!tls13 && !(Options.ServerHelloExtensions && Options.ServerHelloExtensions->Find<TTLSSessionTicketExtension>()))
      throw EScError(seSessionTicketDenied);
    ProtocolService->ReadNewSessionTicket(Message, *SessionInfo);
    break;
  case htEncryptedExtensions:
    ProcessEncryptedExtensions(Message);
    break;
  case htCertificate:
    ProcessCertificate(Message);
    break;
  case htServerKeyExchange:
    ProcessServerKeyExchange(Message);
    break;
  case htCertificateRequest:
    ProcessCertificateRequest(Message);
    break;
  case htServerHelloDone:
    if (Message.GetRestCount() != 0)
      throw EScError(seInvalidMessage);
    // ServerHelloDone shows a full handshake, so any resumption offer was declined.
    Resuming = false;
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

void TClientHandshakeLayer::MessageProcessed(TScHandshakeType Type) {
  switch (Type) {
  case htHelloRequest:
    // An ignored HelloRequest only restores the saved State; an accepted one starts a
    // renegotiation.
    if (HelloRequestIgnored) {
      HelloRequestIgnored = false;
      State = StateBeforeHelloRequest;
      break;
    }
    StartRenegotiation();
    break;
  case htServerHello:
    if (IsTls13()) {
      // In TLS 1.3 a ChangeCipherSpec is sent after every ServerHello. A HelloRetryRequest is then
      // answered with a second hello, while a real ServerHello leads straight to the handshake
      // keys.
      SendChangeCipherSpec();
      if (HelloRetryRequested) {
        AnswerHelloRetryRequest();
        StartHandshake();
      } else {
        ComputeTls13SharedSecret();
      }
    }
    break;
  case htCertificateRequest:
    // A TLS 1.3 CertificateRequest after this side's Finished is answered at once. Handshaking is
    // set only for that flight.
    if (IsTls13() && FinishedSent) {
      SetHandshaking(true);
      SendTls13ClientAuthentication();
      SetHandshaking(false);
      ClearService();
    }
    break;
  case htServerHelloDone:
    SendClientFlight();
    break;
  case htFinished:
    if (IsTls13())
      CompleteTls13Finished();
    else
      CompleteTls12Finished();
    break;
  case htKeyUpdate:
    // Answered once, with update_not_requested, so the peer is not asked to update in return.
    if (PeerRequestedUpdate) {
      PeerRequestedUpdate = false;
      SendKeyUpdate(kurUpdateNotRequested);
    }
    break;
  default:
    break;
  }
}

void TClientHandshakeLayer::CheckFragmentExtensions(bool &FragmentSeen, bool &LimitSeen,
                                                    TTLSHelloExtension *Extension) {
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  // max_fragment_length must repeat the offered value exactly and may not come together with
  // record_size_limit. A different value, or one that was never offered, gets illegal_parameter.
  if (auto *mfl = dynamic_cast<TTLSMaxFragmentLengthExtension *>(Extension)) {
    auto *offer = client.Find<TTLSMaxFragmentLengthExtension>();
    if (LimitSeen || !offer || offer->MaxFragmentLength != mfl->MaxFragmentLength)
      SendAlert(adIllegalParameter, seWrongExtensionData);
    FragmentSeen = true;
    RecordLayer.MaxFragment = mfl->GetFragmentLength();
  } else if (auto *rsl = dynamic_cast<TTLSRecordSizeLimitExtension *>(Extension)) {
    if (FragmentSeen)
      SendAlert(adIllegalParameter, seWrongExtensionData);
    LimitSeen = true;
    // In TLS 1.3 the limit counts the inner content type byte (RFC 8449 4).
    int limit = rsl->GetRecordSizeLimit();
    if (IsTls13())
      --limit;
    // After the TLS 1.3 adjustment the limit must lie in 63..16384. For example, a TLS 1.3 limit
    // of 64 becomes 63 and passes, and 16385 becomes 16384 and also passes.
    if (limit < 64 - 1 || limit > 16384)
      SendAlert(adIllegalParameter, seWrongExtensionData);
    // Either extension ends up as the record layer's MaxFragment.
    RecordLayer.MaxFragment = limit;
  }
}

void TClientHandshakeLayer::ProcessServerHello(THandshakeMessage &Message) {
  if (!Options.ServerHelloExtensions)
    throw EScError(seInvalidInputArgs);
  TTLSHelloExtensions &server = *Options.ServerHelloExtensions;
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  // A ServerHello also begins a renegotiated handshake, so Handshaking is set here and
  // UpdatePending is cleared.
  UpdatePending = false;
  SetHandshaking(true);
  TScProtocolVersion v;
  v.Major = Message.ReadUInt8();
  v.Minor = Message.ReadUInt8();
  // Any version with a major number below 3 is refused.
  if (v.Major < 3)
    SendAlert(adProtocolVersion, seNotAgreeOnProtocol);
  TScSSLProtocol protocol = TScSSLVersionHelper::VersionToProtocol(v);
  // The server random goes into bytes 32–63 of Randoms, after the client random.
  Message.ReadBuffer(Randoms, 32, 32);
  // A HelloRetryRequest is a ServerHello whose random equals HelloRetryRequestRandom. A second one
  // in the same handshake is unexpected.
  if (std::memcmp(Randoms.data() + 32, HelloRetryRequestRandom.data(), 32) == 0) {
    if (HelloRetryRequested)
      SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    HelloRetryRequested = true;
  } else {
    HelloRetryRequested = false;
  }
  // Session ids are at most 32 bytes long.
  const int idLength = Message.ReadUInt8();
  if (idLength > 32)
    throw EScError(seInvalidMessage);
  TBytes sessionId = Message.ReadBytes(idLength);
  // The chosen suite must be one that this side offered. An unknown code maps to caNone and fails
  // here as well.
  const TScSSLCipherAlgorithm suite = TCipherSuites::CodeToCipherAlgorithm(Message.ReadUInt16());
  bool known = false;
  for (auto a : Options.CipherSuites)
    known = known || (a == suite && suite != caNone);
  if (!known)
    SendAlert(adIllegalParameter, seVerifyEncAlgFailed);
  const TScCompression compression = TScCompressionHelper::MethodToCompression(Message.ReadUInt8());
  // Only the null method is offered, so a server that chooses any other breaks the handshake.
  if (compression != csNone)
    SendAlert(adIllegalParameter, seVerifyCompressAlgFailed);
  // A fresh handshake adopts the server's suite and compression; a resumption or a retry must
  // repeat the earlier ones.
  if (!ParametersFixed) {
    SessionInfo->CipherAlgorithm = suite;
    SessionInfo->Compression = compression;
    SessionInfo->DisableInsertEmptyFragment = Options.DisableInsertEmptyFragment;
  } else {
    if (suite != SessionInfo->CipherAlgorithm)
      SendAlert(adIllegalParameter, seVerifyEncAlgFailed);
    if (compression != SessionInfo->Compression)
      SendAlert(adIllegalParameter, seVerifyCompressAlgFailed);
  }
  // Looked up before the server list is rewritten. It belongs to the client list, which in this
  // method only the cookie step changes.
  auto *clientRI = client.Find<TTLSRenegotiationIndicationExtension>();
  // Cleared so that extensions from an earlier hello, such as a HelloRetryRequest, never mix with
  // this one's.
  server.Clear();
  if (Message.GetRestCount() > 0) {
    try {
      server.Read(Message, ceClient);
    } catch (const std::exception &e) {
      FailHelloExtensions(e);
    }
  }
  bool riReceived = false, fragmentSeen = false, limitSeen = false;
  for (int i = 0; i < server.Count(); ++i) {
    TTLSHelloExtension *ext = server.GetItem(i);
    // Extensions this side cannot parse are refused with unsupported_extension, and so are
    // signature_algorithms and post_handshake_auth.
    if (auto *u = dynamic_cast<TTLSUnknownExtension *>(ext))
      SendAlert(adUnsupportedExtension, EScError::CreateFmt(seUnknownExtensionClass, {std::to_string(u->GetTypeCode())}));
    if (dynamic_cast<TTLSSignatureAlgorithmsExtension *>(ext) || dynamic_cast<TTLSPostHandshakeAuthExtension *>(ext))
      SendAlert(adUnsupportedExtension, EScError::CreateFmt(seUnsupportedExtension, {std::string(ext->ClassName())}));
    // A cookie is allowed only in a HelloRetryRequest. It is copied into the client list so the
    // second hello echoes it, and it skips the offered-extension check because the client never
    // sent one.
    if (auto *cookie = dynamic_cast<TTLSCookieExtension *>(ext)) {
      if (!HelloRetryRequested)
        SendAlert(adUnsupportedExtension, EScError::CreateFmt(seUnsupportedExtension, {std::string(ext->ClassName())}));
      if (client.Find<TTLSCookieExtension>())
        throw EScError(seCookiesInInitialClientHello);
      auto copy = std::make_unique<TTLSCookieExtension>();
      copy->Cookie = cookie->Cookie.Copy();
      client.Add(std::move(copy));
      continue;
    }
    // Every other extension must answer one that the client sent.
    if (!client.Find(ext->ClassType()))
      SendAlert(adUnsupportedExtension, EScError::CreateFmt(seUnsupportedExtension, {std::string(ext->ClassName())}));
    if (auto *sv = dynamic_cast<TTLSSupportedVersionsExtension *>(ext)) {
      // supported_versions is valid only when the legacy version reads as TLS 1.2, and then it
      // must select TLS 1.3. The protocol becomes TLS 1.3 from there on.
      if (protocol != spTls12)
        throw EScError::CreateFmt(seUnsupportedExtension, {std::string("43")});
      if (sv->SelectedVersion != spTls13)
        throw EScError(seWrongExtensionData);
      protocol = spTls13;
    } else if (dynamic_cast<TTLSExtendedMasterSecretExtension *>(ext)) {
      ExtendedMasterSecret = true;
    } else if (dynamic_cast<TTLSMaxFragmentLengthExtension *>(ext) ||
               dynamic_cast<TTLSRecordSizeLimitExtension *>(ext)) {
      // Applied below, once the version is known.
    } else if (auto *ri = dynamic_cast<TTLSRenegotiationIndicationExtension *>(ext)) {
      riReceived = true;
      // The server's renegotiation_info is checked against the client's own.
      if (clientRI)
        clientRI->CheckReceived(*ri);
    }
  }
  // Created for the final version before the fragment checks, which apply TLS 1.3 rules.
  CreateProtocolService(protocol);
  for (int i = 0; i < server.Count(); ++i)
    CheckFragmentExtensions(fragmentSeen, limitSeen, server.GetItem(i));
  if (protocol == spTls13) {
    if (riReceived)
      throw EScError(seRenegotiationDenied);
    // The random session id from StartHandshake must come back unchanged.
    if (!sessionId.Equals(SessionInfo->SessionId))
      SendAlert(adIllegalParameter, seIllegalSessionIDParameter);
    // In TLS 1.3, resuming means the server accepted the offered PSK. If it did not,
    // ParametersFixed is cleared so the version below is recorded as for a new session.
    Resuming = server.Find<TTLSPreSharedKeyExtension>() != nullptr;
    if (SessionInfo->GetResumable() && !Resuming)
      ParametersFixed = false;
  } else {
    // Below TLS 1.3 the server's id replaces the offered one, and any retry flag is dropped.
    SessionInfo->SessionId = sessionId;
    HelloRetryRequested = false;
    // The answer may differ from the offered session's choice when the server starts a new session;
    // an abbreviated handshake is checked against that choice once it shows itself (ProcessFinished).
    SessionInfo->ExtendedMasterSecret = ExtendedMasterSecret;
    // When secure renegotiation is already marked, the server must send renegotiation_info.
    // Otherwise a missing reply leaves the mark cleared.
    if (clientRI && clientRI->SecureRenegotiation && !riReceived)
      throw EScError(seRenegotiationDenied);
    if (clientRI && !riReceived)
      clientRI->SecureRenegotiation = false;
  }
  // A fresh handshake records the version; one with fixed parameters must see the session's
  // version again.
  if (!ParametersFixed)
    SessionInfo->Protocol = protocol;
  else if (protocol != SessionInfo->Protocol)
    SendAlert(adIllegalParameter, seNotAgreeOnProtocol);
  // Skipped for a HelloRetryRequest, whose random is fixed. With TLS 1.3 offered, a lower version
  // whose random ends in either sentinel is refused. Without TLS 1.3 but with TLS 1.2 offered, a
  // version below 1.2 ending in the TLS 1.1 sentinel is refused.
  if (!HelloRetryRequested) {
    const bool d12 = EndsWith(Randoms, DowngradeTls12Sentinel), d11 = EndsWith(Randoms, DowngradeTls11Sentinel);
    if (HasProtocol(Options.Protocols, spTls13) && protocol != spTls13) {
      if (d12 || d11)
        SendAlert(adIllegalParameter, seIllegalRandomParameter);
    } else if (HasProtocol(Options.Protocols, spTls12) && protocol < spTls12 && d11) {
      SendAlert(adIllegalParameter, seIllegalRandomParameter);
    }
  }
  // A suite the table does not list for this version raises an error. One that is listed but not
  // negotiable (a SHA-2 CBC suite below TLS 1.2), or that cannot run under SSL 3.0, gets
  // illegal_parameter.
  if (!TCipherSuites::IsUsableWith(suite, protocol))
    throw EScError(seInvalidCipherAlgorithm);
  if (!TCipherSuites::IsNegotiableWith(suite, protocol) || (protocol == spSsl3 && !Ssl3RunsSuite(suite)))
    SendAlert(adIllegalParameter, seVerifyEncAlgFailed);
  // For a fresh TLS 1.3 handshake, the ClientHello hash is saved and the early secret comes from
  // an empty PSK. After a retry, the transcript restarts from message_hash.
  if (protocol == spTls13 && !ParametersFixed) {
    ProtocolService->SaveClientHelloHash();
    ProtocolService->InitEarlySecret(TBytes());
    if (HelloRetryRequested)
      ProtocolService->ResetTranscriptToMessageHash();
  }
  // From here on, a second hello after a retry reuses these choices.
  ParametersFixed = true;
}

void TClientHandshakeLayer::ProcessServerKeyExchange(THandshakeMessage &Message) {
  const TScSSLCipherAlgorithm suite = SessionInfo->CipherAlgorithm;
  // Only anonymous, DHE and ECDHE suites expect this message, and the signed ones need the server
  // certificate first.
  const bool anon = IsAnonSuite(suite);
  if (!anon) {
    if (!IsDHESuite(suite) && !IsECDHESuite(suite))
      throw EScError(seErrorServerKeyExchangeNonExportable);
    if (!PeerCertificate)
      throw EScError(seServerCertificateNotReceived);
  }
  if (anon || IsDHESuite(suite)) {
    DHPrime.reset();
    DHGenerator.reset();
    DHServerPublic.reset();
    // p, g and Ys each carry a 16-bit length. The old values are dropped first, so a read that
    // fails leaves them unset.
    TBytes p = Message.ReadBytes(Message.ReadUInt16());
    TBytes g = Message.ReadBytes(Message.ReadUInt16());
    TBytes y = Message.ReadBytes(Message.ReadUInt16());
    DHPrime = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(p));
    // The prime's bits count, not its encoded bytes: leading zero bytes add no strength.
    if (DHPrime->BitCount() < Options.MinDHEKeyLength)
      SendAlert(adInsufficientSecurity, seErrorDiffieHelmanKeyLength);
    DHGenerator = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(g));
    DHServerPublic = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(y));
    // 1 < Ys < p - 1 (RFC 7919 5.1); 0, 1 and p - 1 give secrets an attacker knows, and a zero-padded
    // 0 or 1 would never give a shared value of the prime's length.
    const TBigInteger one = TBigInteger::CreateFromInt64(1);
    // p must also have at least 2 bits. For example, with p = 23 both Ys and g must lie in 2..21.
    if (DHPrime->BitCount() < 2 || DHServerPublic->LessOrEqual(one) ||
        DHServerPublic->GreaterOrEqual(DHPrime->Subtract(one)) || DHGenerator->LessOrEqual(one) ||
        DHGenerator->GreaterOrEqual(DHPrime->Subtract(one)))
      SendAlert(adIllegalParameter, seWrongExtensionData);
  } else {
    // Only named curves are accepted, and CodeToNamedCurve admits only EC groups.
    if (Message.ReadUInt8() != ecdtNamedCurve)
      throw EScError(seECurveDomainTypeNotSupported);
    const TScKExNamedGroupType group = TCipherSuites::CodeToNamedCurve(Message.ReadUInt16());
    ECGroup = group;
    auto curve = CreateECCryptographyFor(static_cast<TScECName>(group));
    // x25519 points are 32 raw bytes. Other curves send an uncompressed point of 2 * Size + 1
    // bytes, for example 65 for a curve of Size 32.
    const int expected = group == kex_x25519 ? 32 : 2 * curve->Size + 1;
    const int length = Message.ReadUInt8();
    if (length != expected || Message.GetRestCount() < length)
      throw EScError(seInvalidMessage);
    TBytes point = Message.ReadBytes(length);
    ECKey = std::make_unique<TScKey>();
    // An ephemeral key on the server's curve. Its public point goes out in ClientKeyExchange.
    ECKey->GenerateEC(static_cast<TScECName>(group));
    ServerECPoint = ECKey->ECData().ECCryptography->DecodePoint(point, 0, length);
  }
  // The signature is checked last, against the server certificate's key.
  if (!anon)
    ProtocolService->VerifyServerKeyExchangeSignature(Message, PeerCertificate.get());
}

void TClientHandshakeLayer::ProcessCertificateRequest(THandshakeMessage &Message) {
  // OwnCertificates is refilled on every request. Without a callback it stays empty, and
  // SendCertificate later gets an empty list.
  std::unique_ptr<TScDistinguishedNameList> request = ProtocolService->ReadCertificateRequest(Message);
  OwnCertificates.clear();
  if (request && Options.OnCertificateRequest)
    Options.OnCertificateRequest(this, request.get(), OwnCertificates);
  // Below TLS 1.3 a CertificateRequest comes only in a full handshake, also one that answers an offer
  // to resume (RFC 5246 7.4.6); the ServerHelloDone that clears Resuming comes after it.
  CertificateRequested = !IsTls13() || !Resuming;
}

void TClientHandshakeLayer::SendClientFlight() {
  // Sends Certificate, ClientKeyExchange, CertificateVerify (only when there is a certificate),
  // ChangeCipherSpec and Finished, in that order.
  if (CertificateRequested)
    SendCertificate(&OwnCertificates);
  SendClientKeyExchange();
  if (CertificateRequested && !OwnCertificates.empty())
    SendCertificateVerify(OwnCertificates[0]);
  SendChangeCipherSpec();
  SendFinished();
  // With a CBC write cipher, an empty application data record follows unless
  // DisableInsertEmptyFragment is set.
  TSymmetricAlgorithm *cipher = RecordLayer.GetWriteCipher();
  if (cipher && cipher->GetMode() == cmCBC && !Options.DisableInsertEmptyFragment)
    RecordLayer.WriteRecord(nullptr, 0, ctApplicationData);
}

void TClientHandshakeLayer::SendClientKeyExchange() {
  const TScSSLCipherAlgorithm suite = SessionInfo->CipherAlgorithm;
  OutMessage.Init(htClientKeyExchange);
  TBytes preMaster;
  if (IsAnonSuite(suite) || IsDHESuite(suite)) {
    if (!DHPrime)
      SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    // L is p's length in bytes, for example 256 for a 2048-bit prime. The private exponent is 128
    // bytes for such primes and 64 bytes otherwise.
    const int L = (DHPrime->BitCount() + 7) / 8;
    const int xLength = DHPrime->BitCount() >= 2048 ? 128 : 64;
    TBigInteger yc;
    for (int attempt = 0;; ++attempt) {
      TBytes x(static_cast<size_t>(xLength));
      ScRandomGenerator->Random(x.data(), xLength);
      // A top byte above 0x7F is halved and a zero top byte becomes 1, so the top byte is nonzero
      // and below 0x80. For example, 0xC8 becomes 0x64 and 0x00 becomes 0x01.
      if (x[0] > 0x7F)
        x[0] >>= 1;
      if (x[0] == 0)
        x[0] = 1;
      // The random bytes are wiped as soon as the number holds them.
      TBigInteger xi = TBigInteger::CreateFromBytes(x);
      SecureZero(x);
      yc = DHGenerator->ModPow(xi, *DHPrime);
      TBigInteger z = DHServerPublic->ModPow(xi, *DHPrime);
      TBytes zb = z.GetBytes();
      // The premaster must be exactly L bytes. A shorter Z is wiped and a new exponent drawn, so
      // the premaster never needs padding.
      if (static_cast<int>(zb.Length()) == L) {
        preMaster = zb;
        break;
      }
      SecureZero(zb);
      // With 1 < Ys < p - 1 a short Z has a chance of 1/256 per draw; many in a row mean a broken group.
      if (attempt > 64)
        SendAlert(adIllegalParameter, seWrongExtensionData);
    }
    // Yc is written padded to L bytes.
    OutMessage.WriteVector16(yc.GetBytesOfLength(L));
  } else if (IsECDHESuite(suite)) {
    if (!ECKey || !ServerECPoint)
      SendAlert(adUnexpectedMessage, seUnexpectedPacketType);
    const TScKeyECData &ec = ECKey->ECData();
    // Sends the own public point in an 8-bit vector. The shared secret comes from the own private
    // key and the server's point on ECGroup.
    OutMessage.WriteVector8(ec.ECCryptography->EncodePoint(ec.PublicPoint.get()));
    preMaster = ECDHSharedSecret(ECGroup, *ec.PrivateKey, *ServerECPoint);
  } else {
    // RSA key transport: a random 48-byte premaster is encrypted to the server certificate's key.
    if (!PeerCertificate)
      throw EScError(seServerCertificateNotReceived);
    preMaster = TBytes(48);
    ScRandomGenerator->Random(preMaster.data(), 48);
    const TScProtocolVersion v =
        TScSSLVersionHelper::ProtocolToVersion(TScSSLVersionHelper::GetMaxProtocol(Options.Protocols));
    // The version of the ClientHello: TLS 1.3 offers write 3.3 there.
    preMaster[0] = v.Major;
    preMaster[1] = v.Minor;
    TBytes encrypted;
    PeerCertificate->GetKey()->Encrypt(encrypted, preMaster, TScPaddingMode::pmPKCS2);
    // SSL 3.0 sends the ciphertext without the 16-bit length that TLS adds.
    if (GetProtocol() == spSsl3)
      OutMessage.WriteBytes(encrypted);
    else
      OutMessage.WriteVector16(encrypted);
  }
  SendMessage(OutMessage);
  // The master secret is derived after the message is sent, and then the premaster is wiped.
  ProtocolService->ComputeMasterSecret(preMaster);
  SecureZero(preMaster);
}

void TClientHandshakeLayer::ProcessFinished(THandshakeMessage &Message) {
  // An abbreviated handshake resumes only with the session's extended master secret choice on both
  // hellos (RFC 7627 5.3); a full handshake clears Resuming at ServerHelloDone.
  if (!IsTls13() && Resuming && !FinishedSent && SessionExtendedMasterSecret != ExtendedMasterSecret)
    SendAlert(adHandshakeFailure, seExtendedMasterSecretModeRequired);
  // The whole rest of the body is the verify data.
  const int count = Message.GetRestCount();
  // Handed to renegotiation_info before VerifyFinished checks it.
  if (Options.ClientHelloExtensions)
    if (auto *ri = Options.ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>())
      ri->SetServerVerifyData(Message.Data, Message.ReadPosition, count);
  ProtocolService->VerifyFinished(Message.Data, Message.ReadPosition, count);
  // Skipped so that the message reads as fully consumed.
  Message.Skip(count);
}

void TClientHandshakeLayer::CompleteTls12Finished() {
  // In a full handshake this side has already sent its Finished. In an abbreviated one the
  // server's Finished comes first, and this side's ChangeCipherSpec and Finished follow here.
  if (!FinishedSent) {
    SendChangeCipherSpec();
    SendFinished();
  }
  SetHandshaking(false);
  UpdatePending = false;
  PendingCipherSuite.reset();
  // The master secret is stored in the session only when an id or a ticket lets it be resumed
  // later.
  if (!SessionInfo->SessionId.empty() || SessionInfo->Tickets.Count() > 0)
    SessionInfo->SetMasterSecret(ProtocolService->GetMasterSecret());
  Reset();
  ClearService();
}

void TClientHandshakeLayer::ProcessEncryptedExtensions(THandshakeMessage &Message) {
  TTLSHelloExtensions &server = *Options.ServerHelloExtensions;
  TTLSHelloExtensions received;
  // Parse errors other than alerts become illegal_parameter.
  try {
    received.Read(Message, ceClient);
  } catch (const EScAlertError &) {
    throw;
  } catch (const std::exception &) {
    SendAlert(adIllegalParameter, seWrongExtensionData);
  }
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  bool fragmentSeen = false, limitSeen = false;
  for (int i = 0; i < received.Count(); ++i) {
    TTLSHelloExtension *ext = received.GetItem(i);
    if (auto *u = dynamic_cast<TTLSUnknownExtension *>(ext))
      SendAlert(adUnsupportedExtension, EScError::CreateFmt(seUnknownExtensionClass, {std::to_string(u->GetTypeCode())}));
    // Each extension must answer one offered in the ClientHello, and the fragment checks run here
    // with TLS 1.3 rules.
    if (!client.Find(ext->ClassType()))
      SendAlert(adUnsupportedExtension, EScError::CreateFmt(seUnsupportedExtension, {std::string(ext->ClassName())}));
    CheckFragmentExtensions(fragmentSeen, limitSeen, ext);
  }
  // The ServerHello list gathers what both messages carried.
  for (int i = 0; i < received.Count(); ++i) {
    TTLSHelloExtension *ext = received.GetItem(i);
    // An extension already in the ServerHello list may not come again here.
    if (server.Find(ext->ClassType()))
      SendAlert(adIllegalParameter, seWrongExtensionData);
    // Copied because received is freed when this method returns.
    auto copy = CreateExtension(ext->ClassType());
    copy->Assign(ext);
    server.Add(std::move(copy));
  }
}

void TClientHandshakeLayer::AnswerHelloRetryRequest() {
  TTLSHelloExtensions &client = *Options.ClientHelloExtensions;
  TTLSHelloExtensions &server = *Options.ServerHelloExtensions;
  auto *ownShares = client.Find<TTLSKeyShareExtension>();
  auto *serverShares = server.Find<TTLSKeyShareExtension>();
  auto *groups = client.Find<TTLSSupportedGroupsExtension>();
  // The retry's key_share must name exactly one group, listed by this side and not already shared.
  // Both lists then shrink to that group. For example, a first hello sharing x25519 that is asked
  // for secp384r1 is followed by a hello listing and sharing only secp384r1.
  if (!ownShares || !serverShares || serverShares->Count != 1 || !groups)
    SendAlert(adIllegalParameter, seVerifyKeyExAlgFailed);
  const TScKExNamedGroupType selected = serverShares->GetGroup(0);
  bool listed = false;
  for (int i = 0; i < groups->Count; ++i)
    listed = listed || groups->GetGroup(i) == selected;
  if (!listed || ownShares->IndexOf(selected) >= 0)
    SendAlert(adIllegalParameter, seVerifyKeyExAlgFailed);
  groups->Clear();
  groups->Add(selected);
  ownShares->Clear();
  ownShares->Add(selected);
}

void TClientHandshakeLayer::ComputeTls13SharedSecret() {
  auto *ownShares = Options.ClientHelloExtensions->Find<TTLSKeyShareExtension>();
  auto *serverShares = Options.ServerHelloExtensions->Find<TTLSKeyShareExtension>();
  if (Resuming && !serverShares)
    SendAlert(adIllegalParameter, seIllegalKeyShareParameters); // psk_ke is never offered
  // The server must send exactly one share, for a group this side shared.
  if (!ownShares || !serverShares || serverShares->Count != 1)
    SendAlert(adIllegalParameter, seIllegalKeyShareParameters);
  const TScKExNamedGroupType group = serverShares->GetGroup(0);
  const int index = ownShares->IndexOf(group);
  if (index < 0)
    SendAlert(adIllegalParameter, seIllegalKeyShareParameters);
  TBytes secret;
  // EC groups combine the own share's key with the server's point; finite-field groups combine the
  // own private value with the server's public value. Failures other than alerts become
  // illegal_parameter.
  if (IsECGroup(group)) {
    TScKey *key = ownShares->GetKey(index);
    TScCustomECPoint *peer = serverShares->GetPeerPoint(0);
    if (!key || !key->ECData().PrivateKey || !peer)
      SendAlert(adIllegalParameter, seIllegalKeyShareParameters);
    try {
      secret = ECDHSharedSecret(group, *key->ECData().PrivateKey, *peer);
    } catch (const EScAlertError &) {
      throw;
    } catch (const std::exception &) {
      SendAlert(adIllegalParameter, seIllegalKeyShareParameters);
    }
  } else {
    TBigInteger *x = ownShares->GetPrivateValue(index);
    TBigInteger *y = serverShares->GetPublicValue(0);
    if (!x || !y)
      SendAlert(adIllegalParameter, seIllegalKeyShareParameters);
    try {
      secret = FFDHSharedSecret(group, *x, *y);
    } catch (const EScAlertError &) {
      throw;
    } catch (const std::exception &) {
      SendAlert(adIllegalParameter, seWrongExtensionData);
    }
  }
  // The shared secret becomes the handshake secret and is wiped, and then both directions switch
  // keys.
  ProtocolService->InitHandshakeSecret(secret);
  SecureZero(secret);
  ChangeCipher(cpBoth);
}

void TClientHandshakeLayer::SendTls13ClientAuthentication() {
  // MessageProcessed calls this only after this side's Finished, so a Certificate, possibly empty,
  // goes out every time.
  if (CertificateRequested || FinishedSent) {
    SendCertificate(&OwnCertificates);
    if (!OwnCertificates.empty())
      SendCertificateVerify(OwnCertificates[0]);
  }
  // The resumption secret was derived with the handshake; a post-handshake exchange changes no key.
  SendFinished();
}

void TClientHandshakeLayer::CompleteTls13Finished() {
  // The master secret needs the transcript up to the server's Finished.
  ProtocolService->InitMasterSecret();
  if (!FinishedSent) {
    // The second flight sends a certificate and CertificateVerify when asked, then Finished. The
    // resumption secret is derived afterwards, so its transcript includes this Finished.
    if (CertificateRequested) {
      SendCertificate(&OwnCertificates);
      if (!OwnCertificates.empty())
        SendCertificateVerify(OwnCertificates[0]);
    }
    SendFinished();
    SetHandshaking(false);
    ProtocolService->InitResumptionSecret();
  }
  // Both directions move to application keys only after this side's Finished has been sent.
  ChangeCipher(cpBoth);
  Reset();
  // The service is kept only while a post-handshake CertificateRequest may still come.
  if (CertificateRequested || !IsPostHandshakeAuthOffered())
    ClearService();
}

} // namespace bigcommerce
