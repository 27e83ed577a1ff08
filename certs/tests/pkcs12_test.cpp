// PKCS #12: containers from `openssl pkcs12 -export` in its variants and from cryptography, each key
// joined to its own certificate (public keys compared through `openssl pkey -pubout`), wrong passwords,
// the iteration cap, imports into storages (hostile friendly names, repeated imports), and what we write
// read by `openssl pkcs12`.
#include <gtest/gtest.h>

#include <filesystem>

#include "certs/file_storage.h"
#include "certs/pkcs12.h"
#include "certs/tests/certs_test_util.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;
namespace fs = std::filesystem;

namespace {

// The public key of a private key of ours, as openssl prints it.
std::string PublicPem(TScKey *Key, const std::string &Dir) {
  const std::string file = Dir + "/k.pem";
  Key->ExportToFile(file, false, "", saAES256_cbc, kfPKCS8, "");
  return Openssl("pkey -in " + file + " -pubout");
}

std::string Pkcs12File(const std::string &Name) {
  return DataFile("pkcs12/" + Name);
}

struct TEnsureRandom {
  TEnsureRandom() {
    if (!ScRandomGenerator)
      StartRandomGenerators();
  }
} const EnsureRandom;

} // namespace

// Containers of `openssl pkcs12 -export` in its variants and of cryptography, with the password
// "secret" and with an empty one (openssl's MAC and legacy encryption take it as the BMP terminator
// alone, cryptography's NoEncryption MAC as no bytes), for RSA, EC and Ed25519 keys: each key is the
// one the container was made from (as openssl prints its public key) and joins its own certificate.
TEST(PKCS12, OpensslAndCryptographyContainers) {
  struct TCase {
    const char *File, *Password, *Key, *Name;
    size_t Certificates;
  } cases[] = {
      {"default.p12", "secret", "leaf.key", "alice", 1},
      {"legacy.p12", "secret", "leaf.key", "alice", 1},
      {"sha512.p12", "secret", "leaf.key", "alice", 1},
      {"iter1.p12", "secret", "leaf.key", "alice", 1},
      {"nomac.p12", "secret", "leaf.key", "alice", 1},
      {"chain.p12", "secret", "leaf.key", "alice", 3},
      {"unicode.p12", "secret", "leaf.key", "Zoë 鍵", 1},
      {"cryptography.p12", "secret", "ec.key", "bob", 1},
      // BER throughout, the MAC over the authenticated safe's BER bytes.
      {"ber.p12", "secret", "leaf.key", "alice", 1},
      {"empty_rsa.p12", "", "leaf.key", "alice", 1},
      {"empty_rsa_legacy.p12", "", "leaf.key", "alice", 1},
      {"empty_ec.p12", "", "ec.key", "bob", 1},
      {"empty_ed25519.p12", "", "ed25519.key", "carol", 1},
      {"empty_rsa_cryptography.p12", "", "leaf.key", "alice", 1},
      {"empty_ec_cryptography.p12", "", "ec.key", "bob", 1},
      {"empty_ed25519_cryptography.p12", "", "ed25519.key", "carol", 1},
  };
  TTempDir t;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    TScPKCS12Processor p;
    p.ImportFromFile(Pkcs12File(c.File), c.Password);
    ASSERT_EQ(p.Keys.size(), 1u);
    ASSERT_EQ(p.Certificates.size(), c.Certificates);
    EXPECT_EQ(p.Keys[0]->FriendlyName, c.Name);
    const std::string expected = Openssl("pkey -in " + Pkcs12File(c.Key) + " -pubout");
    EXPECT_EQ(PublicPem(static_cast<TScKey *>(p.Keys[0]->Item.get()), t.Path), expected);
    int joined = 0;
    for (auto &bag : p.Certificates) {
      TScKey *key = static_cast<TScCertificate *>(bag->Item.get())->GetKey();
      if (!key->GetIsPrivate())
        continue;
      ++joined;
      EXPECT_EQ(PublicPem(key, t.Path), expected);
      EXPECT_EQ(bag->FriendlyName, c.Name);
    }
    // The CA certificates of a chain keep their public keys only.
    EXPECT_EQ(joined, 1);
    // An empty password is no wildcard: another one fails the MAC.
    if (!*c.Password) {
      EXPECT_EQ(ErrorOf([&] { p.ImportFromFile(Pkcs12File(c.File), "x"); }), sePKCS12DataBroken);
    }
  }
}

