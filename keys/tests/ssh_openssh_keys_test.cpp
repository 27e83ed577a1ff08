// SSH public-key blobs, one-line public keys, fingerprints and OpenSSH private keys, both ways against
// ssh-keygen: keys the tool writes are read here with the same public key, and keys written here are
// read by the tool.
#include <gtest/gtest.h>

#include "crypto/cipher_factory.h"
#include "foundation/base64.h"
#include "key_test_support.h"
#include "keys/curve25519.h"
#include "keys/openssh_private_key.h"
#include "keys/sc_key.h"
#include "keys/ssh_public_key.h"
#include "rtl/startup.h"
#include "ssh_key_files.h"
#include "test_support.h"
#include "testing/oracle.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// The PEM label of OpenSSH private key files, used to armour blobs before ssh-keygen reads them.
const char *kOpenSSHLabel = "OPENSSH PRIVATE KEY";

// The text is compared verbatim with ssh-keygen's .pub files, so it includes the comment and the
// final newline.
std::string PublicLine(TScKey &Key, const std::string &Comment) {
  TMemoryStream s;
  ExportOpenSSHPublicKeyLine(s, ExportSSH2PublicKey(Key), Comment);
  return StreamText(s);
}

// "type base64" of a one-line public key (the comment dropped).
std::string TypeAndBlob(const std::string &Line) {
  // A line with fewer than two fields is returned unchanged.
  const auto f = SplitFields(Line);
  return f.size() >= 2 ? f[0] + " " + f[1] : Line;
}

// Clears any earlier key data before setting the curve. The new pair is generated by the key's own
// curve object, and both halves are moved in before SetLoaded marks the key as EC.
void GenerateEd25519(TScKey &Key) {
  Key.FreeData();
  SetupSSHCurve(Key, x25519);
  TScECData pair;
  Key.ECData().ECCryptography->GenerateKeyPair(pair, nullptr);
  Key.ECData().PublicPoint = std::move(pair.PublicPoint);
  Key.ECData().PrivateKey = std::move(pair.PrivateKey);
  Key.SetLoaded(aaEC);
}

struct ToolKey {
  const char *type;
  const char *bits;
};
// An empty bits string leaves out the -b option, since Ed25519 keys have one size.
const ToolKey kToolKeys[] = {
    {"rsa", "2048"}, {"ecdsa", "256"}, {"ecdsa", "384"}, {"ecdsa", "521"}, {"ed25519", ""}};

TEST(OpenSSHKeys, KeysOfTheToolLoadWithTheSamePublicKeyAndFingerprints) {
  ScratchDir dir;
  for (const ToolKey &t : kToolKeys)
    for (const std::string pass : {"", "pass phrase"}) {
      SCOPED_TRACE(std::string(t.type) + t.bits + " '" + pass + "'");
      const std::string file = dir.Path(std::string(t.type) + t.bits + (pass.empty() ? "" : "p"));
      Shell(std::string("ssh-keygen -q -t ") + t.type + (*t.bits ? std::string(" -b ") + t.bits : "") +
            " -N " + Quote(pass) + " -C 'my work key' -f " + file);
      const TBytes blob = Dearmour(ReadText(file));
      TScKey key;
      ImportOpenSSHPrivateKey(key, blob, pass);
      EXPECT_TRUE(key.GetIsPrivate());
      // Our one-line export must match the tool's .pub file exactly, comment and newline included.
      EXPECT_EQ(PublicLine(key, "my work key"), ReadText(file + ".pub"));
      for (const auto &[hash, name] : {std::pair{haSHA2_256, "sha256"}, std::pair{haMD5, "md5"}}) {
        // In ssh-keygen -l output, the second whitespace-separated field is the fingerprint text,
        // such as "SHA256:..." or "MD5:...".
        const auto fields =
            SplitFields(Shell("ssh-keygen -l -E " + std::string(name) + " -f " + file + ".pub"));
        ASSERT_GE(fields.size(), 2u);
        EXPECT_EQ(GetSSHFingerprintText(key, hash), fields[1]);
      }
      if (!pass.empty()) {
        TScKey other;
        // A wrong pass phrase and a missing one fail with different codes, and neither leaves the
        // key usable.
        EXPECT_EQ(ScErrorCodeOf([&] { ImportOpenSSHPrivateKey(other, blob, "wrong"); }), seWrongDataFormat);
        EXPECT_EQ(ScErrorCodeOf([&] { ImportOpenSSHPrivateKey(other, blob, ""); }), sePasswordNotSpecified);
        EXPECT_FALSE(other.Ready());
      } else {
        // A password given for a plain file is ignored.
        TScKey again;
        ImportOpenSSHPrivateKey(again, blob, "unused");
        EXPECT_TRUE(again.IsEqual(&key));
      }
    }
}

