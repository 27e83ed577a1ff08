// The algorithm registry: every table both ways, the objects it makes checked against Python and
// openssl, the named-curve parameters against openssl, and the failures with their codes.
#include <gtest/gtest.h>

#include <functional>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_factory.h"
#include "crypto/cipher_rijndael.h"
#include "crypto/stream_ciphers.h"
#include "rtl/strings.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// One row of the SSH cipher table: the enum value, the wire name, the expected class and mode,
// key, block and IV sizes in bytes, and an OID string that is empty for algorithms without one.
struct CipherCase {
  TScSymmetricAlgorithm Algorithm;
  const char *SSHName;
  const TClass *Class;
  TCipherMode Mode;
  int KeySize, BlockSize, IVSize;
  const char *OId;
};

// Each row is checked against the registry's lookups in both directions; the ChaCha20-Poly1305 row
// expects a 64-byte block size and CTR mode.
const CipherCase CipherCases[] = {
    {saAES256_ctr, "aes256-ctr", TCipher_Rijndael::ClassInfo(), cmCTR, 32, 16, 16, ""},
    {saAES192_ctr, "aes192-ctr", TCipher_Rijndael::ClassInfo(), cmCTR, 24, 16, 16, ""},
    {saAES128_ctr, "aes128-ctr", TCipher_Rijndael::ClassInfo(), cmCTR, 16, 16, 16, ""},
    {saAES256_gcm, "aes256-gcm@openssh.com", TCipher_Rijndael::ClassInfo(), cmGCM, 32, 16, 12, ""},
    {saAES128_gcm, "aes128-gcm@openssh.com", TCipher_Rijndael::ClassInfo(), cmGCM, 16, 16, 12, ""},
    {saAES256_cbc, "aes256-cbc", TCipher_Rijndael::ClassInfo(), cmCBC, 32, 16, 16, "2.16.840.1.101.3.4.1.42"},
    {saAES192_cbc, "aes192-cbc", TCipher_Rijndael::ClassInfo(), cmCBC, 24, 16, 16, "2.16.840.1.101.3.4.1.22"},
    {saAES128_cbc, "aes128-cbc", TCipher_Rijndael::ClassInfo(), cmCBC, 16, 16, 16, "2.16.840.1.101.3.4.1.2"},
    {saChacha20Poly1305, "chacha20-poly1305@openssh.com", TCipher_Chacha20Poly1305::ClassInfo(), cmCTR, 32,
     64, 12, ""},
    {saBlowfish_ctr, "blowfish-ctr", TCipher_Blowfish::ClassInfo(), cmCTR, 32, 8, 8, ""},
    {saBlowfish_cbc, "blowfish-cbc", TCipher_Blowfish::ClassInfo(), cmCBC, 16, 8, 8, ""},
    {saCast128_cbc, "cast128-cbc", TCipher_Cast128::ClassInfo(), cmCBC, 16, 8, 8, ""},
    {saTripleDES_ctr, "3des-ctr", TCipher_3DES::ClassInfo(), cmCTR, 24, 8, 8, ""},
    {saTripleDES_cbc, "3des-cbc", TCipher_3DES::ClassInfo(), cmCBC, 24, 8, 8, "1.2.840.113549.3.7"},
};

// Deterministic filler where byte i is (i * 29 + Seed) mod 256, so Pattern(3, 1) is 01 1e 3b;
// different seeds keep keys, IVs and data apart.
TBytes Pattern(int Count, int Seed) {
  TBytes b(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i)
    b[i] = static_cast<uint8_t>(i * 29 + Seed);
  return b;
}

