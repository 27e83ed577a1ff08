// Exporting keys: every kind of key written in every form the writer accepts reads back as the same
// key (or the writer refuses and writes nothing), files are replaced only by a complete new file, and
// the one-line public key is exactly one line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include "crypto/cipher_factory.h"
#include "key_test_support.h"
#include "keys/curve25519.h"
#include "keys/sc_key.h"
#include "keys/ssh_public_key.h"
#include "ssh_key_files.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

struct KindCase {
  const char *Name;
  std::function<void(TScKey &)> Make;
};

const KindCase kKinds[] = {
    {"RSA", [](TScKey &k) { k.Generate(aaRSA, 1024); }},
    {"DSA", [](TScKey &k) { k.Generate(aaDSA, 1024); }},
    {"P-256", [](TScKey &k) { k.GenerateEC(secp256r1); }},
    {"X25519", [](TScKey &k) { k.GenerateEC(x25519, nullptr, phPure); }},
    {"Ed25519", [](TScKey &k) { k.GenerateEC(x25519, nullptr, phHash); }},
};

int KindOf(const TScKey &Key) {
  const auto *c = dynamic_cast<const TScECCryptographyX25519 *>(Key.ECData().ECCryptography.get());
  return c ? static_cast<int>(c->Kind) : -1;
}

TEST(KeyExport, EveryKindRoundTripsThroughEveryAcceptedForm) {
  EnsureRandom();
  RegisterSSHPublicKeyCodec();
  struct Mode {
    bool PublicOnly;
    const char *Password;
  };
  const Mode modes[] = {{false, ""}, {false, "pw"}, {true, ""}};
  const TScKeyFormat formats[] = {kfDefault, kfDER, kfPKCS8, kfPKCS8enc, kfIETF, kfPKCS1};
  for (const KindCase &kind : kKinds) {
    TScKey key;
    kind.Make(key);
    int written = 0;
    for (const TScKeyFormat format : formats)
      for (const Mode &mode : modes) {
        SCOPED_TRACE(std::string(kind.Name) + " format " + std::to_string(format) +
                     (mode.PublicOnly ? " public" : " private") + " '" + mode.Password + "'");
        TMemoryStream out;
        try {
          key.ExportToStream(out, mode.PublicOnly, mode.Password, saAES256_cbc, format, "");
        } catch (const EScError &) {
          EXPECT_EQ(out.Size(), 0); // a refusal writes nothing
          continue;
        }
        ++written;
        out.SetPosition(0);
        TScKey back;
        std::string comment;
        ASSERT_NO_THROW(back.ImportFromStream(out, mode.Password, comment)) << StreamText(out);
        EXPECT_EQ(back.GetIsPrivate(), !mode.PublicOnly);
        EXPECT_TRUE(back.IsEqual(&key));
        EXPECT_EQ(KindOf(back), KindOf(key));
      }
    EXPECT_GE(written, 5) << kind.Name;
  }
}

TEST(KeyExport, X25519PrivateKeyInTheDefaultFormIsPKCS8ThatOpensslReads) {
  EnsureRandom();
  ScratchDir dir;
  TScKey key;
  key.GenerateEC(x25519, nullptr, phPure);
  key.ExportToFile(dir.Path("x.pem"), false, "", saAES256_cbc, kfDefault, "");
  const std::string text = ReadText(dir.Path("x.pem"));
  EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << text;
  EXPECT_NE(Shell("openssl pkey -in " + Quote(dir.Path("x.pem")) + " -noout -text").find("X25519"),
            std::string::npos);
  key.ExportToFile(dir.Path("xe.pem"), false, "pw", saAES256_cbc, kfPKCS1, "");
  Shell("openssl pkey -in " + Quote(dir.Path("xe.pem")) + " -passin pass:pw -noout");
}

TEST(KeyExport, OneLinePublicKeyIsOneLine) {
  EnsureRandom();
  RegisterSSHPublicKeyCodec();
  TScKey key;
  key.GenerateEC(secp256r1);
  for (const std::string comment : {"", "my key"}) {
    TMemoryStream s;
    key.ExportToStream(s, true, "", saAES256_cbc, kfDefault, comment);
    TMemoryStream line;
    ExportOpenSSHPublicKeyLine(line, ExportSSH2PublicKey(key), comment);
    EXPECT_EQ(StreamText(s), StreamText(line));
  }
}

mode_t ModeOf(const std::string &Path) {
  struct stat st {};
  EXPECT_EQ(::stat(Path.c_str(), &st), 0) << Path;
  return st.st_mode & 0777;
}

std::vector<std::string> Entries(const std::string &Dir) {
  std::vector<std::string> names;
  DIR *d = ::opendir(Dir.c_str());
  while (const dirent *e = d ? ::readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
      names.push_back(e->d_name);
  if (d)
    ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeyExport, FileIsReplacedOnlyByACompleteExport) {
  EnsureRandom();
  ScratchDir dir;
  const std::string path = dir.Path("key.pem"), folder = path.substr(0, path.rfind('/'));
  TScKey key;
  key.GenerateEC(secp256r1);
  WriteText(path, "keep me\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // Refused arguments leave the file as it was and no scratch file behind.
  EXPECT_EQ(ScErrorCodeOf([&] { key.ExportToFile(path, true, "", saAES256_cbc, kfPKCS8, ""); }),
            seNotCompatibleFormatWithPublicKeyOnly);
  EXPECT_EQ(ScErrorCodeOf([&] { key.ExportToFile(path, false, "pw", saBlowfish_cbc, kfDefault, ""); }),
            seCipherNotSupported);
  EXPECT_EQ(ReadText(path), "keep me\n");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"key.pem"});
  // A private key over a file that others could read: the new file is the owner's alone.
  key.ExportToFile(path, false, "", saAES256_cbc, kfPKCS8, "");
  EXPECT_EQ(ModeOf(path), 0600u);
  TScKey back;
  back.ImportFromFile(path, "");
  EXPECT_TRUE(back.IsEqual(&key));
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"key.pem"});
  // A public key is readable by others (less the umask).
  const mode_t mask = ::umask(022);
  key.ExportToFile(dir.Path("pub.pem"), true, "", saAES256_cbc, kfPKCS1, "");
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir.Path("pub.pem")), 0644u);
  // A folder that does not exist: an error, nothing written.
  EXPECT_THROW(key.ExportToFile(dir.Path("none/key.pem"), false, "", saAES256_cbc, kfPKCS8, ""), Exception);
}

} // namespace
} // namespace bigcommerce
