// SSL 3.0 (RFC 6101), kept apart from the TLS services: the key-derivation stream of the master
// secret and the key block, the record MAC, and the protocol service (key block, 36-byte Finished,
// CertificateVerify over the SSL 3.0 handshake hash). A connection runs it only when its caller puts
// spSsl3 into the protocol set; no default set holds it.
#pragma once
#include <memory>

#include "crypto/hmac.h"
#include "tls/handshake_protocol.h"
#include "tls/prf.h"

namespace bigcommerce {

// Whether SSL 3.0 can run a suite: the table allows SSL 3.0 for some SHA-256 CBC rows, but the
// SSL 3.0 record MAC exists for MD5 and SHA-1 only, so neither side negotiates those rows there.
bool Ssl3RunsSuite(TScSSLCipherAlgorithm Suite);

// The stream of RFC 6101 6.1: block n is MD5(secret ‖ SHA-1(salt_n ‖ secret ‖ randoms)) with salt_n
// n bytes of 'A' + n - 1; at most 26 blocks (416 bytes).
class TSsl3DeriveBytes : public TDeriveBytesStream {
  BC_CLASS(TSsl3DeriveBytes, TDeriveBytesStream)
public:
  // Randoms: 64 bytes, client random then server random; anything else raises seInvalidInputArgs.
  // KeepOrder true uses them as given (master secret), false server random first (key block).
  TSsl3DeriveBytes(const TBytes &Secret, const TBytes &Randoms, bool KeepOrder);
  ~TSsl3DeriveBytes() override;
  void Initialize();

  static constexpr int MaxBlocks = 26;

protected:
  TBytes NextBlock() override;

private:
  TBytes Secret;
  TBytes Randoms;
  std::unique_ptr<THashAlgorithm> Md5, Sha1;
  int Counter = 1;
};

// The record MAC of RFC 6101 5.2.3.1: H(key ‖ pad_2 ‖ H(key ‖ pad_1 ‖ data)), MD5 with 48-byte pads
// or SHA-1 with 40-byte pads.
class TSsl3RecordMAC : public TKeyedHashAlgorithm {
  BC_CLASS(TSsl3RecordMAC, TKeyedHashAlgorithm)
public:
  // haMD5 or haSHA1; an empty key raises seInvalidInputArgs.
  TSsl3RecordMAC(TScHashAlgorithm HashAlg, const TBytes &AKey);
  ~TSsl3RecordMAC() override;
  int GetHashSize() const override { return InnerHash->GetHashSize(); }
  void Initialize() override;

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;

private:
  std::unique_ptr<THashAlgorithm> InnerHash;
  bool Keyed = false;
  TBytes Pad1, Pad2;
};

class TSsl3HandshakeProtocol : public THandshakeProtocolService {
  BC_CLASS(TSsl3HandshakeProtocol, THandshakeProtocolService)
public:
  using THandshakeProtocolService::THandshakeProtocolService;
  std::unique_ptr<TCipherSuite> CreateCipherSuite(TScSSLCipherAlgorithm Suite, TCipherPart Part) override;
  // The label is not used; a seed other than the 64 randoms (the extended master secret's transcript
  // hash) raises seInvalidInputArgs.
  void DeriveMasterSecret(const TBytes &PreMasterSecret, const TBytes &Seed, const std::string &Label) override;
  void WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) override;
  void VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) override;
  void WriteFinished(THandshakeMessage &Message) override;
  void VerifyFinished(const TBytes &Buffer, int Offset, int Count) override;
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spSsl3; }

  // The 36-byte hash of RFC 6101 5.6.8/5.6.9 over the transcript and Sender ("CLNT", "SRVR" or
  // nothing for CertificateVerify).
  TBytes HandshakeMac(const char *Sender);
};

} // namespace bigcommerce
