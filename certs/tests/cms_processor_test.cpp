// The CMS processor: streams against bytes, the two-step operations against openssl, the storage
// look-up, the edge cases, and memory held for a large file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>

#include "certs/tests/cms_test_util.h"

namespace bigcommerce::certstest {
namespace {

// Copies the stream's whole buffer from offset 0 to Size(), whatever its current Position, so
// bytes written before a call are included.
TBytes MemBytes(TMemoryStream &M) {
  return TBytes(static_cast<const uint8_t *>(M.Memory()), static_cast<size_t>(M.Size()));
}

// Compares byte for byte by turning both buffers into strings, which also lets a mismatch be
// printed.
bool Same(const TBytes &A, const TBytes &B) {
  return StringOf(A) == StringOf(B);
}

// Fills N bytes with (i*131+7)>>3 cut to 8 bits, so neighbouring chunks differ: i=0 gives 0, i=1
// gives 138>>3=17, i=2 gives 269>>3=33.
TBytes Pattern(size_t N) {
  TBytes b(N);
  for (size_t i = 0; i < N; ++i)
    b[i] = static_cast<uint8_t>((i * 131 + 7) >> 3);
  return b;
}

TEST(CmsProcessor, StreamsWriteWhatBytesWrite) {
  // 64512 x 3 + 5 bytes: three whole chunks of the writer and a short rest.
  const TBytes content = Pattern(64512 * 3 + 5);
  // Loaded once and reused for every encoding, signing and enveloping alike.
  auto cert = LoadCmsCert("rsa1");
  for (TScCMSEncoding enc : {cePEM, ceSMIME, ceDER}) {
    SCOPED_TRACE(static_cast<int>(enc));
    // SignedData without signing time is the same bytes for the same key.
    auto sign = [&](bool stream) {
      TScCMSSignedData sd;
      TBytesStream src(content);
      // The stream path reads from src rather than holding the buffer, which is what this
      // comparison exercises; 193541 bytes cross the chunk boundaries at 64512 and 129024.
      if (stream)
        sd.SetDataStream(&src);
      else
        sd.SetData(content);
      TScCMSSignerInfo si(cert.get());
      si.SetIncludedAttributes(CMSAttr(ciaContentType) | CMSAttr(ciaMessageDigest));
      sd.Sign(&si);
      sd.Encoding = enc;
      TMemoryStream out;
      // The second argument is true, so the content is embedded in both outputs and the byte and
      // stream forms can be compared whole.
      sd.Encode(&out, true);
      return MemBytes(out);
    };
    const TBytes a = sign(false), b = sign(true);
    EXPECT_TRUE(Same(a, b));
    if (enc != ceDER) {
      // One continuous body of 64-character lines.
      std::string text = StringOf(a);
      if (enc == cePEM)
        text = text.substr(20, text.size() - 20 - 18);
      auto lines = bigcommerce::testing::Lines(text);
      // The last line is left out of the check because it may be shorter than 64.
      for (size_t i = 0; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), 64u) << i;
    }
    // EnvelopedData with the same key, IV and wrapped key.
    TScCMSEnvelopedData first;
    first.Init(content, saAES256_cbc);
    TScCMSRecipient r(cert.get());
    first.Encrypt(&r);
    TScCMSEnvelopedData second;
    TBytesStream src(content);
    TScCMSContentInfo ci;
    ci.SetDataStream(&src);
    // Reuses the first message's algorithm object, so both envelopes name the same cipher and
    // parameters.
    second.Init(&ci, first.ContentEncryptionAlgorithm.get());
    // Key, IV and, after Encrypt, the wrapped key are copied from the first envelope so the two
    // encodings can match byte for byte; the wrapped key is set after Encrypt, which writes its
    // own.
    second.ContentKey = TBytes(first.ContentKey.data(), first.ContentKey.size());
    second.IV = first.IV;
    second.Encrypt(&r);
    second.RecipientInfos[0]->EncryptedKey = first.RecipientInfos[0]->EncryptedKey;
    first.Encoding = second.Encoding = enc;
    TMemoryStream out;
    second.Encode(&out);
    const TBytes e1 = first.Encode();
    EXPECT_TRUE(Same(e1, MemBytes(out)));
    if (enc != ceSMIME) {
      // Decrypting the byte form with the recipient's key must give back exactly the original
      // content.
      EXPECT_TRUE(Same(DecodeEnvelopedDataContent(e1, cert.get()), content));
    }
  }
}

TEST(CmsProcessor, SignAndEncryptOpenedByOpenssl) {
  auto cert = LoadCmsCert("rsa1");
  TScCMSProcessor p;
  p.SetCertificate(cert.get());
  const TBytes content = BytesOf("signed, then enveloped");
  TScratch dir;
  for (TScCMSEncoding enc : {cePEM, ceDER}) {
    const std::string form = enc == cePEM ? "PEM" : "DER";
    // Each pass overwrites msg, so the stream check below reads the message of the current
    // encoding.
    dir.Write("msg", p.SignAndEncrypt(content, enc));
    std::string out;
    // The outer layer is EnvelopedData in the chosen form; openssl unwraps it into inner, which
    // the next step reads as DER.
    ASSERT_TRUE(OpensslOk("cms -decrypt -binary -inform " + form + " -in " + dir.Path("msg") + " -recip " +
                              CmsFile("rsa1.pem") + " -inkey " + CmsFile("rsa1.key") + " -out " +
                              dir.Path("inner"),
                          &out))
        << out;
    // The inner SignedData is verified with the signer's own certificate as trust anchor; -purpose
    // any skips the key-usage checks.
    ASSERT_TRUE(OpensslOk("cms -verify -binary -inform DER -in " + dir.Path("inner") + " -CAfile " +
                              CmsFile("rsa1.pem") + " -purpose any -out " + dir.Path("plain"),
                          &out))
        << out;
    EXPECT_EQ(StringOf(dir.Read("plain")), StringOf(content));
    EXPECT_EQ(StringOf(p.DecryptAndVerify(dir.Read("msg"))), StringOf(content));
    // The stream forms give the same content back.
    TFileStream src(dir.Path("msg"), fmOpenRead);
    TMemoryStream dst, temp;
    // The third stream serves as working space; dst must end up holding only the plain content.
    p.DecryptAndVerify(&src, &dst, &temp);
    EXPECT_EQ(StringOf(MemBytes(dst)), StringOf(content));
  }
  // The stream form of SignAndEncrypt, read back by the byte form.
  TBytesStream src(content);
  TMemoryStream dst;
  // A null working stream is accepted by the stream form of SignAndEncrypt.
  p.SignAndEncrypt(&src, &dst, nullptr, cePEM);
  EXPECT_EQ(StringOf(p.DecryptAndVerify(MemBytes(dst))), StringOf(content));
}

// A small storage of certificates with their keys, by name.
class TTestStorage : public IScItemStorage {
public:
  // Keys are the names the processor asks for; values are base names under CmsFile for the
  // .pem/.key pair.
  std::map<std::string, std::string> Items; // name -> data/cms base name
  // Unknown names throw seObjectNotFound; in the "unknown name" case the processor reports this as
  // seCertificateNotDefined.
  void Load(TScStorageItem *Item) override {
    auto *c = static_cast<TScCertificate *>(Item);
    auto it = Items.find(Item->ItemName());
    if (it == Items.end())
      throw EScError(seObjectNotFound);
    c->SetRawData(LoadCmsCert(it->second, false)->GetRawData());
    // The private key is imported with an empty password so the loaded certificate can sign and
    // decrypt.
    c->GetKey()->ImportFromFile(CmsFile(it->second + ".key"), "");
  }
  // Writes are ignored, leaving the storage fixed at what Items holds.
  void Save(TScStorageItem *) override {}
  void Delete(TScStorageItem *) override {}
  void Rename(TScStorageItem *, const std::string &, bool) override {}
  // Names come out in the map's sorted key order.
  void GetNames(const TClass *, std::vector<std::string> &Names) override {
    for (auto &i : Items)
      Names.push_back(i.first);
  }
};

TEST(CmsProcessor, EdgeCases) {
  auto cert = LoadCmsCert("rsa1");
  TTestStorage storage;
  storage.Items["signer"] = "rsa1";
  const TBytes data = BytesOf("processor content");
  TMemoryStream a, b;
  struct Case {
    const char *Name;
    std::function<void(TScCMSProcessor &)> Run;
    int Error;
  } cases[] = {
      {"no certificate, no storage", [&](TScCMSProcessor &p) { p.Sign(data, true, ceDER); }, seStorageNoSet},
      {"encrypt without storage", [&](TScCMSProcessor &p) { p.Encrypt(data, ceDER); }, seStorageNoSet},
      {"unknown name",
       [&](TScCMSProcessor &p) {
         p.SetStorage(&storage);
         p.SetCertificateName("nobody");
         p.Sign(data, true, ceDER);
       },
       seCertificateNotDefined},
      {"name in the storage",
       [&](TScCMSProcessor &p) {
         p.SetStorage(&storage);
         p.SetCertificateName("signer");
         p.Verify(p.Sign(data, true, cePEM));
         // A wrong round trip is turned into seInternalError so it cannot pass as the expected -1
         // (no error).
         if (StringOf(p.Decrypt(p.Encrypt(data, ceDER))) != StringOf(data))
           throw EScError(seInternalError);
       },
       -1},
      {"hash none", [&](TScCMSProcessor &p) { p.SetDigestAlgorithm(haNone); }, seUnknownHashAlgorithm},
      {"cipher outside the four", [&](TScCMSProcessor &p) { p.SetEncryptionAlgorithm(saAES256_ctr); },
       seCipherNotSupported},
      {"null source", [&](TScCMSProcessor &p) { p.Sign(nullptr, &a, true, ceDER); }, seInvalidInputArgs},
      {"null decrypt destination", [&](TScCMSProcessor &p) { p.Decrypt(&a, nullptr); }, seInvalidInputArgs},
      {"null decrypt-and-verify destination",
       [&](TScCMSProcessor &p) { p.DecryptAndVerify(&a, nullptr, &b); }, seInvalidInputArgs},
      {"null encode destination", [&](TScCMSProcessor &p) { p.Encode(&a, nullptr, cePEM); },
       seInvalidInputArgs},
      {"null encode source", [&](TScCMSProcessor &p) { p.Encode(nullptr, &a, cePEM); }, seInvalidInputArgs},
      {"same stream", [&](TScCMSProcessor &p) { p.Decrypt(&a, &a); }, seInvalidInputArgs},
      {"verify same temp", [&](TScCMSProcessor &p) { p.Verify(&a, &a); }, seInvalidInputArgs},
      {"envelope without signature",
       [&](TScCMSProcessor &p) {
         p.SetCertificate(cert.get());
         p.DecryptAndVerify(p.Encrypt(data, cePEM));
       },
       seWrongDataFormat},
      {"bare S/MIME body",
       [&](TScCMSProcessor &p) {
         p.SetCertificate(cert.get());
         p.Decrypt(p.Encrypt(data, ceSMIME));
       },
       seWrongDataFormat},
      {"S/MIME body with header fields",
       [&](TScCMSProcessor &p) {
         p.SetCertificate(cert.get());
         TBytes body = p.Encrypt(data, ceSMIME);
         // Prefixing MIME header fields and a blank line makes the same body decryptable, unlike
         // the bare case above.
         TBytes msg = BytesOf("MIME-Version: 1.0\nContent-Type: application/pkcs7-mime\n\n" + StringOf(body));
         if (StringOf(p.Decrypt(msg)) != StringOf(data))
           throw EScError(seInternalError);
       },
       -1},
      {"detached",
       [&](TScCMSProcessor &p) {
         p.SetCertificate(cert.get());
         TBytes m = p.Sign(data, false, ceDER);
         // A detached signature must not carry the content's text.
         if (StringOf(m).find("processor content") != std::string::npos)
           throw EScError(seInternalError);
         p.Verify(m);
       },
       -1},
      {"encode and decode",
       [&](TScCMSProcessor &p) {
         TBytes der = Pattern(100);
         // DER encoding passes the bytes unchanged, while PEM must decode back to the same 100
         // bytes.
         if (StringOf(p.Encode(der, ceDER)) != StringOf(der) ||
             StringOf(p.Decode(p.Encode(der, cePEM))) != StringOf(der))
           throw EScError(seInternalError);
       },
       -1},
  };
  // Each case gets a fresh processor so certificate, storage and algorithm settings do not leak
  // between cases.
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScCMSProcessor p;
    EXPECT_EQ(ErrorOf([&] { c.Run(p); }), c.Error);
  }
  TScCMSProcessor p;
  // Defaults without any setter: SHA-256 digest and AES-192-CBC.
  EXPECT_EQ(p.DigestAlgorithm(), haSHA2_256);
  EXPECT_EQ(p.EncryptionAlgorithm(), saAES192_cbc);
  p.SetCertificate(cert.get());
  p.SetCertificateName("x");
  // Setting a name after a certificate clears the directly set certificate.
  EXPECT_EQ(p.Certificate(), nullptr);
}

