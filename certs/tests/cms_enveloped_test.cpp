// EnvelopedData against the openssl cms command line, both ways, and the decryption rules.
#include <gtest/gtest.h>

#include "certs/tests/cms_test_util.h"
#include <algorithm>

#include "crypto/cipher_factory.h"
#include "pki/asn1_compiler.h"

namespace bigcommerce::certstest {
namespace {

struct EncryptCase {
  const char *Name;
  TScSymmetricAlgorithm Cipher;
  std::vector<const char *> Recipients;
  TScCMSSubjectIdentifierType Id;
  TScCMSEncoding Encoding;
};

TEST(CmsEnvelopedData, OursOpenedByOpenssl) {
  const EncryptCase cases[] = {
      {"aes128-der", saAES128_cbc, {"rsa1"}, sitIssuerAndSerialNumber, ceDER},
      {"aes192-pem", saAES192_cbc, {"rsa1"}, sitIssuerAndSerialNumber, cePEM},
      {"aes256-keyid", saAES256_cbc, {"rsa1"}, sitSubjectKeyIdentifier, ceDER},
      {"3des", saTripleDES_cbc, {"rsa1"}, sitIssuerAndSerialNumber, ceDER},
      {"two-recipients", saAES256_cbc, {"rsa1", "rsa2"}, sitIssuerAndSerialNumber, cePEM},
  };
  TScratch dir;
  const TBytes content = BytesOf(std::string(1000, 'e') + "enveloped");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::unique_ptr<TScCertificate>> certs;
    TScCMSEnvelopedData ed;
    ed.Init(content, c.Cipher);
    for (auto *n : c.Recipients) {
      certs.push_back(LoadCmsCert(n));
      TScCMSRecipient r(c.Id, certs.back().get());
      ed.Encrypt(&r);
    }
    EXPECT_EQ(ed.RecipientInfos.size(), c.Recipients.size());
    ed.Encoding = c.Encoding;
    TBytes msg = ed.Encode();
    dir.Write("msg", msg);
    for (auto *n : c.Recipients) {
      std::string out;
      ASSERT_TRUE(OpensslOk(std::string("cms -decrypt -binary -inform ") +
                                (c.Encoding == cePEM ? "PEM" : "DER") + " -in " + dir.Path("msg") +
                                " -recip " + CmsFile(std::string(n) + ".pem") + " -inkey " +
                                CmsFile(std::string(n) + ".key") + " -out " + dir.Path("out"),
                            &out))
          << out;
      EXPECT_EQ(StringOf(dir.Read("out")), StringOf(content));
    }
    for (auto &cert : certs)
      EXPECT_EQ(StringOf(DecodeEnvelopedDataContent(msg, cert.get())), StringOf(content));
  }
}

struct OpensslEncryptCase {
  const char *Name;
  const char *Options;
  const char *Outform;
};

TEST(CmsEnvelopedData, OpensslOutputOpenedByUs) {
  const OpensslEncryptCase cases[] = {
      {"aes128", "-aes128", "DER"},
      {"aes256-pem", "-aes256", "PEM"},
      {"des3", "-des3", "DER"},
      {"keyid", "-aes256 -keyid", "DER"},
      {"oaep", "-aes256 -recip RECIP -keyopt rsa_padding_mode:oaep", "DER"},
      {"oaep-sha256", "-aes128 -recip RECIP -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256", "DER"},
      {"smime", "-aes192", "SMIME"},
      {"stream-ber", "-aes256 -stream", "DER"},
      {"stream-smime", "-aes128 -stream", "SMIME"},
      {"ec-password-rsa", "-aes256 -recip EC -pwri_password secret -recip RECIP", "DER"},
  };
  TScratch dir;
  const TBytes content = BytesOf(std::string(5000, 'o') + "openssl enveloped");
  dir.Write("content", content);
  auto cert = LoadCmsCert("rsa1");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string opts = c.Options;
    auto sub = [&](const std::string &from, const std::string &to) {
      for (size_t at; (at = opts.find(from)) != std::string::npos;)
        opts.replace(at, from.size(), to);
    };
    sub("RECIP", CmsFile("rsa1.pem"));
    sub("-recip EC", "-recip " + CmsFile("p256.pem"));
    std::string recipients = opts.find("-recip") == std::string::npos ? " " + CmsFile("rsa1.pem") : "";
    std::string out;
    ASSERT_TRUE(OpensslOk("cms -encrypt -binary -in " + dir.Path("content") + " " + opts + " -outform " +
                              c.Outform + " -out " + dir.Path("msg") + recipients,
                          &out))
        << out;
    TBytes msg = dir.Read("msg");
    EXPECT_EQ(StringOf(DecodeEnvelopedDataContent(msg, cert.get())), StringOf(content));
    // The processor opens the same message from a stream.
    TScCMSProcessor p;
    p.SetCertificate(cert.get());
    TFileStream src(dir.Path("msg"), fmOpenRead);
    TMemoryStream plain;
    p.Decrypt(&src, &plain);
    EXPECT_EQ(
        StringOf(TBytes(static_cast<const uint8_t *>(plain.Memory()), static_cast<size_t>(plain.Size()))),
        StringOf(content));
  }
}