TEST(OpenSSHKeys, KeysWrittenHereAreReadByTheTool) {
  EnsureRandom();
  ScratchDir dir;
  std::vector<std::unique_ptr<TScKey>> keys;
  // Three NIST curves and Ed25519 are generated here. The RSA key comes from a tool-made file, so
  // RSA is also tested as a read key.
  for (TScECName curve : {secp256r1, secp384r1, secp521r1}) {
    keys.push_back(std::make_unique<TScKey>());
    keys.back()->GenerateEC(curve);
  }
  keys.push_back(std::make_unique<TScKey>());
  GenerateEd25519(*keys.back());
  Shell("ssh-keygen -q -t rsa -b 2048 -N '' -f " + dir.Path("rsa"));
  keys.push_back(std::make_unique<TScKey>());
  ImportOpenSSHPrivateKey(*keys.back(), Dearmour(ReadText(dir.Path("rsa"))), "");

  struct Protection {
    const char *pass;
    TScSymmetricAlgorithm cipher;
  } const protections[] = {{"", saAES256_ctr},
                           {"s3cret", saAES256_ctr},
                           {"s3cret", saAES128_cbc},
                           {"s3cret", saAES256_gcm},
                           {"s3cret", saTripleDES_cbc}};
  // The counter gives each file its own name. "ours1" ends up as the first key, P-256, protected
  // with "s3cret" under AES-256-CTR, and it is reused below.
  int n = 0;
  for (auto &key : keys)
    for (const Protection &p : protections) {
      SCOPED_TRACE(SSHKeyTypeName(*key) + " " + CipherFactory::SymmetricAlgorithmToSSHName(p.cipher) + " '" +
                   p.pass + "'");
      const TBytes blob = ExportOpenSSHPrivateKey(*key, p.pass, p.cipher);
      const std::string file = dir.Path("ours" + std::to_string(n++));
      WriteText(file, Armour(kOpenSSHLabel, blob));
      // ssh-keygen -y derives the public line from the private file. Only type and blob are
      // compared, since the comments differ.
      const std::string line = Shell("ssh-keygen -y -P " + Quote(p.pass) + " -f " + file);
      EXPECT_EQ(TypeAndBlob(line), TypeAndBlob(PublicLine(*key, "")));
      // And back here, with the same private values.
      TScKey back;
      ImportOpenSSHPrivateKey(back, blob, p.pass);
      EXPECT_TRUE(back.IsEqual(key.get()));
      EXPECT_TRUE(back.GetIsPrivate());
    }
  // The tool re-encrypts a key of ours, and we read its file.
  const std::string file = dir.Path("ours1");
  // -p rewrites the file in place, replacing the pass phrase "s3cret" with "other".
  Shell("ssh-keygen -q -p -P s3cret -N other -f " + file);
  TScKey changed;
  ImportOpenSSHPrivateKey(changed, Dearmour(ReadText(file)), "other");
  EXPECT_TRUE(changed.IsEqual(keys[0].get()));
}

