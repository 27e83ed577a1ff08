// The vocabulary of the TLS engine: protocol versions, cipher-suite identifiers, signature schemes,
// named groups, content and handshake types, alerts, and their wire codes; the helpers that turn
// version, compression, content-type and handshake-type bytes into values; the RFC 7919 groups.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "crypto/sc_errors.h"
#include "crypto/sc_types.h"
#include "keys/big_integer.h"
#include "net/sc_collections.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

enum TScSSLProtocol : uint8_t { spSsl3, spTls1, spTls11, spTls12, spTls13 };
// A set of protocols: bit n for the protocol of ordinal n.
using TScSSLProtocols = uint8_t;
constexpr TScSSLProtocols ProtocolBit(TScSSLProtocol P) {
  return static_cast<TScSSLProtocols>(1u << P);
}
constexpr TScSSLProtocols Protocols(std::initializer_list<TScSSLProtocol> List) {
  TScSSLProtocols s = 0;
  for (auto p : List)
    s |= ProtocolBit(p);
  return s;
}
constexpr bool HasProtocol(TScSSLProtocols Set, TScSSLProtocol P) {
  return (Set & ProtocolBit(P)) != 0;
}

enum TScCompression : uint8_t { csNone, csAllowed, csRequired };

enum TScSSLCipherAlgorithm : uint8_t {
  caNone,
  caAnon_RC4_128_MD5,
  caAnon_3DES_168_CBC_SHA,
  caAnon_AES_128_CBC_SHA,
  caAnon_AES_256_CBC_SHA,
  caAnon_AES_128_CBC_SHA256,
  caAnon_AES_256_CBC_SHA256,
  caRSA_RC4_128_MD5,
  caRSA_RC4_128_SHA,
  caRSA_DES_56_CBC_SHA,
  caRSA_3DES_168_CBC_SHA,
  caRSA_AES_128_CBC_SHA,
  caRSA_AES_256_CBC_SHA,
  caRSA_AES_128_CBC_SHA256,
  caRSA_AES_256_CBC_SHA256,
  caRSA_AES_128_GCM_SHA256,
  caRSA_AES_256_GCM_SHA384,
  caDHE_RSA_DES_56_CBC_SHA,
  caDHE_RSA_3DES_168_CBC_SHA,
  caDHE_RSA_AES_128_CBC_SHA,
  caDHE_RSA_AES_256_CBC_SHA,
  caDHE_RSA_AES_128_CBC_SHA256,
  caDHE_RSA_AES_256_CBC_SHA256,
  caDHE_RSA_AES_128_GCM_SHA256,
  caDHE_RSA_AES_256_GCM_SHA384,
  caDHE_RSA_CHACHA20_POLY1305_SHA256,
  caECDHE_RSA_RC4_128_SHA,
  caECDHE_RSA_3DES_168_CBC_SHA,
  caECDHE_RSA_AES_128_CBC_SHA,
  caECDHE_RSA_AES_256_CBC_SHA,
  caECDHE_RSA_AES_128_CBC_SHA256,
  caECDHE_RSA_AES_256_CBC_SHA384,
  caECDHE_RSA_AES_128_GCM_SHA256,
  caECDHE_RSA_AES_256_GCM_SHA384,
  caECDHE_RSA_CHACHA20_POLY1305_SHA256,
  caECDHE_ECDSA_RC4_128_SHA,
  caECDHE_ECDSA_3DES_168_CBC_SHA,
  caECDHE_ECDSA_AES_128_CBC_SHA,
  caECDHE_ECDSA_AES_256_CBC_SHA,
  caECDHE_ECDSA_AES_128_CBC_SHA256,
  caECDHE_ECDSA_AES_256_CBC_SHA384,
  caECDHE_ECDSA_AES_128_GCM_SHA256,
  caECDHE_ECDSA_AES_256_GCM_SHA384,
  caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
  caAES_128_GCM_SHA256,
  caAES_256_GCM_SHA384,
  caCHACHA20_POLY1305_SHA256
};
constexpr int CipherAlgorithmCount = 47;
using TScSSLCipherAlgorithmArray = DynArray<TScSSLCipherAlgorithm>;

enum TScSSLSignatureScheme : uint8_t {
  ssRSA_PKCS1_SHA256,
  ssRSA_PKCS1_SHA384,
  ssRSA_PKCS1_SHA512,
  ssECDSA_SECP256r1_SHA256,
  ssECDSA_SECP384r1_SHA384,
  ssECDSA_SECP521r1_SHA512,
  ssRSA_PSS_RSAE_SHA256,
  ssRSA_PSS_RSAE_SHA384,
  ssRSA_PSS_RSAE_SHA512,
  ssRSA_PSS_PSS_SHA256,
  ssRSA_PSS_PSS_SHA384,
  ssRSA_PSS_PSS_SHA512,
  ssEd25519,
  ssRSA_PKCS1_SHA1,
  ssECDSA_SHA1
};
constexpr int SignatureSchemeCount = 15;

