// TLS 1.0-1.2 pseudo-random functions against `openssl kdf TLS1-PRF`, the HKDF-Expand stream, and the
// MD5+SHA-1 and SSL 3.0 handshake hashes against Python's hashlib.
#include <gtest/gtest.h>

#include "testing/oracle.h"
#include "tls/combined_hash.h"
#include "tls/prf.h"
#include "tls/server_handshake_layer.h"
#include "tls/tls_types.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ErrorCodeOf;
using testing::Hex;
using testing::ToHex;

// Builds an openssl kdf command whose seed is the label's hex followed by the seed's hex, as the
// TLS PRF takes label and seed together; the printed output goes through Hex and back through
// ToHex, so it compares directly with ToHex of the derived bytes.
std::string OpensslPrf(const std::string &Digest, const std::string &Secret, const std::string &LabelAndSeed,
                       int Length) {
  // An empty secret leaves the hexsecret option out of the command altogether.
  std::string secret = Secret.empty() ? "" : " -kdfopt hexsecret:" + Secret;
  return ToHex(Hex(testing::RunCommand("openssl kdf -keylen " + std::to_string(Length) + " -kdfopt digest:" +
                                       Digest + secret + " -kdfopt hexseed:" + LabelAndSeed + " TLS1-PRF")));
}

TEST(PseudoRandomFunctions, MatchOpensslOnRandomInputs) {
  const char *label = "key expansion";
  // The label's bytes go to the classes as a separate argument but into openssl's seed as hex.
  std::string labelHex = ToHex(BytesOf(label));
  // Secret lengths: a master secret, an odd length whose halves share a byte, and a long secret.
  for (int secretLength : {48, 47, 131}) {
    std::string secret = testing::RandomHex(secretLength);
    std::string seed = testing::RandomHex(64);
    for (auto [digest, hash] :
         {std::pair{"MD5-SHA1", haNone}, {"SHA256", haSHA2_256}, {"SHA384", haSHA2_384}}) {
      SCOPED_TRACE(std::string(digest) + " secret " + std::to_string(secretLength));
      // 104 bytes are read below as 13 + 0 + 35 + 56, so the pieces end mid-block for each digest.
      int length = 104;
      std::string expected = OpensslPrf(digest, secret, labelHex + seed, length);
      std::unique_ptr<TPseudoRandomDeriveBytes> prf;
      if (hash == haNone)
        prf = std::make_unique<TPseudoRandomDeriveBytes1>(Hex(secret), BytesOf(label), Hex(seed));
      else
        prf = std::make_unique<TPseudoRandomDeriveBytes12>(Hex(secret), BytesOf(label), Hex(seed), hash);
      // Uneven pieces of one output stream.
      std::string got = ToHex(prf->GetBytes(13));
      // A zero-byte request in the middle must neither consume nor reset the stream, or the bytes
      // after it would no longer line up with openssl's.
      got += ToHex(prf->GetBytes(0));
      got += ToHex(prf->GetBytes(35));
      got += ToHex(prf->GetBytes(56));
      EXPECT_EQ(got, expected);
    }
  }
}

// The expected output is computed with SHA-256 only, yet SHA-1, MD5 and SHA-256 all give that same
// output from the TLS 1.2 class.
TEST(PseudoRandomFunctions, TlsTwelveUsesSha256ForEveryOtherHash) {
  std::string secret = testing::RandomHex(48), seed = testing::RandomHex(32);
  std::string expected = OpensslPrf("SHA256", secret, ToHex(BytesOf("master secret")) + seed, 48);
  for (auto hash : {haSHA1, haMD5, haSHA2_256}) {
    TPseudoRandomDeriveBytes12 prf(Hex(secret), BytesOf("master secret"), Hex(seed), hash);
    EXPECT_EQ(ToHex(prf.GetBytes(48)), expected);
  }
}

