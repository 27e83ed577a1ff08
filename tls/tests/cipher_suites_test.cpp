// Cipher-suite codes, names and parameters against openssl's table and the IANA registry, and the
// static lookups of signature schemes, named curves and curve names.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "testing/oracle.h"
#include "tls/cipher_suites.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ErrorCodeOf;

// The IANA TLS Cipher Suites registry, for the 47 suites of the table in table order.
struct TIanaRow {
  // The registry's two-byte code, as sent on the wire.
  uint16_t Code;
  const char *Name;
};
// Row i belongs to the suite whose TScSSLCipherAlgorithm value is i, so the test indexes it by
// casting i; row 0 is the null suite, which the loop below skips.
const TIanaRow Iana[CipherAlgorithmCount] = {
    {0x0000, "TLS_NULL_WITH_NULL_NULL"},
    {0x0018, "TLS_DH_anon_WITH_RC4_128_MD5"},
    {0x001B, "TLS_DH_anon_WITH_3DES_EDE_CBC_SHA"},
    {0x0034, "TLS_DH_anon_WITH_AES_128_CBC_SHA"},
    {0x003A, "TLS_DH_anon_WITH_AES_256_CBC_SHA"},
    {0x006C, "TLS_DH_anon_WITH_AES_128_CBC_SHA256"},
    {0x006D, "TLS_DH_anon_WITH_AES_256_CBC_SHA256"},
    {0x0004, "TLS_RSA_WITH_RC4_128_MD5"},
    {0x0005, "TLS_RSA_WITH_RC4_128_SHA"},
    {0x0009, "TLS_RSA_WITH_DES_CBC_SHA"},
    {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA"},
    {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA"},
    {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA"},
    {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256"},
    {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256"},
    {0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256"},
    {0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384"},
    {0x0015, "TLS_DHE_RSA_WITH_DES_CBC_SHA"},
    {0x0016, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA"},
    {0x0033, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
    {0x0039, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA"},
    {0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256"},
    {0x006B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256"},
    {0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
    {0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384"},
    {0xCCAA, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {0xC011, "TLS_ECDHE_RSA_WITH_RC4_128_SHA"},
    {0xC012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA"},
    {0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
    {0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"},
    {0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"},
    {0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384"},
    {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
    {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {0xC007, "TLS_ECDHE_ECDSA_WITH_RC4_128_SHA"},
    {0xC008, "TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA"},
    {0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"},
    {0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    {0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256"},
    {0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"},
    {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
    {0x1301, "TLS_AES_128_GCM_SHA256"},
    {0x1302, "TLS_AES_256_GCM_SHA384"},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256"},
};

// One parsed openssl line: the standard name, the key size in bits taken from the parentheses
// after Enc=, and the Mac= column.
struct TOpensslSuite {
  std::string Name;
  int KeyBits;
  std::string Mac;
};

// Every suite openssl knows, by code: its standard name, key size and MAC.
std::map<uint16_t, TOpensslSuite> OpensslSuites() {
  // ALL:COMPLEMENTOFALL lists every suite openssl has, including those ALL leaves out, and
  // @SECLEVEL=0 keeps weak suites from being filtered. This lets legacy rows be compared where the
  // build still has them.
  std::string out = testing::RunCommand("openssl ciphers -stdname -V 'ALL:COMPLEMENTOFALL:@SECLEVEL=0'");
  // Example: the line "0xC0,0x2F - TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 -
  // ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2 Kx=ECDH Au=RSA Enc=AESGCM(128) Mac=AEAD" yields code
  // 0xC02F, 128 bits and "AEAD". Lines that do not match are skipped.
  std::regex line(
      R"(0x([0-9A-F]{2}),0x([0-9A-F]{2}) - (\S+)\s+- \S+\s+\S+\s+Kx=\S+\s+Au=\S+\s+Enc=\S*\((\d+)\)\s+Mac=(\S+))");
  std::map<uint16_t, TOpensslSuite> result;
  for (const std::string &l : testing::Lines(out)) {
    std::smatch m;
    // The two hex pairs are joined and parsed in base 16: "C0" + "2F" gives 0xC02F, the map key.
    if (std::regex_search(l, m, line))
      result[static_cast<uint16_t>(std::stoi(m[1].str() + m[2].str(), nullptr, 16))] = {m[3], std::stoi(m[4]),
                                                                                        m[5]};
  }
  return result;
}

// Converts the table's hash to openssl's Mac= spelling. Any other hash gives "?", which matches no
// openssl column, so such a row fails visibly instead of passing.
std::string HashName(TScHashAlgorithm Hash) {
  switch (Hash) {
  case haMD5:
    return "MD5";
  case haSHA1:
    return "SHA1";
  case haSHA2_256:
    return "SHA256";
  case haSHA2_384:
    return "SHA384";
  default:
    return "?";
  }
}

TEST(CipherSuites, CodesNamesAndParametersAgreeWithOpensslAndTheRegistry) {
  auto openssl = OpensslSuites();
  // Stops the test when openssl is missing or prints another format, so that nothing would
  // otherwise be compared.
  ASSERT_GT(openssl.size(), 50u) << "openssl printed no suite table";
  int checkedAgainstOpenssl = 0;
  for (int i = 1; i < CipherAlgorithmCount; ++i) {
    auto suite = static_cast<TScSSLCipherAlgorithm>(i);
    const TIanaRow &iana = Iana[i];
    SCOPED_TRACE(iana.Name);
    // Both directions must round-trip: enum to code and code back to the same enum.
    EXPECT_EQ(TCipherSuites::CipherAlgorithmToCode(suite), iana.Code);
    EXPECT_EQ(TCipherSuites::CodeToCipherAlgorithm(iana.Code), suite);
    // The table's name is the registry's without "TLS_" and "WITH_", except where the table words
    // the cipher differently (3DES_168, DES_56, ANON); those registry names are not recognised.
    std::string bare =
        std::regex_replace(std::regex_replace(iana.Name, std::regex("^TLS_"), ""), std::regex("WITH_"), "");
    if (bare == TCipherSuites::CipherAlgorithmToName(suite))
      EXPECT_EQ(TCipherSuites::NameToCipherAlgorithm(iana.Name), suite);
    else
      EXPECT_EQ(ErrorCodeOf([&] { TCipherSuites::NameToCipherAlgorithm(iana.Name); }),
                seInvalidCipherAlgorithm);

    const TCipherSuiteParams &p = TCipherSuites::GetParams(suite);
    auto it = openssl.find(iana.Code);
    // Suites this openssl build does not list are checked against the registry only.
    if (it == openssl.end())
      continue;
    ++checkedAgainstOpenssl;
    EXPECT_EQ(it->second.Name, iana.Name);
    // KeyLength is in bytes. openssl reports effective bits, so any row of the 3DES cipher class
    // counts as 168, and an 8-byte key counts as 56.
    int bits = p.KeyLength * 8;
    // The 3DES class is found through caRSA_3DES_168_CBC_SHA's params, so every 3DES row is caught
    // by class, not by name.
    if (p.CipherClass == TCipherSuites::GetParams(caRSA_3DES_168_CBC_SHA).CipherClass)
      bits = 168;
    else if (p.KeyLength == 8)
      bits = 56;
    EXPECT_EQ(it->second.KeyBits, bits);
    if (it->second.Mac == "AEAD")
      EXPECT_EQ(p.Mode, cmGCM);
    else
      EXPECT_EQ(it->second.Mac, HashName(p.Hash));
  }
  // At least 30 rows must have been compared, so a regex that matched only a few lines still
  // fails.
  EXPECT_GE(checkedAgainstOpenssl, 30);
}

TEST(CipherSuites, ProtocolSetsAndKeyExchangeClasses) {
  // IsUsableWith answers from the table's protocol set. RC4 stops before TLS 1.1 and single DES
  // before 1.2. The RSA SHA-256 CBC row names SSL 3, but the ECDHE one does not.
  EXPECT_TRUE(TCipherSuites::IsUsableWith(caRSA_RC4_128_SHA, spTls1));
  EXPECT_FALSE(TCipherSuites::IsUsableWith(caRSA_RC4_128_SHA, spTls11));
  EXPECT_TRUE(TCipherSuites::IsUsableWith(caRSA_DES_56_CBC_SHA, spTls11));
  EXPECT_FALSE(TCipherSuites::IsUsableWith(caRSA_DES_56_CBC_SHA, spTls12));
  EXPECT_TRUE(TCipherSuites::IsUsableWith(caRSA_AES_128_CBC_SHA256, spSsl3));
  EXPECT_FALSE(TCipherSuites::IsUsableWith(caECDHE_RSA_AES_128_CBC_SHA256, spSsl3));
  // the table names older versions for the SHA-256/384 CBC rows; a handshake agrees on them only
  // from TLS 1.2 on
  for (TScSSLCipherAlgorithm a : {caRSA_AES_128_CBC_SHA256, caDHE_RSA_AES_256_CBC_SHA256,
                                  caECDHE_RSA_AES_256_CBC_SHA384, caECDHE_ECDSA_AES_128_CBC_SHA256}) {
    for (TScSSLProtocol p : {spSsl3, spTls1, spTls11})
      EXPECT_FALSE(TCipherSuites::IsNegotiableWith(a, p)) << TCipherSuites::CipherAlgorithmToName(a) << " " << p;
    EXPECT_TRUE(TCipherSuites::IsNegotiableWith(a, spTls12)) << TCipherSuites::CipherAlgorithmToName(a);
  }
  // The SHA-1 CBC rows stay negotiable on old versions: ECDHE from TLS 1.0, and plain RSA even
  // under SSL 3.
  EXPECT_TRUE(TCipherSuites::IsNegotiableWith(caECDHE_RSA_AES_128_CBC_SHA, spTls1));
  EXPECT_TRUE(TCipherSuites::IsNegotiableWith(caRSA_AES_128_CBC_SHA, spSsl3));
  EXPECT_FALSE(TCipherSuites::IsNegotiableWith(caNone, spTls12));
  // IsUsableUnder takes a protocol set. A TLS 1.3 suite needs spTls13 in that set, so {TLS 1.2}
  // alone rejects it.
  EXPECT_TRUE(TCipherSuites::IsUsableUnder(caAES_128_GCM_SHA256, Protocols({spTls12, spTls13})));
  EXPECT_FALSE(TCipherSuites::IsUsableUnder(caAES_128_GCM_SHA256, Protocols({spTls12})));
  EXPECT_EQ(TCipherSuites::KeyExchangeOf(caAnon_AES_256_CBC_SHA256), kekAnonDH);
  EXPECT_EQ(TCipherSuites::KeyExchangeOf(caRSA_AES_256_GCM_SHA384), kekRSA);
  EXPECT_EQ(TCipherSuites::KeyExchangeOf(caDHE_RSA_CHACHA20_POLY1305_SHA256), kekDHE_RSA);
  EXPECT_EQ(TCipherSuites::KeyExchangeOf(caECDHE_RSA_CHACHA20_POLY1305_SHA256), kekECDHE_RSA);
  EXPECT_EQ(TCipherSuites::KeyExchangeOf(caECDHE_ECDSA_RC4_128_SHA), kekECDHE_ECDSA);
  // TLS 1.3 suites get their own class, kekTls13, since those suites name no key exchange.
  EXPECT_EQ(TCipherSuites::KeyExchangeOf(caAES_128_GCM_SHA256), kekTls13);
}

TEST(CipherSuites, LookupsAndTheirFailures) {
  // An unknown code and 0x0000 both give caNone rather than an error, so the result alone cannot
  // tell them apart.
  EXPECT_EQ(TCipherSuites::CodeToCipherAlgorithm(0x0000), caNone);
  EXPECT_EQ(TCipherSuites::CodeToCipherAlgorithm(0xBEEF), caNone);
  // Name lookup ignores case, accepts '-' for '_', and treats the "TLS_" and "WITH_" words as
  // optional.
  EXPECT_EQ(TCipherSuites::NameToCipherAlgorithm("tls-ecdhe-rsa-with-aes-128-gcm-sha256"),
            caECDHE_RSA_AES_128_GCM_SHA256);
  EXPECT_EQ(TCipherSuites::NameToCipherAlgorithm("ECDHE_RSA_AES_128_GCM_SHA256"),
            caECDHE_RSA_AES_128_GCM_SHA256);
  EXPECT_EQ(TCipherSuites::NameToCipherAlgorithm("NONE"), caNone);
  // An unknown name raises seInvalidCipherAlgorithm instead of returning caNone.
  EXPECT_EQ(ErrorCodeOf([] { TCipherSuites::NameToCipherAlgorithm("TLS_FOO"); }), seInvalidCipherAlgorithm);

  TBytes buffer(4);
  // The code is written big-endian at the offset: 0x1303 at offset 2 of four zero bytes gives 00
  // 00 13 03.
  TCipherSuites::WriteCipherCode(caCHACHA20_POLY1305_SHA256, buffer, 2);
  EXPECT_EQ(testing::ToHex(buffer), "00001303");
  EXPECT_EQ(ErrorCodeOf([&] { TCipherSuites::WriteCipherCode(caCHACHA20_POLY1305_SHA256, buffer, 3); }),
            seInvalidInputArgs);
  EXPECT_EQ(testing::ToHex(buffer), "00001303");

  EXPECT_EQ(TCipherSuites::CodeToSignatureScheme(0x0201), ssRSA_PKCS1_SHA1);
  EXPECT_EQ(TCipherSuites::CodeToSignatureScheme(0x0807), ssEd25519);
  // An unknown signature-scheme code yields 255. CodeToNamedCurve raises
  // seInvalidEllipticCurveName instead, as shown with 0x0100.
  EXPECT_EQ(TCipherSuites::CodeToSignatureScheme(0x0000), 255);
  EXPECT_EQ(TCipherSuites::CodeToNamedCurve(0x001D), kex_x25519);
  EXPECT_EQ(TCipherSuites::CodeToNamedCurve(0x000D), kex_sect571k1);
  EXPECT_EQ(ErrorCodeOf([] { TCipherSuites::CodeToNamedCurve(0x0100); }), seInvalidEllipticCurveName);

  EXPECT_EQ(TCipherSuites::SSHNameToECName("NISTP256"), secp256r1);
  EXPECT_EQ(TCipherSuites::OIdToECName("1.3.132.0.34"), secp384r1);
  EXPECT_EQ(TCipherSuites::ECNameToSSHName(x25519), "ssh-ed25519");
  EXPECT_EQ(TCipherSuites::ECNameToOId(secp256r1), "1.2.840.10045.3.1.7");
  // An OID that names no curve raises seUnknownEllipticCurveId.
  EXPECT_EQ(ErrorCodeOf([] { TCipherSuites::OIdToECName("1.2.3"); }), seUnknownEllipticCurveId);
}

TEST(CipherSuites, SuiteCiphersAreOfTheTableClassAndMode) {
  // CreateSuiteCipher builds the cipher from the params' class and mode. ClassName checks the
  // concrete class: Rijndael in GCM mode, RC4 as a stream cipher, and 3DES in CBC mode.
  auto gcm = CreateSuiteCipher(TCipherSuites::GetParams(caAES_256_GCM_SHA384));
  EXPECT_STREQ(gcm->ClassName(), "TCipher_Rijndael");
  EXPECT_EQ(gcm->GetMode(), cmGCM);
  auto rc4 = CreateSuiteCipher(TCipherSuites::GetParams(caRSA_RC4_128_MD5));
  EXPECT_STREQ(rc4->ClassName(), "TCipher_RC4");
  auto des = CreateSuiteCipher(TCipherSuites::GetParams(caDHE_RSA_3DES_168_CBC_SHA));
  EXPECT_STREQ(des->ClassName(), "TCipher_3DES");
  EXPECT_EQ(des->GetMode(), cmCBC);
}

} // namespace
} // namespace bigcommerce
