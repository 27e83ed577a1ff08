// The protocol service base and the TLS 1.0, 1.1 and 1.2 services.
#include "tls/handshake_protocol.h"

#include <cstring>

#include "pki/distinguished_name.h"
#include "crypto/cipher_factory.h"
#include "crypto/crypto_utils.h"
#include "keys/curve25519.h"
#include "net/sc_utils.h"
#include "rtl/memory.h"
#include "tls/combined_hash.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/extensions_tls13.h"
#include "tls/handshake_layer.h"
#include "tls/hello_extensions.h"
#include "tls/ssl3_handshake_protocol.h"
#include "tls/tls13_handshake_protocol.h"

namespace bigcommerce {

namespace {
// The label's characters are used as raw bytes with no terminator, which is the form the PRF's
// label argument takes here.
TBytes LabelBytes(const std::string &Label) {
  return TBytes(reinterpret_cast<const uint8_t *>(Label.data()), Label.size());
}

// Hashes the parts in order as one stream. haNone is refused because there is no hash to create
// for it.
TBytes HashOf(TScHashAlgorithm Hash, const std::vector<std::pair<const uint8_t *, int>> &Parts) {
  if (Hash == haNone)
    throw EScError(seInvalidHashAlgorithm);
  auto h = CipherFactory::CreateHash(Hash);
  h->Initialize();
  for (auto &p : Parts)
    h->TransformBlock(p.first, 0, p.second);
  h->TransformFinalBlock(static_cast<const uint8_t *>(nullptr), 0, 0);
  return h->HashValue.Copy();
}
} // namespace

// Relies on the enum listing the schemes this side offers first. The same count drives
// WriteSignatureAlgorithms, so the two always agree.
bool IsOfferedSignatureScheme(TScSSLSignatureScheme Scheme) {
  return Scheme < OfferedSignatureSchemeCount;
}

// Only RSA schemes pad. The scheme's PSS flag picks PSS over PKCS #1; ECDSA and Ed25519 get
// pmNone.
TScPaddingMode SchemeSignaturePadding(TScSSLSignatureScheme Scheme) {
  const auto &info = SignatureSchemeInfo(Scheme);
  if (info.Signature != aaRSA)
    return TScPaddingMode::pmNone;
  return info.PSS ? TScPaddingMode::pmPSS : TScPaddingMode::pmPKCS1;
}

// This describes the certificate's key, not the signature. rsa_pss_rsae schemes sign with a PKCS
// #1 (rsaEncryption) key, while rsa_pss_pss schemes need a PSS key.
TScPaddingMode SchemeCertificatePadding(TScSSLSignatureScheme Scheme) {
  if (Scheme >= ssRSA_PSS_RSAE_SHA256 && Scheme <= ssRSA_PSS_RSAE_SHA512)
    return TScPaddingMode::pmPKCS1;
  if (Scheme >= ssRSA_PSS_PSS_SHA256 && Scheme <= ssRSA_PSS_PSS_SHA512)
    return TScPaddingMode::pmPSS;
  return TScPaddingMode::pmNone;
}

// PSS uses the scheme's hash for both message and MGF, with a salt as long as the hash; for
// example, SHA-256 gives a 32-byte salt. Non-PSS schemes return the default-built parameters.
TScPSSParams SchemePSSParams(TScSSLSignatureScheme Scheme) {
  TScPSSParams pss;
  if (SchemeSignaturePadding(Scheme) == TScPaddingMode::pmPSS) {
    const TScHashAlgorithm hash = SignatureSchemeInfo(Scheme).Hash;
    pss.HashAlgorithm = hash;
    pss.MGFHashAlgorithm = hash;
    pss.SaltLength = CipherFactory::GetHashSize(hash);
  }
  return pss;
}

namespace {
// The key counts as Ed25519 only if it is an EC key on x25519 whose curve object is the x25519
// kind and whose Kind is not phPure.
bool IsEd25519Key(TScKey &Key) {
  const TScKeyECData &ec = Key.ECData();
  auto *curve = dynamic_cast<const TScECCryptographyX25519 *>(ec.ECCryptography.get());
  return Key.GetAlgorithm() == aaEC && ec.ECName == x25519 && curve && curve->Kind != phPure;
}

// Only the three ECDSA curve schemes map to a curve. Every other scheme yields x25519, which
// SchemeRank never compares, because it skips Ed25519 and ECDSA_SHA1.
TScECName SchemeCurve(TScSSLSignatureScheme Scheme) {
  switch (Scheme) {
  case ssECDSA_SECP256r1_SHA256:
    return secp256r1;
  case ssECDSA_SECP384r1_SHA384:
    return secp384r1;
  case ssECDSA_SECP521r1_SHA512:
    return secp521r1;
  default:
    return x25519;
  }
}

// 0: the scheme fits the key as it stands; 1: it fits below TLS 1.3 only through another curve's hash;
// 2: a SHA-1 scheme; -1: it does not fit.
int SchemeRank(TScSSLSignatureScheme Scheme, TScKey &Key, bool Tls13) {
  // The scheme's signature algorithm must match the key's. After that, RSA and EC keys get their
  // own rules, and every other key algorithm is refused.
  const TScSignatureSchemeInfo &info = SignatureSchemeInfo(Scheme);
  if (info.Signature != Key.GetAlgorithm())
    return -1;
  // An RSA key can never use an rsa_pss_pss scheme (that needs a PSS key). Under TLS 1.3 it must
  // also use a PSS scheme, since PKCS #1 signatures are refused there.
  if (Key.GetAlgorithm() == aaRSA) {
    if (SchemeCertificatePadding(Scheme) == TScPaddingMode::pmPSS)
      return -1;
    if (Tls13 && !info.PSS)
      return -1;
  } else if (Key.GetAlgorithm() == aaEC) {
    // Ed25519 keys match only ssEd25519, and other EC keys never match it. An ECDSA scheme named
    // for a different curve is refused under TLS 1.3 but ranked 1 below it.
    if (IsEd25519Key(Key) != (Scheme == ssEd25519))
      return -1;
    if (Scheme != ssEd25519 && Scheme != ssECDSA_SHA1 && SchemeCurve(Scheme) != Key.ECData().ECName) {
      if (Tls13)
        return -1;
      return 1;
    }
  } else {
    return -1;
  }
  // The SHA-1 test comes last, so a SHA-1 scheme that otherwise fits ranks 2 below TLS 1.3 and is
  // refused under TLS 1.3.
  if (info.Hash == haSHA1)
    return Tls13 ? -1 : 2;
  return 0;
}
} // namespace

// Any rank of 0 or more counts, so a mismatched-curve or SHA-1 scheme still fits below TLS 1.3.
bool SchemeFitsKey(TScSSLSignatureScheme Scheme, TScKey &Key, bool Tls13) {
  return SchemeRank(Scheme, Key, Tls13) >= 0;
}

// Takes the lowest rank. Ties keep the earliest in Offered, because the comparison is strict. For
// example, a P-256 key offered a P-384 scheme (rank 1) and then a P-256 scheme (rank 0) picks the
// P-256 scheme. Scheme is written only when a better rank is found, so it is left untouched when
// false is returned.
bool ChooseSignatureScheme(TScKey &Key, const std::vector<TScSSLSignatureScheme> &Offered, bool Tls13,
                           TScSSLSignatureScheme &Scheme) {
  int best = -1;
  for (TScSSLSignatureScheme s : Offered) {
    const int rank = SchemeRank(s, Key, Tls13);
    if (rank >= 0 && (best < 0 || rank < best)) {
      best = rank;
      Scheme = s;
    }
  }
  return best >= 0;
}

// The first signature_algorithms entry in the list wins. A null list yields null, just as no such
// entry does.
TTLSSignatureAlgorithmsExtension *FindSignatureAlgorithms(const TTLSHelloExtensions *Extensions) {
  if (!Extensions)
    return nullptr;
  for (int i = 0; i < Extensions->Count(); ++i)
    if (Extensions->GetItem(i)->GetExtensionType() == etSignatureAlgorithms)
      return static_cast<TTLSSignatureAlgorithmsExtension *>(Extensions->GetItem(i));
  return nullptr;
}

// Only the first Count entries of Schemes are in use; the rest of the array is ignored.
std::vector<TScSSLSignatureScheme> ListedSchemes(const TTLSSignatureAlgorithmsExtension &Extension) {
  return std::vector<TScSSLSignatureScheme>(Extension.Schemes.begin(), Extension.Schemes.begin() + Extension.Count);
}

// The service is chosen only by the version: 1.0 through 1.3, plus SSL 3.0. Any other value ends
// the handshake with protocol_version.
std::unique_ptr<THandshakeProtocolService> CreateProtocolServiceFor(TScSSLProtocol Protocol,
                                                                    THandshakeLayer &Layer,
                                                                    TScSSLConnectionEnd End) {
  switch (Protocol) {
  case spTls1:
    return std::make_unique<TTls10HandshakeProtocol>(Layer, End);
  case spTls11:
    return std::make_unique<TTls11HandshakeProtocol>(Layer, End);
  case spTls12:
    return std::make_unique<TTls12HandshakeProtocol>(Layer, End);
  case spTls13:
    return std::make_unique<TTls13HandshakeProtocol>(Layer, End);
  case spSsl3:
    // Reached only when the caller put SSL 3.0 into the protocol set (the version chosen, or the
    // lowest one before negotiation).
    return std::make_unique<TSsl3HandshakeProtocol>(Layer, End);
  default:
    Layer.SendAlert(adProtocolVersion, seNotAgreeOnProtocol);
  }
}

// ---- base ----

THandshakeProtocolService::THandshakeProtocolService(THandshakeLayer &AHandshakeLayer,
                                                     TScSSLConnectionEnd AConnectionEnd)
    : ConnectionEnd(AConnectionEnd), HandshakeLayer(AHandshakeLayer) {}

// Clear zeroes the transcript and master secret before the service goes away.
THandshakeProtocolService::~THandshakeProtocolService() {
  Clear();
}

// Carries the transcript and master secret over to a newly created service, so a change of service
// keeps the messages already hashed. The old service is left with none of them.
void THandshakeProtocolService::TakeOver(THandshakeProtocolService &Old) {
  HandshakeMessages = std::move(Old.HandshakeMessages);
  Old.HandshakeMessages.clear();
  MasterSecret = Old.MasterSecret;
  Old.MasterSecret = TBytes();
}

// The transcript takes the 4-byte header and the body, from BodyOffset - 4 up to WritePosition.
void THandshakeProtocolService::UpdateHandshakeHash(const THandshakeMessage &Message) {
  const int start = Message.BodyOffset - 4;
  AppendHandshakeData(Message.Data.data(), start, Message.WritePosition - start);
}

// The first growth reserves 16384 bytes, and later ones reserve half again. A larger need is
// reserved exactly. For example, capacity 16384, size 16000 and Count 1000 reserve 24576.
void THandshakeProtocolService::AppendHandshakeData(const uint8_t *Buffer, int Offset, int Count) {
  if (Count <= 0)
    return;
  if (HandshakeMessages.capacity() < HandshakeMessages.size() + static_cast<size_t>(Count)) {
    size_t cap = HandshakeMessages.capacity();
    size_t grown = cap == 0 ? 16384 : cap + cap / 2;
    HandshakeMessages.reserve(std::max(grown, HandshakeMessages.size() + static_cast<size_t>(Count)));
  }
  HandshakeMessages.insert(HandshakeMessages.end(), Buffer + Offset, Buffer + Offset + Count);
}

// The hash object is created on first use. For TLS 1.2 it depends on the suite's hash, so the
// cipher algorithm must be set by then. The whole transcript is rehashed only when its length has
// changed since the last call; after Clear, HashedLength of -1 forces a rehash even for an empty
// transcript.
TBytes THandshakeProtocolService::GetHandshakeHash() {
  if (!HashAlgorithm)
    HashAlgorithm = CreateHashAlgorithm();
  if (static_cast<int>(HandshakeMessages.size()) != HashedLength) {
    HashAlgorithm->Initialize();
    HandshakeHash =
        HashAlgorithm->ComputeHashRange(HandshakeMessages.data(), 0, static_cast<int>(HandshakeMessages.size()))
            .Copy();
    HashedLength = static_cast<int>(HandshakeMessages.size());
  }
  return HandshakeHash;
}

// With extended master secret, the seed is the transcript hash up to this point; otherwise it is
// the two randoms. The secret is kept in the session only if a session ticket extension is
// configured or there is a session ID, so that a later resumption can find it.
void THandshakeProtocolService::ComputeMasterSecret(const TBytes &PreMasterSecret) {
  if (HandshakeLayer.ExtendedMasterSecret)
    DeriveMasterSecret(PreMasterSecret, GetHandshakeHash(), "extended master secret");
  else
    DeriveMasterSecret(PreMasterSecret, HandshakeLayer.Randoms, "master secret");
  TScSSLSessionInfo &session = *HandshakeLayer.SessionInfo;
  const bool ticket = HandshakeLayer.Options.ServerHelloExtensions &&
                      HandshakeLayer.Options.ServerHelloExtensions->Find<TTLSSessionTicketExtension>();
  if (ticket || !session.SessionId.empty())
    session.SetMasterSecret(MasterSecret);
}

// The old secret is zeroed before it is replaced, and a copy of Bytes is kept.
void THandshakeProtocolService::SetMasterSecret(const TBytes &Bytes) {
  SecureZero(MasterSecret);
  MasterSecret = Bytes.Copy();
}

TScSSLCipherAlgorithm THandshakeProtocolService::GetCipherAlgorithm() const {
  return HandshakeLayer.SessionInfo->CipherAlgorithm;
}

// The transcript bytes are zeroed before the vector is emptied, because clear alone would leave
// them in its storage.
void THandshakeProtocolService::Clear() {
  SecureZero(HandshakeMessages.data(), HandshakeMessages.size());
  HandshakeMessages.clear();
  HashedLength = -1;
  HandshakeHash = TBytes();
  SecureZero(MasterSecret);
  MasterSecret = TBytes();
}

// A length mismatch is a decode_error and a content mismatch a decrypt_error. The comparison is
// constant-time, so the compare time does not depend on where the first difference lies.
void THandshakeProtocolService::CheckVerifyData(const TBytes &Expected, const TBytes &Buffer, int Offset,
                                                int Count) {
  if (Count != static_cast<int>(Expected.Length()))
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  if (ConstantTimeCompare(Expected.data(), Buffer.data() + Offset, Count) != 0)
    HandshakeLayer.SendAlert(adDecryptError, seHashVerificationNotCorrespond);
}

// The MD5 and SHA-1 digests are computed over the same bytes and returned together.
TBytes THandshakeProtocolService::Md5Sha1(const uint8_t *Data, int Count) {
  TMD5SHA1CryptoServiceProvider h;
  return h.ComputeHashRange(Data, 0, Count).Copy();
}

// Writes two certificate types, the same two that ReadCertificateRequest accepts. The authorities'
// 16-bit length is written as zero and patched once every encoded name is in place.
void THandshakeProtocolService::WriteCertificateRequest(THandshakeMessage &Message,
                                                        const TScDistinguishedNameList *Authorities) {
  Message.WriteUInt8(2);
  Message.WriteUInt8(1);
  Message.WriteUInt8(64);
  WriteSignatureAlgorithms(Message);
  if (!Authorities) {
    Message.WriteUInt16(0);
    return;
  }
  const int lengthAt = Message.WritePosition;
  Message.WriteUInt16(0);
  for (int i = 0; i < Authorities->GetCount(); ++i)
    Message.WriteVector16(Authorities->GetItem(i)->Encode());
  Message.WriteUInt16At(static_cast<uint16_t>(Message.WritePosition - lengthAt - 2), lengthAt);
}

// Every field is read even when neither accepted type is listed, so the whole message is parsed
// before null is returned. A null result means no certificate type here is usable.
std::unique_ptr<TScDistinguishedNameList> THandshakeProtocolService::ReadCertificateRequest(THandshakeMessage &Message) {
  const int count = Message.ReadUInt8();
  bool usable = false;
  for (int i = 0; i < count; ++i) {
    const uint8_t t = Message.ReadUInt8();
    if (t == 1 || t == 64)
      usable = true;
  }
  ReadSignatureAlgorithms(Message);
  auto list = std::make_unique<TScDistinguishedNameList>();
  // Alert errors raised inside the loop are rethrown as they are. Any other failure, such as a
  // malformed name, becomes decode_error. A zero-length name ends the list early.
  if (Message.GetRestCount() > 0) {
    try {
      int total = Message.ReadUInt16();
      while (total > 0) {
        const int length = Message.ReadUInt16();
        if (length == 0)
          break;
        if (length > Message.GetRestCount())
          HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
        TBytes der = Message.ReadBytes(length);
        auto name = std::make_unique<TScDistinguishedName>();
        name->Decode(der, 0, length);
        list->Add(std::move(name));
        total -= length + 2;
      }
    } catch (const EScAlertError &) {
      throw;
    } catch (const std::exception &) {
      HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
    }
  }
  if (!usable)
    return nullptr;
  return list;
}

// Null entries are skipped. The 24-bit total covers every entry with its own 3-byte length and is
// patched after the entries are written.
void THandshakeProtocolService::WriteCertificate(THandshakeMessage &Message,
                                                 const std::vector<TScCertificate *> *Certificates) {
  const int lengthAt = Message.WritePosition;
  Message.WriteUInt24(0);
  if (Certificates)
    for (TScCertificate *c : *Certificates)
      if (c)
        Message.WriteVector24(c->GetRawData());
  Message.WriteUInt24At(static_cast<uint32_t>(Message.WritePosition - lengthAt - 3), lengthAt);
}

// The stated total must fit in what is left of the message. Entries are then read one by one until
// no bytes remain.
void THandshakeProtocolService::ReadCertificate(THandshakeMessage &Message,
                                                std::vector<std::unique_ptr<TScCertificate>> &Certificates) {
  const int total = static_cast<int>(Message.ReadUInt24());
  if (total > Message.GetRestCount())
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  while (Message.GetRestCount() > 0)
    ReadCertificateEntry(Message, Certificates);
}

// Each certificate is named by its index in Certificates. Bytes that do not parse as a certificate
// become decode_error, so no broken certificate is added.
void THandshakeProtocolService::ReadCertificateEntry(THandshakeMessage &Message,
                                                     std::vector<std::unique_ptr<TScCertificate>> &Certificates) {
  const int length = static_cast<int>(Message.ReadUInt24());
  if (length > Message.GetRestCount())
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  TBytes der = Message.ReadBytes(length);
  auto cert = std::make_unique<TScCertificate>();
  try {
    cert->SetRawData(der);
    cert->SetItemName(std::to_string(Certificates.size()));
  } catch (const std::exception &) {
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  }
  Certificates.push_back(std::move(cert));
}

// 255 is the value CodeToSignatureScheme gives for a code it does not know, and such a code ends
// the handshake with decrypt_error.
TScSSLSignatureScheme THandshakeProtocolService::ReadSignatureScheme(THandshakeMessage &Message) {
  const uint8_t s = TCipherSuites::CodeToSignatureScheme(Message.ReadUInt16());
  if (s == 255)
    HandshakeLayer.SendAlert(adDecryptError, seInvalidSignatureSchemeAlgorithm);
  return static_cast<TScSSLSignatureScheme>(s);
}

// Whole verifies over the data itself; otherwise Digest is taken as an already computed hash. Any
// exception during verification counts as a bad signature and becomes decrypt_error.
void THandshakeProtocolService::VerifyOrAlert(TScCertificate &Certificate, const TBytes &Digest,
                                              const TBytes &Signature, TScHashAlgorithm Hash, TScPaddingMode Padding,
                                              bool Whole, const TScPSSParams *PSSParams) {
  bool ok = false;
  try {
    ok = Whole ? Certificate.VerifySign(Digest, Signature, Hash, Padding, PSSParams)
               : Certificate.VerifyHashSign(Digest, Signature, Hash, Padding, PSSParams);
  } catch (const std::exception &) {
    ok = false;
  }
  if (!ok)
    HandshakeLayer.SendAlert(adDecryptError, seHashVerificationNotCorrespond);
}

// TLS 1.0 and 1.1 sign MD5+SHA-1 with RSA (no DigestInfo) and SHA-1 with ECDSA (RFC 4492 5.4).
namespace {
// For RSA, Hash comes back as haNone, so the 36-byte MD5 and SHA-1 value is signed as it is.
TBytes LegacyDigest(TScKey &Key, const uint8_t *Data, int Count, TScHashAlgorithm &Hash) {
  if (Key.GetAlgorithm() == aaEC) {
    Hash = haSHA1;
    return HashOf(haSHA1, {{Data, Count}});
  }
  Hash = haNone;
  TMD5SHA1CryptoServiceProvider h;
  return h.ComputeHashRange(Data, 0, Count).Copy();
}

TScPaddingMode LegacyPadding(TScKey &Key) {
  return Key.GetAlgorithm() == aaRSA ? TScPaddingMode::pmPKCS1 : TScPaddingMode::pmNone;
}
} // namespace

// Signs the transcript held up to now. It must therefore run before the CertificateVerify itself
// is added to the transcript.
void THandshakeProtocolService::WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  TScHashAlgorithm hash;
  TBytes digest = LegacyDigest(*Certificate->GetKey(), HandshakeMessages.data(),
                               static_cast<int>(HandshakeMessages.size()), hash);
  Message.WriteVector16(Certificate->SignHash(digest, hash, LegacyPadding(*Certificate->GetKey())));
}