TEST(CmsProcessor, DecryptLeavesOnlyThePlainContent) {
  auto cert = LoadCmsCert("rsa1");
  TScCMSProcessor p;
  p.SetCertificate(cert.get());
  // 70000 bytes is more than one 64512-byte chunk, so the streamed decrypt writes in more than one
  // piece.
  const TBytes data = Pattern(70000);
  TBytes pem = p.Encrypt(data, cePEM);
  TBytesStream src(pem);
  TMemoryStream dst;
  dst.WriteBuffer("prefix", 6);
  // Decrypt appends at the destination's current position without truncating, and afterwards
  // leaves the position at the start of what it wrote, here 6.
  p.Decrypt(&src, &dst);
  EXPECT_EQ(dst.Position(), 6);
  EXPECT_EQ(dst.Size(), 6 + 70000);
  EXPECT_TRUE(StringOf(MemBytes(dst)).substr(6) == StringOf(data));
}

// ru_maxrss is the process's peak resident size, in kilobytes on Linux; it never falls, so a
// difference measures how much the peak grew.
long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(CmsProcessor, LargeFileKeepsMemoryBounded) {
  // A 1 GiB file signed, encrypted and read back through the file forms: the content is never held.
  auto cert = LoadCmsCert("rsa1");
  TScratch dir;
  const std::string in = dir.Path("big");
  {
    TFileStream f(in, fmCreate);
    // Only the size is set, so the file is created without writing its contents from this process.
    f.SetSize(1LL << 30);
  }
  TScCMSProcessor p;
  p.SetCertificate(cert.get());
  p.SetEncryptionAlgorithm(saAES256_cbc);
  const long before = MaxRssKb();
  p.SignFile(in, dir.Path("big.p7s"), true, ceDER);
  p.VerifyFile(dir.Path("big.p7s"), "");
  // The signed copy is removed before encrypting so two 1 GiB outputs do not share the disk at
  // once.
  unlink(dir.Path("big.p7s").c_str());
  p.EncryptFile(in, dir.Path("big.p7m"), cePEM);
  p.DecryptFile(dir.Path("big.p7m"), dir.Path("big.out"));
  const long grown = MaxRssKb() - before;
  // 64 * 1024 KiB is 64 MiB, a sixteenth of the 1 GiB file, so holding the content in memory would
  // exceed it.
  EXPECT_LT(grown, 64 * 1024) << "KiB";
  TFileStream out(dir.Path("big.out"), fmOpenRead);
  // The decrypted output must have the full 1 GiB length.
  EXPECT_EQ(out.Size(), 1LL << 30);
}

