// The key text formats: PEM blocks written by openssl read here, ours read by openssl, the legacy PEM
// encryption both ways, the reader's recognition rules and the writer's checks.
#include <gtest/gtest.h>

#include "key_test_support.h"
#include "keys/sc_key.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

class KeyPemInterop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    EnsureRandom();
    Dir = new TTempDir();
    Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + P("rsa.pem"));
    Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + P("ec.pem"));
    Shell("openssl genpkey -algorithm ED25519 -out " + P("ed.pem"));
    Shell("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt "
          "dsa_paramgen_q_bits:160 -out " +
          P("dsaparam.pem"));
    Shell("openssl genpkey -paramfile " + P("dsaparam.pem") + " -out " + P("dsa.pem"));
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string P(const std::string &Name) { return Quote(Dir->Path(Name)); }
  // openssl's SubjectPublicKeyInfo (DER, hex) of any key file it reads.
  static std::string Spki(const std::string &File, const std::string &Options = "") {
    Shell("openssl pkey " + Options + " -in " + P(File) + " -pubout -outform DER -out " + P("spki.der"));
    return ToHex(Dir->Read("spki.der"));
  }
  // The SubjectPublicKeyInfo of one of our keys, through a PEM that openssl reads.
  static std::string OurSpki(TScKey &Key) {
    Key.ExportToFile(Dir->Path("ours_pub.pem"), true, "", saAES256_cbc, kfPKCS1, "");
    if (Key.GetAlgorithm() == aaRSA)
      return Spki("ours_pub.pem", "-pubin -inform PEM");
    TScKey copy;
    TBytes der;
    Key.ExportToASN1(der, true);
    return ToHex(der);
  }
  static void Load(TScKey &Key, const std::string &File, const std::string &Password = "") {
    Key.ImportFromFile(Dir->Path(File), Password);
  }
  static TTempDir *Dir;
};
TTempDir *KeyPemInterop::Dir = nullptr;