// Signs both randoms followed by the parameters already written to the body, so it must run after
// the parameters and before anything else is written.
void THandshakeProtocolService::WriteServerKeyExchangeSignature(THandshakeMessage &Message,
                                                                TScCertificate *Certificate) {
  if (!Certificate)
    HandshakeLayer.SendAlert(adHandshakeFailure, seServerCertificateNotSpecified);
  std::vector<uint8_t> data(HandshakeLayer.Randoms.begin(), HandshakeLayer.Randoms.end());
  data.insert(data.end(), Message.Data.data() + Message.BodyOffset, Message.Data.data() + Message.WritePosition);
  TScHashAlgorithm hash;
  TBytes digest = LegacyDigest(*Certificate->GetKey(), data.data(), static_cast<int>(data.size()), hash);
  Message.WriteVector16(Certificate->SignHash(digest, hash, LegacyPadding(*Certificate->GetKey())));
}

// The signed data ends at ReadPosition, so the parameters must have been read and the signature
// must not yet have been.
void THandshakeProtocolService::VerifyServerKeyExchangeSignature(THandshakeMessage &Message,
                                                                 TScCertificate *Certificate) {
  if (!Certificate)
    HandshakeLayer.SendAlert(adHandshakeFailure, seServerCertificateNotReceived);
  std::vector<uint8_t> data(HandshakeLayer.Randoms.begin(), HandshakeLayer.Randoms.end());
  data.insert(data.end(), Message.Data.data() + Message.BodyOffset, Message.Data.data() + Message.ReadPosition);
  TBytes signature = Message.ReadBytes(Message.ReadUInt16());
  TScHashAlgorithm hash;
  TBytes digest = LegacyDigest(*Certificate->GetKey(), data.data(), static_cast<int>(data.size()), hash);
  VerifyOrAlert(*Certificate, digest, signature, hash, LegacyPadding(*Certificate->GetKey()));
}