// For each row, checks name lookup both ways, including upper-case names, the three sizes, the
// object that CreateCipher builds, and the OID mapping or its absence.
TEST(CipherFactoryTables, SymmetricAlgorithmsBothWays) {
  for (const CipherCase &c : CipherCases) {
    SCOPED_TRACE(c.SSHName);
    EXPECT_EQ(CipherFactory::SymmetricAlgorithmToSSHName(c.Algorithm), c.SSHName);
    EXPECT_EQ(CipherFactory::SSHNameToSymmetricAlgorithm(c.SSHName), c.Algorithm);
    // The upper-cased name must still resolve, so the SSH cipher-name lookup ignores case.
    EXPECT_EQ(CipherFactory::SSHNameToSymmetricAlgorithm(UpperCase(std::string(c.SSHName))), c.Algorithm);
    EXPECT_EQ(CipherFactory::GetCipherKeySize(c.Algorithm), c.KeySize);
    EXPECT_EQ(CipherFactory::GetCipherBlockSize(c.Algorithm), c.BlockSize);
    EXPECT_EQ(CipherFactory::GetCipherIVSize(c.Algorithm), c.IVSize);
    // The key and IV lengths come from the row, so this also shows CreateCipher accepts exactly
    // the sizes the getters report.
    auto cipher = CipherFactory::CreateCipher(c.Algorithm, Pattern(c.KeySize, 1), Pattern(c.IVSize, 2));
    // Class identity is compared through the class-info pointers, so a subclass would not match.
    EXPECT_EQ(cipher->ClassType(), c.Class);
    EXPECT_EQ(cipher->GetMode(), c.Mode);
    // CreateCipher returns an object already keyed, unlike CreateCipherEx below.
    EXPECT_TRUE(cipher->GetKeyIsSet());
    EXPECT_EQ(cipher->GetBlockSize(), c.BlockSize);
    // An empty OID string has a NUL first character, which selects the branch where asking for an
    // OID must throw.
    if (*c.OId) {
      EXPECT_EQ(CipherFactory::CipherAlgorithmToOid(c.Algorithm), c.OId);
      EXPECT_EQ(CipherFactory::OidToCipherAlgorithm(c.OId), c.Algorithm);
    } else {
      EXPECT_THROW(CipherFactory::CipherAlgorithmToOid(c.Algorithm), EScError);
    }
  }
}

// The object made for a row encrypts as the named algorithm does with that key and IV.
TEST(CipherFactoryObjects, CiphersAgreeWithOpenssl) {
  // The openssl names carry extra flags where needed; the Blowfish entry loads the legacy
  // provider.
  struct Case {
    TScSymmetricAlgorithm Algorithm;
    const char *Openssl;
  } cases[] = {{saAES256_ctr, "aes-256-ctr"},
               {saAES192_cbc, "aes-192-cbc"},
               {saAES128_cbc, "aes-128-cbc"},
               {saTripleDES_cbc, "des-ede3-cbc"},
               {saBlowfish_cbc, "bf-cbc -provider legacy -provider default"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Openssl);
    const int keySize = CipherFactory::GetCipherKeySize(c.Algorithm);
    const int ivSize = CipherFactory::GetCipherIVSize(c.Algorithm);
    // Sizes come from the registry rather than from a table, so a wrong size there would also show
    // up as a mismatch with openssl.
    TBytes key = Pattern(keySize, 3), iv = Pattern(ivSize, 4), data = Pattern(64, 5);
    auto cipher = CipherFactory::CreateCipher(c.Algorithm, key, iv);
    TBytes out(64);
    // 64 bytes is four AES blocks or eight 8-byte blocks, so -nopad works for the CBC rows and the
    // CTR row alike.
    cipher->Encrypt(data, out, 64);
    // The shell pipes openssl's binary output through od and tr to get lowercase hex with no
    // spaces or newlines, ready to compare with ToHex.
    std::string expected = RunCommand(std::string("(openssl enc -") + c.Openssl + " -nopad -K " + ToHex(key) +
                                          " -iv " + ToHex(iv) + " | od -An -v -tx1 | tr -d ' \\n')",
                                      std::string(reinterpret_cast<const char *>(data.data()), 64));
    EXPECT_EQ(ToHex(out), expected);
  }
}

TEST(CipherFactoryObjects, CipherExMakesUnkeyedCiphersOfTheClass) {
  // Indexed by the extended enum's value; three consecutive entries share the AES class, and there
  // must be an entry for every value up to sa_RC4.
  const TClass *classes[] = {
      TCipher_1DES::ClassInfo(),     TCipher_3DES::ClassInfo(),     TCipher_Blowfish::ClassInfo(),
      TCipher_Rijndael::ClassInfo(), TCipher_Rijndael::ClassInfo(), TCipher_Rijndael::ClassInfo(),
      TCipher_Cast128::ClassInfo(),  TCipher_RC2::ClassInfo(),      TCipher_RC4::ClassInfo()};
  // Every integer from 0 through sa_RC4 is cast to the extended enum and must produce an object of
  // the matching class.
  for (int i = 0; i <= sa_RC4; ++i) {
    auto cipher = CipherFactory::CreateCipherEx(static_cast<TScSymmetricAlgorithmEx>(i), cmECB);
    EXPECT_EQ(cipher->ClassType(), classes[i]) << i;
    EXPECT_EQ(cipher->GetMode(), cmECB);
    // CreateCipherEx leaves keying to the caller.
    EXPECT_FALSE(cipher->GetKeyIsSet());
  }
  // The key length decides the AES variant.
  auto aes = CipherFactory::CreateCipherEx(sa_AES128, cmCBC);
  // Built as sa_AES128 but given a 32-byte key, the object reports a 32-byte key size.
  aes->SetKey(Pattern(32, 1));
  EXPECT_EQ(aes->GetKeySize(), 32);
}