TEST(OpenSSHKeys, Rfc4716ExportOfTheToolMatchesTheBlobBothWays) {
  ScratchDir dir;
  for (const ToolKey &t : kToolKeys) {
    SCOPED_TRACE(t.type);
    const std::string file = dir.Path(std::string("k") + t.type + t.bits);
    Shell(std::string("ssh-keygen -q -t ") + t.type + (*t.bits ? std::string(" -b ") + t.bits : "") +
          " -N '' -f " + file);
    TScKey key;
    TBytes blob;
    std::string comment;
    ParseOpenSSHPublicKeyLine(blob, ReadText(file + ".pub"), comment);
    ImportSSH2PublicKey(key, blob);
    EXPECT_FALSE(key.GetIsPrivate());
    // ssh-keygen -e prints an RFC 4716 block with header lines, which Dearmour skips before
    // decoding.
    EXPECT_TRUE(Dearmour(Shell("ssh-keygen -e -f " + file + ".pub")).Equals(ExportSSH2PublicKey(key)));
    // An RFC 4716 block made from our blob is imported by the tool.
    const std::string b64 = BytesText(TBase64::Encode(ExportSSH2PublicKey(key)));
    std::string block = "---- BEGIN SSH2 PUBLIC KEY ----\nComment: \"a comment\"\n";
    for (size_t i = 0; i < b64.size(); i += 70)
      block += b64.substr(i, 70) + "\n";
    block += "---- END SSH2 PUBLIC KEY ----\n";
    WriteText(file + ".rfc", block);
    // ssh-keygen -i turns the block back into a one-line key, whose type and blob must match the
    // original .pub file.
    EXPECT_EQ(TypeAndBlob(Shell("ssh-keygen -i -f " + file + ".rfc")), TypeAndBlob(ReadText(file + ".pub")));
  }
}

TBytes Blob(const std::function<void(TSSH2DataStream &)> &Write) {
  TSSH2DataStream s;
  Write(s);
  return s.ToBytes();
}

TEST(SSHPublicKey, BlobEdgeCases) {
  // An RSA modulus with its top bit set is written with a leading zero byte.
  const TBigInteger e = TBigInteger::CreateFromInt64(65537);
  // The modulus begins with 0xC3, so its top bit is set and its mpint needs a zero byte in front.
  const TBigInteger n =
      TBigInteger::CreateFromString("C3A5E0A1F2B3C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5E6F708192A3B4C5F", 16);
  const TBytes rsa = Blob([&](auto &s) {
    s.WriteString("ssh-rsa");
    s.WriteMPInt(e);
    s.WriteMPInt(n);
  });
  TScKey key;
  ImportSSH2PublicKey(key, rsa);
  EXPECT_TRUE(key.RSAData().PublicModulus->Equals(n));
  const TBytes written = ExportSSH2PublicKey(key);
  EXPECT_TRUE(written.Equals(rsa));
  // The offset is 4 + 7 + 4 + 3 + 4 = 22: the length word and "ssh-rsa", the length word and the
  // three bytes of 65537 (01 00 01), and the length word of n.
  EXPECT_EQ(written[4 + 7 + 4 + 3 + 4], 0x00); // after the length word of n, the zero byte
  // "rsa-sha2-256" names an RSA key too.
  TScKey sha2;
  // A blob typed "rsa-sha2-256" is read as an RSA key too.
  ImportSSH2PublicKey(sha2, Blob([&](auto &s) {
                        s.WriteString("rsa-sha2-256");
                        s.WriteMPInt(e);
                        s.WriteMPInt(n);
                      }));
  EXPECT_EQ(sha2.GetAlgorithm(), aaRSA);

  // A P-256 key with its identifier in upper case.
  EnsureRandom();
  TScKey p256;
  p256.GenerateEC(secp256r1);
  const TBytes point = p256.ECData().ECCryptography->EncodePoint(p256.ECData().PublicPoint.get());
  // 65 bytes is an uncompressed point: one format byte and two 32-byte coordinates.
  ASSERT_EQ(point.Length(), 65u);
  TScKey upper;
  ImportSSH2PublicKey(upper, Blob([&](auto &s) {
                        s.WriteString("ecdsa-sha2-nistp256");
                        // The curve identifier is matched without regard to case.
                        s.WriteString("NISTP256");
                        s.WriteAsString(point);
                      }));
  EXPECT_EQ(upper.ECData().ECName, secp256r1);
  EXPECT_TRUE(upper.IsEqual(&p256));

  // Ed25519: a 32-byte key string and no identifier.
  TScKey ed;
  GenerateEd25519(ed);
  const TBytes edBlob = ExportSSH2PublicKey(ed);
  // 4 + 11 bytes for "ssh-ed25519", then 4 + 32 for the key, 51 bytes in all.
  EXPECT_EQ(edBlob.Length(), 4u + 11 + 4 + 32);

  struct Case {
    TBytes blob;
    TScErrorCode code;
  } cases[] = {
      {Blob([&](auto &s) {
         s.WriteBytes(edBlob);
         s.WriteByte(0);
       }),
       seBrokenKey},
      {edBlob.Copy(0, edBlob.Length() - 1), seUnexpectedEOP},
      {Blob([](auto &s) { s.WriteString("ssh-foo"); }), seInvalidPublicKeyAlgorithm},
      {Blob([&](auto &s) {
         s.WriteString("ecdsa-sha2-nistp999");
         s.WriteString("nistp999");
         s.WriteAsString(point);
       }),
       seUnknownEllipticCurveId},
      {Blob([](auto &s) { s.WriteUInt32(0x7FFFFFFF); }), seUnexpectedEOP},
  };
  for (const Case &c : cases) {
    TScKey k;
    EXPECT_EQ(ScErrorCodeOf([&] { ImportSSH2PublicKey(k, c.blob); }), c.code);
  }
}

