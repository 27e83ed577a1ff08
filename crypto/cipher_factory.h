// The algorithm registry: turns the library's algorithm identifiers into cipher, digest and HMAC
// objects, sizes, SSH wire names and object identifiers, and back. No state: every operation is a
// class-level function. Name lookups fold ASCII case; OID lookups compare the text exactly. A failed
// lookup raises EScError with the code of the table.
#pragma once
#include <memory>
#include <string>

#include "crypto/ec_curves.h"
#include "crypto/hash_algorithm.h"
#include "crypto/sc_types.h"
#include "crypto/symmetric_algorithm.h"

namespace bigcommerce {

class CipherFactory {
public:
  CipherFactory() = delete;

  // Objects, owned by the caller.
  static std::unique_ptr<TSymmetricAlgorithm> CreateCipher(TScSymmetricAlgorithm Algorithm, const TBytes &Key,
                                                           const TBytes &IV);
  static std::unique_ptr<TSymmetricAlgorithm> CreateCipherEx(TScSymmetricAlgorithmEx Algorithm,
                                                             TCipherMode Mode);
  static std::unique_ptr<THashAlgorithm> CreateHash(TScHashAlgorithm Algorithm);
  static THashAlgorithmClass GetHashClass(TScHashAlgorithm Algorithm);
  static TInterfacePtr<IHashTransform> CreateHMAC(TScHMACAlgorithm Algorithm, const TBytes &Key);

  // Sizes in bytes.
  static int GetCipherKeySize(TScSymmetricAlgorithm Algorithm);
  static int GetCipherBlockSize(TScSymmetricAlgorithm Algorithm);
  static int GetCipherIVSize(TScSymmetricAlgorithm Algorithm);
  static int GetHashSize(TScHashAlgorithm Algorithm);
  static int GetHMACHashSize(TScHMACAlgorithm Algorithm);

  // Names and identifiers.
  static std::string SymmetricAlgorithmToSSHName(TScSymmetricAlgorithm Algorithm);
  static TScSymmetricAlgorithm SSHNameToSymmetricAlgorithm(const std::string &Name);
  static std::string HMACAlgorithmToSSHName(TScHMACAlgorithm Algorithm);
  static TScHMACAlgorithm SSHNameToHMACAlgorithm(const std::string &Name);
  static std::string CompressionAlgorithmToSSHName(TScCompressionAlgorithm Algorithm);
  static TScCompressionAlgorithm SSHNameToCompressionAlgorithm(const std::string &Name);
  static std::string KeyExchangeAlgorithmToSSHName(TScKeyExchangeAlgorithm Algorithm);
  static TScKeyExchangeAlgorithm SSHNameToKeyExchangeAlgorithm(const std::string &Name);
  static std::string AsymmetricAlgorithmToName(TScAsymmetricAlgorithm Algorithm);
  static TScAsymmetricAlgorithm NameToAsymmetricAlgorithm(const std::string &Name);
  static std::string AsymmetricAlgorithmToSSHName(TScAsymmetricAlgorithm Algorithm);
  static std::string GetSSHHostKeyAlgorithms(TScAsymmetricAlgorithm Algorithm);
  static std::string HashAlgorithmToName(TScHashAlgorithm Algorithm);
  static TScHashAlgorithm NameToHashAlgorithm(const std::string &Name);
  static std::string HashAlgorithmToOid(TScHashAlgorithm Algorithm);
  static TScHashAlgorithm OidToHashAlgorithm(const std::string &OId);
  static std::string SignatureAlgorithmToOid(TScSignatureAlgorithm Algorithm);
  static TScSignatureAlgorithm OidToSignatureAlgorithm(const std::string &OId);
  static std::string CipherAlgorithmToOid(TScSymmetricAlgorithm Algorithm);
  static TScSymmetricAlgorithm OidToCipherAlgorithm(const std::string &OId);

  // Keys and signatures.
  static std::string GetSSHKeyTypeName(TScAsymmetricAlgorithm Algorithm, TScECName Curve);
  static TScAsymmetricAlgorithm SSHNameToAsymmetricAlgorithm(const std::string &Name);
  static TScHashAlgorithm SSHSignatureNameToHashAlgorithm(const std::string &Name);
  static TScHashAlgorithm GetDefaultHashAlgorithm(TScAsymmetricAlgorithm Algorithm, TScECName Curve);
  static TScHashAlgorithm SignatureAlgorithmToHashAlgorithm(TScSignatureAlgorithm Algorithm);
  static const TScECCurveInfo &GetCurveInfo(TScECName Curve) { return bigcommerce::GetCurveInfo(Curve); }
};

} // namespace bigcommerce
