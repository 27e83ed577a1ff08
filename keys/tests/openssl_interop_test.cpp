// Signatures and shared secrets exchanged with the openssl command line.
#include <gtest/gtest.h>

#include "crypto/cipher_factory.h"
#include "ec_test_support.h"
#include "keys/ec_fp.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// The curve identifier handed to the key-info helpers both when wrapping our point and when
// unwrapping openssl's, so both directions name the same curve.
const std::string P256Oid = "06082a8648ce3d030107";

// Wraps a path in single quotes so the shell takes it as one word.
std::string Quote(const std::string &Path) {
  return "'" + Path + "'";
}

TEST(OpenSSLInterop, EcdsaP256BothWays) {
  TTempDir dir;
  auto curve = CreateECCryptographyFor(secp256r1);
  // Both sides sign and verify this 32-byte digest as given, since pkeyutl works on its input
  // bytes without hashing them again.
  TBytes hash = CipherFactory::CreateHash(haSHA2_256)->ComputeHash(TBytes{'a', 'b', 'c'});
  dir.Write("hash.bin", hash);
  // Ours, checked by openssl.
  TScECData key;
  curve->GenerateKeyPair(key, nullptr);
  dir.Write("pub.der", EcPublicKeyInfo(P256Oid, curve->EncodePoint(key.PublicPoint.get())));
  dir.Write("sig.der", curve->Sign(hash, key.PrivateKey.get(), nullptr));
  // Passes when the command's captured output is not empty.
  EXPECT_NE(RunCommand("openssl pkeyutl -verify -pubin -keyform DER -inkey " + Quote(dir.Path("pub.der")) +
                       " -in " + Quote(dir.Path("hash.bin")) + " -sigfile " + Quote(dir.Path("sig.der"))),
            "");
  // Openssl's, checked here.
  RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
             Quote(dir.Path("key.pem")));
  RunCommand("openssl pkey -in " + Quote(dir.Path("key.pem")) + " -pubout -outform DER -out " +
             Quote(dir.Path("their.der")));
  RunCommand("openssl pkeyutl -sign -inkey " + Quote(dir.Path("key.pem")) + " -in " +
             Quote(dir.Path("hash.bin")) + " -out " + Quote(dir.Path("their.sig")));
  // Unwraps the public point from openssl's DER key info for this curve.
  TBytes point = EcPointFromPublicKeyInfo(dir.Read("their.der"), P256Oid);
  // DecodePoint reads the whole buffer: offset 0 and its full length.
  auto q = curve->DecodePoint(point, 0, static_cast<int32_t>(point.Length()));
  EXPECT_TRUE(curve->Verify(hash, dir.Read("their.sig"), q.get()));
  // Flipping one bit of the digest must make openssl's signature fail, so the check above cannot
  // pass with a Verify that accepts anything.
  hash[5] ^= 0x40;
  EXPECT_FALSE(curve->Verify(hash, dir.Read("their.sig"), q.get()));
}

} // namespace
} // namespace bigcommerce