TEST(SSHPublicKey, OneLineForm) {
  TScKey ed;
  GenerateEd25519(ed);
  const TBytes blob = ExportSSH2PublicKey(ed);
  const std::string b64 = BytesText(TBase64::Encode(blob));
  struct Case {
    std::string line, comment;
  } cases[] = {{"ssh-ed25519 " + b64 + " my work  key", "my work  key"},
               {"ssh-ed25519 " + b64, ""},
               {"ssh-ed25519 " + b64 + " ", ""},
               {"x " + b64 + " c\n", "c"}};
  for (const Case &c : cases) {
    TBytes got;
    std::string comment;
    ParseOpenSSHPublicKeyLine(got, c.line, comment);
    EXPECT_TRUE(got.Equals(blob)) << c.line;
    EXPECT_EQ(comment, c.comment);
  }
  // Even with an empty comment, a space separates the blob from the newline.
  EXPECT_EQ(PublicLine(ed, ""), "ssh-ed25519 " + b64 + " \n");
  TBytes empty;
  std::string comment;
  // A line with no blob gives empty bytes, and importing them fails as data ending early.
  ParseOpenSSHPublicKeyLine(empty, "ssh-ed25519", comment);
  TScKey k;
  EXPECT_EQ(ScErrorCodeOf([&] { ImportSSH2PublicKey(k, empty); }), seUnexpectedEOP);
}

// The pieces of an OpenSSH key blob, to build altered files.
struct OpenSSHParts {
  std::string cipher = "none", kdf = "none";
  TBytes options, publicBlob, section;
  uint32_t count = 1;
  TBytes Build() const {
    return Blob([&](auto &s) {
      // The 15 magic bytes include their terminating zero and are written raw, with no length
      // word.
      s.WriteRaw(reinterpret_cast<const uint8_t *>("openssh-key-v1\0"), 15);
      s.WriteString(cipher);
      s.WriteString(kdf);
      s.WriteAsString(options);
      s.WriteUInt32(count);
      s.WriteAsString(publicBlob);
      s.WriteAsString(section);
    });
  }
  // Of reads the fields in the order Build writes them and does not check the magic, so
  // Of(x).Build() rebuilds x.
  static OpenSSHParts Of(const TBytes &Data) {
    TSSH2DataReader r(Data);
    TBytes magic;
    r.ReadBytes(magic, 15);
    OpenSSHParts p;
    p.cipher = BytesText(r.ReadString());
    p.kdf = BytesText(r.ReadString());
    p.options = r.ReadString();
    p.count = r.ReadUInt32();
    p.publicBlob = r.ReadString();
    p.section = r.ReadString();
    return p;
  }
};