// What a signature scheme hashes with and which key signs; Ed25519 hashes inside (haNone).
struct TScSignatureSchemeInfo {
  uint16_t Code;
  TScHashAlgorithm Hash;
  TScAsymmetricAlgorithm Signature;
  bool PSS;
};
const TScSignatureSchemeInfo &SignatureSchemeInfo(TScSSLSignatureScheme Scheme);

enum TScKExNamedGroupType : uint8_t {
  kex_x25519,
  kex_secp160r1,
  kex_secp160r2,
  kex_secp160k1,
  kex_secp192r1,
  kex_secp192k1,
  kex_secp224r1,
  kex_secp224k1,
  kex_secp256r1,
  kex_secp256k1,
  kex_secp384r1,
  kex_secp521r1,
  kex_sect163r1,
  kex_sect163r2,
  kex_sect163k1,
  kex_sect193r1,
  kex_sect193r2,
  kex_sect233r1,
  kex_sect233k1,
  kex_sect239k1,
  kex_sect283r1,
  kex_sect283k1,
  kex_sect409r1,
  kex_sect409k1,
  kex_sect571r1,
  kex_sect571k1,
  kex_ffDHE2048,
  kex_ffDHE3072,
  kex_ffDHE4096,
  kex_ffDHE6144,
  kex_ffDHE8192
};
constexpr int NamedGroupCount = 31;
constexpr int ECNamedGroupCount = 26;
// A set of named groups: bit n for the group of ordinal n.
using TScKExNamedGroupTypes = uint32_t;
constexpr TScKExNamedGroupTypes GroupBit(TScKExNamedGroupType G) {
  return 1u << G;
}
constexpr bool IsECGroup(TScKExNamedGroupType G) {
  return G < ECNamedGroupCount;
}
uint16_t NamedGroupCode(TScKExNamedGroupType Group);
// The group of a wire code over all 31 groups; false for an unknown code (GREASE included).
bool TryCodeToNamedGroup(uint16_t Code, TScKExNamedGroupType &Group);

enum TScECurveDomainType : uint8_t { ecdtExplicitPrime = 1, ecdtExplicitChar2 = 2, ecdtNamedCurve = 3 };

enum TScFiniteFieldGroupType : uint8_t { ffDHE2048, ffDHE3072, ffDHE4096, ffDHE6144, ffDHE8192 };

enum TScContentType : uint8_t {
  ctUnknown = 0,
  ctChangeCipherSpec = 20,
  ctAlert = 21,
  ctHandshake = 22,
  ctApplicationData = 23,
  ctHeartBeat = 24
};

enum TScHandshakeType : uint8_t {
  htHelloRequest = 0,
  htClientHello = 1,
  htServerHello = 2,
  htNewSessionTicket = 4,
  htEndOfEarlyData = 5,
  htEncryptedExtensions = 8,
  htCertificate = 11,
  htServerKeyExchange = 12,
  htCertificateRequest = 13,
  htServerHelloDone = 14,
  htCertificateVerify = 15,
  htClientKeyExchange = 16,
  htFinished = 20,
  htKeyUpdate = 24,
  htShuttdownSent = 201,
  htShuttdownRecv = 202,
  htShuttedDown = 203,
  htChangeCipherSpec = 204,
  htMessageHash = 254,
  htNothing = 255
};

enum TScAlertLevel : uint8_t { alWarning = 1, alFatal = 2 };

enum TScAlertDescription : uint8_t {
  adCloseNotify = 0,
  adUnexpectedMessage = 10,
  adBadRecordMac = 20,
  adDecryptionFailed = 21,
  adRecordOverflow = 22,
  adDecompressionFailure = 30,
  adHandshakeFailure = 40,
  adBadCertificate = 42,
  adUnsupportedCertificate = 43,
  adCertificateRevoked = 44,
  adCertificateExpired = 45,
  adCertificateUnknown = 46,
  adIllegalParameter = 47,
  adUnknownCa = 48,
  adAccessDenied = 49,
  adDecodeError = 50,
  adDecryptError = 51,
  adExportRestriction = 60,
  adProtocolVersion = 70,
  adInsufficientSecurity = 71,
  adInternalError = 80,
  adInappropriateFallback = 86,
  adUserCanceled = 90,
  adNoRenegotiation = 100,
  adMissingExtension = 109,
  adUnsupportedExtension = 110,
  adUnrecognizedName = 112,
  adBadCertificateStatusResponse = 113,
  adUnknownPskIdentity = 115,
  adCertificateRequired = 116,
  adNoApplicationProtocol = 120
};
// The level an alert is sent with: warning for the certificate problems, user_canceled and
// no_renegotiation, fatal for every other description.
TScAlertLevel AlertLevelOf(TScAlertDescription Description);