// One row of the hash table: enum value, canonical name, OID, digest size in bytes, and the
// hashlib name used for the digest check.
struct HashCase {
  TScHashAlgorithm Algorithm;
  const char *Name, *OId;
  int Size;
  const char *Hashlib; // empty: not checked against hashlib
};

// Rows with a hashlib name must appear in the same order as the script's list, because their
// digests are consumed in sequence.
const HashCase HashCases[] = {
    {haSHA1, "SHA1", "1.3.14.3.2.26", 20, "sha1"},
    {haSHA2_256, "SHA256", "2.16.840.1.101.3.4.2.1", 32, "sha256"},
    {haSHA2_512, "SHA512", "2.16.840.1.101.3.4.2.3", 64, "sha512"},
    {haSHA2_224, "SHA224", "2.16.840.1.101.3.4.2.4", 28, "sha224"},
    {haSHA2_384, "SHA384", "2.16.840.1.101.3.4.2.2", 48, "sha384"},
    {haMD5, "MD5", "1.2.840.113549.2.5", 16, "md5"},
    {haMD4, "MD4", "1.2.840.113549.2.4", 16, ""},
    {haMD2, "MD2", "1.2.840.113549.2.2", 16, ""},
};

// Checks name, OID and size both ways for every hash row, and the digest of "abc" against hashlib
// where a name is given.
TEST(CipherFactoryTables, HashAlgorithmsBothWays) {
  // Prints one digest of "abc" per line, in the order of the list.
  std::string script = "import hashlib\nfor a in ['sha1','sha256','sha512','sha224','sha384','md5']:\n"
                       " print(hashlib.new(a, b'abc').hexdigest())\n";
  // Python runs once before the loop, and Lines splits its output into one digest per entry.
  std::vector<std::string> digests = Lines(RunPython(script));
  // k advances only on rows checked against hashlib, so the MD4 and MD2 rows consume no line.
  size_t k = 0;
  for (const HashCase &c : HashCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CipherFactory::HashAlgorithmToName(c.Algorithm), c.Name);
    // Lower-case names resolve too, so hash-name lookup also ignores case.
    EXPECT_EQ(CipherFactory::NameToHashAlgorithm(LowerCase(std::string(c.Name))), c.Algorithm);
    EXPECT_EQ(CipherFactory::HashAlgorithmToOid(c.Algorithm), c.OId);
    EXPECT_EQ(CipherFactory::OidToHashAlgorithm(c.OId), c.Algorithm);
    EXPECT_EQ(CipherFactory::GetHashSize(c.Algorithm), c.Size);
    auto hash = CipherFactory::CreateHash(c.Algorithm);
    // CreateHash makes an object of exactly the class that GetHashClass reports.
    EXPECT_EQ(hash->ClassType(), CipherFactory::GetHashClass(c.Algorithm));
    if (*c.Hashlib) {
      EXPECT_EQ(ToHex(hash->ComputeHash(BytesOf("abc"))), digests.at(k++));
    }
  }
  // The RFC 1320 and RFC 1319 examples for the digests hashlib may lack.
  EXPECT_EQ(ToHex(CipherFactory::CreateHash(haMD4)->ComputeHash(BytesOf("abc"))),
            "a448017aaf21d8525fc10ae87aa6729d");
  EXPECT_EQ(ToHex(CipherFactory::CreateHash(haMD2)->ComputeHash(BytesOf("abc"))),
            "da853b0d3f88d99b30283a69e6ded6bb");
  // haNone has a name and a size but no digest and no OID to write.
  EXPECT_EQ(CipherFactory::HashAlgorithmToName(haNone), "NONE");
  EXPECT_EQ(CipherFactory::NameToHashAlgorithm("none"), haNone);
  // The empty OID maps to haNone instead of throwing, while HashAlgorithmToOid(haNone) throws, as
  // the error cases show.
  EXPECT_EQ(CipherFactory::OidToHashAlgorithm(""), haNone);
  EXPECT_EQ(CipherFactory::GetHashSize(haNone), 0);
}

