// The SSL 3.0 derivation stream, record MAC and protocol service.
#include "tls/ssl3_handshake_protocol.h"

#include <cstring>

#include "crypto/cipher_factory.h"
#include "crypto/crypto_utils.h"
#include "rtl/memory.h"
#include "tls/combined_hash.h"
#include "tls/handshake_layer.h"

namespace bigcommerce {

bool Ssl3RunsSuite(TScSSLCipherAlgorithm Suite) {
  if (Suite == caNone || !TCipherSuites::IsUsableWith(Suite, spSsl3))
    return false;
  const TCipherSuiteParams &params = TCipherSuites::GetParams(Suite);
  return params.Mode != cmGCM && (params.Hash == haMD5 || params.Hash == haSHA1);
}

// ---- derivation stream ----

TSsl3DeriveBytes::TSsl3DeriveBytes(const TBytes &ASecret, const TBytes &ARandoms, bool KeepOrder) {
  if (ARandoms.Length() != 64)
    throw EScError(seInvalidInputArgs);
  Secret = ASecret.Copy();
  Randoms = TBytes(64);
  if (KeepOrder) {
    std::memcpy(Randoms.data(), ARandoms.data(), 64);
  } else {
    // Key-block order: the second 32 bytes of the input (the server random) go first, then the
    // first 32 (the client random).
    std::memcpy(Randoms.data(), ARandoms.data() + 32, 32);
    std::memcpy(Randoms.data() + 32, ARandoms.data(), 32);
  }
  Md5 = std::make_unique<THash_MD5>();
  Sha1 = std::make_unique<THash_SHA1>();
  // Initialize computes block 1 at once, so a new stream already holds its first 16 bytes and
  // reads start at Position 0.
  Initialize();
}

TSsl3DeriveBytes::~TSsl3DeriveBytes() {
  SecureZero(Secret);
  SecureZero(Randoms);
}

// Restarting at Counter 1 makes the stream give the same bytes again from the start; the old block
// is wiped before it is replaced.
void TSsl3DeriveBytes::Initialize() {
  Counter = 1;
  SecureZero(Block);
  Block = NextBlock();
  Position = 0;
}

TBytes TSsl3DeriveBytes::NextBlock() {
  // 26 blocks of 16 MD5 bytes is the 416-byte limit; block 27 raises instead of running the salt
  // past its buffer.
  if (Counter > MaxBlocks)
    throw EScError(seSsl3PseudoRandomError);
  uint8_t salt[MaxBlocks];
  // Salt for block n is n bytes of 64 + n: block 1 is "A", block 3 is "CCC".
  std::memset(salt, 64 + Counter, static_cast<size_t>(Counter));
  Sha1->Initialize();
  Sha1->TransformBlock(salt, 0, Counter);
  Sha1->TransformBlock(Secret, 0, static_cast<int>(Secret.Length()));
  Sha1->TransformFinalBlock(Randoms, 0, 64);
  Md5->Initialize();
  Md5->TransformBlock(Secret, 0, static_cast<int>(Secret.Length()));
  Md5->TransformFinalBlock(Sha1->HashValue, 0, static_cast<int>(Sha1->HashValue.Length()));
  // The block is copied out before both hash values are wiped and the hashes reset, so no
  // intermediate digest stays in either object.
  TBytes block = Md5->HashValue.Copy();
  SecureZero(Sha1->HashValue);
  SecureZero(Md5->HashValue);
  Sha1->Initialize();
  Md5->Initialize();
  ++Counter;
  return block;
}

// ---- record MAC ----

TSsl3RecordMAC::TSsl3RecordMAC(TScHashAlgorithm HashAlg, const TBytes &AKey) {
  if (AKey.empty())
    throw EScError(seInvalidInputArgs);
  MakeSsl3Pads(HashAlg, "TSsl3RecordMAC.Create", Pad1, Pad2);
  Key = AKey.Copy();
  InnerHash = CipherFactory::CreateHash(HashAlg);
  Initialize();
}

TSsl3RecordMAC::~TSsl3RecordMAC() {
  SecureZero(Key);
}

void TSsl3RecordMAC::Initialize() {
  InnerHash->Initialize();
  Keyed = false;
  State = 0;
}

// Key and pad_1 go into the inner hash only when data first arrives, so Initialize never touches
// the key and a fresh MAC can be reused per record.
void TSsl3RecordMAC::HashCore(const uint8_t *Data, int Offset, int Count) {
  if (!Keyed) {
    InnerHash->TransformBlock(Key, 0, static_cast<int>(Key.Length()));
    InnerHash->TransformBlock(Pad1, 0, static_cast<int>(Pad1.Length()));
    Keyed = true;
  }
  if (Data && Count > 0)
    InnerHash->TransformBlock(Data, Offset, Count);
}

TBytes TSsl3RecordMAC::HashFinal() {
  // A MAC over no data still needs key and pad_1 in the inner hash, so HashFinal keys it first.
  if (!Keyed)
    HashCore(nullptr, 0, 0);
  InnerHash->TransformFinalBlock(static_cast<const uint8_t *>(nullptr), 0, 0);
  // The inner digest is copied before Ssl3OuterHash hashes key, pad_2 and that digest, because the
  // inner hash object is used again.
  TBytes result = Ssl3OuterHash(*InnerHash, Key, Pad2, InnerHash->HashValue.Copy());
  Keyed = false;
  // Resetting here lets the same object MAC the next record without a call to Initialize.
  InnerHash->Initialize();
  return result;
}

// ---- protocol service ----

std::unique_ptr<TCipherSuite> TSsl3HandshakeProtocol::CreateCipherSuite(TScSSLCipherAlgorithm Suite, TCipherPart) {
  const TCipherSuiteParams &params = TCipherSuites::GetParams(Suite);
  if (!Ssl3RunsSuite(Suite))
    throw EScError(seInvalidCipherAlgorithm);
  auto result = std::make_unique<TCipherSuite>();
  auto clientCipher = CreateSuiteCipher(params);
  auto serverCipher = CreateSuiteCipher(params);
  // ECB takes no IV bytes from the key block; the other modes take one cipher block per side.
  const int ivLength = params.Mode == cmECB ? 0 : clientCipher->GetBlockSize();
  const TScHashAlgorithm macHash = params.Hash;
  const int macSize = CipherFactory::GetHashSize(macHash);
  TSsl3DeriveBytes stream(MasterSecret, HandshakeLayer.Randoms, false);
  // The key block is read in RFC 6101 order: client MAC, server MAC, client key, server key,
  // client IV, server IV. A SHA-1 suite with a 16-byte key and 16-byte blocks takes
  // 20+20+16+16+16+16 = 104 bytes, which is 7 stream blocks.
  TBytes clientMac = stream.GetBytes(macSize), serverMac = stream.GetBytes(macSize);
  TBytes clientKey = stream.GetBytes(params.KeyLength), serverKey = stream.GetBytes(params.KeyLength);
  TBytes clientIV = stream.GetBytes(ivLength), serverIV = stream.GetBytes(ivLength);
  clientCipher->SetKey(clientKey);
  serverCipher->SetKey(serverKey);
  if (ivLength > 0) {
    clientCipher->SetIV(clientIV);
    serverCipher->SetIV(serverIV);
  }
  const bool client = ConnectionEnd == ceClient;
  // Local keys are the ones of this end: a client sends with the client key and checks the
  // server's records with the server key.
  result->LocalCipher = std::move(client ? clientCipher : serverCipher);
  result->RemoteCipher = std::move(client ? serverCipher : clientCipher);
  result->LocalMac = std::make_unique<TSsl3RecordMAC>(macHash, client ? clientMac : serverMac);
  result->RemoteMac = std::make_unique<TSsl3RecordMAC>(macHash, client ? serverMac : clientMac);
  // The MAC objects keep their own copies of the MAC keys, so these locals can be wiped here.
  for (TBytes *b : {&clientMac, &serverMac, &clientKey, &serverKey, &clientIV, &serverIV})
    SecureZero(*b);
  return result;
}

void TSsl3HandshakeProtocol::DeriveMasterSecret(const TBytes &PreMasterSecret, const TBytes &Seed,
                                                const std::string &) {
  // The master secret stream keeps the randoms as given (client random first); 48 bytes is three
  // 16-byte blocks.
  TSsl3DeriveBytes stream(PreMasterSecret, Seed, true);
  // The previous master secret is wiped before the new one replaces it.
  SecureZero(MasterSecret);
  MasterSecret = stream.GetBytes(48);
}

TBytes TSsl3HandshakeProtocol::HandshakeMac(const char *Sender) {
  TMD5SHA1CryptoServiceProvider h;
  h.TlsMode = false;
  h.SetMasterSecret(MasterSecret);
  h.Initialize();
  if (!HandshakeMessages.empty())
    h.TransformBlock(HandshakeMessages.data(), 0, static_cast<int>(HandshakeMessages.size()));
  // Sender goes in after the whole transcript; an empty Sender adds nothing, which gives the
  // CertificateVerify hash.
  h.TransformFinalBlock(reinterpret_cast<const uint8_t *>(Sender), 0, static_cast<int>(std::strlen(Sender)));
  return h.HashValue.Copy();
}

// RSA signs the whole 36 bytes without a DigestInfo; ECDSA signs the SHA-1 half.
namespace {
TBytes Ssl3SignedDigest(TScKey &Key, const TBytes &Mac, TScHashAlgorithm &Hash, TScPaddingMode &Padding) {
  if (Key.GetAlgorithm() == aaEC) {
    Hash = haSHA1;
    Padding = TScPaddingMode::pmNone;
    // Offset 16 skips the 16-byte MD5 half, leaving the 20-byte SHA-1 half.
    return TBytes(Mac.data() + 16, 20);
  }
  Hash = haNone;
  Padding = TScPaddingMode::pmPKCS1;
  return Mac;
}
} // namespace

void TSsl3HandshakeProtocol::WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  TBytes digest = Ssl3SignedDigest(*Certificate->GetKey(), HandshakeMac(""), hash, padding);
  Message.WriteVector16(Certificate->SignHash(digest, hash, padding));
}