// Checks the signature against the digest of the transcript as it stood before this message was
// added.
void THandshakeProtocolService::VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    HandshakeLayer.SendAlert(adHandshakeFailure, seServerCertificateNotReceived);
  TBytes signature = Message.ReadBytes(Message.ReadUInt16());
  TScHashAlgorithm hash;
  TBytes digest = LegacyDigest(*Certificate->GetKey(), HandshakeMessages.data(),
                               static_cast<int>(HandshakeMessages.size()), hash);
  VerifyOrAlert(*Certificate, digest, signature, hash, LegacyPadding(*Certificate->GetKey()));
}

// The master secret is stored in SessionInfo first, so the encrypted ticket carries it.
void THandshakeProtocolService::WriteNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo) {
  SessionInfo.SetMasterSecret(MasterSecret);
  auto ticket = EncryptSessionTicket(HandshakeLayer.Options, &HandshakeLayer, SessionInfo);
  Message.WriteUInt32(ticket->Lifetime);
  Message.WriteVector16(ticket->Ticket);
}

// CreationTime is this side's clock at receipt. The session takes the current master secret so the
// ticket can be used to resume later.
void THandshakeProtocolService::ReadNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo) {
  auto ticket = std::make_unique<TScNewSessionTicketExt>();
  ticket->Lifetime = Message.ReadUInt32();
  ticket->Ticket = Message.ReadBytes(Message.ReadUInt16());
  ticket->CreationTime = static_cast<uint32_t>(GetUnixTime());
  SessionInfo.Tickets.Add(std::move(ticket));
  SessionInfo.SetMasterSecret(MasterSecret);
}