TEST(CmsEnvelopedData, WrongKeyAndCorruptDataGiveOneError) {
  auto rsa1 = LoadCmsCert("rsa1");
  auto rsa2 = LoadCmsCert("rsa2");
  TScCMSEnvelopedData ed;
  ed.Init(BytesOf("secret content of some length"), saAES256_cbc);
  TScCMSRecipient r(rsa1.get());
  ed.Encrypt(&r);
  const TBytes msg = ed.Encode();
  // A second Encode without a new Encrypt has no key.
  EXPECT_EQ(ErrorOf([&] { ed.Encode(); }), seDataNotEncrypted);
  EXPECT_EQ(ErrorOf([&] {
              TScCMSEnvelopedData a;
              a.Decode(msg);
              a.Decrypt(rsa2.get());
            }),
            seRecipientInfoNotFound);

  struct Case {
    const char *Name;
    std::function<void(TScCMSEnvelopedData &)> Spoil;
  } cases[] = {
      {"key of the wrong length",
       [&](TScCMSEnvelopedData &d) { d.RecipientInfos[0]->EncryptedKey = rsa1->Encrypt(TBytes(16)); }},
      {"key wrapped for another key",
       [&](TScCMSEnvelopedData &d) { d.RecipientInfos[0]->EncryptedKey = rsa2->Encrypt(TBytes(32)); }},
      // The content is 29 bytes, so the last block ends in the padding 03 03 03. A changed byte of the
      // last ciphertext block gives random padding (valid about once in 256); a changed last byte of
      // the block before it changes the last padding byte alone, which always breaks the padding.
      {"corrupted padding",
       [&](TScCMSEnvelopedData &d) {
         d.SetReadOnly(false);
         d.ContentInfo.Content = Flip(d.ContentInfo.Content, d.ContentInfo.Content.size() - 17);
         d.SetReadOnly(true);
       }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScCMSEnvelopedData d;
    d.Decode(msg);
    c.Spoil(d);
    std::string text;
    try {
      d.Decrypt(rsa1.get());
    } catch (const EScError &e) {
      text = e.what();
    }
    EXPECT_EQ(text, "Invalid PKCS1 padding, data is corrupt");
  }
}

TEST(CmsEnvelopedData, PaddingRules) {
  // Decrypted data whose last byte is 0 or above the block size, or whose padding bytes differ, is
  // refused: such data comes from a wrong key or corrupted ciphertext.
  auto cert = LoadCmsCert("rsa1");
  struct Case {
    const char *Name;
    std::vector<uint8_t> Plain; // one block, encrypted with our key and IV below
    bool Ok;
  } cases[] = {
      {"last byte 0", std::vector<uint8_t>(16, 0), false},
      {"above block size", std::vector<uint8_t>(16, 17), false},
      {"mixed", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, 2, 3}, false},
      {"full block", std::vector<uint8_t>(16, 16), true},
      {"one byte", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1}, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Build a message around a hand-made ciphertext: encrypt once to get a key wrap, then replace the
    // ciphertext with the block encrypted under the same key.
    TScCMSEnvelopedData ed;
    ed.Init(TBytes(), saAES128_cbc);
    TScCMSRecipient r(cert.get());
    ed.Encrypt(&r);
    auto cipher = CipherFactory::CreateCipher(saAES128_cbc, ed.ContentKey, ed.IV);
    TBytes block(c.Plain.data(), c.Plain.size());
    cipher->EncryptInPlace(block.data(), 16);
    TScCMSEnvelopedData d;
    d.Decode(ed.Encode());
    d.SetReadOnly(false);
    d.ContentInfo.Content = block;
    d.SetReadOnly(true);
    int e = ErrorOf([&] { d.Decrypt(cert.get()); });
    EXPECT_EQ(e, c.Ok ? -1 : seIPCorruptData);
  }
}

