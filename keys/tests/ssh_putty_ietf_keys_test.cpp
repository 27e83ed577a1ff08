// PuTTY key files (versions 2 and 3) and IETF SSH2 private keys against puttygen: files the tool
// writes load here with the same public and private key, IETF blobs written here are read by the
// tool, and altered files are refused.
#include <gtest/gtest.h>

#include "crypto/cipher_factory.h"
#include "foundation/base64.h"
#include "key_test_support.h"
#include "keys/ietf_ssh2_key.h"
#include "keys/openssh_private_key.h"
#include "keys/putty_key.h"
#include "keys/ssh_public_key.h"
#include "ssh_key_files.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Gives the key's SSH type name and base64 public blob, the same shape as the first two fields of
// an OpenSSH public-key line.
std::string PublicTypeAndBlob(TScKey &Key) {
  return CipherFactory::GetSSHKeyTypeName(Key.GetAlgorithm(), Key.ECData().ECName) + " " +
         BytesText(TBase64::Encode(ExportSSH2PublicKey(Key)));
}

// Drops the comment field of a public-key line; a line with fewer than two fields is returned
// whole.
std::string LineTypeAndBlob(const std::string &Line) {
  const auto f = SplitFields(Line);
  return f.size() >= 2 ? f[0] + " " + f[1] : Line;
}

// Replaces every line that starts with Prefix (rfind at position 0 is a prefix test) and ends each
// line with a newline.
std::string ReplaceLine(const std::string &Text, const std::string &Prefix, const std::string &Line) {
  std::string out;
  for (const std::string &l : Lines(Text))
    out += (l.rfind(Prefix, 0) == 0 ? Line : l) + "\n";
  return out;
}

class PuttyFiles : public ::testing::Test {
protected:
  // The passphrase files handed to puttygen: pw holds the test passphrase, and empty stands for no
  // passphrase.
  ScratchDir dir;
  std::string pw = dir.Path("pw"), empty = dir.Path("empty");
  void SetUp() override {
    WriteText(pw, "pass phrase");
    WriteText(empty, "");
  }
  // A new key of the tool, saved without passphrase as base.ppk.
  std::string NewKey(const std::string &Type, const std::string &Bits) {
    const std::string file = dir.Path(Type + Bits + ".ppk");
    // With Bits empty, as for ed25519, no -b option is passed; the comment is always "my key".
    Shell("puttygen -q -t " + Type + (Bits.empty() ? "" : " -b " + Bits) + " -C 'my key' -o " + file +
          " --new-passphrase " + empty + " 2>/dev/null");
    return file;
  }
  // The key re-saved by the tool with a version, parameters and passphrase file.
  std::string Resave(const std::string &From, const std::string &Name, const std::string &Params,
                     const std::string &PassFile) {
    const std::string file = dir.Path(Name);
    // Reads From with the empty passphrase and writes a private key file under the given
    // --ppk-param settings, protected with the passphrase in PassFile.
    Shell("puttygen " + From + " -P --old-passphrase " + empty + " --new-passphrase " + PassFile +
          " --ppk-param " + Params + " -O private -o " + file);
    return file;
  }
};