// Checks HMAC names both ways and each MAC of "message" under the key "registry key" against
// Python's hmac module.
TEST(CipherFactoryTables, HMACAlgorithmsBothWaysAndAgainstPython) {
  struct Case {
    TScHMACAlgorithm Algorithm;
    const char *SSHName, *Hashlib;
  } cases[] = {{hmacSHA2_256, "hmac-sha2-256", "sha256"},
               {hmacSHA2_512, "hmac-sha2-512", "sha512"},
               {hmacSHA2_224, "hmac-sha2-224", "sha224"},
               {hmacSHA2_384, "hmac-sha2-384", "sha384"},
               {hmacSHA2_256_etm, "hmac-sha2-256-etm@openssh.com", "sha256"},
               {hmacSHA2_512_etm, "hmac-sha2-512-etm@openssh.com", "sha512"},
               {hmacSHA2_224_etm, "hmac-sha2-224-etm@openssh.com", "sha224"},
               {hmacSHA2_384_etm, "hmac-sha2-384-etm@openssh.com", "sha384"},
               {hmacSHA1, "hmac-sha1", "sha1"},
               {hmacSHA1_etm, "hmac-sha1-etm@openssh.com", "sha1"},
               {hmacMD5, "hmac-md5", "md5"}};
  // The hash names arrive as command-line arguments, so one Python run yields one MAC per line, in
  // case order.
  std::string script = "import hmac, sys\nfor a in sys.argv[1:]:\n"
                       " print(hmac.new(b'registry key', b'message', a).hexdigest())\n";
  std::string args;
  for (const auto &c : cases)
    args += std::string(" ") + c.Hashlib;
  // The second argument is appended to the Python command line and read back through sys.argv.
  std::vector<std::string> macs = Lines(RunPython(script, args));
  // Stops before indexing if Python printed too few or too many lines.
  ASSERT_EQ(macs.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.SSHName);
    EXPECT_EQ(CipherFactory::HMACAlgorithmToSSHName(c.Algorithm), c.SSHName);
    // Only the upper-cased form is looked up, which checks that the HMAC name lookup ignores case.
    EXPECT_EQ(CipherFactory::SSHNameToHMACAlgorithm(UpperCase(std::string(c.SSHName))), c.Algorithm);
    // This key matches the script's b'registry key' byte for byte.
    auto mac = CipherFactory::CreateHMAC(c.Algorithm, BytesOf("registry key"));
    EXPECT_EQ(ToHex(mac->ComputeHash(BytesOf("message"))), macs[i]);
    // A hex digest has two characters per byte, so half its length is the MAC size; 64 characters
    // give 32 bytes for SHA-256.
    EXPECT_EQ(CipherFactory::GetHMACHashSize(c.Algorithm), static_cast<int>(macs[i].size() / 2));
  }
}

TEST(CipherFactoryTables, KeyExchangeCompressionAndKeyAlgorithmNames) {
  // Indexed by enum value; the first entry is two names joined by a comma.
  const char *kex[] = {"curve25519-sha256,curve25519-sha256@libssh.org",
                       "ecdh-sha2-nistp521",
                       "ecdh-sha2-nistp384",
                       "ecdh-sha2-nistp256",
                       "diffie-hellman-group-exchange-sha256",
                       "diffie-hellman-group16-sha512",
                       "diffie-hellman-group18-sha512",
                       "diffie-hellman-group14-sha256",
                       "diffie-hellman-group14-sha1",
                       "diffie-hellman-group1-sha1",
                       "diffie-hellman-group-exchange-sha1"};
  // Every integer from 0 through keDHExchSha1 is cast to the enum and must give the name at that
  // index.
  for (int i = 0; i <= keDHExchSha1; ++i) {
    auto a = static_cast<TScKeyExchangeAlgorithm>(i);
    EXPECT_EQ(CipherFactory::KeyExchangeAlgorithmToSSHName(a), kex[i]);
    // The comma-joined first entry is not looked up as a whole; each of its two names is checked
    // separately below.
    if (i > 0) {
      EXPECT_EQ(CipherFactory::SSHNameToKeyExchangeAlgorithm(kex[i]), a);
    }
  }
  EXPECT_EQ(CipherFactory::SSHNameToKeyExchangeAlgorithm("curve25519-sha256"), keCurve25519Sha256);
  // The mixed-case name with the @libssh.org suffix still maps back.
  EXPECT_EQ(CipherFactory::SSHNameToKeyExchangeAlgorithm("Curve25519-SHA256@libssh.org"), keCurve25519Sha256);

  const char *compression[] = {"none", "zlib", "zlib@openssh.com"};
  // The compression names are checked both ways, indexed by enum value from 0 through
  // csaZLibOpenSSH.
  for (int i = 0; i <= csaZLibOpenSSH; ++i) {
    auto a = static_cast<TScCompressionAlgorithm>(i);
    EXPECT_EQ(CipherFactory::CompressionAlgorithmToSSHName(a), compression[i]);
    EXPECT_EQ(CipherFactory::SSHNameToCompressionAlgorithm(compression[i]), a);
  }

  struct Case {
    TScAsymmetricAlgorithm Algorithm;
    const char *Name, *SSHName, *HostKeys;
  } keys[] = {
      {aaDSA, "DSA", "ssh-dss", "ssh-dss"},
      {aaRSA, "RSA", "ssh-rsa", "rsa-sha2-256,rsa-sha2-512,ssh-rsa"},
      {aaEC, "EC", "ecdsa", "ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,ssh-ed25519"}};
  // GetSSHHostKeyAlgorithms returns a comma-separated list, and the EC list also includes
  // ssh-ed25519.
  for (const Case &c : keys) {
    EXPECT_EQ(CipherFactory::AsymmetricAlgorithmToName(c.Algorithm), c.Name);
    // The lower-cased forms of "DSA", "RSA" and "EC" resolve.
    EXPECT_EQ(CipherFactory::NameToAsymmetricAlgorithm(LowerCase(std::string(c.Name))), c.Algorithm);
    EXPECT_EQ(CipherFactory::AsymmetricAlgorithmToSSHName(c.Algorithm), c.SSHName);
    EXPECT_EQ(CipherFactory::GetSSHHostKeyAlgorithms(c.Algorithm), c.HostKeys);
  }
  struct NameCase {
    const char *Name;
    TScAsymmetricAlgorithm Algorithm;
    TScHashAlgorithm Hash;
  } names[] = {{"ssh-dss", aaDSA, haSHA1},
               {"ssh-rsa", aaRSA, haSHA1},
               {"rsa-sha2-256", aaRSA, haSHA2_256},
               {"RSA-SHA2-512", aaRSA, haSHA2_512},
               {"ssh-ed25519", aaEC, haNone},
               {"ecdsa-sha2-nistp256", aaEC, haSHA2_256},
               {"ecdsa-sha2-nistp384", aaEC, haSHA2_384},
               {"ecdsa-sha2-nistp521", aaEC, haSHA2_512},
               {"ECDSA-sha2-1.3.132.0.10", aaEC, haSHA1}};
  // Signature names give both the key algorithm and the digest: ed25519 gives haNone, and the
  // OID-form name, which is secp256k1's SSH name in the curve table below, falls back to SHA-1.
  for (const NameCase &n : names) {
    EXPECT_EQ(CipherFactory::SSHNameToAsymmetricAlgorithm(n.Name), n.Algorithm) << n.Name;
    EXPECT_EQ(CipherFactory::SSHSignatureNameToHashAlgorithm(n.Name), n.Hash) << n.Name;
  }
  // Unrecognised names fall back to SHA-1 instead of throwing.
  EXPECT_EQ(CipherFactory::SSHSignatureNameToHashAlgorithm("anything else"), haSHA1);
}