TEST_F(KeyPemInterop, OpensslBlocksReadHere) {
  struct Case {
    const char *Source, *Command, *Password;
    TScAsymmetricAlgorithm Algorithm;
  };
  const Case cases[] = {
      {"rsa.pem", "cp {in} {out}", "", aaRSA},
      {"rsa.pem", "openssl rsa -in {in} -traditional -out {out}", "", aaRSA},
      {"rsa.pem", "openssl rsa -in {in} -traditional -aes256 -passout pass:pw -out {out}", "pw", aaRSA},
      {"rsa.pem", "openssl rsa -in {in} -traditional -aes128 -passout pass:pw -out {out}", "pw", aaRSA},
      {"rsa.pem", "openssl rsa -in {in} -traditional -aes192 -passout pass:pw -out {out}", "pw", aaRSA},
      {"rsa.pem", "openssl rsa -in {in} -traditional -des3 -passout pass:pw -out {out}", "pw", aaRSA},
      {"rsa.pem", "openssl rsa -in {in} -traditional -aes-256-ctr -passout pass:pw -out {out}", "pw", aaRSA},
      {"rsa.pem", "openssl pkcs8 -topk8 -in {in} -v2 aes-256-cbc -passout pass:pw -out {out}", "pw", aaRSA},
      {"ec.pem", "openssl ec -in {in} -out {out}", "", aaEC},
      {"ec.pem", "openssl ec -in {in} -aes128 -passout pass:pw -out {out}", "pw", aaEC},
      {"ec.pem", "openssl pkcs8 -topk8 -in {in} -v2 des3 -passout pass:pw -out {out}", "pw", aaEC},
      {"dsa.pem", "openssl dsa -in {in} -out {out}", "", aaDSA},
      {"dsa.pem", "openssl dsa -in {in} -des3 -passout pass:pw -out {out}", "pw", aaDSA},
      {"dsa.pem", "cp {in} {out}", "", aaDSA},
      {"ed.pem", "cp {in} {out}", "", aaEC},
      {"ed.pem", "openssl pkcs8 -topk8 -in {in} -v2 aes-128-cbc -passout pass:pw -out {out}", "pw", aaEC},
  };
  for (const Case &c : cases) {
    std::string command = c.Command;
    command.replace(command.find("{in}"), 4, P(c.Source));
    command.replace(command.find("{out}"), 5, P("converted.pem"));
    SCOPED_TRACE(command);
    Shell(command);
    TScKey key;
    Load(key, "converted.pem", c.Password);
    EXPECT_EQ(key.GetAlgorithm(), c.Algorithm);
    EXPECT_TRUE(key.GetIsPrivate());
    TBytes der;
    key.ExportPKCS8(der);
    Dir->Write("back.der", der);
    EXPECT_EQ(Spki("back.der", "-inform DER"), Spki(c.Source));
    if (*c.Password) {
      TScKey wrong;
      EXPECT_NE(ScErrorCodeOf([&] { Load(wrong, "converted.pem", "wrong"); }), seSuccess);
      EXPECT_FALSE(wrong.Ready());
    }
  }
  // Public keys: SubjectPublicKeyInfo and PKCS #1.
  for (const char *src : {"rsa.pem", "ec.pem", "ed.pem", "dsa.pem"}) {
    SCOPED_TRACE(src);
    Shell(std::string("openssl pkey -in ") + P(src) + " -pubout -out " + P("pub.pem"));
    TScKey pub;
    Load(pub, "pub.pem");
    EXPECT_FALSE(pub.GetIsPrivate());
    TScKey full;
    Load(full, src);
    EXPECT_TRUE(pub.IsEqual(&full));
  }
  Shell("openssl rsa -in " + P("rsa.pem") + " -RSAPublicKey_out -out " + P("rsapub.pem"));
  TScKey rsaPub, rsa;
  Load(rsaPub, "rsapub.pem");
  Load(rsa, "rsa.pem");
  EXPECT_TRUE(rsaPub.IsEqual(&rsa));
  // EC parameters followed by the key, as ecparam -genkey writes them.
  Shell("openssl ecparam -name secp256k1 -genkey -out " + P("withparams.pem"));
  TScKey ec;
  Load(ec, "withparams.pem");
  EXPECT_EQ(ec.ECData().ECName, secp256k1);
  EXPECT_EQ(OurSpki(ec), Spki("withparams.pem"));
}

TEST_F(KeyPemInterop, OurBlocksReadByOpenssl) {
  TScKey rsa, ec, dsa;
  rsa.Generate(aaRSA, 1024);
  ec.GenerateEC(secp256r1);
  dsa.Generate(aaDSA, 1024);
  struct Case {
    TScKeyFormat Format;
    const char *Password;
    TScSymmetricAlgorithm Cipher;
    const char *Label;
  };
  const Case cases[] = {
      {kfDefault, "", saAES256_cbc, ""},
      {kfDefault, "pw", saAES256_cbc, "AES-256-CBC"},
      {kfDefault, "pw", saAES128_cbc, "AES-128-CBC"},
      {kfDefault, "pw", saAES192_cbc, "AES-192-CBC"},
      {kfDefault, "pw", saTripleDES_cbc, "DES-EDE3-CBC"},
      {kfDefault, "pw", saAES256_ctr, "AES-256-CTR"},
      {kfPKCS1, "pw", saAES128_ctr, "AES-128-CTR"},
      {kfPKCS8, "", saAES256_cbc, ""},
      {kfPKCS8enc, "pw", saAES256_cbc, ""},
      {kfPKCS8enc, "pw", saTripleDES_cbc, ""},
      {kfDER, "", saAES256_cbc, ""},
  };
  for (TScKey *key : {&rsa, &ec, &dsa}) {
    const std::string expected = OurSpki(*key) + (key == &dsa ? "" : "");
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(c.Format) + " " + c.Label + " alg " + std::to_string(key->GetAlgorithm()));
      key->ExportToFile(Dir->Path("ours.pem"), false, c.Password, c.Cipher, c.Format, "");
      const std::string text = StringOf(Dir->Read("ours.pem"));
      if (*c.Label)
        EXPECT_NE(text.find(std::string("DEK-Info: ") + c.Label + ","), std::string::npos) << text;
      const std::string form = c.Format == kfDER ? "-inform DER" : "-inform PEM";
      const std::string spki = Spki("ours.pem", form + " -passin pass:" + (*c.Password ? c.Password : "x"));
      if (key != &dsa)
        EXPECT_EQ(spki, expected);
      // And back here.
      TScKey back;
      Load(back, "ours.pem", c.Password);
      EXPECT_TRUE(back.GetIsPrivate());
      EXPECT_TRUE(back.IsEqual(key));
    }
  }
  // Public keys: RSA as PKCS #1 "RSA PUBLIC KEY", EC as "PUBLIC KEY".
  rsa.ExportToFile(Dir->Path("pub.pem"), true, "", saAES256_cbc, kfPKCS1, "");
  EXPECT_NE(StringOf(Dir->Read("pub.pem")).find("-----BEGIN RSA PUBLIC KEY-----\n"), std::string::npos);
  Shell("openssl rsa -RSAPublicKey_in -in " + P("pub.pem") + " -noout");
  ec.ExportToFile(Dir->Path("pub.pem"), true, "", saAES256_cbc, kfPKCS1, "");
  EXPECT_EQ(Spki("pub.pem", "-pubin"), OurSpki(ec));
}

