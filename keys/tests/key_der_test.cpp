// The DER key structures and CryptoAPI blobs against the openssl command line, both ways: keys that
// openssl writes are read here with the same public key, and keys written here are read by openssl.
// Signatures and OAEP ciphertexts are exchanged the same way.
#include <gtest/gtest.h>

#include "crypto/cipher_factory.h"
#include "key_test_support.h"
#include "keys/ec_f2m.h"
#include "keys/ec_fp.h"
#include "keys/ec_signature_der.h"
#include "keys/sc_key.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// One key kind: how openssl makes it, and how to ask openssl for its public half in DER.
struct KeyKind {
  // The stem of the PEM file that SetUpTestSuite writes, and the key looked up in Generate.
  const char *Name;
  const char *GenPKey; // arguments of openssl genpkey
  // The algorithm that the imported key must report; Ed25519 and X25519 keys count as aaEC.
  TScAsymmetricAlgorithm Algorithm;
};

// Every name here must also be handled by Generate, whose map lookup throws std::out_of_range for
// an unknown name.
const KeyKind Kinds[] = {
    {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024", aaRSA},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", aaEC},
    {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", aaEC},
    {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", aaEC},
    {"k256", "-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1", aaEC},
    {"b163", "-algorithm EC -pkeyopt ec_paramgen_curve:sect163k1", aaEC},
    {"b233", "-algorithm EC -pkeyopt ec_paramgen_curve:sect233r1", aaEC},
    {"ed25519", "-algorithm ED25519", aaEC},
    {"x25519", "-algorithm X25519", aaEC},
};

class KeyDerInterop : public ::testing::Test {
protected:
  // Runs once before the suite. All keys are made here and every test reads the same files, so
  // rsa.pem, dsa.pem and the Kinds files exist before any test starts.
  static void SetUpTestSuite() {
    EnsureRandom();
    Dir = new TTempDir();
    // One DSA domain for every DSA test (1024-bit P, 160-bit Q).
    Shell("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt "
          "dsa_paramgen_q_bits:160 -out " +
          P("dsaparam.pem"));
    Shell("openssl genpkey -paramfile " + P("dsaparam.pem") + " -out " + P("dsa.pem"));
    for (const KeyKind &k : Kinds)
      Shell(std::string("openssl genpkey ") + k.GenPKey + " -out " + P(std::string(k.Name) + ".pem"));
  }
  static void TearDownTestSuite() {
    // Deleting the directory object removes every file the suite wrote.
    delete Dir;
    Dir = nullptr;
  }
  // Paths are quoted because they are pasted into shell command lines.
  static std::string P(const std::string &Name) { return Quote(Dir->Path(Name)); }
  static TBytes Read(const std::string &Name) { return Dir->Read(Name); }
  static void Write(const std::string &Name, const TBytes &Data) { Dir->Write(Name, Data); }
  // openssl's SubjectPublicKeyInfo of a key file in any form openssl reads.
  static TBytes OpensslSpki(const std::string &File, const std::string &Options = "") {
    // Every call overwrites spki.der, so each result is read into memory before the next call.
    Shell("openssl pkey " + Options + " -in " + P(File) + " -pubout -outform DER -out " + P("spki.der"));
    return Read("spki.der");
  }
  static TTempDir *Dir;
};
// The shared directory exists only between SetUpTestSuite and TearDownTestSuite.
TTempDir *KeyDerInterop::Dir = nullptr;

// The SubjectPublicKeyInfo of one of our keys: PKCS #1 RSAPublicKey wrapped by openssl for RSA, our
// own export for EC keys.
TBytes OurSpki(TScKey &Key, TTempDir &Dir) {
  TBytes pub;
  Key.ExportToASN1(pub, true);
  // Only RSA needs the extra openssl step; the EC export is compared as it stands.
  if (Key.GetAlgorithm() != aaRSA)
    return pub;
  Dir.Write("ours_rsapub.der", pub);
  Shell("openssl rsa -RSAPublicKey_in -inform DER -in " + Quote(Dir.Path("ours_rsapub.der")) +
        " -pubout -outform DER -out " + Quote(Dir.Path("ours_spki.der")));
  return Dir.Read("ours_spki.der");
}

TEST_F(KeyDerInterop, OpensslPKCS8AndSpkiReadHere) {
  for (const KeyKind &k : Kinds) {
    SCOPED_TRACE(k.Name);
    const std::string pem = std::string(k.Name) + ".pem";
    // Converts whatever genpkey wrote into unencrypted PKCS #8 DER, the form imported below.
    Shell("openssl pkcs8 -topk8 -nocrypt -in " + P(pem) + " -outform DER -out " + P("p8.der"));
    TScKey key;
    key.ImportFromBytes(Read("p8.der"), kefPKCS8);
    EXPECT_EQ(key.GetAlgorithm(), k.Algorithm) << k.Name;
    EXPECT_TRUE(key.GetIsPrivate()) << k.Name;
    const TBytes spki = OpensslSpki(pem);
    // This is a byte-for-byte comparison: our public export must equal openssl's encoding exactly.
    EXPECT_EQ(ToHex(OurSpki(key, *Dir)), ToHex(spki)) << k.Name;
    // The public key alone, from openssl's SubjectPublicKeyInfo.
    TScKey pub;
    // The last argument marks a public key. RSA goes through the kefOpenSSL reader, and every
    // other kind goes through kefDefault with aaEC.
    if (k.Algorithm == aaRSA)
      pub.ImportFromBytes(spki, kefOpenSSL, aaRSA, true);
    else
      pub.ImportFromBytes(spki, kefDefault, aaEC, true);
    EXPECT_FALSE(pub.GetIsPrivate());
    // IsEqual is expected to hold between the public-only key and the private one.
    EXPECT_TRUE(pub.IsEqual(&key)) << k.Name;
  }
}

// Our key of the same kind.
void Generate(TScKey &Key, const KeyKind &K) {
  const std::string name = K.Name;
  static const std::map<std::string, TScECName> curves = {{"p256", secp256r1}, {"p384", secp384r1},
                                                          {"p521", secp521r1}, {"k256", secp256k1},
                                                          {"b163", sect163k1}, {"b233", sect233r1}};
  // Both 25519 kinds use the x25519 curve name, and the Kind argument tells them apart: phHash for
  // Ed25519 and phPure for X25519. BrokenInputs expects the same phHash kind from an Ed25519 key
  // info.
  if (name == "rsa")
    Key.Generate(aaRSA, 1024);
  else if (name == "ed25519")
    Key.GenerateEC(x25519, nullptr, phHash);
  else if (name == "x25519")
    Key.GenerateEC(x25519, nullptr, phPure);
  else
    Key.GenerateEC(curves.at(name));
}

TEST_F(KeyDerInterop, OurPKCS8AndPKCS1ReadByOpenssl) {
  for (const KeyKind &k : Kinds) {
    SCOPED_TRACE(k.Name);
    TScKey key;
    Generate(key, k);
    // Computed once, so that both the PKCS #8 check and the traditional-form checks compare
    // against it.
    const TBytes ours = OurSpki(key, *Dir);
    TBytes der;
    key.ExportPKCS8(der);
    Write("ours_p8.der", der);
    // openssl must read our PKCS #8 and derive the same public key that we export.
    EXPECT_EQ(ToHex(OpensslSpki("ours_p8.der", "-inform DER")), ToHex(ours)) << k.Name;
    // The traditional forms: PKCS #1 RSAPrivateKey and SEC 1 ECPrivateKey.
    if (std::string(k.Name) == "rsa") {
      key.ExportToASN1(der, false);
      Write("ours_p1.der", der);
      // -check asks openssl to validate the private key's components, not just parse them.
      Shell("openssl rsa -inform DER -in " + P("ours_p1.der") + " -check -noout");
      EXPECT_EQ(ToHex(OpensslSpki("ours_p1.der", "-inform DER")), ToHex(ours));
    } else if (key.ECData().ECCryptography->IsNamedCurve &&
               std::string(k.Name).find("25519") == std::string::npos) {
      key.ExportToASN1(der, false);
      Write("ours_sec1.der", der);
      Shell("openssl ec -inform DER -in " + P("ours_sec1.der") + " -check -noout");
      EXPECT_EQ(ToHex(OpensslSpki("ours_sec1.der", "-inform DER")), ToHex(ours)) << k.Name;
      // And back: the same key.
      TScKey back;
      // false selects the private form, the counterpart of the true used for public keys.
      back.ImportFromBytes(der, kefDefault, aaEC, false);
      EXPECT_TRUE(back.IsEqual(&key)) << k.Name;
    }
    // Our PKCS #8 reads back here as the same private key.
    key.ExportPKCS8(der);
    TScKey back;
    back.ImportFromBytes(der, kefPKCS8);
    EXPECT_TRUE(back.GetIsPrivate());
    EXPECT_TRUE(back.IsEqual(&key)) << k.Name;
  }
}

TEST_F(KeyDerInterop, TraditionalFormsFromOpenssl) {
  // RSA: PKCS #1 private and public.
  Shell("openssl rsa -in " + P("rsa.pem") + " -traditional -outform DER -out " + P("rsa1.der"));
  Shell("openssl rsa -in " + P("rsa.pem") + " -RSAPublicKey_out -outform DER -out " + P("rsapub1.der"));
  TScKey rsa, rsaPub;
  rsa.ImportFromBytes(Read("rsa1.der"), kefDefault, aaRSA, false);
  rsaPub.ImportFromBytes(Read("rsapub1.der"), kefDefault, aaRSA, true);
  EXPECT_TRUE(rsa.GetIsPrivate());
  EXPECT_TRUE(rsaPub.IsEqual(&rsa));
  TBytes der;
  rsa.ExportToASN1(der, false);
  // Our export must reproduce openssl's bytes exactly, for both the private and the public form.
  EXPECT_EQ(ToHex(der), ToHex(Read("rsa1.der")));
  rsaPub.ExportToASN1(der, true);
  EXPECT_EQ(ToHex(der), ToHex(Read("rsapub1.der")));
  // DSA: PKCS #8, the traditional private form, and the public key info (parameters and Y).
  Shell("openssl pkcs8 -topk8 -nocrypt -in " + P("dsa.pem") + " -outform DER -out " + P("dsa8.der"));
  Shell("openssl dsa -in " + P("dsa.pem") + " -outform DER -out " + P("dsa1.der"));
  TScKey dsa8, dsa1, dsaPub;
  dsa8.ImportFromBytes(Read("dsa8.der"), kefPKCS8);
  dsa1.ImportFromBytes(Read("dsa1.der"), kefDefault, aaDSA, false);
  // aaRSA is passed, yet the next line expects aaDSA, so the algorithm has to come from the key
  // info itself.
  dsaPub.ImportFromBytes(OpensslSpki("dsa.pem"), kefOpenSSL, aaRSA, true);
  EXPECT_EQ(dsaPub.GetAlgorithm(), aaDSA);
  EXPECT_TRUE(dsa8.IsEqual(&dsa1));
  EXPECT_TRUE(dsaPub.IsEqual(&dsa8));
  // 160 bits, as dsa_paramgen_q_bits requested in SetUpTestSuite.
  EXPECT_EQ(dsa8.DSAData().Q->BitCount(), 160);
  dsa1.ExportToASN1(der, false);
  EXPECT_EQ(ToHex(der), ToHex(Read("dsa1.der")));
  dsa8.ExportPKCS8(der);
  Write("ours_dsa8.der", der);
  // openssl must see our PKCS #8 and its own key file as the same public key.
  EXPECT_EQ(ToHex(OpensslSpki("ours_dsa8.der", "-inform DER")), ToHex(OpensslSpki("dsa.pem")));
  // EC: SEC 1 with the named curve, and with explicit parameters.
  for (const char *name : {"p256", "b163"}) {
    SCOPED_TRACE(name);
    const std::string pem = std::string(name) + ".pem";
    Shell("openssl ec -in " + P(pem) + " -outform DER -out " + P("sec1.der"));
    // -param_enc explicit writes the full curve in place of its OID.
    Shell("openssl ec -in " + P(pem) + " -param_enc explicit -outform DER -out " + P("sec1x.der"));
    TScKey named, explicitKey, named8;
    named.ImportFromBytes(Read("sec1.der"), kefDefault, aaEC, false);
    explicitKey.ImportFromBytes(Read("sec1x.der"), kefDefault, aaEC, false);
    EXPECT_TRUE(named.ECData().ECCryptography->IsNamedCurve);
    EXPECT_FALSE(explicitKey.ECData().ECCryptography->IsNamedCurve);
    // The two encodings must carry the same public point.
    EXPECT_TRUE(named.ECData().PublicPoint->IsEqual(explicitKey.ECData().PublicPoint.get())) << name;
    // The explicit curve is written back explicitly, and openssl reads it as the same key.
    explicitKey.ExportToASN1(der, true);
    Write("ours_x.der", der);
    Shell("openssl pkey -pubin -inform DER -in " + P("ours_x.der") + " -outform DER -out " +
          P("x_again.der"));
    // Only parsing is tested here; the printed output is not checked.
    Shell("openssl pkey -pubin -inform DER -in " + P("x_again.der") + " -text -noout");
    TScKey again;
    again.ImportFromBytes(Read("x_again.der"), kefDefault, aaEC, true);
    EXPECT_TRUE(again.ECData().PublicPoint->IsEqual(named.ECData().PublicPoint.get())) << name;
    // openssl's own explicit SubjectPublicKeyInfo, used as a second source for the explicit public
    // key.
    Shell("openssl pkey -in " + P(pem) + " -pubout -outform DER -ec_param_enc explicit -out " +
          P("spkix.der"));
    TScKey explicitPub;
    explicitPub.ImportFromBytes(Read("spkix.der"), kefDefault, aaEC, true);
    // Compares a public key with a private key that uses the same explicit curve.
    EXPECT_TRUE(explicitPub.IsEqual(&explicitKey)) << name;
  }
}

TEST_F(KeyDerInterop, EncryptedPKCS8BothWays) {
  struct Case {
    const char *OpensslCipher, *Prf;
    TScSymmetricAlgorithm Ours;
  };
  // Each openssl cipher and PRF pair is matched with our algorithm for the same cipher.
  for (const Case &c : {Case{"aes-256-cbc", "hmacWithSHA256", saAES256_cbc},
                        Case{"aes-128-cbc", "hmacWithSHA1", saAES128_cbc},
                        Case{"aes-192-cbc", "hmacWithSHA512", saAES192_cbc},
                        Case{"des3", "hmacWithSHA256", saTripleDES_cbc}}) {
    for (const char *name : {"rsa", "p256", "ed25519"}) {
      SCOPED_TRACE(name);
      const std::string pem = std::string(name) + ".pem";
      Shell("openssl pkcs8 -topk8 -in " + P(pem) + " -v2 " + c.OpensslCipher + " -v2prf " + c.Prf +
            " -passout pass:s3cret -outform DER -out " + P("enc.der"));
      TScKey key;
      key.ImportEncryptedPKCS8(Read("enc.der"), "s3cret");
      // ASSERT ends the test at once, since a key that did not import cannot be compared.
      ASSERT_TRUE(key.Ready()) << name << " " << c.OpensslCipher;
      EXPECT_EQ(ToHex(OurSpki(key, *Dir)), ToHex(OpensslSpki(pem))) << name;
      TScKey wrong;
      // A wrong password is expected to leave the key not Ready rather than throw.
      wrong.ImportEncryptedPKCS8(Read("enc.der"), "other");
      EXPECT_FALSE(wrong.Ready());
      // Ours, read by openssl.
      TBytes der;
      // The non-ASCII password checks that both sides derive the key from the same bytes of the
      // string.
      key.ExportEncryptedPKCS8(der, "pässword", c.Ours);
      Write("ours_enc.der", der);
      Shell("openssl pkcs8 -inform DER -in " + P("ours_enc.der") +
            " -passin pass:pässword -outform DER -out " + P("dec.der"));
      // openssl decrypts our file, and the key inside must have the original's public half.
      EXPECT_EQ(ToHex(OpensslSpki("dec.der", "-inform DER")), ToHex(OpensslSpki(pem))) << name;
      TScKey back;
      back.ImportEncryptedPKCS8(der, "pässword");
      // Our own reader must open our file as well.
      EXPECT_TRUE(back.IsEqual(&key));
    }
  }
  TScKey key;
  key.GenerateEC(secp256r1);
  TBytes der;
  // CTR mode is refused for the encrypted export.
  EXPECT_EQ(ScErrorCodeOf([&] { key.ExportEncryptedPKCS8(der, "x", saAES256_ctr); }), seCipherNotSupported);
  // AES-256: 16-byte salt and IV, 10000 iterations, HMAC-SHA-256 named; the data is a whole number of
  // blocks longer than the plain key.
  key.ExportEncryptedPKCS8(der, "x", saAES256_cbc);
  Write("ours_enc.der", der);
  const std::string dump = Shell("openssl asn1parse -inform DER -in " + P("ours_enc.der"));
  EXPECT_NE(dump.find("hmacWithSHA256"), std::string::npos) << dump;
  // asn1parse prints INTEGERs in hex, and 0x2710 is 10000, the iteration count.
  EXPECT_NE(dump.find(":2710"), std::string::npos) << dump;
  TBytes plain;
  key.ExportPKCS8(plain);
  // CBC padding adds 1 to 16 bytes to the plain key, and the salt, IV and algorithm identifiers
  // add more, so the result exceeds plain + 16.
  EXPECT_GT(der.Length(), plain.Length() + 16);
}

TEST_F(KeyDerInterop, SignaturesAndOAEPWithOpenssl) {
  // The same RSA key is given to both tools: as PKCS #8 for us, and as its PEM public half for
  // openssl.
  Shell("openssl pkcs8 -topk8 -nocrypt -in " + P("rsa.pem") + " -outform DER -out " + P("rsa8.der"));
  Shell("openssl pkey -in " + P("rsa.pem") + " -pubout -out " + P("rsapub.pem"));
  TScKey rsa;
  rsa.ImportFromBytes(Read("rsa8.der"), kefPKCS8);
  const TBytes data = BytesOf("message to sign");
  Write("data.bin", data);
  struct Case {
    TScHashAlgorithm Hash;
    const char *Digest;
    TScPaddingMode Padding;
    const char *Options;
  };
  for (const Case &c :
       {Case{haSHA2_256, "-sha256", TScPaddingMode::pmPKCS1, ""},
        Case{haSHA1, "-sha1", TScPaddingMode::pmPKCS1, ""},
        Case{haSHA2_512, "-sha512", TScPaddingMode::pmPKCS1, ""},
        Case{haSHA2_256, "-sha256", TScPaddingMode::pmPSS,
             "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 -sigopt rsa_mgf1_md:sha1"}}) {
    TBytes sig;
    // Each case runs both ways: openssl verifies our signature, then we verify openssl's.
    rsa.Sign(sig, data, c.Hash, c.Padding);
    Write("sig.bin", sig);
    // For PSS, openssl is told salt length 20 and MGF1 with SHA-1. Our pmPSS signature must use
    // the same settings for verification to pass.
    Shell(std::string("openssl dgst ") + c.Digest + " " + c.Options + " -verify " + P("rsapub.pem") +
          " -signature " + P("sig.bin") + " " + P("data.bin"));
    Shell(std::string("openssl dgst ") + c.Digest + " " + c.Options + " -sign " + P("rsa.pem") + " -out " +
          P("theirs.bin") + " " + P("data.bin"));
    EXPECT_TRUE(rsa.Verify(data, Read("theirs.bin"), c.Hash, c.Padding)) << c.Digest;
  }
  // OAEP with SHA-256 both ways.
  rsa.OAEPParams().SetHashAlgorithm(haSHA2_256);
  rsa.OAEPParams().MGFHashAlgorithm = haSHA2_256;
  const std::string oaep =
      " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256";
  TBytes ct, pt;
  rsa.Encrypt(ct, data, TScPaddingMode::pmOAEP);
  Write("ct.bin", ct);
  Shell("openssl pkeyutl -decrypt -inkey " + P("rsa.pem") + oaep + " -in " + P("ct.bin") + " -out " +
        P("pt.bin"));
  // openssl decrypts our ciphertext back to the message.
  EXPECT_EQ(StringOf(Read("pt.bin")), "message to sign");
  Shell("openssl pkeyutl -encrypt -pubin -inkey " + P("rsapub.pem") + oaep + " -in " + P("data.bin") +
        " -out " + P("ct2.bin"));
  rsa.Decrypt(pt, Read("ct2.bin"), TScPaddingMode::pmOAEP);
  EXPECT_EQ(StringOf(pt), "message to sign");
  // PKCS #1 v1.5 encryption from openssl.
  Shell("openssl pkeyutl -encrypt -pubin -inkey " + P("rsapub.pem") + " -in " + P("data.bin") + " -out " +
        P("ct3.bin"));
  // pkeyutl without padding options uses PKCS #1 v1.5, which pmPKCS2 decrypts here.
  rsa.Decrypt(pt, Read("ct3.bin"), TScPaddingMode::pmPKCS2);
  EXPECT_EQ(StringOf(pt), "message to sign");
}

TEST_F(KeyDerInterop, DSASignaturesWithOpenssl) {
  Shell("openssl pkcs8 -topk8 -nocrypt -in " + P("dsa.pem") + " -outform DER -out " + P("dsa8.der"));
  Shell("openssl pkey -in " + P("dsa.pem") + " -pubout -out " + P("dsapub.pem"));
  TScKey dsa;
  dsa.ImportFromBytes(Read("dsa8.der"), kefPKCS8);
  const TBytes data = BytesOf("dsa message");
  Write("data.bin", data);
  // SHA-256 with a 160-bit Q: the hash is cut to Q's length on both sides.
  for (TScHashAlgorithm hash : {haSHA1, haSHA2_256}) {
    const std::string digest = hash == haSHA1 ? "-sha1" : "-sha256";
    TBytes sig;
    dsa.Sign(sig, data, hash);
    // Our DSA signature is r followed by s, in halves of equal length. openssl wants a DER
    // SEQUENCE of two INTEGERs, the same shape that EncodeECSignatureDER writes.
    const size_t half = sig.Length() / 2;
    Write("sig.der", EncodeECSignatureDER(TBigInteger::CreateFromBytes(sig.data(), half),
                                          TBigInteger::CreateFromBytes(sig.data() + half, half)));
    Shell("openssl dgst " + digest + " -verify " + P("dsapub.pem") + " -signature " + P("sig.der") + " " +
          P("data.bin"));
    Shell("openssl dgst " + digest + " -sign " + P("dsa.pem") + " -out " + P("theirs.der") + " " +
          P("data.bin"));
    TBigInteger r, s;
    DecodeECSignatureDER(Read("theirs.der"), r, s);
    TBytes raw(2 * half);
    // GetBytesOfLength left-pads each value to half the length, so an r or s with leading zero
    // bytes keeps its place in the fixed-width form.
    const TBytes rb = r.GetBytesOfLength(static_cast<int32_t>(half)),
                 sb = s.GetBytesOfLength(static_cast<int32_t>(half));
    std::copy(rb.begin(), rb.end(), raw.begin());
    std::copy(sb.begin(), sb.end(), raw.begin() + half);
    EXPECT_TRUE(dsa.Verify(data, raw, hash)) << digest;
  }
}

TEST_F(KeyDerInterop, CryptoAPIBlobsFromOpenssl) {
  struct Case {
    const char *Command, *Pem, *Out;
    TScAsymmetricAlgorithm Algorithm;
    bool Private;
  };
  // Covers private and public MSBLOB output for both RSA and DSA; Out adds -pubout for the public
  // cases.
  for (const Case &c :
       {Case{"rsa", "rsa.pem", "", aaRSA, true}, Case{"rsa", "rsa.pem", "-pubout", aaRSA, false},
        Case{"dsa", "dsa.pem", "", aaDSA, true}, Case{"dsa", "dsa.pem", "-pubout", aaDSA, false}}) {
    Shell(std::string("openssl ") + c.Command + " -in " + P(c.Pem) + " " + c.Out + " -outform MSBLOB -out " +
          P("key.blob"));
    TScKey key;
    // kefPVK reads the bare blob here, as well as the PVK file below.
    key.ImportFromBytes(Read("key.blob"), kefPVK);
    EXPECT_EQ(key.GetAlgorithm(), c.Algorithm);
    EXPECT_EQ(key.GetIsPrivate(), c.Private);
    TScKey reference;
    // The PKCS #8 import serves as the reference for the blob's key.
    Shell("openssl pkcs8 -topk8 -nocrypt -in " + P(c.Pem) + " -outform DER -out " + P("ref.der"));
    reference.ImportFromBytes(Read("ref.der"), kefPKCS8);
    EXPECT_TRUE(key.IsEqual(&reference)) << c.Command << c.Out;
  }
  // An unencrypted PVK file holds the same blob behind its header.
  for (const char *command : {"rsa", "dsa"}) {
    const std::string pem = std::string(command) + ".pem";
    // -pvk-none writes the PVK without encryption.
    Shell(std::string("openssl ") + command + " -in " + P(pem) + " -outform PVK -pvk-none -out " +
          P("key.pvk"));
    TScKey key, reference;
    key.ImportFromBytes(Read("key.pvk"), kefPVK);
    Shell("openssl pkcs8 -topk8 -nocrypt -in " + P(pem) + " -outform DER -out " + P("ref.der"));
    reference.ImportFromBytes(Read("ref.der"), kefPKCS8);
    EXPECT_TRUE(key.GetIsPrivate());
    EXPECT_TRUE(key.IsEqual(&reference)) << command;
  }
  // The loop's last pass left the DSA PVK in key.pvk.
  TBytes pvk = Read("key.pvk");
  pvk[12] = 1; // the encrypted flag
  TScKey encrypted;
  // With the encrypted flag set, the import is expected to fail with seCipherNotSupported.
  EXPECT_EQ(ScErrorCodeOf([&] { encrypted.ImportFromBytes(pvk, kefPVK); }), seCipherNotSupported);
  // Header checks.
  Shell("openssl dsa -in " + P("dsa.pem") + " -pubout -outform MSBLOB -out " + P("key.blob"));
  TBytes blob = Read("key.blob");
  TScKey key;
  // A 15-byte prefix is expected to be refused as a broken key.
  EXPECT_EQ(ScErrorCodeOf([&] { key.ImportFromBytes(blob.Copy(0, 15), kefPVK); }), seBrokenKey);
  TBytes wrongType = blob.Copy();
  // Byte 0 is the blob type.
  wrongType[0] = 8;
  EXPECT_EQ(ScErrorCodeOf([&] { key.ImportCryptoAPIKeyBlob(wrongType); }), seWrongDataFormat);
  TBytes wrongAlg = blob.Copy();
  // Bytes 4 to 7 hold the little-endian key algorithm id, so this changes its second byte.
  wrongAlg[5] = 0x66;
  EXPECT_EQ(ScErrorCodeOf([&] { key.ImportCryptoAPIKeyBlob(wrongAlg); }), seWrongDataFormat);
  TBytes wrongMagic = blob.Copy();
  wrongMagic[0] = 7; // a public DSS blob declared private
  EXPECT_EQ(ScErrorCodeOf([&] { key.ImportCryptoAPIKeyBlob(wrongMagic); }), seBrokenKey);
  // Cutting 30 bytes off the end keeps the header but shortens the key data, which is refused as
  // invalid input.
  EXPECT_EQ(ScErrorCodeOf([&] { key.ImportCryptoAPIKeyBlob(blob.Copy(0, blob.Length() - 30)); }),
            seInvalidInputArgs);
  // After the failed imports, the key stays not Ready.
  EXPECT_FALSE(key.Ready());
}

TEST(KeyDer, BrokenInputs) {
  EnsureRandom();
  TScKey key;
  EXPECT_EQ(ScErrorCodeOf([&] {
              // An empty SEQUENCE holds none of the RSA fields.
              key.ImportFromBytes(TBytes{0x30, 0x00}, kefDefault, aaRSA, false);
            }),
            seBrokenKey);
  EXPECT_EQ(ScErrorCodeOf([&] { key.ImportFromBytes(TBytes{1, 2, 3}, kefPKCS8); }), seBrokenKey);
  // 9 lies outside the handled formats, so the format itself is refused.
  EXPECT_EQ(ScErrorCodeOf([&] { key.ImportFromBytes(TBytes{1}, static_cast<TScKeyExFormat>(9)); }),
            seWrongDataFormat);
  TBytes der;
  // Exporting a key that was never imported or generated fails.
  EXPECT_EQ(ScErrorCodeOf([&] { key.ExportToBytes(der); }), seKeyNotReady);
  // An RSA key whose U fits neither order is broken; wrong DP and DQ are recomputed.
  TScKey rsa;
  rsa.Generate(aaRSA, 512);
  // DP is written as 1, which is wrong for this key, and the import is expected to replace it with
  // a recomputed value.
  rsa.RSAData().DP = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(1));
  rsa.ExportToBytes(der);
  TScKey back;
  back.ImportFromBytes(der, kefDefault, aaRSA, false);
  EXPECT_FALSE(back.RSAData().DP->IsOne());
  // An InverseQ of 7 is expected to make the import fail and leave back not Ready.
  rsa.RSAData().InverseQ = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(7));
  rsa.ExportToBytes(der);
  EXPECT_EQ(ScErrorCodeOf([&] { back.ImportFromBytes(der, kefDefault, aaRSA, false); }), seBrokenKey);
  EXPECT_FALSE(back.Ready());
  // A DSA private key whose Y does not belong to X.
  TScKey dsa;
  dsa.Generate(aaDSA, 512);
  dsa.ExportToBytes(der);
  back.ImportFromBytes(der, kefDefault, aaDSA, false);
  EXPECT_TRUE(back.IsEqual(&dsa));
  // Y + 1 no longer equals G^X mod P, so the import is expected to refuse it.
  dsa.DSAData().Y = std::make_unique<TBigInteger>(dsa.DSAData().Y->AddInt(1));
  dsa.ExportToBytes(der);
  EXPECT_EQ(ScErrorCodeOf([&] { back.ImportFromBytes(der, kefDefault, aaDSA, false); }), seBrokenKey);
  // A 31-byte X25519 private key does not import.
  EXPECT_EQ(ScErrorCodeOf(
                [&] { key.ImportFromBytes(Hex("041f" + std::string(62, '1')), kefDefault, aaEC, false); }),
            seBrokenKey);
  // An Ed25519 SubjectPublicKeyInfo without parameters, and the library's own form with ENUMERATED 2.
  const std::string pub = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  // The 0x2a bytes hold an AlgorithmIdentifier with only the OID, then a 33-byte BIT STRING: the
  // 00 unused-bits byte followed by the 32-byte key.
  key.ImportFromBytes(Hex("302a300506032b6570032100" + pub), kefDefault, aaEC, true);
  EXPECT_EQ(static_cast<TScECCryptographyX25519 *>(key.ECData().ECCryptography.get())->Kind, phHash);
  TScKey own;
  // The same key with ENUMERATED 2 (0a 01 02) as the parameters, which grows the lengths by three
  // bytes.
  own.ImportFromBytes(Hex("302d300806032b65640a0102032100" + pub), kefDefault, aaEC, true);
  EXPECT_EQ(static_cast<TScECCryptographyX25519 *>(own.ECData().ECCryptography.get())->Kind, phHash);
  EXPECT_TRUE(own.IsEqual(&key));
  EXPECT_EQ(ScErrorCodeOf([&] {
              // ENUMERATED 3 names neither kind, so it is refused.
              own.ImportFromBytes(Hex("302d300806032b65640a0103032100" + pub), kefDefault, aaEC, true);
            }),
            seUnknownECParametersFormat);
  // An unknown algorithm in a SubjectPublicKeyInfo.
  EXPECT_EQ(ScErrorCodeOf(
                [&] { own.ImportFromBytes(Hex("302a300506032b6571032100" + pub), kefDefault, aaEC, true); }),
            seUnknownECParametersFormat);
}

