// The cipher-suite tables (wire code, name, cipher class, mode, key and IV lengths, hash, usable
// protocols), the static lookups between their forms and of signature-scheme and named-curve codes,
// and TCipherSuite, the keyed cipher state of one negotiated suite that the record layer takes over.
#pragma once
#include <memory>
#include <string>

#include "crypto/hmac.h"
#include "crypto/symmetric_algorithm.h"
#include "tls/tls_types.h"

namespace bigcommerce {

struct TCipherSuiteParams {
  TSymmetricAlgorithmClass CipherClass; // TSymmetricAlgorithm for caNone
  TCipherMode Mode;                     // cmGCM for every AEAD suite, cmECB for RC4
  int KeyLength;                        // bytes
  int IVLength;                         // fixed nonce part (AEAD), block size (CBC), 0 (RC4)
  TScHashAlgorithm Hash;                // record MAC (stream, CBC) or PRF and transcript hash
  TScSSLProtocols Protocols;
};

// The key-exchange class of a suite, by its place in the table.
enum TScKeyExchangeKind : uint8_t {
  kekNone,
  kekAnonDH,
  kekRSA,
  kekDHE_RSA,
  kekECDHE_RSA,
  kekECDHE_ECDSA,
  kekTls13
};

// One row of the suite table, as the units that own rows give them (the main rows in
// cipher_suites.cpp, the legacy ones in legacy_suites.cpp).
enum TSuiteCipher : uint8_t { scBase, scAES, sc3DES, scDES, scRC4, scCC };
struct TCipherSuiteRow {
  TScSSLCipherAlgorithm Id;
  uint16_t Code;
  const char *Name;
  TSuiteCipher Cipher;
  TCipherMode Mode;
  int Key, IV;
  TScHashAlgorithm Hash;
  TScSSLProtocols Protocols;
};
constexpr TScSSLProtocols SuiteS3_T10 = 0x03, SuiteS3_T11 = 0x07, SuiteS3_T12 = 0x0F, SuiteT10_T12 = 0x0E,
                          SuiteT12 = 0x08, SuiteT13 = 0x10;

class TCipherSuites {
public:
  TCipherSuites() = delete;

  static uint16_t CipherAlgorithmToCode(TScSSLCipherAlgorithm Algorithm);
  static const TCipherSuiteParams &GetParams(TScSSLCipherAlgorithm Algorithm);
  static TScKeyExchangeKind KeyExchangeOf(TScSSLCipherAlgorithm Algorithm);
  static bool IsUsableWith(TScSSLCipherAlgorithm Algorithm, TScSSLProtocol Protocol);
  static bool IsUsableUnder(TScSSLCipherAlgorithm Algorithm, TScSSLProtocols Set);
  // What a handshake may agree on: usable with the version, and a CBC suite with a SHA-256 or
  // SHA-384 MAC only from TLS 1.2 on (its MAC and PRF are TLS 1.2's; RFC 5246 A.5, RFC 5289 3),
  // whatever older versions the table names for it.
  static bool IsNegotiableWith(TScSSLCipherAlgorithm Algorithm, TScSSLProtocol Protocol);

  // caNone for code 0 and every code of no row.
  static TScSSLCipherAlgorithm CodeToCipherAlgorithm(uint16_t Code);
  // Writes the two code bytes at Buffer[Offset]; a buffer shorter than Offset + 2 raises
  // seInvalidInputArgs and is left as it was.
  static void WriteCipherCode(TScSSLCipherAlgorithm Algorithm, TBytes &Buffer, int Offset);
  static std::string CipherAlgorithmToName(TScSSLCipherAlgorithm Algorithm);
  // Upper case, "-" to "_", the first "WITH_" and a leading "TLS_" removed; no row raises
  // seInvalidCipherAlgorithm.
  static TScSSLCipherAlgorithm NameToCipherAlgorithm(const std::string &Name);

  // The scheme of a wire code; 255 for none.
  static uint8_t CodeToSignatureScheme(uint16_t Code);
  // Over the 26 curve groups only; any other code raises seInvalidEllipticCurveName.
  static TScKExNamedGroupType CodeToNamedCurve(uint16_t Code);

  // The named-curve table of crypto/ compared case-insensitively (ASCII); none raises
  // seUnknownEllipticCurveId.
  static TScECName OIdToECName(const std::string &OId);
  static std::string ECNameToOId(TScECName Curve);
  static TScECName SSHNameToECName(const std::string &Name);
  static std::string ECNameToSSHName(TScECName Curve);
};

// The keyed ciphers, MACs and fixed nonces of one suite in both directions. The handshake hands the
// ciphers and MACs to the record layer (moving them out); the destructor frees what is left and wipes
// the nonces.
class TCipherSuite : public TObject {
  BC_CLASS(TCipherSuite, TObject)
public:
  TCipherSuite() = default;
  ~TCipherSuite() override;
  TCipherSuite(const TCipherSuite &) = delete;
  TCipherSuite &operator=(const TCipherSuite &) = delete;

  std::unique_ptr<TSymmetricAlgorithm> LocalCipher;
  std::unique_ptr<TSymmetricAlgorithm> RemoteCipher;
  // HMAC up to TLS 1.2, the SSL 3.0 record MAC for SSL 3.0.
  std::unique_ptr<TKeyedHashAlgorithm> LocalMac;
  std::unique_ptr<TKeyedHashAlgorithm> RemoteMac;
  TBytes LocalIV;
  TBytes RemoteIV;
};

// A new unkeyed cipher of a suite's class in the suite's mode.
std::unique_ptr<TSymmetricAlgorithm> CreateSuiteCipher(const TCipherSuiteParams &Params);

} // namespace bigcommerce
