// The per-version protocol services of the TLS handshake. The base keeps the transcript as raw bytes
// (hashed on demand), the master secret, and the TLS 1.0/1.1 message bodies that sign an MD5+SHA-1
// digest; TLS 1.0, 1.1 and 1.2 derive keys with their PRF (TTls1xHandshakeProtocol), TLS 1.3 with its
// key schedule (TTls13HandshakeProtocol in tls13_handshake_protocol.h).
#pragma once
#include <memory>
#include <vector>

#include "certs/certificate.h"
#include "crypto/hash_algorithm.h"
#include "tls/cipher_suites.h"
#include "tls/handshake_message.h"
#include "tls/prf.h"
#include "tls/session_info.h"

namespace bigcommerce {

class THandshakeLayer;
class TTLSHelloExtensions;
class TTLSSignatureAlgorithmsExtension;
class TScDistinguishedNameList;

class THandshakeProtocolService : public TObject {
  BC_CLASS(THandshakeProtocolService, TObject)
public:
  THandshakeProtocolService(THandshakeLayer &AHandshakeLayer, TScSSLConnectionEnd AConnectionEnd);
  ~THandshakeProtocolService() override;
  THandshakeProtocolService(const THandshakeProtocolService &) = delete;
  THandshakeProtocolService &operator=(const THandshakeProtocolService &) = delete;

  // Continues Old's handshake: its transcript and master secret move over.
  void TakeOver(THandshakeProtocolService &Old);

  virtual void ResetTranscriptToMessageHash() {}
  virtual std::unique_ptr<TCipherSuite> CreateCipherSuite(TScSSLCipherAlgorithm Suite, TCipherPart Part) = 0;
  virtual void SaveClientHelloHash() {}
  virtual void InitEarlySecret(const TBytes &) {}
  virtual void InitHandshakeSecret(const TBytes &) {}
  virtual void InitMasterSecret() {}
  virtual void InitResumptionSecret() {}
  virtual void UpdateClientTrafficSecret() {}
  virtual void UpdateServerTrafficSecret() {}
  virtual void DeriveMasterSecret(const TBytes &PreMasterSecret, const TBytes &Seed, const std::string &Label) = 0;
  virtual void WriteCertificateRequest(THandshakeMessage &Message, const TScDistinguishedNameList *Authorities);
  virtual std::unique_ptr<TScDistinguishedNameList> ReadCertificateRequest(THandshakeMessage &Message);
  virtual void WriteSignatureAlgorithms(THandshakeMessage &) {}
  virtual void ReadSignatureAlgorithms(THandshakeMessage &) {}
  virtual void WriteCertificate(THandshakeMessage &Message, const std::vector<TScCertificate *> *Certificates);
  virtual void ReadCertificate(THandshakeMessage &Message, std::vector<std::unique_ptr<TScCertificate>> &Certificates);
  virtual void WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate);
  virtual void WriteServerKeyExchangeSignature(THandshakeMessage &Message, TScCertificate *Certificate);
  virtual void VerifyServerKeyExchangeSignature(THandshakeMessage &Message, TScCertificate *Certificate);
  virtual void VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate);
  virtual void WriteFinished(THandshakeMessage &Message) = 0;
  virtual void VerifyFinished(const TBytes &Buffer, int Offset, int Count) = 0;
  virtual void WriteNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo);
  virtual void ReadNewSessionTicket(THandshakeMessage &Message, TScSSLSessionInfo &SessionInfo);
  virtual void WriteBinders(THandshakeMessage &, const TBytes & /*ResumptionSecret*/, const TBytes & /*Nonce*/) {}
  virtual std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() = 0;
  virtual TScSSLProtocol GetProtocol() const = 0;

  // The transcript's messages so far.
  const std::vector<uint8_t> &GetHandshakeMessages() const { return HandshakeMessages; }
  void UpdateHandshakeHash(const THandshakeMessage &Message);
  void AppendHandshakeData(const uint8_t *Buffer, int Offset, int Count);
  TBytes GetHandshakeHash();
  void ComputeMasterSecret(const TBytes &PreMasterSecret);
  void SetMasterSecret(const TBytes &Bytes);
  const TBytes &GetMasterSecret() const { return MasterSecret; }
  TScSSLCipherAlgorithm GetCipherAlgorithm() const;
  void Clear();

  TScSSLConnectionEnd ConnectionEnd;
  // The schemes of the peer's CertificateRequest, which this side's CertificateVerify picks from.
  std::vector<TScSSLSignatureScheme> PeerSignatureSchemes;

protected:
  // Reads one 3-byte-length DER certificate and appends it, named by its index; decode_error when it
  // runs past the message or is no certificate.
  void ReadCertificateEntry(THandshakeMessage &Message, std::vector<std::unique_ptr<TScCertificate>> &Certificates);
  // Reads a signed message's signature scheme; a scheme this side does not know is decrypt_error.
  TScSSLSignatureScheme ReadSignatureScheme(THandshakeMessage &Message);
  // Checks a signature with the certificate (Whole: Digest is the signed data itself); a false result
  // or a failure is decrypt_error.
  void VerifyOrAlert(TScCertificate &Certificate, const TBytes &Digest, const TBytes &Signature,
                     TScHashAlgorithm Hash, TScPaddingMode Padding, bool Whole = false,
                     const TScPSSParams *PSSParams = nullptr);
  // A received Finished body against the expected one: another length is decode_error, other bytes
  // (compared in constant time) decrypt_error.
  void CheckVerifyData(const TBytes &Expected, const TBytes &Buffer, int Offset, int Count);
  // The 36-byte MD5+SHA-1 digest over Data.
  static TBytes Md5Sha1(const uint8_t *Data, int Count);

  THandshakeLayer &HandshakeLayer;
  std::vector<uint8_t> HandshakeMessages;
  int HashedLength = -1;
  TBytes HandshakeHash;
  TBytes MasterSecret;
  std::unique_ptr<THashAlgorithm> HashAlgorithm;
};