TEST(CipherFactoryTables, SignatureAlgorithmsBothWays) {
  struct Case {
    TScSignatureAlgorithm Algorithm;
    const char *OId;
    TScHashAlgorithm Hash;
  } cases[] = {{saRSA_Encryption, "1.2.840.113549.1.1.1", haNone},
               {saRSA_PSS_Encryption, "1.2.840.113549.1.1.10", haNone},
               {saSHA1_RSA_Encryption, "1.2.840.113549.1.1.5", haSHA1},
               {saSHA256_RSA_Encryption, "1.2.840.113549.1.1.11", haSHA2_256},
               {saSHA224_RSA_Encryption, "1.2.840.113549.1.1.14", haSHA2_224},
               {saSHA512_RSA_Encryption, "1.2.840.113549.1.1.13", haSHA2_512},
               {saSHA384_RSA_Encryption, "1.2.840.113549.1.1.12", haSHA2_384},
               {saMD5_RSA_Encryption, "1.2.840.113549.1.1.4", haMD5},
               {saMD4_RSA_Encryption, "1.2.840.113549.1.1.3", haMD4},
               {saMD2_RSA_Encryption, "1.2.840.113549.1.1.2", haMD2},
               {saDSA_Encryption, "1.2.840.10040.4.1", haNone},
               {saDSA_SHA1, "1.2.840.10040.4.3", haSHA1},
               {saDSA_SHA256, "2.16.840.1.101.3.4.3.2", haSHA2_256},
               {saDSA_SHA224, "2.16.840.1.101.3.4.3.1", haSHA2_224},
               {saEC_SHA1, "1.2.840.10045.4.1", haNone},
               {saEC_SHA224, "1.2.840.10045.4.3.1", haNone},
               {saEC_SHA256, "1.2.840.10045.4.3.2", haNone},
               {saEC_SHA384, "1.2.840.10045.4.3.3", haNone},
               {saEC_SHA512, "1.2.840.10045.4.3.4", haNone}};
  // Each OID maps to its algorithm and back, together with the digest that signature uses; the
  // plain key rows and every EC row expect haNone.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.OId);
    EXPECT_EQ(CipherFactory::OidToSignatureAlgorithm(c.OId), c.Algorithm);
    EXPECT_EQ(CipherFactory::SignatureAlgorithmToOid(c.Algorithm), c.OId);
    EXPECT_EQ(CipherFactory::SignatureAlgorithmToHashAlgorithm(c.Algorithm), c.Hash);
  }
  // The empty OID maps to saUnknown instead of throwing, and saUnknown has no digest.
  EXPECT_EQ(CipherFactory::OidToSignatureAlgorithm(""), saUnknown);
  EXPECT_EQ(CipherFactory::SignatureAlgorithmToHashAlgorithm(saUnknown), haNone);
}

