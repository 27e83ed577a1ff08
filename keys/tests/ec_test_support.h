// Helpers of the curve tests: the repository's vector files, temporary files for the openssl command
// line, and the SubjectPublicKeyInfo wrapping of EC and Ed25519/X25519 public keys.
#pragma once
#include <string>

#include "rtl/dynarray.h"
#include "test_support.h"

namespace bigcommerce::testing {

// Parses tests/data/wycheproof/<Name>; a missing file fails the calling test.
JsonValue LoadWycheproof(const std::string &Name);

// A scratch directory removed when the object goes.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  std::string Path(const std::string &Name) const { return Dir + "/" + Name; }
  void Write(const std::string &Name, const TBytes &Data) const;
  TBytes Read(const std::string &Name) const;

private:
  std::string Dir;
};

// The DER SubjectPublicKeyInfo of a public key: an uncompressed EC point on the curve with the given
// DER-encoded named-curve OID, or a raw 32-byte key with the algorithm OID (1.3.101.110 / .112).
TBytes EcPublicKeyInfo(const std::string &CurveOidDerHex, const TBytes &Point);
TBytes RawPublicKeyInfo(const std::string &AlgorithmOidDerHex, const TBytes &Key);
// The point of an EC SubjectPublicKeyInfo whose parameters are the given named-curve OID; empty when
// the structure or the curve differs.
TBytes EcPointFromPublicKeyInfo(const TBytes &Der, const std::string &CurveOidDerHex);

} // namespace bigcommerce::testing