TEST_F(PuttyFiles, FilesOfTheToolLoadWithTheSameKey) {
  struct Type {
    const char *type, *bits;
  } const types[] = {{"rsa", "2048"},  {"dsa", "1024"},  {"ecdsa", "256"},
                     {"ecdsa", "384"}, {"ecdsa", "521"}, {"ed25519", ""}};
  // One version 2 file and three version 3 files, each with a different Argon2 variant and costs.
  const char *params[] = {"version=2", "version=3,kdf=argon2id,passes=2,memory=1024",
                          "version=3,kdf=argon2i,passes=1,memory=512,parallelism=2",
                          "version=3,kdf=argon2d,passes=1,memory=256"};
  // n gives each resaved file its own name.
  int n = 0;
  for (const Type &t : types) {
    const std::string base = NewKey(t.type, t.bits);
    const std::string publicLine = Shell("puttygen " + base + " -O public-openssh");
    // The private values as OpenSSH writes them (DSA has no OpenSSH form here; its IETF export serves).
    TScKey reference;
    // The reference holds the private values as the tool writes them in another format, read by
    // other importers, so the comparison does not rest on the PuTTY reader alone.
    if (std::string(t.type) != "dsa") {
      Shell("puttygen " + base + " -O private-openssh-new -o " + base + ".openssh");
      ImportOpenSSHPrivateKey(reference, Dearmour(ReadText(base + ".openssh")), "");
    } else {
      Shell("puttygen " + base + " -O private-sshcom -o " + base + ".sshcom");
      ImportIETFPrivateKey(reference, Dearmour(ReadText(base + ".sshcom")), "");
    }
    ASSERT_TRUE(reference.GetIsPrivate());
    for (const char *p : params)
      for (bool encrypted : {false, true}) {
        SCOPED_TRACE(std::string(t.type) + t.bits + " " + p + (encrypted ? " encrypted" : ""));
        const std::string file = Resave(base, "k" + std::to_string(n++) + ".ppk", p, encrypted ? pw : empty);
        const std::string text = ReadText(file);
        TScKey key;
        std::string comment;
        ImportPuTTYKeyText(key, text, encrypted ? "pass phrase" : "", comment);
        EXPECT_EQ(comment, "my key");
        EXPECT_TRUE(key.GetIsPrivate());
        // The public part must match the tool's own OpenSSH public line, without its comment.
        EXPECT_EQ(PublicTypeAndBlob(key), LineTypeAndBlob(publicLine));
        EXPECT_TRUE(key.IsEqual(&reference));
        if (encrypted) {
          TScKey wrong;
          // A wrong passphrase gives seBrokenKey and a missing one gives sePasswordNotSpecified;
          // neither leaves the key ready.
          EXPECT_EQ(ScErrorCodeOf([&] { ImportPuTTYKeyText(wrong, text, "wrong", comment); }), seBrokenKey);
          EXPECT_FALSE(wrong.Ready());
          EXPECT_EQ(ScErrorCodeOf([&] { ImportPuTTYKeyText(wrong, text, "", comment); }),
                    sePasswordNotSpecified);
          EXPECT_FALSE(wrong.Ready());
        } else {
          TScKey again; // a password given for a plain file is not used
          ImportPuTTYKeyText(again, text, "unused", comment);
          EXPECT_TRUE(again.IsEqual(&reference));
        }
      }
  }
}