TEST(ECParameters, NamedAndExplicitRoundTrips) {
  EnsureRandom();
  // Named P-256 gives back the same DER.
  TScKey key;
  // The named-curve OID is expected to decode to secp256r1 and encode back unchanged.
  key.DecodeECParameters(Hex("06082a8648ce3d030107"));
  EXPECT_EQ(key.ECData().ECName, secp256r1);
  TBytes der;
  key.EncodeECParameters(der);
  EXPECT_EQ(ToHex(der), "06082a8648ce3d030107");
  EXPECT_EQ(ScErrorCodeOf([&] {
              TScKey k;
              // NULL parameters are refused.
              k.DecodeECParameters(Hex("0500"));
            }),
            seUnknownECParametersFormat);
  EXPECT_EQ(ScErrorCodeOf([&] {
              TScKey k;
              // An INTEGER whose single content byte is missing is refused.
              k.DecodeECParameters(Hex("0201"));
            }),
            seUnknownECParametersFormat);
  // Explicit binary curves keep their polynomial; the pentanomial and trinomial forms.
  struct Case {
    TScECName Curve;
    int Terms;
    const char *Expect;
  };
  for (const Case &c : {Case{sect163k1, 5, "020100020103020106020107"}, Case{sect233r1, 3, "02014a"},
                        Case{secp256r1, 0, ""}}) {
    TScKey named;
    named.GenerateEC(c.Curve);
    auto explicitCurve = std::unique_ptr<TScCustomECCryptography>(
        static_cast<TScCustomECCryptography *>(named.ECData().ECCryptography->ClassType()->Create()));
    explicitCurve->Assign(named.ECData().ECCryptography.get());
    explicitCurve->IsNamedCurve = false;
    TScKey holder;
    // holder carries only the curve.
    holder.ECData().ECCryptography = std::move(explicitCurve);
    holder.EncodeECParameters(der);
    if (c.Terms == 5)
      EXPECT_NE(ToHex(der).find("06092a8648ce3d01020303"
                                "3009020103020106020107"),
                std::string::npos)
          << ToHex(der);
    if (c.Terms == 3)
      EXPECT_NE(ToHex(der).find("06092a8648ce3d0102030202014a"), std::string::npos) << ToHex(der);
    TScKey back;
    back.DecodeECParameters(der);
    EXPECT_FALSE(back.ECData().ECCryptography->IsNamedCurve);
    // Decoding the explicit form gives back an unnamed curve that equals the named one.
    EXPECT_TRUE(back.ECData().ECCryptography->IsEqual(named.ECData().ECCryptography.get()));
    TBytes again;
    back.EncodeECParameters(again);
    // Decoding and encoding again must reproduce the same bytes.
    EXPECT_EQ(ToHex(again), ToHex(der));
  }
  // 25519 parameters: 1 and 2, anything else refused; an empty parameter keeps the kind given.
  TScKey x;
  // Empty parameters keep the kind passed in, here phHash.
  x.DecodeX25519Parameters(TBytes(), phHash);
  EXPECT_EQ(static_cast<TScECCryptographyX25519 *>(x.ECData().ECCryptography.get())->Kind, phHash);
  x.EncodeX25519Parameters(der);
  // phHash encodes as ENUMERATED 2.
  EXPECT_EQ(ToHex(der), "0a0102");
  EXPECT_EQ(ScErrorCodeOf([&] {
              TScKey k;
              k.DecodeX25519Parameters(Hex("0a0103"), phPure);
            }),
            seUnknownECParametersFormat);
}