// TLS 1.0 to 1.2: PRF key derivation, 12-byte Finished.
class TTlsCustomHandshakeProtocol : public THandshakeProtocolService {
  BC_CLASS(TTlsCustomHandshakeProtocol, THandshakeProtocolService)
public:
  using THandshakeProtocolService::THandshakeProtocolService;
  std::unique_ptr<TCipherSuite> CreateCipherSuite(TScSSLCipherAlgorithm Suite, TCipherPart Part) override;
  void DeriveMasterSecret(const TBytes &PreMasterSecret, const TBytes &Seed, const std::string &Label) override;
  void WriteFinished(THandshakeMessage &Message) override;
  void VerifyFinished(const TBytes &Buffer, int Offset, int Count) override;

protected:
  virtual std::unique_ptr<TPseudoRandomDeriveBytes> CreatePRF(const TBytes &Secret, const std::string &Label,
                                                              const TBytes &Seed) = 0;
  TBytes ComputeVerifyData(const std::string &Label);
};

class TTls10HandshakeProtocol : public TTlsCustomHandshakeProtocol {
  BC_CLASS(TTls10HandshakeProtocol, TTlsCustomHandshakeProtocol)
public:
  using TTlsCustomHandshakeProtocol::TTlsCustomHandshakeProtocol;
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spTls1; }

protected:
  std::unique_ptr<TPseudoRandomDeriveBytes> CreatePRF(const TBytes &Secret, const std::string &Label,
                                                      const TBytes &Seed) override;
};

class TTls11HandshakeProtocol : public TTls10HandshakeProtocol {
  BC_CLASS(TTls11HandshakeProtocol, TTls10HandshakeProtocol)
public:
  using TTls10HandshakeProtocol::TTls10HandshakeProtocol;
  TScSSLProtocol GetProtocol() const override { return spTls11; }
};

class TTls12HandshakeProtocol : public TTlsCustomHandshakeProtocol {
  BC_CLASS(TTls12HandshakeProtocol, TTlsCustomHandshakeProtocol)
public:
  using TTlsCustomHandshakeProtocol::TTlsCustomHandshakeProtocol;
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() override;
  TScSSLProtocol GetProtocol() const override { return spTls12; }
  void WriteSignatureAlgorithms(THandshakeMessage &Message) override;
  void ReadSignatureAlgorithms(THandshakeMessage &Message) override;
  void WriteCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) override;
  void WriteServerKeyExchangeSignature(THandshakeMessage &Message, TScCertificate *Certificate) override;
  void VerifyServerKeyExchangeSignature(THandshakeMessage &Message, TScCertificate *Certificate) override;
  void VerifyCertificateVerify(THandshakeMessage &Message, TScCertificate *Certificate) override;

protected:
  std::unique_ptr<TPseudoRandomDeriveBytes> CreatePRF(const TBytes &Secret, const std::string &Label,
                                                      const TBytes &Seed) override;
};

// The signature schemes this side offers and accepts: the first thirteen, SHA-1 ones excluded.
constexpr int OfferedSignatureSchemeCount = 13;
bool IsOfferedSignatureScheme(TScSSLSignatureScheme Scheme);
// Padding of a scheme's signature, and the padding the certificate's own signature must have
// (pmNone: any).
TScPaddingMode SchemeSignaturePadding(TScSSLSignatureScheme Scheme);
TScPaddingMode SchemeCertificatePadding(TScSSLSignatureScheme Scheme);
// The RSA-PSS parameters of a scheme (its hash for the message and MGF1, a salt of the hash's length),
// given to each signature and verification: a certificate's key is shared by concurrent connections,
// so its own parameters are never written.
TScPSSParams SchemePSSParams(TScSSLSignatureScheme Scheme);
// Whether Key makes (and so checks) signatures of Scheme. Ed25519 keys sign only ed25519; ECDSA keys
// the ECDSA schemes, in TLS 1.3 only the one of their curve (RFC 8446 4.2.3); RSA keys of rsaEncryption
// certificates rsa_pss_rsae and, below TLS 1.3, rsa_pkcs1 (rsa_pss_pss needs an RSASSA-PSS key).
bool SchemeFitsKey(TScSSLSignatureScheme Scheme, TScKey &Key, bool Tls13);
// The scheme this side signs with among those the peer offered, in the peer's order: schemes of the
// key's own curve first, then (below TLS 1.3) other ECDSA hashes, SHA-1 only when nothing else fits.
// False when no offered scheme fits the key.
bool ChooseSignatureScheme(TScKey &Key, const std::vector<TScSSLSignatureScheme> &Offered, bool Tls13,
                           TScSSLSignatureScheme &Scheme);
// The signature_algorithms extension of a list (not signature_algorithms_cert, which derives from
// it), or null.
TTLSSignatureAlgorithmsExtension *FindSignatureAlgorithms(const TTLSHelloExtensions *Extensions);
std::vector<TScSSLSignatureScheme> ListedSchemes(const TTLSSignatureAlgorithmsExtension &Extension);
// A new protocol service of a version.
std::unique_ptr<THandshakeProtocolService> CreateProtocolServiceFor(TScSSLProtocol Protocol,
                                                                    THandshakeLayer &Layer,
                                                                    TScSSLConnectionEnd End);

} // namespace bigcommerce
