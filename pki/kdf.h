// Key derivation from passwords: the PKCS #5 v1.5 repeated hash (also PEM "DEK-Info" and EVP_BytesToKey),
// PBKDF2, the PKCS #12 derivation, bcrypt-pbkdf, and ciphers keyed from password-based-encryption
// algorithm identifiers (PBES2, PBES1, PKCS #12 PBE).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/sc_types.h"
#include "crypto/symmetric_algorithm.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

enum TKeyPurpose : uint8_t { kpEncKey, kpIV, kpMacKey };

// Bounds on the work factors that key files ask of the password-based derivations, checked before
// any work is done (a file asking for more fails with an error that names the setting). The defaults
// lie well above what the usual tools write.
struct TKdfLimits {
  int64_t MaxPBKDF2Iterations = 10000000; // PBES2 and PBES1 (PKCS #8)
  int64_t MaxPKCS12Iterations = 10000000; // the PKCS #12 derivation
  int64_t MaxBcryptRounds = 1024;         // bcrypt-pbkdf (OpenSSH private keys)
  int64_t MaxArgon2MemoryKiB = 1048576;   // Argon2 (PuTTY keys): 1 GiB of memory,
  int64_t MaxArgon2Passes = 64;           // passes
  int64_t MaxArgon2Lanes = 64;            // and lanes
};
TKdfLimits GetKdfLimits();
void SetKdfLimits(const TKdfLimits &Limits);
// Raises EScError seWrongDataFormat naming What, Value, the setting's Name and Limit when Value is
// above Limit.
void CheckKdfLimit(const char *What, int64_t Value, const char *Name, int64_t Limit);

class TScKeyDerivationProcessor {
public:
  TScKeyDerivationProcessor() = delete;

  static TBytes DeriveKeyPBKDF1(TScHashAlgorithm Hash, const std::string &Password, const TBytes &Salt,
                                int KeyLen, int Iterations, bool DigestLast);
  // PBKDF2 with the pseudo-random function chosen when the caller names none: HMAC-SHA-256 for keys of
  // 32 bytes or more and 2048 iterations or more, HMAC-SHA-1 otherwise.
  static TBytes PBKDF2(const std::string &Password, const TBytes &Salt, int KeyLen, int Iterations);
  // PBKDF2 with HMAC over the named hash.
  static TBytes PBKDF2(const std::string &Password, const TBytes &Salt, int KeyLen, int Iterations,
                       TScHashAlgorithm Prf);
  static TScHashAlgorithm DefaultPBKDF2Prf(int KeyLen, int Iterations);
  // An empty password enters the derivation as no bytes, or with EmptyAsTerminator as the two-byte BMP
  // terminator alone (the form other writers use for an empty password); other passwords always end
  // with the terminator.
  static TBytes DeriveKeyPKCS12(TScHashAlgorithm Hash, const std::string &Password, const TBytes &Salt,
                                TKeyPurpose Purpose, int Iterations, int KeyLen, bool EmptyAsTerminator = false);
  static TBytes BCryptPBKDF(const std::string &Password, const TBytes &Salt, int Rounds, int KeyLen);
  static TBytes BCryptHash(const TBytes &SHA2pass, const TBytes &SHA2salt);
  static TBytes BCryptHashWithSalt(const TBytes &SHA2pass, const TBytes &Data, uint32_t Counter);

  // A new cipher keyed from the password by the PBE identifier and its DER parameters; null when the
  // identifier or its parameters are not supported. Iteration counts above the TKdfLimits bounds
  // raise before any derivation.
  // EmptyAsTerminator goes to DeriveKeyPKCS12 for the PKCS #12 identifiers.
  static std::unique_ptr<TSymmetricAlgorithm>
  CreateCipherByPBE(const std::string &AlgorithmOID, const TBytes &Parameters, const std::string &Password,
                    bool EmptyAsTerminator = false);

  // The DER of PBES2 parameters (PBKDF2 with salt, count and PRF, then the cipher OID with its IV); the
  // PRF element is written whenever it is not the standard's default HMAC-SHA-1.
  static TBytes EncodePBES2Parameters(const TBytes &Salt, int Iterations, TScHashAlgorithm Prf,
                                      const std::string &CipherOID, const TBytes &IV);
};

} // namespace bigcommerce