// The key derivations of one container are capped in sum: work.p12 asks for eight PBKDF2 runs of 600
// iterations (no MAC); under a cap of 3,000 the sixth is refused before it runs.
TEST(PKCS12, TotalDerivationWorkIsCapped) {
  EXPECT_EQ(TScPKCS12Processor::MaxTotalIterations.load(), 20000000);
  TScPKCS12Processor p;
  p.ImportFromFile(Pkcs12File("work.p12"), "secret");
  EXPECT_TRUE(p.Keys.empty());
  struct TRestore {
    int64_t Old = TScPKCS12Processor::MaxTotalIterations.exchange(3000);
    ~TRestore() { TScPKCS12Processor::MaxTotalIterations = Old; }
  } restore;
  try {
    p.ImportFromFile(Pkcs12File("work.p12"), "secret");
    FAIL() << "no error";
  } catch (const EScError &e) {
    EXPECT_EQ(e.ErrorCode, seWrongDataFormat);
    EXPECT_EQ(e.Message, "The PKCS #12 total iteration count 3600 is above the limit 3000 (MaxTotalIterations)");
  }
  // Each file starts from nothing: a file within the cap still opens after a refused one.
  TScPKCS12Processor q;
  q.ImportFromFile(Pkcs12File("iter1.p12"), "secret");
  EXPECT_EQ(q.Keys.size(), 1u);
}

// An iteration count below 1 is refused before anything is written.
TEST(PKCS12, ExportRefusesIterationCountsBelowOne) {
  TScPKCS12Processor p;
  p.ImportFromFile(Pkcs12File("default.p12"), "secret");
  auto *leaf = static_cast<TScCertificate *>(p.Certificates[0]->Item.get());
  for (int iterations : {0, -1, -2048}) {
    SCOPED_TRACE(iterations);
    TMemoryStream out;
    try {
      TScPKCS12Processor::ExportToStream(out, leaf, {}, "alice", "pw", iterations);
      FAIL() << "no error";
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, seInvalidInputArg);
    }
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST(PKCS12, ImportsIntoStorages) {
  TTempDir t;
  const std::string folder = t.Path + "/store";
  TScFileStorage s;
  s.SetPath(folder);
  s.Password = "pw";
  s.ImportFromPKCS12File(Pkcs12File("chain.p12"), "secret");
  std::vector<std::string> keys, certs;
  s.GetKeys()->GetKeyNames(keys);
  s.GetCertificates()->GetCertificateNames(certs);
  EXPECT_EQ(keys, (std::vector<std::string>{"alice"}));
  EXPECT_EQ(certs, (std::vector<std::string>{"alice", "crt0", "crt1"}));
  // A second import adds nothing.
  s.ImportFromPKCS12File(Pkcs12File("chain.p12"), "secret");
  EXPECT_EQ(s.GetKeys()->Count(), 1);
  EXPECT_EQ(s.GetCertificates()->Count(), 3);
  // Nor after the storage was reloaded from its folder (the stored leaf holds no private key), nor
  // into a second storage over the same folder.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TScFileStorage again;
    again.SetPath(folder);
    again.Password = "pw";
    TScFileStorage &into = round == 0 ? s : again;
    if (round == 0)
      s.Invalidate();
    into.ImportFromPKCS12File(Pkcs12File("chain.p12"), "secret");
    EXPECT_EQ(into.GetKeys()->Count(), 1);
    EXPECT_EQ(into.GetCertificates()->Count(), 3);
  }
  // A friendly name that would leave the folder becomes key0; nothing appears outside.
  const std::string evil = t.Path + "/evil";
  TScFileStorage e;
  e.SetPath(evil + "/in");
  e.ImportFromPKCS12File(Pkcs12File("evil.p12"), "secret");
  std::vector<std::string> outside;
  for (auto &entry : fs::recursive_directory_iterator(t.Path))
    outside.push_back(fs::relative(entry.path(), t.Path).string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"evil", "evil/in", "evil/in/crt0.crt", "evil/in/key0.key", "store",
                                               "store/alice.crt", "store/alice.key", "store/crt0.crt",
                                               "store/crt1.crt"}));
}

TEST(PKCS12, WhatWeWriteOpensInOpenssl) {
  TTempDir t;
  TScPKCS12Processor p;
  p.ImportFromFile(Pkcs12File("chain.p12"), "secret");
  TScCertificate *leaf = nullptr;
  std::vector<TScCertificate *> cas;
  for (auto &bag : p.Certificates) {
    auto *c = static_cast<TScCertificate *>(bag->Item.get());
    if (c->GetKey()->GetIsPrivate())
      leaf = c;
    else
      cas.push_back(c);
  }
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(cas.size(), 2u);
  const std::string out = t.Path + "/ours.p12";
  {
    TFileStream f(out, fmCreate);
    TScPKCS12Processor::ExportToStream(f, leaf, cas, "Zoë", "pass word");
  }
  const std::string info = Openssl("pkcs12 -info -in " + out + " -passin 'pass:pass word' -nodes");
  EXPECT_NE(info.find("MAC: sha256, Iteration 2048"), std::string::npos) << info;
  EXPECT_NE(info.find("-----BEGIN PRIVATE KEY-----"), std::string::npos) << info;
  const std::string caText = Openssl("pkcs12 -in " + out + " -passin 'pass:pass word' -nokeys -cacerts");
  size_t begins = 0;
  for (size_t at = caText.find("-----BEGIN CERTIFICATE"); at != std::string::npos; at = caText.find("-----BEGIN CERTIFICATE", at + 1))
    ++begins;
  EXPECT_EQ(begins, 2u);
  Openssl("pkcs12 -in " + out + " -passin 'pass:pass word' -nocerts -nodes -out " + t.Path + "/key.pem");
  EXPECT_EQ(Openssl("pkey -in " + t.Path + "/key.pem -pubout"), Openssl("pkey -in " + Pkcs12File("leaf.key") + " -pubout"));
  // cryptography reads the key, the certificate with its non-ASCII friendly name, and the CA certificates.
  EXPECT_EQ(bigcommerce::testing::RunPython(R"PY(
import sys
from cryptography.hazmat.primitives.serialization import pkcs12
p = pkcs12.load_pkcs12(open(sys.argv[1], "rb").read(), b"pass word")
print(p.key.key_size, p.cert.friendly_name.decode(), p.cert.certificate.subject.rfc4514_string(),
      len(p.additional_certs))
)PY",
                                            out),
            "2048 Zoë CN=p12 leaf 2\n");
  TScPKCS12Processor back;
  back.ImportFromFile(out, "pass word");
  EXPECT_EQ(back.Keys.size(), 1u);
  EXPECT_EQ(back.Certificates.size(), 3u);
  EXPECT_EQ(back.Keys[0]->FriendlyName, "Zoë");
}