// ---- TLS 1.0 to 1.2 ----

std::unique_ptr<TCipherSuite> TTlsCustomHandshakeProtocol::CreateCipherSuite(TScSSLCipherAlgorithm Suite,
                                                                             TCipherPart) {
  // The key block is derived with the seed built from the second 32 bytes of Randoms followed by
  // the first 32. It is read in a fixed order: client MAC, server MAC, client key, server key,
  // client IV, server IV. For example, with a 20-byte MAC, a 16-byte key and a 16-byte IV, this
  // takes 104 bytes.
  const TCipherSuiteParams &params = TCipherSuites::GetParams(Suite);
  auto result = std::make_unique<TCipherSuite>();
  auto clientCipher = CreateSuiteCipher(params);
  auto serverCipher = CreateSuiteCipher(params);
  const TBytes &r = HandshakeLayer.Randoms;
  TBytes seed(64);
  std::memcpy(seed.data(), r.data() + 32, 32);
  std::memcpy(seed.data() + 32, r.data(), 32);
  auto prf = CreatePRF(MasterSecret, "key expansion", seed);
  const bool aead = params.Mode == cmGCM;
  const int macSize = aead ? 0 : CipherFactory::GetHashSize(params.Hash);
  TBytes clientMac = prf->GetBytes(macSize), serverMac = prf->GetBytes(macSize);
  TBytes clientKey = prf->GetBytes(params.KeyLength), serverKey = prf->GetBytes(params.KeyLength);
  TBytes clientIV = prf->GetBytes(params.IVLength), serverIV = prf->GetBytes(params.IVLength);
  prf.reset();
  clientCipher->SetKey(clientKey);
  serverCipher->SetKey(serverKey);
  // GCM suites use no MAC key and keep the derived IVs on the suite rather than in the cipher.
  // Other suites with an IV set it into each cipher.
  if (!aead && params.IVLength > 0) {
    clientCipher->SetIV(clientIV);
    serverCipher->SetIV(serverIV);
  }
  // The client's keys become local on a client and remote on a server, so each side encrypts with
  // its own write keys.
  const bool client = ConnectionEnd == ceClient;
  result->LocalCipher = std::move(client ? clientCipher : serverCipher);
  result->RemoteCipher = std::move(client ? serverCipher : clientCipher);
  if (aead) {
    result->LocalIV = (client ? clientIV : serverIV).Copy();
    result->RemoteIV = (client ? serverIV : clientIV).Copy();
  } else {
    THashAlgorithmClass hc = CipherFactory::GetHashClass(params.Hash);
    result->LocalMac = std::make_unique<THMAC>(hc, client ? clientMac : serverMac);
    result->RemoteMac = std::make_unique<THMAC>(hc, client ? serverMac : clientMac);
  }
  for (TBytes *b : {&clientMac, &serverMac, &clientKey, &serverKey, &clientIV, &serverIV, &seed})
    SecureZero(*b);
  return result;
}