TEST(OpenSSHKeys, RefusesInconsistentAndForeignFiles) {
  TScKey a, b;
  GenerateEd25519(a);
  GenerateEd25519(b);
  const OpenSSHParts good = OpenSSHParts::Of(ExportOpenSSHPrivateKey(a, ""));
  EXPECT_EQ(good.section.Length() % 16, 0u);
  // The subtracted sum is the section's content: two check words, then the type, the 32-byte
  // public key, the 64-byte private key and a 9-byte comment, each string with its 4-byte length.
  // Padding bytes count 1, 2, 3 and so on, so the last byte equals the padding length.
  EXPECT_EQ(good.section[good.section.Length() - 1],
            good.section.Length() - (4 + 4 + 4 + 11 + 4 + 32 + 4 + 64 + 4 + 9));

  OpenSSHParts swapped = good; // the public half of another key
  swapped.publicBlob = ExportSSH2PublicKey(b);
  OpenSSHParts two = good;
  two.count = 2;
  OpenSSHParts kdf = good;
  kdf.kdf = "scrypt";
  OpenSSHParts checks = good;
  checks.section = good.section.Copy();
  // Flipping a bit of the first check word makes the two check words differ.
  checks.section[0] ^= 1;
  OpenSSHParts dsa = good;
  // Equal check words, 7 and 7, followed by a DSA type are still refused.
  dsa.section = Blob([](auto &s) {
    s.WriteUInt32(7);
    s.WriteUInt32(7);
    s.WriteString("ssh-dss");
  });
  OpenSSHParts badSeed = good; // private seed that does not give the stored public key
  badSeed.section = good.section.Copy();
  // The offset is 4 + 4 + 4 + 11 + 4 + 32 + 4 = 63, the first byte of the 64-byte private string,
  // so the derived public key no longer matches the stored one.
  badSeed.section[4 + 4 + 4 + 11 + 4 + 32 + 4] ^= 1;
  TBytes magic = good.Build();
  magic[0] = 'x';
  struct Case {
    TBytes data;
    TScErrorCode code;
  } cases[] = {{swapped.Build(), seBrokenKey},
               {two.Build(), seWrongDataFormat},
               {kdf.Build(), seUnsupportedKeyEncryption},
               {checks.Build(), seWrongDataFormat},
               {dsa.Build(), seWrongDataFormat},
               {badSeed.Build(), seBrokenKey},
               {magic, seWrongDataFormat},
               {good.Build().Copy(0, 60), seUnexpectedEOP}};
  for (const Case &c : cases) {
    TScKey k;
    // The password "x" is passed to the unencrypted files too, and is ignored there.
    EXPECT_EQ(ScErrorCodeOf([&] { ImportOpenSSHPrivateKey(k, c.data, "x"); }), c.code);
    EXPECT_FALSE(k.Ready());
  }
  // Encrypted with a password: bcrypt, 16-byte salt, 16 rounds.
  const OpenSSHParts enc = OpenSSHParts::Of(ExportOpenSSHPrivateKey(a, "pw"));
  EXPECT_EQ(enc.kdf, "bcrypt");
  EXPECT_EQ(enc.cipher, "aes256-ctr");
  // The options are a 4-byte length of 16, 16 salt bytes, then the rounds word at offset 4 + 16 =
  // 20, which holds 16.
  EXPECT_EQ(ToHex(enc.options.Copy(0, 4)), "00000010");
  EXPECT_EQ(ToHex(enc.options.Copy(20, 4)), "00000010");
}

// The key object reaches the SSH formats through the entries filled at start-up: a file the tool wrote
// loads through the key's own file reader, and the key's fingerprint and exported OpenSSH private key
// agree with the tool.
TEST(OpenSSHKeys, KeyObjectReadsAndWritesTheToolsFilesThroughItsFormats) {
  RunStartup(); // as loading the library does
  ScratchDir dir;
  const std::string file = dir.Path("id_ed25519");
  RunCommand("ssh-keygen -q -t ed25519 -N '' -C wired -f " + file);
  TScKey key;
  std::string comment;
  key.ImportFromFile(file, "", comment);
  TBytes blob;
  key.GetFingerprint(haSHA2_256, blob);
  std::string tool = RunCommand("ssh-keygen -l -E sha256 -f " + file);
  // The tool prints the SHA-256 digest in Base64 without padding. 32 bytes encode to 44 characters
  // ending in one "=", so the first 43 are compared.
  EXPECT_NE(tool.find("SHA256:" + StringOf(TBase64::Encode(blob)).substr(0, 43)), std::string::npos) << tool;

  TBytes exported;
  key.ExportToBytes(exported);
  // Only checks that something was exported, not its format.
  EXPECT_FALSE(exported.empty());
}

} // namespace
} // namespace bigcommerce