// Safes that need CMS: an envelopedData safe opened with the recipient's certificate and key, and a
// signedData container verified with its signer; without those certificates both refuse.
TEST(PKCS12, EnvelopedAndSignedSafes) {
  auto inter = LoadCert("chain/inter.pem");
  TScKey key;
  key.ImportFromFile(DataFile("chain/inter.key"), "");
  struct TCase {
    const char *File;
    bool Enc;
    int Missing;
  } cases[] = {{"enveloped.p12", true, seCertificateEncNotSet}, {"signed.p12", false, seCertificateSignNotSet}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    TScPKCS12Processor p;
    EXPECT_EQ(ErrorOf([&] { p.ImportFromFile(Pkcs12File(c.File), "secret"); }), c.Missing);
    if (c.Enc) {
      inter->GetKey()->Assign(&key);
      p.CertificateEnc = inter.get();
    } else {
      p.CertificateSign = inter.get();
    }
    p.ImportFromFile(Pkcs12File(c.File), "secret");
    ASSERT_EQ(p.Certificates.size(), 1u);
    EXPECT_EQ(static_cast<TScCertificate *>(p.Certificates[0]->Item.get())->GetSubject(), "p12 leaf");
  }
  // A signature by another certificate fails.
  TScPKCS12Processor p;
  auto root = LoadCert("chain/root.pem");
  p.CertificateSign = root.get();
  EXPECT_NE(ErrorOf([&] { p.ImportFromFile(Pkcs12File("signed.p12"), "secret"); }), -1);
}

// The protected-text header: the AES and DES forms made by cryptography, then each way a header can
// be broken (too short, magic, format digit, constant field, selector, hexadecimal text, padding,
// nothing after the header).
TEST(PKCS12, ReadProtectedText) {
  const TBytes aes = ReadAll(Pkcs12File("protected_aes.bin")), des = ReadAll(Pkcs12File("protected_des.bin"));
  auto read = [](const TBytes &Data, int64_t &Position) {
    TMemoryStream s;
    s.WriteBuffer(Data.data(), static_cast<int64_t>(Data.Length()));
    s.SetPosition(0);
    std::string text = TScPKCS12Processor::ReadProtectedText(s);
    Position = s.Position();
    return text;
  };
  int64_t at = 0;
  EXPECT_EQ(read(aes, at), "sixteen byte txt");
  EXPECT_EQ(at, 45);
  EXPECT_EQ(read(des, at), "a protected phrase");
  EXPECT_EQ(at, 77);
  auto changed = [](const TBytes &Data, size_t At, uint8_t Value) {
    TBytes c = Data.Copy();
    c[At] = Value;
    return c;
  };
  struct TCase {
    const char *What;
    TBytes Data;
  } cases[] = {
      {"45 bytes", aes.Copy(0, 45)},
      {"magic", changed(aes, 1, 0xF9)},
      {"format digit", changed(aes, 3, '5')},
      {"constant", changed(aes, 7, 0x07)},
      {"selector", changed(aes, 12, 0x07)},
      {"selector of the other form", changed(aes, 11, 0x41)},
      {"key text", changed(des, 14, 'G')},
      {"cipher text", changed(des, 40, 'x')},
      // The last byte of the middle block flips the last padding byte from 6 to 7.
      {"padding", changed(des, 59, des[59] == '0' ? '1' : des[59] == '1' ? '0' : static_cast<uint8_t>(des[59] ^ 1))},
      {"nothing after the header", des.Copy(0, 77)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    try {
      read(c.Data, at);
      FAIL() << "no error";
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, sePKCS12DataBroken);
    }
  }
}