// The PRF output is cut to the 48-byte master secret, and the previous secret is zeroed before it
// is replaced.
void TTlsCustomHandshakeProtocol::DeriveMasterSecret(const TBytes &PreMasterSecret, const TBytes &Seed,
                                                     const std::string &Label) {
  auto prf = CreatePRF(PreMasterSecret, Label, Seed);
  SecureZero(MasterSecret);
  MasterSecret = prf->GetBytes(48);
}

// Produces 12 bytes from the master secret, the label and the transcript hash at the time of the
// call.
TBytes TTlsCustomHandshakeProtocol::ComputeVerifyData(const std::string &Label) {
  auto prf = CreatePRF(MasterSecret, Label, GetHandshakeHash());
  return prf->GetBytes(12);
}

void TTlsCustomHandshakeProtocol::WriteFinished(THandshakeMessage &Message) {
  Message.WriteBytes(ComputeVerifyData(ConnectionEnd == ceClient ? "client finished" : "server finished"));
}

// Checks the peer's Finished, so the label is that of the other side. Any length other than 12 is
// a decode_error before any comparison.
void TTlsCustomHandshakeProtocol::VerifyFinished(const TBytes &Buffer, int Offset, int Count) {
  if (Count != 12)
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  CheckVerifyData(ComputeVerifyData(ConnectionEnd == ceClient ? "server finished" : "client finished"), Buffer,
                  Offset, Count);
}