TEST(PseudoRandomFunctions, EmptySecretAndArgumentChecks) {
  // An empty secret is an empty HMAC key on both halves (openssl refuses an empty secret, so P_hash
  // is written out with Python's hmac here).
  static const char *script = R"(
import hmac,hashlib
def p(h, seed, n):
    out=b''; a=seed
    while len(out)<n:
        a=hmac.new(b'',a,h).digest(); out+=hmac.new(b'',a+seed,h).digest()
    return out[:n]
s=b'x\x01\x02'
print(bytes(x^y for x,y in zip(p(hashlib.md5,s,20),p(hashlib.sha1,s,20))).hex())
)";
  // The Python script's seed b'x\x01\x02' is this label "x" followed by the seed 0102, and both of
  // its HMACs use an empty key.
  TPseudoRandomDeriveBytes1 prf(TBytes(), BytesOf("x"), Hex("0102"));
  EXPECT_EQ(ToHex(prf.GetBytes(20)), testing::Lines(testing::RunPython(script))[0]);
  // An empty label is refused when the object is constructed.
  EXPECT_EQ(ErrorCodeOf([] { TPseudoRandomDeriveBytes1(Hex("01"), TBytes(), Hex("02")); }),
            seInvalidInputArgs);
  // An empty third argument is refused, and so is a null hash class on the next line.
  EXPECT_EQ(ErrorCodeOf([] { TExpansionDeriveBytes(THash_SHA1::ClassInfo(), Hex("01"), TBytes()); }),
            seInvalidInputArgs);
  EXPECT_EQ(ErrorCodeOf([] { TExpansionDeriveBytes(nullptr, Hex("01"), Hex("02")); }), seInvalidInputArgs);
  // A negative count is refused, while a count of zero returns an empty result without error.
  EXPECT_EQ(ErrorCodeOf([&] { prf.GetBytes(-1); }), seInvalidInputArgs);
  EXPECT_EQ(prf.GetBytes(0).Length(), 0u);
}

TEST(HkdfExpandStream, MatchesRfc5869AndRefusesBadArguments) {
  // RFC 5869 test case 1: PRK and OKM (42 bytes) for SHA-256.
  THMACDeriveKeyBytes hkdf(THash_SHA2_256::ClassInfo(),
                           Hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5"),
                           Hex("f0f1f2f3f4f5f6f7f8f9"));
  // 32 bytes and then 10 bytes make the 42-byte output, so the expansion has to continue across
  // calls instead of restarting.
  std::string okm = ToHex(hkdf.GetBytes(32));
  okm += ToHex(hkdf.GetBytes(10));
  EXPECT_EQ(okm, "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // A PRK and an info that are both empty are refused.
  EXPECT_EQ(ErrorCodeOf([] { THMACDeriveKeyBytes(THash_SHA2_256::ClassInfo(), TBytes(), TBytes()); }),
            seInvalidInputArgs);
  EXPECT_EQ(ErrorCodeOf([&] { hkdf.GetBytes(-2); }), seInvalidInputArgs);
}

// Returns the first line the script prints when Data is passed on its command line.
std::string PythonHash(const std::string &Script, const std::string &Data) {
  return testing::Lines(testing::RunPython(Script, Data))[0];
}

TEST(CombinedHash, TlsModeIsMd5ThenSha1) {
  static const char *script = "import hashlib,sys\nd=bytes.fromhex(sys.argv[1] if len(sys.argv)>1 else '')\n"
                              "print(hashlib.md5(d).hexdigest()+hashlib.sha1(d).hexdigest())\n";
  for (std::string data : {std::string(), ToHex(BytesOf("abc")), testing::RandomHex(300)}) {
    TMD5SHA1CryptoServiceProvider h;
    // 36 is MD5's 16 bytes plus SHA-1's 20.
    EXPECT_EQ(h.GetClassHashSize(), 36);
    TBytes d = Hex(data);
    // The data is hashed in two calls. For "abc", 3 / 2 = 1 byte goes to TransformBlock and 3 - 1
    // = 2 bytes to TransformFinalBlock; empty data gives two zero-length calls.
    h.TransformBlock(d, 0, static_cast<int>(d.Length()) / 2);
    h.TransformFinalBlock(d, static_cast<int>(d.Length()) / 2, static_cast<int>(d.Length() - d.Length() / 2));
    EXPECT_EQ(ToHex(h.HashValue), PythonHash(script, data.empty() ? "''" : data));
  }
}

// In SSL 3.0 mode each half is finished with the master secret, as the script shows: h(m +
// 0x5c-pad + h(d + m + 0x36-pad)), with 48 pad bytes for MD5 and 40 for SHA-1.
TEST(CombinedHash, Ssl3ModeFinishesEachHalfWithTheMasterSecret) {
  static const char *script = R"(
import hashlib,sys
d=bytes.fromhex(sys.argv[1]); m=bytes.fromhex(sys.argv[2])
def mac(h, n):
    inner = h(d + m + b'\x36'*n).digest()
    return h(m + b'\x5c'*n + inner).hexdigest()
print(mac(hashlib.md5, 48) + mac(hashlib.sha1, 40))
)";
  std::string data = testing::RandomHex(77), master = testing::RandomHex(48);
  TMD5SHA1CryptoServiceProvider h;
  h.TlsMode = false;
  h.SetMasterSecret(Hex(master));
  TBytes d = Hex(data);
  h.TransformFinalBlock(d, 0, static_cast<int>(d.Length()));
  EXPECT_EQ(ToHex(h.HashValue), PythonHash(script, data + " " + master));

  TMD5SHA1CryptoServiceProvider noSecret;
  noSecret.TlsMode = false;
  EXPECT_EQ(ErrorCodeOf([&] { noSecret.TransformFinalBlock(d, 0, 1); }), seInvalidInputArgs);
  THash_SHA2_256 inner;
  try {
    // The SSL 3.0 handshake MAC refuses SHA-256 in its constructor, so reaching FAIL means the
    // check is gone.
    TSsl3HandshakeMac wrong(haSHA2_256, &inner, Hex("01"));
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Internal error in TSsl3HandshakeMac.Create.\r\nInvalid HashAlg: 2");
  }
}

} // namespace
} // namespace bigcommerce

