// The secure-networking library's algorithm enumerations and its exception: every subsystem above the
// primitives names ciphers, digests, MACs, key exchanges, key and signature algorithms and named curves
// by these values, and reports a failed lookup as EScError (crypto/sc_errors.h).
#pragma once
#include <cstdint>
#include <string>

#include "crypto/sc_errors.h"

namespace bigcommerce {

// Values count from 0 in declaration order. Unscoped enumerators share the namespace scope, so no
// name may repeat across these enums, which is why the next enum uses sa_AES128 beside
// saAES128_cbc here.
enum TScSymmetricAlgorithm : uint8_t {
  saAES256_ctr,
  saAES192_ctr,
  saAES128_ctr,
  saAES256_gcm,
  saAES128_gcm,
  saAES256_cbc,
  saAES192_cbc,
  saAES128_cbc,
  saChacha20Poly1305,
  saBlowfish_ctr,
  saBlowfish_cbc,
  saCast128_cbc,
  saTripleDES_ctr,
  saTripleDES_cbc
};

// Value 0 here is DES, while 0 in the enum above is saAES256_ctr, so equal numbers in the two
// enums name different ciphers.
enum TScSymmetricAlgorithmEx : uint8_t {
  sa_DES,
  sa_TripleDES,
  sa_Blowfish,
  sa_AES128,
  sa_AES192,
  sa_AES256,
  sa_Cast128,
  sa_RC2,
  sa_RC4
};

// haNone is 0, so a zero value of this type reads as no hash.
enum TScHashAlgorithm : uint8_t {
  haNone,
  haSHA1,
  haSHA2_256,
  haSHA2_512,
  haSHA2_224,
  haSHA2_384,
  haMD5,
  haMD4,
  haMD2
};

// The _etm values follow the four plain SHA-2 values in the same order, four places on.
enum TScHMACAlgorithm : uint8_t {
  hmacSHA2_256,
  hmacSHA2_512,
  hmacSHA2_224,
  hmacSHA2_384,
  hmacSHA2_256_etm,
  hmacSHA2_512_etm,
  hmacSHA2_224_etm,
  hmacSHA2_384_etm,
  hmacSHA1,
  hmacSHA1_etm,
  hmacMD5
};

enum TScAsymmetricAlgorithm : uint8_t { aaDSA, aaRSA, aaEC };

enum TScCompressionAlgorithm : uint8_t { csaNone, csaZLib, csaZLibOpenSSH };

// Inserting an entry renumbers every later one, which changes any value stored or compared by
// number.
enum TScKeyExchangeAlgorithm : uint8_t {
  keCurve25519Sha256,
  keECDHSha2Nistp521,
  keECDHSha2Nistp384,
  keECDHSha2Nistp256,
  keDHExchSha256,
  keDHGroup16Sha512,
  keDHGroup18Sha512,
  keDHGroup14Sha256,
  keDHGroup14Sha1,
  keDHGroup1Sha1,
  keDHExchSha1
};

// saUnknown is 0, so a zero value of this type reads as unknown.
enum TScSignatureAlgorithm : uint8_t {
  saUnknown,
  saRSA_Encryption,
  saRSA_PSS_Encryption,
  saSHA1_RSA_Encryption,
  saSHA256_RSA_Encryption,
  saSHA224_RSA_Encryption,
  saSHA512_RSA_Encryption,
  saSHA384_RSA_Encryption,
  saMD5_RSA_Encryption,
  saMD4_RSA_Encryption,
  saMD2_RSA_Encryption,
  saDSA_Encryption,
  saDSA_SHA1,
  saDSA_SHA256,
  saDSA_SHA224,
  saEC_SHA1,
  saEC_SHA224,
  saEC_SHA256,
  saEC_SHA384,
  saEC_SHA512
};

// Backed by uint8_t like the others, so at most 256 names fit; x25519 is 0.
enum TScECName : uint8_t {
  x25519,
  secp160r1,
  secp160r2,
  secp160k1,
  secp192r1,
  secp192k1,
  secp224r1,
  secp224k1,
  secp256r1,
  secp256k1,
  secp384r1,
  secp521r1,
  sect163r1,
  sect163r2,
  sect163k1,
  sect193r1,
  sect193r2,
  sect233r1,
  sect233k1,
  sect239k1,
  sect283r1,
  sect283k1,
  sect409r1,
  sect409k1,
  sect571r1,
  sect571k1
};

} // namespace bigcommerce