// DER of one element from its tag and hexadecimal contents.
std::string Tlv(const std::string &Tag, const std::string &Contents) {
  // Contents holds two hex digits per byte. Lengths below 0x80 take one byte, lengths below 0x100
  // take 81 plus one byte, and larger ones take 82 plus two bytes, so 300 bytes give "82012c".
  const size_t n = Contents.size() / 2;
  char len[16];
  if (n < 0x80)
    snprintf(len, sizeof len, "%02zx", n);
  else if (n < 0x100)
    snprintf(len, sizeof len, "81%02zx", n);
  else
    snprintf(len, sizeof len, "82%04zx", n);
  return Tag + len + Contents;
}

TEST(ECParameters, OutsideValuesAreBounded) {
  EnsureRandom();
  // P-256 taken apart, to be put together with one value replaced.
  const std::string p = "00ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
  const std::string a = "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc";
  const std::string b = "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b";
  const std::string g = "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                        "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
  const std::string n = "00ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
  auto params = [&](const std::string &P, const std::string &N) {
    // Builds explicit parameters: version 1, the prime field with P, the coefficients a and b, the
    // point g, the order N and cofactor 1. Only P and N vary between cases.
    return Hex(Tlv("30", Tlv("02", "01") + Tlv("30", Tlv("06", "2a8648ce3d0101") + Tlv("02", P)) +
                             Tlv("30", Tlv("04", a) + Tlv("04", b)) + Tlv("04", g) + Tlv("02", N) +
                             Tlv("02", "01")));
  };
  TScKey good;
  // The untouched parts must decode to a curve equal to named P-256.
  good.DecodeECParameters(params(p, n));
  TScKey named;
  named.GenerateEC(secp256r1);
  EXPECT_TRUE(good.ECData().ECCryptography->IsEqual(named.ECData().ECCryptography.get()));
  struct Case {
    const char *Name;
    TBytes Der;
  };
  // A field prime of 2502 bytes.
  const std::string huge = "01" + std::string(2 * 2500, '0') + "01";
  // 2^256 - 1, which is composite because it is divisible by 3.
  const std::string composite = "00" + std::string(64, 'f');
  const std::string compositeN = n.substr(0, n.size() - 2) + "53";
  auto binary = [&](const std::string &M, const std::string &Basis) {
    // Builds binary-field parameters with degree M and the given basis. The curve values are
    // minimal fillers, since each case is meant to fail on the field.
    return Hex(
        Tlv("30", Tlv("02", "01") + Tlv("30", Tlv("06", "2a8648ce3d0102") + Tlv("30", Tlv("02", M) + Basis)) +
                      Tlv("30", Tlv("04", "01") + Tlv("04", "01")) + Tlv("04", "0401") + Tlv("02", "03")));
  };
  for (const Case &c :
       {Case{"huge field", params(huge, n)}, Case{"composite p", params(composite, n)},
        Case{"composite n", params(p, compositeN)},
        Case{"huge m", binary("0186a0", Tlv("06", "2a8648ce3d01020302") + Tlv("02", "05"))},
        Case{"trinomial past m", binary("a3", Tlv("06", "2a8648ce3d01020302") + Tlv("02", "00c8"))},
        Case{"pentanomial order",
             binary("a3", Tlv("06", "2a8648ce3d01020303") +
                              Tlv("30", Tlv("02", "07") + Tlv("02", "06") + Tlv("02", "03")))},
        Case{"implicitCA", Hex("0500")}}) {
    TScKey k;
    // Each case is expected to fail with seUnknownECParametersFormat.
    EXPECT_EQ(ScErrorCodeOf([&] { k.DecodeECParameters(c.Der); }), seUnknownECParametersFormat) << c.Name;
  }
}

} // namespace
} // namespace bigcommerce