// Each case wraps one call that must throw EScError with a given code and message; the cases
// include enum values cast from integers the registry rejects and an OID with a trailing space, so
// OID lookup does no trimming.
TEST(CipherFactoryErrors, FailedLookupsRaiseTheirCodes) {
  struct Case {
    const char *What;
    std::function<void()> Call;
    TScErrorCode Code;
    const char *Message;
  } cases[] = {
      {"cipher value", [] { CipherFactory::GetCipherKeySize(static_cast<TScSymmetricAlgorithm>(14)); },
       seInvalidCipherAlgorithm, "Invalid cipher algorithm"},
      {"cipher name", [] { CipherFactory::SSHNameToSymmetricAlgorithm("aes128-ofb"); },
       seInvalidCipherAlgorithm, "Invalid cipher algorithm"},
      {"cipher ex", [] { CipherFactory::CreateCipherEx(static_cast<TScSymmetricAlgorithmEx>(9), cmCBC); },
       seInvalidCipherAlgorithm, "Invalid cipher algorithm"},
      {"hash none", [] { CipherFactory::CreateHash(haNone); }, seInvalidHashAlgorithm,
       "Invalid hash algorithm"},
      {"hash class none", [] { CipherFactory::GetHashClass(haNone); }, seInvalidHashAlgorithm,
       "Invalid hash algorithm"},
      {"hash name", [] { CipherFactory::NameToHashAlgorithm("SHA3"); }, seInvalidHashAlgorithm,
       "Invalid hash algorithm"},
      {"hmac value", [] { CipherFactory::CreateHMAC(static_cast<TScHMACAlgorithm>(11), TBytes()); },
       seInvalidHashAlgorithm, "Invalid hash algorithm"},
      {"mac name", [] { CipherFactory::SSHNameToHMACAlgorithm("hmac-sha3"); }, seInvalidHashAlgorithm,
       "Invalid hash algorithm"},
      {"compression", [] { CipherFactory::SSHNameToCompressionAlgorithm("gzip"); },
       seInvalidCompressionAlgorithm, "Invalid compression algorithm"},
      {"kex", [] { CipherFactory::SSHNameToKeyExchangeAlgorithm("curve448-sha512"); },
       seInvalidKeyExchangeAlgorithm, "Invalid key exchange algorithm"},
      {"key name", [] { CipherFactory::NameToAsymmetricAlgorithm("ED25519"); }, seInvalidPublicKeyAlgorithm,
       "Invalid public key algorithm"},
      {"ssh key name", [] { CipherFactory::SSHNameToAsymmetricAlgorithm("ecds"); },
       seInvalidPublicKeyAlgorithm, "Invalid public key algorithm"},
      {"key type",
       [] { CipherFactory::GetSSHKeyTypeName(static_cast<TScAsymmetricAlgorithm>(3), secp256r1); },
       seInvalidPublicKeyAlgorithm, "Invalid public key algorithm"},
      {"hash oid space", [] { CipherFactory::OidToHashAlgorithm("1.3.14.3.2.26 "); }, seUnknownHashAlgorithm,
       "Unknown hash algorithm"},
      {"hash oid none", [] { CipherFactory::HashAlgorithmToOid(haNone); }, seUnknownHashAlgorithm,
       "Unknown hash algorithm"},
      {"signature oid", [] { CipherFactory::OidToSignatureAlgorithm("1.2.840.113549.1.1.99"); },
       seUnknownSignatureAlgorithm, "Unknown signature algorithm"},
      {"signature none", [] { CipherFactory::SignatureAlgorithmToOid(saUnknown); },
       seUnknownSignatureAlgorithm, "Unknown signature algorithm"},
      {"cipher oid empty", [] { CipherFactory::OidToCipherAlgorithm(""); }, seCipherNotSupported,
       "This cipher algorithm is not supported"},
      {"cipher oid gcm", [] { CipherFactory::CipherAlgorithmToOid(saAES128_gcm); }, seCipherNotSupported,
       "This cipher algorithm is not supported"},
      {"curve oid", [] { OIdToECName("1.3.132.0.99"); }, seUnknownEllipticCurveId,
       "Unknown Elliptic Curve identifier"},
      {"curve value", [] { GetCurveInfo(static_cast<TScECName>(26)); }, seUnknownEllipticCurveId,
       "Unknown Elliptic Curve identifier"},
  };
  // A call that returns adds a failure and moves on; one that throws EScError is checked for both
  // code and message, and any other exception type leaves the test.
  for (const Case &c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << c.What << ": no exception";
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, c.Code) << c.What;
      EXPECT_EQ(e.Message, c.Message) << c.What;
    }
  }
  // A key of a length the cipher refuses fails in the cipher's own words.
  EXPECT_THROW(CipherFactory::CreateCipher(saAES128_cbc, Pattern(15, 0), Pattern(16, 0)), Exception);
}

