// Key derivation, Argon2 and one-time passwords against RFC vectors, Python and command-line tools.
#include <gtest/gtest.h>

#include <sstream>

#include "crypto/cipher_factory.h"
#include "pki/argon2.h"
#include "pki/asn1_compiler.h"
#include "pki/kdf.h"
#include "pki/tests/pki_test_util.h"
#include "pki/totp.h"
#include "rtl/strings.h"

using namespace bigcommerce;
using namespace bigcommerce::pkitest;
using bigcommerce::testing::RunCommand;
using bigcommerce::testing::RunPython;
using KDF = TScKeyDerivationProcessor;

namespace {
// ToHex output is compared to Python's and openssl's lowercase hex, so it is lowercased first.
std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(tolower(c));
  return s;
}
} // namespace

// RFC 6070 vectors (HMAC-SHA-1) and Python's hashlib for the other PRFs.
TEST(Pbkdf2, Rfc6070AndHashlib) {
  struct Case {
    const char *pw, *salt;
    int iters, len;
    const char *hex;
  } rfc[] = {{"password", "salt", 1, 20, "0C8F3569888F28555F1932429C21D7EF468CC74C"},
             {"password", "salt", 2, 20, "EA2AE9D11CA3B1BD03FC1E171440BBAFDAC4A33C"},
             {"password", "salt", 4096, 20, "4B1C0F64B4E1AC208BD70B3CC21A0C3054156920"},
             {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
              "3D2EEC4FE41C849B80C8D83662C0E44A8B291A964CF2F07038"}};
  for (auto &c : rfc)
    EXPECT_EQ(ToHex(KDF::PBKDF2(c.pw, BytesOf(c.salt), c.len, c.iters, haSHA1)), c.hex) << c.iters;
  struct Auto {
    int len, iters;
    const char *hash;
  } autos[] = {{32, 2048, "sha256"}, {32, 2047, "sha1"}, {24, 10000, "sha1"}};
  // No hash is passed to PBKDF2 here. The Python reference names the hash each length and count
  // pair is expected to use, sha256 for 2048 iterations and sha1 for 2047.
  for (auto &a : autos) {
    std::string ref = RunPython("import hashlib,sys\nprint(hashlib.pbkdf2_hmac('" + std::string(a.hash) +
                                "', b'pw', b'NaCl', " + std::to_string(a.iters) + ", " +
                                std::to_string(a.len) + ").hex())");
    EXPECT_EQ(Lower(ToHex(KDF::PBKDF2("pw", BytesOf("NaCl"), a.len, a.iters))), Trim(ref)) << a.iters;
  }
  for (auto h : {haSHA2_512, haSHA2_384, haSHA2_224}) {
    std::string name = h == haSHA2_512 ? "sha512" : h == haSHA2_384 ? "sha384" : "sha224";
    std::string ref = RunPython("import hashlib\nprint(hashlib.pbkdf2_hmac('" + name +
                                "', 'pässword'.encode(), b'salt', 3, 100).hex())");
    // The password is passed as UTF-8 bytes, matching Python's default str.encode().
    EXPECT_EQ(Lower(ToHex(KDF::PBKDF2("p\xC3\xA4ssword", BytesOf("salt"), 100, 3, h))), Trim(ref)) << name;
  }
}

TEST(Pbkdf1, EvpBytesToKeyAgainstOpensslEnc) {
  std::string out =
      RunCommand("openssl enc -aes-256-cbc -P -S 0102030405060708 -pass pass:secret -md md5 2>/dev/null");
  // 48 bytes with one MD5 round cover the 32-byte AES-256 key followed by the 16-byte IV that
  // openssl enc -P prints.
  TBytes kiv = KDF::DeriveKeyPBKDF1(haMD5, "secret", Hex("0102030405060708"), 48, 1, false);
  EXPECT_NE(out.find("key=" + ToHex(kiv.Copy(0, 32))), std::string::npos) << out;
  EXPECT_NE(out.find("iv =" + ToHex(kiv.Copy(32, 16))), std::string::npos) << out;
  // a salt past 8 bytes is cut; DigestLast changes only the later blocks
  EXPECT_EQ(ToHex(KDF::DeriveKeyPBKDF1(haMD5, "pw", Hex("0102030405060708AABBCCDD"), 32, 3, false)),
            ToHex(KDF::DeriveKeyPBKDF1(haMD5, "pw", Hex("0102030405060708"), 32, 3, false)));
  TBytes a = KDF::DeriveKeyPBKDF1(haMD5, "pw", TBytes(), 32, 1, false);
  TBytes b = KDF::DeriveKeyPBKDF1(haMD5, "pw", TBytes(), 32, 1, true);
  EXPECT_EQ(ToHex(a.Copy(0, 16)), ToHex(b.Copy(0, 16)));
  EXPECT_NE(ToHex(a.Copy(16, 16)), ToHex(b.Copy(16, 16)));
  // Zero iterations and an empty password still yield the requested 16 bytes.
  EXPECT_EQ(KDF::DeriveKeyPBKDF1(haMD5, "", TBytes(), 16, 0, false).size(), 16u);
}