enum TScKeyUpdateRequest : uint8_t { kurUpdateNotRequested = 0, kurUpdateRequested = 1 };

enum TScSSLStatus : uint8_t { ssOK, ssContinueNeeded, ssMessageIncomplete, ssShuttedDown };
enum TScSSLConnectionEnd : uint8_t { ceClient, ceServer };
enum TScExtendedMasterSecretMode : uint8_t { emsmDisable, emsmAllow, emsmRequire };
enum TScCredentialVerification : uint8_t { cvManual, cvAuto, cvNone };
enum TCipherPart : uint8_t { cpLocal, cpRemote, cpBoth };

// The exception raised after an alert was sent: an EScError whose code says why.
class EScAlertError : public EScError {
public:
  using EScError::EScError;
  const char *ClassName() const noexcept override { return "EScAlertError"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "EScAlertError" || EScError::InheritsFrom(name);
  }
};

// RFC 8446 4.1.3: the last eight bytes of a ServerHello random that lowers the version.
extern const std::array<uint8_t, 8> DowngradeTls12Sentinel; // "DOWNGRD" 01
extern const std::array<uint8_t, 8> DowngradeTls11Sentinel; // "DOWNGRD" 00
// The ServerHello random that marks a HelloRetryRequest.
extern const std::array<uint8_t, 32> HelloRetryRequestRandom;

struct TScProtocolVersion {
  uint8_t Major;
  uint8_t Minor;
};

class TScSSLVersionHelper {
public:
  TScSSLVersionHelper() = delete;
  // The highest protocol of the set that is not above Offered.
  static bool FindProtocol(TScSSLProtocols Set, TScSSLProtocol Offered, TScSSLProtocol &Chosen);
  // As FindProtocol; none raises seNotAgreeOnProtocol.
  static TScSSLProtocol GetProtocol(TScSSLProtocols Set, TScSSLProtocol Offered);
  static TScSSLProtocol VersionToProtocol(TScProtocolVersion Version);
  static TScProtocolVersion ProtocolToVersion(TScSSLProtocol Protocol);
  static TScSSLProtocol GetMinProtocol(TScSSLProtocols Set);
  static TScSSLProtocol GetMaxProtocol(TScSSLProtocols Set);
};

class TScCompressionHelper {
public:
  TScCompressionHelper() = delete;
  // 0 is no compression, 1 (DEFLATE) is required compression; any other byte raises
  // seInvalidCompressionAlgorithm.
  static TScCompression MethodToCompression(uint8_t Method);
  // The compression-method list a ClientHello carries.
  static TBytes GetCompressionMethods(TScCompression Compression);
};

class TScLayersHelper {
public:
  TScLayersHelper() = delete;
  static TScContentType ContentTypeFromByte(uint8_t B);
  static TScHandshakeType HandshakeTypeFromByte(uint8_t B);
};

// A user's list of cipher suites, in the order added; each item shows its suite by name.
class TScSSLCipherSuiteItem : public TScCollectionItem {
  BC_CLASS(TScSSLCipherSuiteItem, TScCollectionItem)
public:
  using TScCollectionItem::TScCollectionItem;
  TScSSLCipherAlgorithm CipherAlgorithm = caNone;
  std::string DisplayName() const override;
  // Trims blanks and takes the suite of that name (an unknown name raises seInvalidCipherAlgorithm).
  void SetDisplayName(const std::string &Text);
  std::string GetAsString() const override { return DisplayName(); }
  void SetAsString(const std::string &Text) override { SetDisplayName(Text); }

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TScSSLCipherSuites : public TScCollection {
  BC_CLASS(TScSSLCipherSuites, TScCollection)
public:
  explicit TScSSLCipherSuites(TPersistent *Owner = nullptr)
      : TScCollection(TScSSLCipherSuiteItem::ClassInfo(), Owner) {}
  TScSSLCipherSuiteItem *Items(int Index) const;
  TScSSLCipherSuiteItem *Add(TScSSLCipherAlgorithm Algorithm);
  TScSSLCipherAlgorithmArray GetCipherAlgorithms() const;
};

// The RFC 7919 groups: the shared prime of a group (read-only) and the generator 2. A value outside
// the five raises "Internal error in FFDHE_PRIME...".
const TBigInteger &FFDHE_PRIME(TScFiniteFieldGroupType FFGType);
const TBigInteger &FFDHEGenerator();

} // namespace bigcommerce