// Compares every curve row after row 0 with the explicit parameters that openssl prints for the
// matching name.
TEST(NamedCurves, ParametersAgreeWithOpenssl) {
  // The script collects "Field: value" lines with their continuation lines, and num() reads both
  // small values printed in decimal with a parenthesised form and colon-separated hex. The
  // generator's leading format byte is dropped and the rest split into equal x and y halves, and
  // each curve prints p (or the reduction polynomial), A, B, Gx, Gy and the order as upper-case
  // hex without leading zeros.
  std::string script = R"(
import subprocess, re, sys
for name in sys.argv[1:]:
    out = subprocess.run(['openssl', 'ecparam', '-name', name, '-param_enc', 'explicit', '-text', '-noout'],
                         capture_output=True, text=True, check=True).stdout
    f = {}; cur = None
    for line in out.splitlines():
        m = re.match(r'^(\S[^:]*):\s*(.*)$', line)
        if m: cur = m.group(1); f[cur] = m.group(2).strip()
        elif cur: f[cur] += line.strip()
    def num(k):
        s = f[k]
        if ':' not in s and '(' in s: return int(re.search(r'\d+', s).group())
        s = s.replace(':', '').split('(')[0]
        return int(s, 16) if s else 0
    g = bytes.fromhex(f['Generator (uncompressed)'].replace(':', ''))[1:]
    h = len(g) // 2
    p = num('Prime') if 'Prime' in f else num('Polynomial')
    print(' '.join('%X' % v for v in (p, num('A'), num('B'), int.from_bytes(g[:h], 'big'),
                                        int.from_bytes(g[h:], 'big'), num('Order'))))
)";
  // In table order; openssl knows two of the curves by their X9.62 names.
  const char *names[] = {"secp160r1", "secp160r2", "secp160k1",  "prime192v1", "secp192k1",
                         "secp224r1", "secp224k1", "prime256v1", "secp256k1",  "secp384r1",
                         "secp521r1", "sect163r1", "sect163r2",  "sect163k1",  "sect193r1",
                         "sect193r2", "sect233r1", "sect233k1",  "sect239k1",  "sect283r1",
                         "sect283k1", "sect409r1", "sect409k1",  "sect571r1",  "sect571k1"};
  std::string args;
  for (const char *n : names)
    args += std::string(" ") + n;
  std::vector<std::string> expected = Lines(RunPython(script, args));
  // One line per name, 25 in all.
  ASSERT_EQ(expected.size(), 25u);
  // Table values are zero-padded while Python prints no leading zeros, so they are stripped first:
  // "000A" becomes "A", and all zeros become "0".
  auto stripped = [](const char *hex) {
    std::string s(hex);
    size_t i = s.find_first_not_of('0');
    return i == std::string::npos ? std::string("0") : s.substr(i);
  };
  // Row 0 is left out here, so row i pairs with names[i - 1].
  for (int i = 1; i < ECCurveCount; ++i) {
    const TScECCurveInfo &row = GetCurveInfo(static_cast<TScECName>(i));
    SCOPED_TRACE(names[i - 1]);
    // Each row records its own enum value, so GetCurveInfo's indexing and the row's Name field
    // agree.
    EXPECT_EQ(row.Name, i);
    std::string got = stripped(row.P) + " " + stripped(row.A) + " " + stripped(row.B) + " " +
                      stripped(row.Gx) + " " + stripped(row.Gy) + " " + stripped(row.N);
    EXPECT_EQ(got, expected[i - 1]);
    // Full-length values fill the field's bytes.
    EXPECT_GE(std::string(row.Gx).size(), 2u * row.Size);
    // Rows up to secp521r1 are prime-field curves and the rest binary-field, matching the order of
    // names.
    EXPECT_EQ(row.CryptographyKind, i <= secp521r1 ? eckFp : eckF2m);
  }
}