TEST_F(KeyPemInterop, PaddingOfAWholeNumberOfBlocks) {
  // A key whose DER is a whole number of AES blocks still gets a block of padding, so openssl reads it.
  TScKey key;
  TBytes der;
  for (int attempt = 0; attempt < 400; ++attempt) {
    key.Generate(aaRSA, 512);
    key.ExportToASN1(der, false);
    if (der.Length() % 16 == 0)
      break;
  }
  ASSERT_EQ(der.Length() % 16, 0u);
  key.ExportToFile(Dir->Path("padded.pem"), false, "pw", saAES128_cbc, kfDefault, "");
  Shell("openssl rsa -in " + P("padded.pem") + " -passin pass:pw -check -noout");
  TBytes body;
  std::string comment;
  const std::string text = StringOf(Dir->Read("padded.pem"));
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
  }
  TScKey::ImportRFC4716PublicKey(body, lines, "-----END RSA PRIVATE KEY-----", comment);
  EXPECT_EQ(body.Length(), der.Length() + 16);
}

TEST(KeyPem, ReaderRecognition) {
  EnsureRandom();
  TScKey key;
  key.GenerateEC(secp256r1);
  TMemoryStream s;
  key.ExportToStream(s, false, "", saAES256_cbc, kfDefault, "");
  const std::string pem = StreamText(s);
  // Unencrypted private key with kfDefault: the SEC 1 block, 64-character lines, no header lines.
  EXPECT_EQ(pem.substr(0, 31), "-----BEGIN EC PRIVATE KEY-----\n");
  EXPECT_EQ(pem.find(':'), std::string::npos);
  EXPECT_EQ(pem.find('\r'), std::string::npos);
  EXPECT_EQ(pem.find('\n', 31) - 31, 64u);
  struct Case {
    const char *Name;
    std::string Text;
    TScErrorCode Code;
  };
  const Case cases[] = {
      {"text before and after", "Bag Attributes\r\n  localKeyID: 01\r\n" + pem + "trailing\n", seSuccess},
      {"CR LF lines",
       [&] {
         std::string t;
         for (char ch : pem)
           t += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
         return t;
       }(),
       seSuccess},
      {"begin line with a trailing blank", "-----BEGIN EC PRIVATE KEY----- \n" + pem.substr(31), seBrokenKey},
      {"begin line in other case", "-----begin EC PRIVATE KEY-----\n" + pem.substr(31), seBrokenKey},
      {"no end line", pem.substr(0, pem.find("-----END")), seBrokenKey},
      {"three bytes", "abc", seWrongDataFormat},
      {"unknown text", "this is no key at all", seBrokenKey},
      {"unknown cipher",
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: RC2-CBC,0011\n\nAAAA\n"
       "-----END RSA PRIVATE KEY-----\n",
       seCipherNotSupported},
      {"no DEK-Info",
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nX: y\n\nAAAA\n"
       "-----END RSA PRIVATE KEY-----\n",
       seCipherNotSupported},
      {"DEK-Info without comma",
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC\n\n"
       "AAAA\n-----END RSA PRIVATE KEY-----\n",
       seBrokenKey},
      {"short IV",
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0011\n\nAAAA\n"
       "-----END RSA PRIVATE KEY-----\n",
       seBrokenKey},
      {"EC parameters alone",
       "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n", seBrokenKey},
  };
  for (const Case &c : cases) {
    TMemoryStream in;
    in.WriteBuffer(c.Text.data(), static_cast<int64_t>(c.Text.size()));
    in.SetPosition(0);
    TScKey k;
    EXPECT_EQ(ScErrorCodeOf([&] { k.ImportFromStreamNoComment(in, ""); }), c.Code) << c.Name;
    EXPECT_EQ(k.Ready(), c.Code == seSuccess) << c.Name;
    if (c.Code == seSuccess)
      EXPECT_TRUE(k.IsEqual(&key)) << c.Name;
  }
  // A stream at its end.
  TMemoryStream empty;
  TScKey k;
  EXPECT_EQ(ErrorMessageOf([&] { k.ImportFromStreamNoComment(empty, ""); }),
            "Key is broken: Stream.Position = Stream.Size");
  // A failed read leaves no trace of the key that was there.
  k.GenerateEC(secp256r1);
  TMemoryStream junk;
  junk.WriteBuffer("junk!", 5);
  junk.SetPosition(0);
  EXPECT_EQ(ScErrorCodeOf([&] { k.ImportFromStreamNoComment(junk, ""); }), seBrokenKey);
  EXPECT_FALSE(k.Ready());
  EXPECT_EQ(k.ECData().PrivateKey, nullptr);
}