// A multipart/signed message from openssl (text mode: the content is signed in its CRLF form) verifies
// through the byte, stream and file forms of Verify, as written and after its line ends became LF; a
// changed content fails in every form.
TEST(CmsProcessor, MultipartSignedInEveryFormAndWithLFLineEnds) {
  auto cert = LoadCmsCert("rsa1", false);
  TScratch dir;
  dir.Write("content.txt", BytesOf("line one\nline two\n"));
  std::string out;
  ASSERT_TRUE(OpensslOk("cms -sign -in " + dir.Path("content.txt") + " -signer " + CmsFile("rsa1.pem") +
                            " -inkey " + CmsFile("rsa1.key") + " -out " + dir.Path("msg"),
                        &out))
      << out;
  const std::string crlf = StringOf(dir.Read("msg"));
  ASSERT_NE(crlf.find("multipart/signed"), std::string::npos);
  std::string lf;
  // A CR is dropped only when an LF follows it, turning each CRLF into LF and keeping any lone CR.
  for (size_t i = 0; i < crlf.size(); ++i)
    if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n'))
      lf.push_back(crlf[i]);
  std::string changed = lf;
  // The 8-character replacement keeps the length, so only the digest check can catch the change.
  changed.replace(changed.find("line two"), 8, "line 2wo");
  enum TForm { fBytes, fStream, fFile };
  auto verify = [&](const std::string &Message, TForm Form) {
    TScCMSProcessor p;
    p.SetCertificate(cert.get());
    const TBytes data = BytesOf(Message);
    if (Form == fBytes) {
      p.Verify(data);
    } else if (Form == fStream) {
      TMemoryStream src, temp;
      // Written then rewound to 0 so Verify reads the message from its start.
      src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      src.SetPosition(0);
      p.Verify(&src, &temp);
    } else {
      dir.Write("in.eml", data);
      // The file form takes a path for its working file.
      p.VerifyFile(dir.Path("in.eml"), dir.Path("temp"));
    }
  };
  for (TForm form : {fBytes, fStream, fFile}) {
    SCOPED_TRACE(static_cast<int>(form));
    EXPECT_EQ(ErrorOf([&] { verify(crlf, form); }), -1);
    EXPECT_EQ(ErrorOf([&] { verify(lf, form); }), -1);
    // The changed content must fail with a digest mismatch in the byte, stream and file forms.
    EXPECT_EQ(ErrorOf([&] { verify(changed, form); }), seInvalidMessageDigest);
  }
}

} // namespace
} // namespace bigcommerce::certstest