// The PKCS #12 derivation against openssl's PKCS12KDF (which takes the BMPString password bytes).
TEST(Pkcs12Kdf, AgainstOpenssl) {
  struct Case {
    const char *pw;
    const char *salt;
    int id, iters, len;
    const char *digest;
    TScHashAlgorithm hash;
  } cases[] = {{"smeg", "0A58CF64530D823F", 1, 1, 24, "SHA1", haSHA1},
               {"smeg", "0A58CF64530D823F", 2, 1, 8, "SHA1", haSHA1},
               {"queeg", "05DEC959ACFF72F7", 1, 1000, 24, "SHA1", haSHA1},
               {"a much longer password than one block of sixty-four bytes, to wrap", "01020304", 3, 7, 70,
                "SHA256", haSHA2_256},
               {"x", "AABB", 1, 2, 150, "SHA512", haSHA2_512},
               {"", "0102030405060708", 1, 2, 20, "SHA384", haSHA2_384}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.pw);
    std::string hexpass;
    // The password is turned into BMPString bytes for openssl. Each ASCII character gets a 00 high
    // byte, and a 0000 terminator follows. For example, "smeg" becomes 0073006D006500670000. An
    // empty password is passed as an empty plain pass with no terminator.
    for (const char *p = c.pw; *p; ++p)
      hexpass += "00" + ToHex(TBytes{static_cast<uint8_t>(*p)});
    if (*c.pw)
      hexpass += "0000";
    std::string cmd = "openssl kdf -keylen " + std::to_string(c.len) + " -kdfopt digest:" + c.digest +
                      (hexpass.empty() ? std::string(" -kdfopt pass:") : " -kdfopt hexpass:" + hexpass) +
                      " -kdfopt hexsalt:" + c.salt + " -kdfopt iter:" + std::to_string(c.iters) +
                      " -kdfopt id:" + std::to_string(c.id) + " PKCS12KDF";
    std::string ref = Trim(RunCommand(cmd));
    std::string plain;
    // openssl kdf prints colon-separated hex pairs, so the colons are dropped before comparing.
    for (char ch : ref)
      if (ch != ':')
        plain += ch;
    TBytes mine =
        KDF::DeriveKeyPKCS12(c.hash, c.pw, Hex(c.salt), static_cast<TKeyPurpose>(c.id - 1), c.iters, c.len);
    EXPECT_EQ(ToHex(mine), plain);
  }
  // Purpose 3 (id 4) is outside the accepted range and raises an argument exception.
  EXPECT_THROW(KDF::DeriveKeyPKCS12(haSHA1, "a", TBytes{1}, static_cast<TKeyPurpose>(3), 1, 8),
               EArgumentException);
}

TEST(BcryptPbkdf, AgainstPythonBcrypt) {
  // The lengths 32, 48 and 7 cover an output shorter than, equal to and longer than 32 bytes, with
  // 4 rounds.
  for (int len : {32, 48, 7}) {
    std::string ref =
        RunPython("import bcrypt,warnings\nwarnings.simplefilter('ignore')\nprint(bcrypt.kdf(b'hunter2', "
                  "b'0123456789abcdef', " +
                  std::to_string(len) + ", 4).hex())");
    EXPECT_EQ(Lower(ToHex(KDF::BCryptPBKDF("hunter2", BytesOf("0123456789abcdef"), 4, len))), Trim(ref))
        << len;
  }
}