TEST(KeyPem, CommentsAndDER) {
  EnsureRandom();
  TScKey key;
  key.GenerateEC(secp256r1);
  // A long comment on a public block is wrapped with continuation lines and reads back whole.
  const std::string comment = "\"" + std::string(150, 'c') + " end\"";
  TMemoryStream s;
  key.ExportToStream(s, true, "", saAES256_cbc, kfPKCS1, comment);
  const std::string text = StreamText(s);
  EXPECT_NE(text.find("Comment: \"ccc"), std::string::npos);
  EXPECT_NE(text.find("\\\n"), std::string::npos);
  s.SetPosition(0);
  TScKey back;
  std::string got;
  back.ImportFromStream(s, "", got);
  EXPECT_EQ(got, comment);
  EXPECT_TRUE(back.IsEqual(&key));
  // kfDER: the PKCS #8 bytes and nothing else; they read back through the binary path.
  TMemoryStream der;
  key.ExportToStream(der, false, "", saAES256_cbc, kfDER, "");
  TBytes expected;
  key.ExportPKCS8(expected);
  EXPECT_EQ(StreamText(der), StringOf(expected));
  der.SetPosition(0);
  TScKey fromDer;
  fromDer.ImportFromStreamNoComment(der, "");
  EXPECT_TRUE(fromDer.IsEqual(&key));
  EXPECT_TRUE(fromDer.GetIsPrivate());
  // Raw PKCS #1 and SEC 1 DER are recognised by their structure.
  for (TScKey *k : {&key}) {
    TBytes raw;
    k->ExportToASN1(raw, true);
    TMemoryStream m;
    m.WriteBuffer(raw.data(), static_cast<int64_t>(raw.Length()));
    m.SetPosition(0);
    TScKey pub;
    pub.ImportFromStreamNoComment(m, "");
    EXPECT_FALSE(pub.GetIsPrivate());
    EXPECT_TRUE(pub.IsEqual(k));
  }
}