void TSsl3HandshakeProtocol::VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) {
  if (!Certificate)
    HandshakeLayer.SendAlert(adHandshakeFailure, seServerCertificateNotReceived);
  // The signature arrives as a vector with a 16-bit length, as WriteCertificateVerify writes it.
  TBytes signature = Message.ReadBytes(Message.ReadUInt16());
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  TBytes digest = Ssl3SignedDigest(*Certificate->GetKey(), HandshakeMac(""), hash, padding);
  VerifyOrAlert(*Certificate, digest, signature, hash, padding);
}

void TSsl3HandshakeProtocol::WriteFinished(THandshakeMessage &Message) {
  Message.WriteBytes(HandshakeMac(ConnectionEnd == ceClient ? "CLNT" : "SRVR"));
}

void TSsl3HandshakeProtocol::VerifyFinished(const TBytes &Buffer, int Offset, int Count) {
  // A 12-byte (TLS) Finished is a decode error here.
  if (Count != 36)
    HandshakeLayer.SendAlert(adDecodeError, seInvalidMessage);
  // Each side checks the other end's label: a client computes the "SRVR" hash and compares it with
  // what the server sent.
  CheckVerifyData(HandshakeMac(ConnectionEnd == ceClient ? "SRVR" : "CLNT"), Buffer, Offset, Count);
}

std::unique_ptr<THashAlgorithm> TSsl3HandshakeProtocol::CreateHashAlgorithm() {
  auto h = std::make_unique<TMD5SHA1CryptoServiceProvider>();
  h->TlsMode = false;
  h->SetMasterSecret(MasterSecret);
  return h;
}

} // namespace bigcommerce