// This protocol's transcript hash is MD5 and SHA-1 together. The suite's hash is passed only to
// the PRF, in CreatePRF.
std::unique_ptr<THashAlgorithm> TTls10HandshakeProtocol::CreateHashAlgorithm() {
  return std::make_unique<TMD5SHA1CryptoServiceProvider>();
}

std::unique_ptr<TPseudoRandomDeriveBytes> TTls10HandshakeProtocol::CreatePRF(const TBytes &Secret,
                                                                            const std::string &Label,
                                                                            const TBytes &Seed) {
  return std::make_unique<TPseudoRandomDeriveBytes1>(Secret, LabelBytes(Label), Seed,
                                                     TCipherSuites::GetParams(GetCipherAlgorithm()).Hash);
}

// SHA-384 is used only when the suite's hash is SHA-384; every other suite gets SHA-256.
std::unique_ptr<THashAlgorithm> TTls12HandshakeProtocol::CreateHashAlgorithm() {
  return CipherFactory::CreateHash(TCipherSuites::GetParams(GetCipherAlgorithm()).Hash == haSHA2_384 ? haSHA2_384
                                                                                                      : haSHA2_256);
}

std::unique_ptr<TPseudoRandomDeriveBytes> TTls12HandshakeProtocol::CreatePRF(const TBytes &Secret,
                                                                            const std::string &Label,
                                                                            const TBytes &Seed) {
  return std::make_unique<TPseudoRandomDeriveBytes12>(Secret, LabelBytes(Label), Seed,
                                                      TCipherSuites::GetParams(GetCipherAlgorithm()).Hash);
}