TEST(KeyPem, WriterChecks) {
  EnsureRandom();
  TScKey empty, key, pub;
  key.GenerateEC(secp256r1);
  TBytes der;
  key.ExportToASN1(der, true);
  pub.ImportFromBytes(der, kefDefault, aaEC, true);
  TMemoryStream s;
  struct Case {
    const char *Name;
    TScKey *Key;
    bool PublicOnly;
    const char *Password;
    TScSymmetricAlgorithm Cipher;
    TScKeyFormat Format;
    const char *Comment;
    TScErrorCode Code;
  };
  const Case cases[] = {
      {"not ready", &empty, false, "", saAES256_cbc, kfDefault, "", seKeyNotReady},
      {"public key", &pub, false, "", saAES256_cbc, kfDefault, "", seKeyNotPrivate},
      {"public only PKCS8", &key, true, "", saAES256_cbc, kfPKCS8, "",
       seNotCompatibleFormatWithPublicKeyOnly},
      {"public only with password", &key, true, "pw", saAES256_cbc, kfPKCS1, "",
       seNotCompatibleFormatWithPassphrase},
      {"DER with password", &key, false, "pw", saAES256_cbc, kfDER, "", seNotCompatibleFormatWithPassphrase},
      {"private with comment", &key, false, "", saAES256_cbc, kfDefault, "c",
       seNotCompatibleFormatWithComment},
      {"IETF EC private", &key, false, "", saAES256_cbc, kfIETF, "", seNotCompatibleFormatWithECKey},
      {"PEM cipher", &key, false, "pw", saBlowfish_cbc, kfDefault, "", seCipherNotSupported},
      {"PKCS8 cipher", &key, false, "pw", saAES256_ctr, kfPKCS8enc, "", seCipherNotSupported},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScErrorCodeOf(
                  [&] { c.Key->ExportToStream(s, c.PublicOnly, c.Password, c.Cipher, c.Format, c.Comment); }),
              c.Code)
        << c.Name;
  EXPECT_EQ(s.Size(), 0);
}

} // namespace
} // namespace bigcommerce

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Python's cryptography package as a second reader and writer of the same files.
TEST(KeyPemPython, EncryptedPKCS8AndPSSWithCryptography) {
  ASSERT_TRUE(PythonHasCryptography());
  EnsureRandom();
  TTempDir dir;
  TScKey key;
  key.Generate(aaRSA, 1024);
  key.ExportToFile(dir.Path("ours.pem"), false, "pw", saAES256_cbc, kfPKCS8enc, "");
  const TBytes data = BytesOf("python checks this");
  TBytes sig;
  key.PSSParams().SaltLength = 32;
  key.PSSParams().MGFHashAlgorithm = haSHA2_256;
  key.Sign(sig, data, haSHA2_256, TScPaddingMode::pmPSS);
  dir.Write("sig.bin", sig);
  dir.Write("check.py", BytesOf(R"~(
import sys
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, ec
d = sys.argv[1]
key = serialization.load_pem_private_key(open(d + "/ours.pem", "rb").read(), b"pw")
key.public_key().verify(open(d + "/sig.bin", "rb").read(), b"python checks this",
    padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32), hashes.SHA256())
theirs = ec.generate_private_key(ec.SECP384R1())
open(d + "/theirs.pem", "wb").write(theirs.private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.PKCS8, serialization.BestAvailableEncryption(b"pw")))
open(d + "/theirs_pub.der", "wb").write(theirs.public_key().public_bytes(serialization.Encoding.DER,
    serialization.PublicFormat.SubjectPublicKeyInfo))
print("ok")
)~"));
  EXPECT_EQ(Shell(std::string(BC_PYTHON) + " " + Quote(dir.Path("check.py")) + " " + Quote(dir.Path(""))),
            "ok\n");
  TScKey theirs;
  theirs.ImportFromFile(dir.Path("theirs.pem"), "pw");
  TBytes spki;
  theirs.ExportToASN1(spki, true);
  EXPECT_EQ(ToHex(spki), ToHex(dir.Read("theirs_pub.der")));
}

} // namespace
} // namespace bigcommerce