TEST_F(PuttyFiles, AlteredFilesAreRefused) {
  const std::string base = NewKey("ed25519", "");
  // A passphrase-protected version 3 file and a plain version 2 file of the same Ed25519 key.
  const std::string v3 = ReadText(Resave(base, "v3.ppk", "version=3,passes=2,memory=1024", pw));
  const std::string v2 = ReadText(Resave(base, "v2.ppk", "version=2", empty));
  // Each case edits one header line. Edited comments, Argon2 passes and Public-Lines counts are
  // refused with seBrokenKey. An unknown key type, key derivation or cipher name gets its own
  // code.
  struct Case {
    std::string text;
    TScErrorCode code;
  } cases[] = {
      {ReplaceLine(v3, "Comment:", "Comment: edited"), seBrokenKey},
      {ReplaceLine(v3, "Argon2-Passes:", "Argon2-Passes: 3"), seBrokenKey},
      {ReplaceLine(v2, "Comment:", "Comment: edited"), seBrokenKey},
      {ReplaceLine(v2, "Public-Lines:", "Public-Lines: 0"), seBrokenKey},
      {ReplaceLine(v2, "Public-Lines:", "Public-Lines: x"), seBrokenKey},
      {ReplaceLine(v2, "Public-Lines:", "Public-Lines: 99"), seBrokenKey},
      {ReplaceLine(v2, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-2: ssh-foo"), seUnknownAlgorithm},
      {ReplaceLine(v3, "Key-Derivation:", "Key-Derivation: scrypt"), seUnsupportedKeyEncryption},
      {ReplaceLine(v3, "Encryption:", "Encryption: rot13-cbc"), seInvalidCipherAlgorithm},
  };
  for (const Case &c : cases) {
    TScKey key;
    std::string comment;
    EXPECT_EQ(ScErrorCodeOf([&] { ImportPuTTYKeyText(key, c.text, "pass phrase", comment); }), c.code);
  }
  TScKey key;
  std::string comment;
  // The unknown-algorithm message names the type read from the header.
  EXPECT_EQ(ErrorMessageOf([&] {
              ImportPuTTYKeyText(key,
                                 ReplaceLine(v2, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-2: ssh-foo"),
                                 "", comment);
            }),
            "Unknown algorithm ssh-foo");

  // Without private lines: a public key, no MAC checked.
  std::string publicOnly;
  // Drops the Private-Lines header and the base64 lines after it (those without a colon) up to the
  // next header line. The Private-MAC is first set to 00, and the file must still load as a public
  // key.
  bool skip = false;
  for (const std::string &l : Lines(ReplaceLine(v3, "Private-MAC:", "Private-MAC: 00"))) {
    if (l.rfind("Private-Lines:", 0) == 0) {
      skip = true;
      continue;
    }
    if (skip && l.find(':') == std::string::npos)
      continue;
    skip = false;
    publicOnly += l + "\n";
  }
  TScKey pub;
  ImportPuTTYKeyText(pub, publicOnly, "", comment);
  EXPECT_TRUE(pub.Ready());
  EXPECT_FALSE(pub.GetIsPrivate());

  // Header names in other letter case.
  std::string lower = ReplaceLine(v2, "Encryption:", "encryption: none");
  lower = ReplaceLine(lower, "Comment:", "COMMENT: my key");
  TScKey lowerKey;
  ImportPuTTYKeyText(lowerKey, lower, "", comment);
  EXPECT_TRUE(lowerKey.GetIsPrivate());
}

// A version 2 file built by an independent writer (Python's hashlib and hmac) whose Ed25519 private
// string is too short is refused instead of giving an all-zero key.
TEST_F(PuttyFiles, ShortEd25519PrivateStringIsRefused) {
  const std::string base = NewKey("ed25519", "");
  const std::string v2 = ReadText(Resave(base, "v2.ppk", "version=2", empty));
  // The script takes the public blob from the real file and sets the private string to 16 bytes of
  // 0x01. It then computes a matching version 2 MAC over the type, encryption, comment, public and
  // private strings, so only the private string's length is wrong.
  const std::string script = R"(
import base64, hashlib, hmac, struct, sys
text = open(sys.argv[1]).read().splitlines()
at = [i for i, l in enumerate(text) if l.startswith('Public-Lines')][0]
pub = base64.b64decode(''.join(text[at + 1:at + 1 + int(text[at].split(':')[1])]))
s = lambda b: struct.pack('>I', len(b)) + b
priv = s(b'\x01' * 16)
mac = hmac.new(hashlib.sha1(b'putty-private-key-file-mac-key').digest(),
               s(b'ssh-ed25519') + s(b'none') + s(b'my key') + s(pub) + s(priv), hashlib.sha1).hexdigest()
print('PuTTY-User-Key-File-2: ssh-ed25519\nEncryption: none\nComment: my key\nPublic-Lines: 1')
print(base64.b64encode(pub).decode())
print('Private-Lines: 1\n' + base64.b64encode(priv).decode() + '\nPrivate-MAC: ' + mac)
)";
  WriteText(dir.Path("v2.txt"), v2);
  // RunPython passes the file path as the script's argument.
  const std::string forged = RunPython(script, dir.Path("v2.txt"));
  TScKey key;
  std::string comment;
  EXPECT_EQ(ScErrorCodeOf([&] { ImportPuTTYKeyText(key, forged, "", comment); }), seBrokenKey);
  // The refused import leaves no private key behind.
  EXPECT_FALSE(key.GetIsPrivate());
}

TEST_F(PuttyFiles, IetfKeysBothWays) {
  // Only RSA and DSA are tried here; EC keys are tested in the next test.
  for (const char *type : {"rsa", "dsa"}) {
    const std::string base = NewKey(type, type == std::string("rsa") ? "2048" : "1024");
    const std::string publicLine = Shell("puttygen " + base + " -O public-openssh");
    TScKey key;
    std::string comment;
    // The tool's own file, read by the PuTTY importer, is the reference for both directions.
    ImportPuTTYKeyText(key, ReadText(base), "", comment);
    for (bool encrypted : {false, true}) {
      SCOPED_TRACE(std::string(type) + (encrypted ? " encrypted" : ""));
      // The tool's export read here.
      const std::string theirs = dir.Path(std::string(type) + (encrypted ? "e" : "") + ".sshcom");
      Shell("puttygen " + base + " --old-passphrase " + empty + " --new-passphrase " +
            (encrypted ? pw : empty) + " -O private-sshcom -o " + theirs);
      TScKey fromTool;
      ImportIETFPrivateKey(fromTool, Dearmour(ReadText(theirs)), encrypted ? "pass phrase" : "");
      ASSERT_TRUE(fromTool.Ready());
      EXPECT_TRUE(fromTool.IsEqual(&key));
      EXPECT_TRUE(fromTool.GetIsPrivate());
      // Ours read by the tool.
      const TBytes blob = ExportIETFPrivateKey(key, encrypted ? "pass phrase" : "");
      // The blob's second 32-bit word holds its total length.
      EXPECT_EQ(GetUInt32BE(blob.data(), 4), blob.Length());
      const std::string ours = dir.Path(std::string(type) + (encrypted ? "e" : "") + ".ours");
      // Armoured at 70 base64 characters per line, between the SSH2 encrypted private key BEGIN
      // and END lines.
      std::string armoured = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: \"ours\"\n";
      const std::string b64 = BytesText(TBase64::Encode(blob));
      for (size_t i = 0; i < b64.size(); i += 70)
        armoured += b64.substr(i, 70) + "\n";
      WriteText(ours, armoured + "---- END SSH2 ENCRYPTED PRIVATE KEY ----\n");
      // The tool must print the same public key from our file.
      EXPECT_EQ(LineTypeAndBlob(Shell("puttygen " + ours + " --old-passphrase " + (encrypted ? pw : empty) +
                                  " -O public-openssh")),
                LineTypeAndBlob(publicLine));
      TScKey back;
      ImportIETFPrivateKey(back, blob, encrypted ? "pass phrase" : "");
      EXPECT_TRUE(back.IsEqual(&key));
      // Key data: a multiple of 8 when encrypted; the length word counts the key fields.
      TSSH2DataReader r(blob);
      r.ReadUInt32();
      r.ReadUInt32();
      r.ReadString();
      r.ReadString();
      const TBytes data = r.ReadString();
      if (encrypted) {
        // Encrypted key data must be a whole number of 8-byte blocks.
        EXPECT_EQ(data.Length() % 8, 0u);
      } else {
        // Plain key data starts with a 32-bit word holding the length of what follows it.
        EXPECT_EQ(GetUInt32BE(data.data(), 0), data.Length() - 4);
      }
    }
  }
}

TEST(IetfKeys, ForeignBlobsAndEcKeys) {
  EnsureRandom();
  TScKey ec;
  ec.GenerateEC(secp256r1);
  // IETF export refuses EC keys with its own code.
  EXPECT_EQ(ScErrorCodeOf([&] { ExportIETFPrivateKey(ec, ""); }), seNotCompatibleFormatWithECKey);
  TScKey key;
  // An 8-byte blob with this first word is not imported: the key stays unready and nothing is
  // thrown.
  ImportIETFPrivateKey(key, TBytes{0x3F, 0x6F, 0xF9, 0xEC, 0, 0, 0, 0}, "");
  EXPECT_FALSE(key.Ready());
  TSSH2DataStream s;
  s.WriteUInt32(0x3F6FF9EB);
  s.WriteUInt32(0);
  // An RSA blob with cipher none whose key data is cut short must fail with seUnexpectedEOP and
  // leave no key.
  s.WriteString("if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}");
  s.WriteString("none");
  TSSH2DataStream data;
  data.WriteUInt32(0);
  data.WriteUInt32(0xFFFFFFF0); // a bit count far beyond the data
  s.WriteAsString(data.ToBytes());
  EXPECT_EQ(ScErrorCodeOf([&] { ImportIETFPrivateKey(key, s.ToBytes(), ""); }), seUnexpectedEOP);
  EXPECT_FALSE(key.Ready());
}

} // namespace
} // namespace bigcommerce