// Lists, two bytes each, the first OfferedSignatureSchemeCount schemes, which are the ones
// IsOfferedSignatureScheme accepts.
void TTls12HandshakeProtocol::WriteSignatureAlgorithms(THandshakeMessage &Message) {
  Message.WriteUInt16(2 * OfferedSignatureSchemeCount);
  for (int i = 0; i < OfferedSignatureSchemeCount; ++i)
    Message.WriteUInt16(SignatureSchemeInfo(static_cast<TScSSLSignatureScheme>(i)).Code);
}

// An empty list leaves PeerSignatureSchemes as it was. Otherwise reading is confined to n bytes,
// unknown codes are dropped, and a stray odd byte is skipped. For example, n of 5 reads two codes
// and skips one byte.
void TTls12HandshakeProtocol::ReadSignatureAlgorithms(THandshakeMessage &Message) {
  const int n = Message.ReadUInt16();
  if (n == 0)
    return;
  TMessageLimit limit(Message, n);
  std::vector<TScSSLSignatureScheme> schemes;
  for (int i = 0; i < n / 2; ++i) {
    const uint8_t s = TCipherSuites::CodeToSignatureScheme(Message.ReadUInt16());
    if (s != 255)
      schemes.push_back(static_cast<TScSSLSignatureScheme>(s));
  }
  Message.Skip(Message.GetRestCount());
  PeerSignatureSchemes = schemes;
}

// The scheme is chosen from what the peer listed and ranked by fit to the key. If none fits, the
// handshake ends with unsupported_certificate. Sign hashes the transcript itself with the scheme's
// hash.
void TTls12HandshakeProtocol::WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  TScSSLSignatureScheme scheme;
  if (!ChooseSignatureScheme(*Certificate->GetKey(), PeerSignatureSchemes, false, scheme))
    HandshakeLayer.SendAlert(adUnsupportedCertificate, seCertificateNotCorrespondToCertificateRequest);
  const TScPSSParams pss = SchemePSSParams(scheme);
  const TBytes transcript(HandshakeMessages.data(), HandshakeMessages.size());
  Message.WriteUInt16(SignatureSchemeInfo(scheme).Code);
  Message.WriteVector16(
      Certificate->Sign(transcript, SignatureSchemeInfo(scheme).Hash, SchemeSignaturePadding(scheme), &pss));
}