TEST(CmsEnvelopedData, KeyEncryptionAlgorithmIsHonoured) {
  // An info that names an algorithm other than RSA PKCS #1 v1.5 or OAEP is refused, not tried.
  auto cert = LoadCmsCert("rsa1");
  TScCMSEnvelopedData ed;
  ed.Init(BytesOf("x"), saAES128_cbc);
  TScCMSRecipient r(cert.get());
  ed.Encrypt(&r);
  ed.RecipientInfos[0]->KeyEncryptionAlgorithm->SetAlgorithm(TScOId("1.2.840.113549.1.1.10"));
  TScCMSEnvelopedData d;
  d.Decode(ed.Encode());
  EXPECT_EQ(ErrorOf([&] { d.Decrypt(cert.get()); }), seCipherNotSupported);
}

TEST(CmsEnvelopedData, RecipientRules) {
  auto rsa1 = LoadCmsCert("rsa1");
  auto small = LoadCmsCert("rsa512");
  auto ec = LoadCmsCert("p256");
  TScCMSEnvelopedData ed;
  ed.Init(BytesOf("content"), saAES128_cbc);
  TScCMSRecipient r(rsa1.get());
  ed.Encrypt(&r);
  ed.Encrypt(&r);
  EXPECT_EQ(ed.RecipientInfos.size(), 1u);
  TScCMSRecipient s(small.get());
  EXPECT_EQ(ErrorOf([&] { ed.Encrypt(&s); }), seSmallCertificateKeyLength);
  TScCMSRecipient e(ec.get());
  EXPECT_NE(ErrorOf([&] { ed.Encrypt(&e); }), -1);
  EXPECT_EQ(ErrorOf([&] { ed.Init(BytesOf("x"), saAES256_ctr); }), seCipherNotSupported);
  // Empty content with AES gives one block; 32 bytes give three.
  for (auto [n, expect] : {std::pair<size_t, size_t>{0, 16}, {32, 48}}) {
    TScCMSEnvelopedData m;
    m.Init(TBytes(n), saAES128_cbc);
    m.Encrypt(&r);
    TScCMSEnvelopedData back;
    back.Decode(m.Encode());
    EXPECT_EQ(back.ContentInfo.Content.size(), expect);
    EXPECT_EQ(back.Decrypt(rsa1.get()).size(), n);
  }
  // A signed message is not enveloped.
  TScCMSSignedData sd;
  sd.SetData(BytesOf("signed"));
  TScCMSSignerInfo si(rsa1.get());
  sd.Sign(&si);
  TScCMSEnvelopedData x;
  EXPECT_EQ(ErrorOf([&] { x.Decode(sd.Encode(true)); }), seNotEnvelopedData);
}

} // namespace
} // namespace bigcommerce::certstest