// Encrypted PKCS #8 files openssl wrote, decrypted through CreateCipherByPBE: with a PRF named in
// the parameters (SHA-512 and SHA-1) and with PBES2 over triple DES.
TEST(CreateCipherByPBE, DecryptsOpensslPkcs8) {
  struct Case {
    const char *file, *plain;
  } cases[] = {{"ec8enc.der", "ec8.der"}, {"ec8enc_sha1.der", "ec8.der"}, {"rsa8enc.der", "rsa8.der"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    TScASN1Compiler p;
    ASSERT_TRUE(p.ParseBytes(asn1_PRIVATE_KEY_PKCS8ENC_DESC, OpensslFile(c.file)));
    // Items[0] of the algorithm identifier is the scheme OID and Items[1] its encoded parameters.
    // These are the two inputs CreateCipherByPBE needs besides the password.
    auto *alg = static_cast<TScComplexLexemInfo *>(p.GetValueByName("EncryptionAlgorithm"));
    auto cipher = KDF::CreateCipherByPBE(alg->Items[0]->AsOID(), alg->Items[1]->EncodedData(), "secret");
    ASSERT_TRUE(cipher);
    TBytes data = p.GetValueByName("EncryptedData")->AsBytes();
    // Decryption leaves the padding in place, so only the first expected.size() bytes are compared
    // with the plain file.
    cipher->DecryptInPlace(data.data(), static_cast<int>(data.size()));
    TBytes expected = OpensslFile(c.plain);
    EXPECT_EQ(ToHex(data.Copy(0, expected.size())), ToHex(expected));
  }
  // Parameters that do not fit the named scheme make CreateCipherByPBE return an empty result
  // rather than a cipher, while the RC4 parameters below produce one.
  EXPECT_FALSE(KDF::CreateCipherByPBE("1.2.840.113549.1.5.12", Hex("3000"), "x"));
  EXPECT_FALSE(KDF::CreateCipherByPBE("1.2.840.113549.1.12.1.7", Hex("3007040100020101"), "x"));
  EXPECT_FALSE(KDF::CreateCipherByPBE("1.2.840.113549.1.5.13", Hex("0500"), "x"));
  auto rc4 = KDF::CreateCipherByPBE("1.2.840.113549.1.12.1.1", Hex("300B0405AABBCCDDEE020203E8"), "x");
  EXPECT_TRUE(rc4);
}

// Iteration counts from parameters are bounded by settings: the defaults take what tools write, a
// lowered bound refuses a count above it before deriving, and the error names the setting.
TEST(CreateCipherByPBE, IterationCountsAreBoundedBySettings) {
  // The limits are global. They are saved here and restored at the end, and EXPECT (not ASSERT) is
  // used in between so a failure cannot skip the restore and leak lowered limits into later tests.
  const TKdfLimits saved = GetKdfLimits();
  EXPECT_EQ(saved.MaxPBKDF2Iterations, 10000000);
  EXPECT_EQ(saved.MaxPKCS12Iterations, 10000000);
  EXPECT_EQ(saved.MaxBcryptRounds, 1024);
  EXPECT_EQ(saved.MaxArgon2MemoryKiB, 1048576);
  EXPECT_EQ(saved.MaxArgon2Passes, 64);
  EXPECT_EQ(saved.MaxArgon2Lanes, 64);
  const std::string pbes2 = ToHex(KDF::EncodePBES2Parameters(Hex("0102030405060708"), 2048, haSHA2_256,
                                                             "2.16.840.1.101.3.4.1.42", TBytes(16)));
  const std::string pkcs12 = "300E0408AABBCCDDEEFF0011020207D0"; // 2000 iterations
  // Returns the error text when derivation is refused and an empty string when a cipher is
  // created, so "" below means the count was accepted.
  auto message = [](const std::string &Oid, const std::string &Params) {
    try {
      KDF::CreateCipherByPBE(Oid, Hex(Params), "x");
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, seWrongDataFormat);
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message("1.2.840.113549.1.5.13", pbes2), "");
  EXPECT_EQ(message("1.2.840.113549.1.12.1.3", pkcs12), "");
  TKdfLimits low = saved;
  // Each limit is set one below the count in its parameters (2048 and 2000), so both are rejected
  // by exactly one.
  low.MaxPBKDF2Iterations = 2047;
  low.MaxPKCS12Iterations = 1999;
  SetKdfLimits(low);
  EXPECT_EQ(message("1.2.840.113549.1.5.13", pbes2),
            "The PBKDF2 iteration count 2048 is above the limit 2047 (MaxPBKDF2Iterations)");
  EXPECT_EQ(message("1.2.840.113549.1.12.1.3", pkcs12),
            "The PKCS #12 iteration count 2000 is above the limit 1999 (MaxPKCS12Iterations)");
  SetKdfLimits(saved);
}

// What EncodePBES2Parameters writes, openssl reads: a file encrypted by us decrypts with openssl.
TEST(CreateCipherByPBE, WrittenParametersReadByOpenssl) {
  TBytes salt = Hex("0102030405060708"), iv = Hex("00112233445566778899AABBCCDDEEFF");
  // The same parameters are used to build our cipher and written into the file, so openssl derives
  // the same key and IV.
  TBytes params = KDF::EncodePBES2Parameters(salt, 2000, haSHA2_512, "2.16.840.1.101.3.4.1.42", iv);
  auto cipher = KDF::CreateCipherByPBE("1.2.840.113549.1.5.13", params, "secret");
  ASSERT_TRUE(cipher);
  TBytes plain = OpensslFile("ec8.der");
  // Padding is always 1..16 bytes, each holding the pad count. A plain text that is already a
  // multiple of 16 gains a full block of sixteen 16s.
  size_t pad = 16 - plain.size() % 16;
  TBytes buf(plain.size() + pad);
  std::copy(plain.begin(), plain.end(), buf.begin());
  for (size_t i = plain.size(); i < buf.size(); ++i)
    buf[i] = static_cast<uint8_t>(pad);
  cipher->EncryptInPlace(buf.data(), static_cast<int>(buf.size()));
  // The outer SEQUENCE (0x30) holds the algorithm identifier SEQUENCE and an OCTET STRING (0x04)
  // of the ciphertext. Each length is appended only after its body is complete, since DER needs it
  // in front.
  std::string algId = "\x30";
  std::string algBody = std::string("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x05\x0D", 11) + StringOf(params);
  AppendDerLength(algId, static_cast<int64_t>(algBody.size()));
  algId += algBody;
  std::string octets = "\x04";
  AppendDerLength(octets, static_cast<int64_t>(buf.size()));
  octets += StringOf(buf);
  std::string file = "\x30";
  AppendDerLength(file, static_cast<int64_t>(algId.size() + octets.size()));
  file += algId + octets;
  std::string path = OpensslFolder() + "/ours_enc.der";
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  RunCommand("openssl pkcs8 -inform DER -in " + path + " -passin pass:secret -outform DER -out " + path +
             ".out");
  // openssl writes the key back in its SEC 1 form
  EXPECT_EQ(ToHex(ReadFile(path + ".out")), ToHex(OpensslFile("ec1.der")));
}

namespace {
// Builds n bytes all equal to v, for the repeated-byte inputs of the vectors.
TBytes Fill(int n, uint8_t v) {
  TBytes b(n);
  std::fill(b.begin(), b.end(), v);
  return b;
}
} // namespace

// RFC 9106 section 5 (32 KiB, 3 passes, 4 lanes, secret and associated data).
TEST(Argon2, Rfc9106Vectors) {
  struct Case {
    std::unique_ptr<TArgon2> a;
    const char *tag;
  };
  Case cases[] = {
      {std::make_unique<TArgon2d>(32), "512B391B6F1162975371D30919734294F868E3BE3984F3C1A13A4DB9FABE4ACB"},
      {std::make_unique<TArgon2i>(32), "C814D9D1DC7F37AA13F0D77F2494BDA1C8DE6B016DD388D29952A4C4672B6CE8"},
      {std::make_unique<TArgon2id>(32), "0D640DF58D78766C08C037A34A8B53C9D01EF0452D75B65EB52520E96B01E659"}};
  for (auto &c : cases) {
    // Salt, secret and associated data are filled with 0x02, 0x03 and 0x04, and the password with
    // 0x01. Four lanes over 32 KiB gives each lane 8 KiB.
    c.a->Salt = Fill(16, 2);
    c.a->KnownSecret = Fill(8, 3);
    c.a->AssociatedData = Fill(12, 4);
    c.a->DegreeOfParallelism = 4;
    c.a->MemorySize = 32;
    c.a->Iterations = 3;
    EXPECT_EQ(ToHex(c.a->ComputeHash(Fill(32, 1))), c.tag);
    // a second run on the same object gives the same hash
    EXPECT_EQ(ToHex(c.a->ComputeHash(Fill(32, 1))), c.tag);
  }
}

TEST(Argon2, AgainstArgon2Command) {
  struct Case {
    const char *flag;
    int t, logm, p, len;
  } cases[] = {{"-id", 2, 6, 2, 32}, {"-i", 1, 5, 1, 80}, {"-d", 3, 7, 3, 100}, {"-id", 1, 3, 1, 4}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.flag);
    std::string ref = Trim(RunCommand("argon2 somesalt " + std::string(c.flag) + " -t " +
                                          std::to_string(c.t) + " -m " + std::to_string(c.logm) + " -p " +
                                          std::to_string(c.p) + " -l " + std::to_string(c.len) + " -r",
                                      "password"));
    std::unique_ptr<TArgon2> a;
    if (std::string(c.flag) == "-id")
      a = std::make_unique<TArgon2id>(c.len);
    else if (std::string(c.flag) == "-i")
      a = std::make_unique<TArgon2i>(c.len);
    else
      a = std::make_unique<TArgon2d>(c.len);
    a->Salt = BytesOf("somesalt");
    a->Iterations = c.t;
    // The argon2 command takes memory as a power of two, so -m 6 means 64 KiB.
    a->MemorySize = 1 << c.logm;
    a->DegreeOfParallelism = c.p;
    EXPECT_EQ(Lower(ToHex(a->ComputeHash(BytesOf("password")))), ref);
  }
}