namespace {
// What a TLS 1.2 ServerKeyExchange signature covers: both randoms, then the parameters.
TBytes ServerParamsSigned(const TBytes &Randoms, const THandshakeMessage &Message, int ParamsEnd) {
  // The first 64 bytes of Randoms are followed by the body from BodyOffset up to ParamsEnd.
  TBytes data(64 + static_cast<size_t>(ParamsEnd - Message.BodyOffset));
  std::memcpy(data.data(), Randoms.data(), 64);
  std::memcpy(data.data() + 64, Message.Data.data() + Message.BodyOffset,
              static_cast<size_t>(ParamsEnd - Message.BodyOffset));
  return data;
}
} // namespace

// When the client sent signature_algorithms, its list replaces the SHA-1 default. A key that fits
// none of the schemes ends the handshake with handshake_failure.
void TTls12HandshakeProtocol::WriteServerKeyExchangeSignature(THandshakeMessage &Message,
                                                              TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seServerCertificateNotSpecified);
  // A client without signature_algorithms accepts SHA-1 with the key's algorithm (RFC 5246 7.4.1.4.1).
  std::vector<TScSSLSignatureScheme> offered = {ssRSA_PKCS1_SHA1, ssECDSA_SHA1};
  if (auto *sa = FindSignatureAlgorithms(HandshakeLayer.Options.ClientHelloExtensions))
    offered = ListedSchemes(*sa);
  TScSSLSignatureScheme scheme;
  if (!ChooseSignatureScheme(*Certificate->GetKey(), offered, false, scheme))
    HandshakeLayer.SendAlert(adHandshakeFailure, seInvalidSignatureSchemeAlgorithm);
  const TScPSSParams pss = SchemePSSParams(scheme);
  TBytes signature = Certificate->Sign(ServerParamsSigned(HandshakeLayer.Randoms, Message, Message.WritePosition),
                                       SignatureSchemeInfo(scheme).Hash, SchemeSignaturePadding(scheme), &pss);
  Message.WriteUInt16(SignatureSchemeInfo(scheme).Code);
  Message.WriteVector16(signature);
}

// paramsEnd is taken before the scheme is read, so the signed data stops at the parameters. The
// scheme must match the key's algorithm, must be listed in this side's ClientHello (or be an
// offered scheme when none was sent), and must fit the key.
void TTls12HandshakeProtocol::VerifyServerKeyExchangeSignature(THandshakeMessage &Message,
                                                               TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seServerCertificateNotReceived);
  const int paramsEnd = Message.ReadPosition;
  const auto scheme = ReadSignatureScheme(Message);
  TScKey *key = Certificate->GetKey();
  if (SignatureSchemeInfo(scheme).Signature != key->GetAlgorithm())
    HandshakeLayer.SendAlert(adDecryptError, seHashVerificationNotCorrespond);
  // Only the schemes this side offered may sign the parameters (RFC 5246 7.4.3).
  bool offered = IsOfferedSignatureScheme(scheme);
  if (auto *sa = FindSignatureAlgorithms(HandshakeLayer.Options.ClientHelloExtensions)) {
    offered = false;
    for (int i = 0; i < sa->Count; ++i)
      if (sa->GetScheme(i) == scheme)
        offered = true;
  }
  if (!offered || !SchemeFitsKey(scheme, *key, false))
    HandshakeLayer.SendAlert(adIllegalParameter, seInvalidSignatureSchemeAlgorithm);
  TBytes signature = Message.ReadBytes(Message.ReadUInt16());
  const TScPSSParams pss = SchemePSSParams(scheme);
  VerifyOrAlert(*Certificate, ServerParamsSigned(HandshakeLayer.Randoms, Message, paramsEnd), signature,
                SignatureSchemeInfo(scheme).Hash, SchemeSignaturePadding(scheme), true, &pss);
}

// The checks run in order: the wrong key algorithm gives decrypt_error, a scheme this side never
// offers gives insufficient_security, a scheme that does not fit the key gives illegal_parameter,
// and an empty signature gives decode_error. The signature is checked over the whole transcript
// held before this message.
void TTls12HandshakeProtocol::VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(sePeerCertificateNotReceived);
  const auto scheme = ReadSignatureScheme(Message);
  if (SignatureSchemeInfo(scheme).Signature != Certificate->GetKey()->GetAlgorithm())
    HandshakeLayer.SendAlert(adDecryptError, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  if (!IsOfferedSignatureScheme(scheme))
    HandshakeLayer.SendAlert(adInsufficientSecurity, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  if (!SchemeFitsKey(scheme, *Certificate->GetKey(), false))
    HandshakeLayer.SendAlert(adIllegalParameter, seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  const int length = Message.ReadUInt16();
  if (length == 0)
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  TBytes signature = Message.ReadBytes(length);
  const TScPSSParams pss = SchemePSSParams(scheme);
  VerifyOrAlert(*Certificate, TBytes(HandshakeMessages.data(), HandshakeMessages.size()), signature,
                SignatureSchemeInfo(scheme).Hash, SchemeSignaturePadding(scheme), true, &pss);
}

} // namespace bigcommerce