namespace bigcommerce::certstest {
namespace {

TEST(CmsEnvelopedData, RecipientInfosWriteWhatTheyRead) {
  // openssl writes one recipient of each kind it knows: key agreement (EC), KEK, password and key
  // transport. Each info read writes back the very bytes openssl wrote.
  TScratch dir;
  dir.Write("content", BytesOf("four kinds of recipient"));
  std::string out;
  ASSERT_TRUE(
      OpensslOk("cms -encrypt -binary -aes128 -in " + dir.Path("content") + " -recip " + CmsFile("p256.pem") +
                    " -secretkey 000102030405060708090A0B0C0D0E0F -secretkeyid 0A0B0C0D -pwri_password pw" +
                    " -recip " + CmsFile("rsa1.pem") + " -outform DER -out " + dir.Path("msg"),
                &out))
      << out;
  const TBytes msg = dir.Read("msg");
  TScCMSEnvelopedData ed;
  ed.Decode(msg);
  ASSERT_EQ(ed.RecipientInfos.size(), 4u);
  std::vector<TScCMSRecipientInfoType> kinds;
  const std::string der = StringOf(msg);
  for (auto &r : ed.RecipientInfos) {
    kinds.push_back(r->RecipientInfoType);
    EXPECT_NE(der.find(StringOf(r->Encode())), std::string::npos) << int(r->RecipientInfoType);
    auto c = r->Clone();
    EXPECT_EQ(StringOf(c->Encode()), StringOf(r->Encode()));
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds,
            (std::vector<TScCMSRecipientInfoType>{ritKeyTransport, ritKeyAgreement, ritKEK, ritPassword}));
  TScCMSKEKRecipientInfo *kek = nullptr;
  TScCMSRecipientInfo *ktri = nullptr;
  for (auto &r : ed.RecipientInfos) {
    if (r->RecipientInfoType == ritKEK)
      kek = static_cast<TScCMSKEKRecipientInfo *>(r.get());
    if (r->RecipientInfoType == ritKeyTransport)
      ktri = r.get();
  }
  ASSERT_NE(kek, nullptr);
  EXPECT_EQ(StringOf(kek->KeyIdentifier), StringOf(TBytes{0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(kek->Date, 0);
  // Only the key-transport info belongs to the RSA certificate.
  auto cert = LoadCmsCert("rsa1");
  EXPECT_EQ(ed.FindRecipientInfo(cert.get()), ktri);
  EXPECT_EQ(StringOf(ed.Decrypt(cert.get())), "four kinds of recipient");
}

// A key-agreement recipient writes its ukm element exactly when it read one (an empty one included)
// or carries keying material: the recipient's key derivation covers the element (openssl cannot open
// the absent-ukm message once an empty element is added to it).
TEST(CmsEnvelopedData, KeyAgreementUkmIsWrittenAsRead) {
  struct TCase {
    const char *File;
    bool Present;
  } cases[] = {{"kari_ukm_absent.der", false}, {"kari_ukm_empty.der", true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    const std::string der = StringOf(ReadAll(CmsFile(c.File)));
    TScCMSEnvelopedData ed;
    ed.Decode(BytesOf(der));
    ASSERT_EQ(ed.RecipientInfos.size(), 1u);
    auto *kari = dynamic_cast<TScCMSKeyAgreeRecipientInfo *>(ed.RecipientInfos[0].get());
    ASSERT_NE(kari, nullptr);
    EXPECT_EQ(kari->UkmPresent, c.Present);
    EXPECT_NE(der.find(StringOf(kari->Encode())), std::string::npos);
    EXPECT_EQ(StringOf(kari->Clone()->Encode()), StringOf(kari->Encode()));
  }
  std::string out;
  EXPECT_TRUE(OpensslOk("cms -decrypt -inform DER -in " + CmsFile("kari_ukm_absent.der") + " -recip " +
                            CmsFile("p256.pem") + " -inkey " + CmsFile("p256.key"),
                        &out));
  EXPECT_NE(out.find("key agreement"), std::string::npos) << out;
  // Keying material of its own is written; none and no element read writes none.
  TScCMSKeyAgreeRecipientInfo fresh;
  fresh.Ukm = TBytes{1, 2, 3};
  EXPECT_NE(StringOf(fresh.Encode()).find(std::string("\xA1\x05\x04\x03\x01\x02\x03", 7)), std::string::npos);
}

TEST(CmsEnvelopedData, VersionsAndIdentifiers) {
  auto cert = LoadCmsCert("rsa1");
  struct Case {
    const char *Name;
    TScCMSSubjectIdentifierType Id;
    bool Certificates;
    int Version;
  } cases[] = {
      {"issuer and serial", sitIssuerAndSerialNumber, false, 0},
      {"subject key identifier", sitSubjectKeyIdentifier, false, 2},
      {"originator certificates", sitIssuerAndSerialNumber, true, 2},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScCMSEnvelopedData ed;
    ed.Init(BytesOf("v"), saAES128_cbc);
    if (c.Certificates)
      ed.AddReadCertificate(cert->GetRawData());
    TScCMSRecipient r(c.Id, cert.get());
    ed.Encrypt(&r);
    const TBytes msg = ed.Encode();
    TScASN1Compiler comp;
    ASSERT_TRUE(comp.ParseBytes(asn1_ENVELOPED_DATA_DESC, msg));
    EXPECT_EQ(comp.GetRoot()->FindLexem("Content")->FindLexem("Version")->AsInteger(), c.Version);
    TScCMSEnvelopedData back;
    back.Decode(msg);
    EXPECT_EQ(back.Certificates.Count(), c.Certificates ? 1 : 0);
    EXPECT_EQ(static_cast<TScCMSKeyTransRecipientInfo *>(back.RecipientInfos[0].get())->GetVersion(),
              c.Id == sitIssuerAndSerialNumber ? 0 : 2);
    EXPECT_EQ(StringOf(back.Decrypt(cert.get())), "v");
  }
  // A key identifier recipient is accepted by Encrypt but cannot be written.
  TScCMSEnvelopedData ed;
  ed.Init(BytesOf("v"), saAES128_cbc);
  TScCMSRecipient r(sitKeyIdentifier, cert.get());
  ed.Encrypt(&r);
  EXPECT_EQ(ErrorOf([&] { ed.Encode(); }), seInvalidIdentifierType);
}

} // namespace
} // namespace bigcommerce::certstest

namespace bigcommerce::certstest {
namespace {

TEST(CmsEnvelopedData, DecryptsInPlace) {
  // The plain content overwrites the message in its own stream, from where the message started.
  auto cert = LoadCmsCert("rsa1");
  TBytes content(200000);
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<uint8_t>(i * 7);
  TScCMSEnvelopedData ed;
  ed.Init(content, saAES192_cbc);
  TScCMSRecipient r(cert.get());
  ed.Encrypt(&r);
  const TBytes msg = ed.Encode();
  TMemoryStream s;
  s.WriteBuffer("head", 4);
  s.WriteBuffer(msg.data(), static_cast<int64_t>(msg.size()));
  s.SetPosition(4);
  TScCMSEnvelopedData d;
  d.Decode(&s);
  s.SetPosition(4);
  d.Decrypt(cert.get(), &s);
  EXPECT_EQ(s.Size(), 4 + static_cast<int64_t>(content.size()));
  const std::string all(static_cast<const char *>(s.Memory()), static_cast<size_t>(s.Size()));
  EXPECT_EQ(all.substr(0, 4), "head");
  EXPECT_TRUE(all.substr(4) == StringOf(content));
}

} // namespace
} // namespace bigcommerce::certstest