TEST(NamedCurves, X25519RowHoldsTheEdwardsBasePoint) {
  // The x25519 row is checked against values computed in Python.
  const TScECCurveInfo &row = GetCurveInfo(x25519);
  // RFC 8032: B = (x, 4/5) with x even; L = 2^252 + 27742317777372353535851937790883648493.
  std::string script = R"(
p = 2**255 - 19
d = -121665 * pow(121666, p - 2, p) % p
y = 4 * pow(5, p - 2, p) % p
xx = (y * y - 1) * pow(d * y * y + 1, p - 2, p) % p
x = pow(xx, (p + 3) // 8, p)
if (x * x - xx) % p: x = x * pow(2, (p - 1) // 4, p) % p
if x % 2: x = p - x
print('%064X %064X %064X %064X' % (p, x, y, 2**252 + 27742317777372353535851937790883648493))
)";
  // Python prints each value as 64-digit upper-case hex, so P, Gx, Gy and N must be stored in
  // exactly that form, zero-padded; print adds the trailing newline.
  EXPECT_EQ(RunPython(script), std::string(row.P) + " " + row.Gx + " " + row.Gy + " " + row.N + "\n");
  EXPECT_STREQ(row.A, "76D06");
  EXPECT_STREQ(row.B, "0");
  EXPECT_EQ(row.CryptographyKind, eckX25519);
}

TEST(NamedCurves, IdentifiersKeyTypesAndDefaultDigests) {
  struct Case {
    TScECName Curve;
    const char *OId, *SSHName, *KeyType;
    TScHashAlgorithm Hash;
  } cases[] = {{x25519, "1.3.101.110", "ssh-ed25519", "ssh-ed25519", haNone},
               {secp160r1, "1.3.132.0.8", "1.3.132.0.8", "ecdsa-sha2-1.3.132.0.8", haSHA2_256},
               {secp192r1, "1.2.840.10045.3.1.1", "nistp192", "ecdsa-sha2-nistp192", haSHA2_256},
               {secp256r1, "1.2.840.10045.3.1.7", "nistp256", "ecdsa-sha2-nistp256", haSHA2_256},
               {secp256k1, "1.3.132.0.10", "1.3.132.0.10", "ecdsa-sha2-1.3.132.0.10", haSHA2_256},
               {secp384r1, "1.3.132.0.34", "nistp384", "ecdsa-sha2-nistp384", haSHA2_384},
               {secp521r1, "1.3.132.0.35", "nistp521", "ecdsa-sha2-nistp521", haSHA2_512},
               {sect163k1, "1.3.132.0.1", "nistk163", "ecdsa-sha2-nistk163", haSHA2_256},
               {sect233k1, "1.3.132.0.26", "nistk233", "ecdsa-sha2-nistk233", haSHA2_256},
               {sect283k1, "1.3.132.0.16", "nistk283", "ecdsa-sha2-nistk283", haSHA2_384},
               {sect409k1, "1.3.132.0.36", "nistk409", "ecdsa-sha2-nistk409", haSHA2_512},
               {sect571k1, "1.3.132.0.38", "nistt571", "ecdsa-sha2-nistt571", haSHA2_512}};
  // For each row: the OID and SSH name both ways, the key-type string and the default digest.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.OId);
    EXPECT_EQ(ECNameToOId(c.Curve), c.OId);
    EXPECT_EQ(OIdToECName(c.OId), c.Curve);
    EXPECT_EQ(ECNameToSSHName(c.Curve), c.SSHName);
    EXPECT_EQ(SSHNameToECName(c.SSHName), c.Curve);
    // Curves with a short SSH name use it after "ecdsa-sha2-"; the others use their OID string
    // there.
    EXPECT_EQ(CipherFactory::GetSSHKeyTypeName(aaEC, c.Curve), c.KeyType);
    // The default digest follows the rows: SHA-384 for the 384- and 283-bit curves, SHA-512 for
    // the 521-, 409- and 571-bit curves, SHA-256 for the rest and none for x25519.
    EXPECT_EQ(CipherFactory::GetDefaultHashAlgorithm(aaEC, c.Curve), c.Hash);
  }
  // For DSA and RSA the curve argument is ignored.
  EXPECT_EQ(CipherFactory::GetSSHKeyTypeName(aaDSA, x25519), "ssh-dss");
  EXPECT_EQ(CipherFactory::GetSSHKeyTypeName(aaRSA, x25519), "ssh-rsa");
  // RSA defaults to SHA-1 whatever curve is passed.
  EXPECT_EQ(CipherFactory::GetDefaultHashAlgorithm(aaRSA, secp521r1), haSHA1);
  // Every row's identifiers lead back to it.
  for (int i = 0; i < ECCurveCount; ++i) {
    // Covers every row, including those with no case above, by round-tripping through each
    // identifier.
    auto curve = static_cast<TScECName>(i);
    EXPECT_EQ(OIdToECName(ECNameToOId(curve)), curve);
    EXPECT_EQ(SSHNameToECName(ECNameToSSHName(curve)), curve);
  }
}

} // namespace
} // namespace bigcommerce