TEST(Argon2, Validation) {
  auto err = [](TArgon2 &a) {
    try {
      a.ComputeHash(BytesOf("pw"));
    } catch (const EInvalidOperation &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // A new object has no iteration count set, so the iteration check fails before any other setting
  // is looked at.
  TArgon2id fresh(80);
  EXPECT_EQ(err(fresh), "Cannot perform an Argon2 Hash with out at least 1 iteration");
  // An 80-byte output is accepted, but 1025 is one past the supported 1024.
  TArgon2id big(1025);
  EXPECT_EQ(err(big), "Current implementation of Argon2 only supports generating up to 1024 bytes");
  TArgon2id a(32);
  a.Iterations = 1;
  a.MemorySize = 3;
  a.DegreeOfParallelism = 1;
  EXPECT_EQ(err(a), "Argon2 requires a minimum of 4kB of memory (MemorySize >= 4)");
  // Two lanes need 4 blocks each, i.e. 8 KiB, so 7 KiB is refused.
  a.MemorySize = 7;
  a.DegreeOfParallelism = 2;
  EXPECT_EQ(err(a), "Memory should be enough to provide at least 4 blocks per DegreeOfParallelism");
  a.DegreeOfParallelism = 0;
  EXPECT_EQ(err(a), "Argon2 requires at least 1 thread (DegreeOfParallelism)");
  // lanes and memory past what 32-bit arithmetic and the allocator can take are refused up front
  a.DegreeOfParallelism = 0x40000000;
  a.MemorySize = 0x7FFFFFFF;
  EXPECT_EQ(err(a), "Argon2 supports at most 16777215 lanes (DegreeOfParallelism)");
  a.DegreeOfParallelism = 1;
  EXPECT_EQ(err(a), "Argon2 supports at most 4194304 KiB of memory (MemorySize)");
  // Exactly 1024 bytes with 8 KiB on one lane is the accepted edge.
  TArgon2id max(1024);
  max.Iterations = 1;
  max.MemorySize = 8;
  max.DegreeOfParallelism = 1;
  EXPECT_EQ(max.ComputeHash(BytesOf("pw")).size(), 1024u);
}

// A 16-byte digest: the truncation offset is bounded so that its four octets lie inside the digest
// (Python's hmac computes the reference with the same bound).
TEST(Totp, SixteenByteDigestsStayInsideTheHmac) {
  const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  // The reference caps the truncation offset at len(d) - 4. For a 16-byte MD5 digest whose last
  // byte has low nibble 14 or 15, the offset becomes 12, so the four bytes read end at the
  // digest's last byte.
  std::string ref = RunPython(R"(import hmac, hashlib, base64
key = base64.b32decode(')" + secret +
                              R"(')
out = []
for counter in range(200):
    d = hmac.new(key, counter.to_bytes(8, 'big'), hashlib.md5).digest()
    o = min(d[-1] & 15, len(d) - 4)
    out.append(str((int.from_bytes(d[o:o+4], 'big') & 0x7fffffff) % 100000000))
print(' '.join(out)))");
  std::istringstream in(ref);
  for (int counter = 0; counter < 200; ++counter) {
    int expect = -1;
    in >> expect;
    // With a 30-second step, time counter*30 lands exactly on counter. Eight digits means the
    // result is the 31-bit value mod 100000000.
    EXPECT_EQ(TTOTPToken::ComputeCodeAt(secret, counter * 30LL, 30, 8, haMD5), expect) << counter;
  }
}

// RFC 6238 appendix B, and oathtool at other moments.
TEST(Totp, Rfc6238AndOathtool) {
  // The three base32 secrets are the ASCII keys of 20, 32 and 64 bytes used for SHA-1, SHA-256 and
  // SHA-512.
  std::string s1 =
      Trim(RunPython("import base64\nprint(base64.b32encode(b'12345678901234567890').decode())"));
  std::string s256 =
      Trim(RunPython("import base64\nprint(base64.b32encode(b'1234567890'*3+b'12').decode())"));
  std::string s512 =
      Trim(RunPython("import base64\nprint(base64.b32encode(b'1234567890'*6+b'1234').decode())"));
  struct Case {
    int64_t t;
    int sha1, sha256, sha512;
  } cases[] = {{59, 94287082, 46119246, 90693936},         {1111111109, 7081804, 68084774, 25091201},
               {1111111111, 14050471, 67062674, 99943326}, {1234567890, 89005924, 91819424, 93441116},
               {2000000000, 69279037, 90698825, 38618901}, {20000000000, 65353130, 77737706, 47863826}};
  for (auto &c : cases) {
    EXPECT_EQ(TTOTPToken::ComputeCodeAt(s1, c.t, 30, 8, haSHA1), c.sha1) << c.t;
    EXPECT_EQ(TTOTPToken::ComputeCodeAt(s256, c.t, 30, 8, haSHA2_256), c.sha256) << c.t;
    EXPECT_EQ(TTOTPToken::ComputeCodeAt(s512, c.t, 30, 8, haSHA2_512), c.sha512) << c.t;
  }
  for (int64_t t : {1700000000LL, 1000000007LL}) {
    // oathtool takes a date rather than a timestamp, so Python renders the moment in UTC first.
    std::string when =
        Trim(RunPython("import datetime\nprint(datetime.datetime.fromtimestamp(" + std::to_string(t) +
                       ", datetime.timezone.utc).strftime('%Y-%m-%d %H:%M:%S UTC'))"));
    std::string ref = Trim(RunCommand("oathtool --totp=sha256 -b -d 6 -s 60 -N '" + when + "' " + s256));
    // The oathtool run uses a 60-second step and 6 digits, so these checks cover settings other
    // than 30 and 8.
    EXPECT_EQ(TTOTPToken::ComputeCodeAt(s256, t, 60, 6, haSHA2_256), std::stoi(ref)) << t;
  }
  // Zero digits gives 0, since any value mod 10^0 = 1 is 0.
  EXPECT_EQ(TTOTPToken::ComputeCodeAt(s1, 59, 30, 0, haSHA1), 0);
  // A negative digit count and one of 10 are both refused.
  for (int bad : {-1, 10})
    EXPECT_THROW(TTOTPToken::ComputeCodeAt(s1, 59, 30, bad, haSHA1), EScError);
  // A zero or negative time step is refused rather than divided by.
  for (int step : {0, -30})
    EXPECT_THROW(TTOTPToken::ComputeCodeAt(s1, 59, step, 6, haSHA1), EScError);
  // With the current time, only the range is checked, since the expected code changes from moment
  // to moment.
  EXPECT_GE(TTOTPToken::ComputeCode(s1, 30, 6, haSHA1), 0);
}