namespace bigcommerce {
namespace {

// Below TLS 1.3 the finite-field DH pre-master secret is Z without its leading zero bytes; peers that
// strip them otherwise fail about one handshake in 256. Python computes each Z.
TEST(FiniteFieldDhPreMaster, LeadingZeroBytesAreStripped) {
  // The 2048-bit FFDHE prime, 256 bytes long.
  const TBigInteger &p = FFDHE_PRIME(ffDHE2048);
  const std::string pHex = ToHex(p.GetBytes());
  // (peer public, private): Z of 2^2000 has five zero bytes in front at the prime's length, Z = p - 2
  // none, and the random rows mostly none.
  std::vector<std::pair<std::string, std::string>> rows = {{"02", "07d0"}, {ToHex(p.Subtract(TBigInteger::CreateFromInt64(2)).GetBytes()), "01"}};
  // Three random rows, each a 255-byte peer value with a 32-byte private value.
  for (int i = 0; i < 3; ++i)
    rows.emplace_back(testing::RandomHex(255), testing::RandomHex(32));
  for (const auto &[y, x] : rows) {
    SCOPED_TRACE(y + " ^ " + x);
    // Python prints Z in minimal big-endian form without leading zeros, so the expectation is the
    // stripped form.
    const std::string z = testing::Lines(testing::RunPython(
        "import sys\ny, x, p = (int(a, 16) for a in sys.argv[1:])\nz = pow(y, x, p)\n"
        "print(z.to_bytes((z.bit_length() + 7) // 8, 'big').hex())\n",
        y + " " + x + " " + pHex))[0];
    const TBytes got = FiniteFieldDhPreMasterSecret(TBigInteger::CreateFromBytes(Hex(y)),
                                                    TBigInteger::CreateFromBytes(Hex(x)), p);
    EXPECT_EQ(ToHex(got), z);
  }
  // 2^2000 needs 2001 bits, which is 251 bytes; padded to the prime's 256 bytes it would have 5
  // leading zeros, so 251 shows that they are stripped.
  EXPECT_EQ(FiniteFieldDhPreMasterSecret(TBigInteger::CreateFromInt64(2), TBigInteger::CreateFromInt64(2000), p)
                .Length(),
            251u);
}

} // namespace
} // namespace bigcommerce
