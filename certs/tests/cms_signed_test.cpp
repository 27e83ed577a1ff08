// SignedData against the openssl cms command line, both ways, and the signer-info rules.
#include <gtest/gtest.h>

#include "certs/cms_ber.h"
#include "certs/tests/cms_test_util.h"
#include "crypto/cipher_factory.h"

namespace bigcommerce::certstest {
namespace {

const char *const Oid_SHA1 = "1.3.14.3.2.26";

struct SignCase {
  const char *Name;
  std::vector<const char *> Certs;
  TScHashAlgorithm Hash;
  bool Pss;
  bool KeyId;
  bool Attached;
  TScCMSEncoding Encoding;
};

TBytes SignWith(const SignCase &c, std::vector<std::unique_ptr<TScCertificate>> &certs,
                const TBytes &content) {
  TScCMSSignedData sd;
  sd.SetData(content);
  for (auto *n : c.Certs) {
    certs.push_back(LoadCmsCert(n));
    TScCMSSignerInfo si(c.KeyId ? sitSubjectKeyIdentifier : sitIssuerAndSerialNumber, certs.back().get());
    si.SetHashAlgorithm(c.Hash);
    if (c.Pss) {
      si.SetSignatureAlgorithmType(saRSA_PSS_Encryption);
      si.SignatureAlgorithm->SetParameters(TBytes());
    }
    sd.Sign(&si);
  }
  sd.Encoding = c.Encoding;
  return sd.Encode(c.Attached);
}

TEST(CmsSignedData, OursVerifiedByOpensslAndBack) {
  const SignCase cases[] = {
      {"rsa-sha256-der", {"rsa1"}, haSHA2_256, false, false, true, ceDER},
      {"rsa-sha1-pem", {"rsa1"}, haSHA1, false, false, true, cePEM},
      {"rsa-sha224-detached", {"rsa1"}, haSHA2_224, false, false, false, ceDER},
      {"rsa-sha384-keyid", {"rsa1"}, haSHA2_384, false, true, true, ceDER},
      {"rsa-sha512-pem-detached", {"rsa1"}, haSHA2_512, false, false, false, cePEM},
      {"rsa-pss-sha256", {"rsa1"}, haSHA2_256, true, false, true, ceDER},
      {"p256-sha256", {"p256"}, haSHA2_256, false, false, true, ceDER},
      {"p384-sha384-keyid", {"p384"}, haSHA2_384, false, true, true, cePEM},
      {"two-signers", {"rsa1", "p256"}, haSHA2_256, false, false, true, ceDER},
  };
  TScratch dir;
  const TBytes content = BytesOf("The quick brown fox jumps over the lazy dog\n");
  dir.Write("content.txt", content);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::unique_ptr<TScCertificate>> certs;
    TBytes msg = SignWith(c, certs, content);
    dir.Write("msg", msg);
    std::string ca = dir.Path("ca.pem");
    std::string pems;
    for (auto *n : c.Certs)
      pems += StringOf(ReadAll(CmsFile(std::string(n) + ".pem")));
    dir.Write("ca.pem", BytesOf(pems));
    std::string inform = c.Encoding == cePEM ? "PEM" : "DER";
    std::string args = "cms -verify -binary -inform " + inform + " -in " + dir.Path("msg") + " -CAfile " +
                       ca + " -purpose any -out " + dir.Path("out");
    if (!c.Attached)
      args += " -content " + dir.Path("content.txt");
    std::string out;
    ASSERT_TRUE(OpensslOk(args, &out)) << out;
    EXPECT_EQ(StringOf(dir.Read("out")), StringOf(content));

    // Our own reader verifies it too; a changed content byte fails on both sides.
    TScCMSEncoding form;
    TScCMSSignedData back;
    back.Decode(TScCMSData::DecodeData(msg, form));
    for (auto &cert : certs)
      back.Verify(cert.get());
    if (c.Attached) {
      EXPECT_EQ(StringOf(back.ContentInfo.GetContent()), StringOf(content));
      TBytes der = TScCMSData::DecodeData(msg, form);
      std::string text = StringOf(der);
      size_t at = text.find("quick");
      ASSERT_NE(at, std::string::npos);
      TBytes bad = Flip(der, at);
      TScCMSSignedData b2;
      b2.Decode(bad);
      EXPECT_EQ(ErrorOf([&] { b2.Verify(certs[0].get()); }), seInvalidMessageDigest);
      dir.Write("bad", bad);
      EXPECT_FALSE(OpensslOk("cms -verify -binary -inform DER -in " + dir.Path("bad") + " -CAfile " + ca +
                             " -purpose any -out /dev/null"));
    } else {
      back.FindSignature(certs[0].get())->VerifyMessageDigest(content);
      EXPECT_EQ(ErrorOf([&] { back.FindSignature(certs[0].get())->VerifyMessageDigest(Flip(content, 3)); }),
                seInvalidMessageDigest);
      dir.Write("content2.txt", Flip(content, 3));
      EXPECT_FALSE(OpensslOk("cms -verify -binary -inform " + inform + " -in " + dir.Path("msg") +
                             " -CAfile " + ca + " -purpose any -content " + dir.Path("content2.txt") +
                             " -out /dev/null"));
    }
    // A changed signature byte fails on both sides.
    TBytes der = TScCMSData::DecodeData(msg, form);
    TBytes sigBad = Flip(der, der.size() - 5);
    TScCMSSignedData b3;
    b3.Decode(sigBad);
    if (c.Attached) {
      EXPECT_NE(ErrorOf([&] { b3.Verify(certs.back().get()); }), -1);
      dir.Write("badsig", sigBad);
      EXPECT_FALSE(OpensslOk("cms -verify -binary -inform DER -in " + dir.Path("badsig") + " -CAfile " + ca +
                             " -purpose any -out /dev/null"));
    }
  }
}

struct OpensslSignCase {
  const char *Name;
  const char *Cert;
  const char *Options;
  const char *Outform;
  bool Detached;
};

TEST(CmsSignedData, OpensslOutputVerifiedByUs) {
  const OpensslSignCase cases[] = {
      {"sha1", "rsa1", "-md sha1 -nodetach", "DER", false},
      {"sha224", "rsa1", "-md sha224 -nodetach", "DER", false},
      {"sha256-pem", "rsa1", "-md sha256 -nodetach", "PEM", false},
      {"sha384-noattr", "rsa1", "-md sha384 -nodetach -noattr", "DER", false},
      {"sha512-nosmimecap", "rsa1", "-md sha512 -nodetach -nosmimecap", "DER", false},
      {"keyid", "rsa1", "-md sha256 -nodetach -keyid", "DER", false},
      {"detached-der", "rsa1", "-md sha256", "DER", true},
      {"detached-pem", "p256", "-md sha256", "PEM", true},
      {"smime-nodetach", "rsa1", "-md sha256 -nodetach", "SMIME", false},
      {"detached-smime", "rsa1", "-md sha256", "SMIME", true},
      {"stream-ber", "rsa1", "-md sha256 -nodetach -stream", "DER", false},
      {"stream-pem", "p384", "-md sha384 -nodetach -stream", "PEM", false},
      {"stream-smime", "rsa1", "-md sha256 -nodetach -stream", "SMIME", false},
      {"pss", "rsa1", "-md sha256 -nodetach -keyopt rsa_padding_mode:pss", "DER", false},
  };
  TScratch dir;
  const TBytes content = BytesOf(std::string(3000, 'x') + "openssl signed content");
  dir.Write("content.bin", content);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::string out;
    ASSERT_TRUE(OpensslOk(std::string("cms -sign -binary -in ") + dir.Path("content.bin") + " -signer " +
                              CmsFile(std::string(c.Cert) + ".pem") + " -inkey " +
                              CmsFile(std::string(c.Cert) + ".key") + " " + c.Options + " -outform " +
                              c.Outform + " -out " + dir.Path("msg"),
                          &out))
        << out;
    TBytes msg = dir.Read("msg");
    auto cert = LoadCmsCert(c.Cert, false);
    TScCMSProcessor proc;
    proc.SetCertificate(cert.get());
    TBytes sigDer, signedPart;
    if (TScCMSData::DecodeMultipartSigned(msg, sigDer, signedPart)) {
      // multipart/signed: the first part is the content as signed.
      EXPECT_EQ(StringOf(signedPart), StringOf(content));
      proc.Verify(msg);
      TBytes bad = Flip(msg, StringOf(msg).find(std::string(3000, 'x')) + 10);
      EXPECT_EQ(ErrorOf([&] { proc.Verify(bad); }), seInvalidMessageDigest);
      continue;
    }
    TScCMSEncoding form;
    TScCMSSignedData sd;
    sd.Decode(TScCMSData::DecodeData(msg, form));
    sd.Verify(cert.get());
    if (c.Detached) {
      sd.FindSignature(cert.get())->VerifyMessageDigest(content);
    } else {
      EXPECT_EQ(StringOf(sd.ContentInfo.GetContent()), StringOf(content));
      // The processor reads the same message from a stream as well.
      TScCMSProcessor p;
      p.SetCertificate(cert.get());
      TFileStream src(dir.Path("msg"), fmOpenRead);
      TMemoryStream temp;
      p.Verify(&src, &temp);
    }
  }
}

TEST(CmsSignedData, Ed25519SignerIsLabelledAndVerifies) {
  // The openssl command line at hand has no Ed25519 CMS signing; its pkeyutl checks the signature over
  // the signed attributes (RFC 8419: pure Ed25519 over their DER as a SET) and dgst the digest.
  auto cert = LoadCmsCert("ed25519");
  const TBytes content = BytesOf("Ed25519 content");
  TScCMSSignedData sd;
  sd.SetData(content);
  TScCMSSignerInfo si(cert.get());
  si.SetHashAlgorithm(haSHA2_512);
  sd.Sign(&si);
  TScCMSSignature *s = sd.Signatures[0].get();
  EXPECT_EQ(s->SignatureAlgorithm->Algorithm().Value(), OID_Ed25519);
  EXPECT_TRUE(s->SignatureAlgorithm->Parameters().empty());
  TScratch dir;
  TBytes attrs = s->SignedAttributes.Encode();
  attrs[0] = 0x31;
  dir.Write("attrs", attrs);
  dir.Write("sig", s->Signature);
  dir.Write("content", content);
  std::string out;
  ASSERT_TRUE(OpensslOk("pkey -in " + CmsFile("ed25519.key") + " -pubout -out " + dir.Path("pub.pem"), &out))
      << out;
  EXPECT_TRUE(OpensslOk("pkeyutl -verify -pubin -inkey " + dir.Path("pub.pem") + " -rawin -in " +
                            dir.Path("attrs") + " -sigfile " + dir.Path("sig"),
                        &out))
      << out;
  ASSERT_TRUE(OpensslOk("dgst -sha512 -binary -out " + dir.Path("dgst") + " " + dir.Path("content"), &out));
  EXPECT_EQ(StringOf(dir.Read("dgst")), StringOf(s->GetMessageDigest()));
  TScCMSSignedData back;
  back.Decode(sd.Encode(true));
  back.Verify(cert.get());
  TScCMSSignedData bad;
  bad.Decode(Flip(sd.Encode(true), sd.Encode(true).size() - 3));
  EXPECT_EQ(ErrorOf([&] { bad.Verify(cert.get()); }), seInvalidSignature);
}

// An Ed25519 signer digests with SHA-512 (RFC 8419 3.1) whatever digest the signer info held: the
// digest algorithm names SHA-512 and the messageDigest attribute is openssl's SHA-512 of the content.
TEST(CmsSignedData, Ed25519SignerDigestsWithSHA512) {
  auto cert = LoadCmsCert("ed25519");
  const TBytes content = BytesOf("Ed25519 digest");
  TScratch dir;
  dir.Write("content", content);
  std::string out;
  ASSERT_TRUE(OpensslOk("dgst -sha512 -binary -out " + dir.Path("dgst") + " " + dir.Path("content"), &out));
  for (TScHashAlgorithm given : {haNone, haSHA2_256, haSHA1}) {
    SCOPED_TRACE(static_cast<int>(given));
    TScCMSSignedData sd;
    sd.SetData(content);
    TScCMSSignerInfo si(cert.get());
    if (given != haNone)
      si.SetHashAlgorithm(given);
    sd.Sign(&si);
    TScCMSSignature *s = sd.Signatures[0].get();
    EXPECT_EQ(s->DigestAlgorithm->Algorithm().Value(), "2.16.840.1.101.3.4.2.3");
    EXPECT_EQ(StringOf(dir.Read("dgst")), StringOf(s->GetMessageDigest()));
    TScCMSSignedData back;
    back.Decode(sd.Encode(true));
    back.Verify(cert.get());
  }
}

TEST(CmsSignedData, SignerInfoRules) {
  auto cert = LoadCmsCert("rsa1");
  const TBytes abc = BytesOf("abc");
  // The defaults: version 1, SHA-256 without parameters, rsaEncryption with NULL, three attributes.
  TScCMSSignedData sd;
  sd.SetData(abc);
  TScCMSSignerInfo si(cert.get());
  sd.Sign(&si);
  EXPECT_EQ(si.SignedAttributes.GetCount(), 0); // the caller's signer info is not changed
  TScCMSSignature *s = sd.Signatures[0].get();
  EXPECT_EQ(s->GetVersion(), 1);
  ASSERT_EQ(s->SignedAttributes.GetCount(), 3);
  EXPECT_EQ(s->SignedAttributes.GetAttribute(0)->AttrType->Value(), "1.2.840.113549.1.9.3");
  EXPECT_EQ(s->SignedAttributes.GetAttribute(1)->AttrType->Value(), "1.2.840.113549.1.9.4");
  EXPECT_EQ(s->SignedAttributes.GetAttribute(2)->AttrType->Value(), "1.2.840.113549.1.9.5");
  EXPECT_EQ(StringOf(s->GetMessageDigest()),
            StringOf(CipherFactory::CreateHash(haSHA2_256)->ComputeHash(abc)));
  EXPECT_EQ(s->SignatureAlgorithm->Parameters().size(), 2u);
  // Signing time: UTCTime up to 2049, GeneralizedTime from 2050, read back to the second.
  for (TDateTime t : {EncodeDateTime(2049, 12, 31, 23, 59, 58, 0), EncodeDateTime(2050, 1, 1, 0, 0, 1, 0)}) {
    TScCMSSignerInfo st(cert.get());
    st.SetSigningTime(t);
    EXPECT_EQ(st.FindSignedAttribute("1.2.840.113549.1.9.5")->GetValue(0)->DataType,
              t < EncodeDateTime(2050, 1, 1, 0, 0, 0, 0) ? dtUTCTime : dtGeneralizedTime);
    EXPECT_NEAR(st.GetSigningTime(), t, 1.0 / 86400 / 2);
  }

  // No signed attributes: the content's digest is signed and no SignedAttrs are written.
  TScCMSSignedData bare;
  bare.SetData(abc);
  TScCMSSignerInfo none(cert.get());
  none.SetIncludedAttributes(0);
  bare.Sign(&none);
  EXPECT_EQ(bare.Signatures[0]->SignedAttributes.GetCount(), 0);
  TScCMSSignedData bareBack;
  bareBack.Decode(bare.Encode(true));
  bareBack.Verify(cert.get());

  // Two signers with SHA-256 and SHA-1 list the digests in text order; the certificate list holds
  // the message's own copies, and the caller's certificate stays outside it.
  TScCMSSignedData two;
  two.SetData(abc);
  auto cert2 = LoadCmsCert("rsa2");
  TScCMSSignerInfo a(cert.get()), b(cert2.get());
  b.SetHashAlgorithm(haSHA1);
  two.Sign(&a);
  two.Sign(&b);
  two.Sign(&a);
  two.Encode(true);
  ASSERT_EQ(two.DigestAlgorithms.size(), 2u);
  EXPECT_EQ(two.DigestAlgorithms[0], Oid_SHA1);
  EXPECT_EQ(two.Certificates.Count(), 2);
  EXPECT_EQ(two.Certificates.IndexOf(cert.get()), -1);
  EXPECT_EQ(two.Certificates.GetCertificate(0)->ItemName().rfind(CMSCertificateMarker, 0), 0u);
  EXPECT_EQ(cert->GetCertificateList(), nullptr);

  // Content changes drop the signatures; encoding then fails.
  two.SetData(BytesOf("other"));
  EXPECT_EQ(ErrorOf([&] { two.Encode(true); }), seDataNotSigned);

  // Small keys are refused; a certificate that signed nothing is not found.
  auto small = LoadCmsCert("rsa512");
  TScCMSSignerInfo ss(small.get());
  TScCMSSignedData sm;
  sm.SetData(abc);
  EXPECT_EQ(ErrorOf([&] { sm.Sign(&ss); }), seSmallCertificateKeyLength);
  EXPECT_EQ(ErrorOf([&] { sd.Verify(cert2.get()); }), seRecipientInfoNotFound);
}

// What a message carries in its certificate list decides as the description's alternatives do: a
// plain certificate is read (from bytes and from a stream alike), an attribute certificate is refused
// as an unknown format, and an element no alternative takes, or a certificate broken inside, makes
// the message unreadable; a refused message leaves the certificates read before in place.
TEST(CmsSignedData, CarriedCertificateForms) {
  auto cert = LoadCmsCert("rsa1");
  TScCMSSignedData sd;
  sd.SetData(BytesOf("carried"));
  TScCMSSignerInfo si(cert.get());
  sd.Sign(&si);
  const TBytes message = sd.Encode(true);
  const TBytes der = cert->GetRawData();
  const std::string text = StringOf(message);
  const size_t at = text.find(StringOf(der));
  ASSERT_NE(at, std::string::npos);
  // The certificate's outer tag, and the tag of its TBSCertificate (after a 4-octet header).
  auto with = [&](size_t Offset, uint8_t Tag) {
    TBytes m(message.data(), message.size());
    m[at + Offset] = Tag;
    return m;
  };
  struct Case {
    const char *Name;
    TBytes Message;
    int Error;
  } cases[] = {
      {"plain certificate", message, -1},
      {"v2 attribute certificate ([2])", with(0, 0xA2), seUnknownCertFormat},
      {"other format ([3] without its OID)", with(0, 0xA3), seWrongDataFormat},
      {"v1 attribute certificate ([1], any contents)", with(0, 0xA1), seUnknownCertFormat},
      {"TBSCertificate as a SET", with(4, 0x31), seWrongDataFormat},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScCMSSignedData back;
    back.Decode(message);
    ASSERT_EQ(back.Certificates.Count(), 1);
    EXPECT_EQ(ErrorOf([&] { back.Decode(c.Message); }), c.Error);
    TBytesStream stream(c.Message);
    TScCMSSignedData fromStream;
    EXPECT_EQ(ErrorOf([&] { fromStream.Decode(&stream); }), c.Error);
    if (c.Error == -1) {
      ASSERT_EQ(back.Certificates.Count(), 1);
      EXPECT_EQ(StringOf(back.Certificates.GetCertificate(0)->GetRawData()), StringOf(der));
      back.Verify(cert.get());
      fromStream.Verify(cert.get());
    } else if (c.Error == seWrongDataFormat) {
      EXPECT_EQ(back.Certificates.Count(), 1); // nothing read, nothing cleared
    }
  }
}

TEST(CmsSignedData, SignedAttributesWithoutDigestAreRefused) {
  // A signer whose signed attributes lack messageDigest would leave the content unchecked.
  auto cert = LoadCmsCert("rsa1");
  TScCMSSignedData sd;
  sd.SetData(BytesOf("genuine content"));
  TScCMSSignerInfo si(cert.get());
  si.SetIncludedAttributes(CMSAttr(ciaContentType) | CMSAttr(ciaSigningTime));
  sd.Sign(&si);
  TBytes msg = sd.Encode(true);
  TScCMSSignedData back;
  back.Decode(msg);
  EXPECT_EQ(ErrorOf([&] { back.Verify(cert.get()); }), seMessageDigestNotExists);
}

TEST(CmsSignedData, ContentTypeAttributeNamesTheEncapsulatedType) {
  auto cert = LoadCmsCert("rsa1");
  TScCMSContentInfo ci;
  TScOId type("1.2.840.113549.1.7.2");
  ci.SetContent(&type, BytesOf("inner"));
  TScCMSSignedData sd;
  sd.SetContentInfo(&ci);
  TScCMSSignerInfo si(cert.get());
  sd.Sign(&si);
  EXPECT_EQ(sd.Signatures[0]->GetContentType(), "1.2.840.113549.1.7.2");
  TScratch dir;
  dir.Write("msg", sd.Encode(true));
  std::string out;
  EXPECT_TRUE(OpensslOk("cms -verify -binary -inform DER -in " + dir.Path("msg") + " -CAfile " +
                            CmsFile("rsa1.pem") + " -purpose any -out /dev/null",
                        &out))
      << out;
}

TEST(CmsSignedData, PssParametersStayOutOfTheCertificateKey) {
  auto cert = LoadCmsCert("rsa1");
  TScPSSParams p;
  p.HashAlgorithm = haSHA2_384;
  p.MGFHashAlgorithm = haSHA2_384;
  p.SaltLength = 48;
  TScCMSSignedData sd;
  sd.SetData(BytesOf("pss"));
  TScCMSSignerInfo si(cert.get());
  si.SetSignatureAlgorithmType(saRSA_PSS_Encryption);
  si.SignatureAlgorithm->SetParameters(p.Encode());
  sd.Sign(&si);
  EXPECT_EQ(cert->GetKey()->PSSParams().HashAlgorithm, haSHA1);
  TScCMSSignedData back;
  back.Decode(sd.Encode(true));
  back.Verify(cert.get());
  EXPECT_EQ(cert->GetKey()->PSSParams().HashAlgorithm, haSHA1);
}

TEST(CmsBer, HostileInputEndsInAClearError) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {0x30, 0x80},                               // indefinite without end
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, // length beyond the input
      {0x04, 0x80, 0x00, 0x00},                   // indefinite primitive
      {0x24, 0x80, 0x30, 0x00, 0x00, 0x00},       // a piece that is no OCTET STRING
  };
  for (auto &in : inputs) {
    TBytes out;
    EXPECT_EQ(ErrorOf([&] { TScCMSBerNormalizer::NormalizeBytes(TBytes(in.data(), in.size()), out); }),
              seWrongDataFormat);
  }
  std::vector<uint8_t> deep;
  for (int i = 0; i < 200; ++i) {
    deep.push_back(0x30);
    deep.push_back(0x80);
  }
  TBytes out;
  EXPECT_EQ(ErrorOf([&] { TScCMSBerNormalizer::NormalizeBytes(TBytes(deep.data(), deep.size()), out); }),
            seWrongDataFormat);
  // Constructed strings and indefinite lengths become DER.
  const std::vector<uint8_t> ber = {0x30, 0x80, 0x24, 0x80, 0x04, 0x01, 'a', 0x04,
                                    0x02, 'b',  'c',  0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(TScCMSBerNormalizer::NormalizeBytes(TBytes(ber.data(), ber.size()), out));
  const std::vector<uint8_t> der = {0x30, 0x05, 0x04, 0x03, 'a', 'b', 'c'};
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), der);
}

// A stream whose reads and writes are counted (each is a system call on a file stream).
class TCountingStream : public TMemoryStream {
public:
  int32_t Read(void *Buffer, int32_t Count) override {
    ++Reads;
    return TMemoryStream::Read(Buffer, Count);
  }
  int32_t Write(const void *Buffer, int32_t Count) override {
    ++Writes;
    return TMemoryStream::Write(Buffer, Count);
  }
  int64_t Reads = 0, Writes = 0;
};

// BER input is read and its DER form written in large pieces: 2 MiB of small elements, well formed (a
// SEQUENCE of indefinite length holding one-byte OCTET STRINGs) or malformed (the end-of-contents
// missing), take a few dozen reads and writes rather than one or more per element.
TEST(CmsBer, SmallElementsAreReadInLargePieces) {
  for (bool malformed : {false, true}) {
    SCOPED_TRACE(malformed);
    std::string ber = "\x30\x80";
    const size_t pieces = 2 * 1024 * 1024 / 3;
    for (size_t i = 0; i < pieces; ++i)
      ber += std::string("\x04\x01", 2) + static_cast<char>('a' + i % 26);
    if (!malformed)
      ber += std::string(2, '\0');
    TCountingStream src;
    src.WriteBuffer(ber.data(), static_cast<int64_t>(ber.size()));
    src.SetPosition(0);
    src.Reads = 0;
    TCountingStream dst;
    if (malformed) {
      EXPECT_EQ(ErrorOf([&] { TScCMSBerNormalizer::Normalize(src, dst); }), seWrongDataFormat);
    } else {
      ASSERT_TRUE(TScCMSBerNormalizer::Normalize(src, dst));
      EXPECT_EQ(src.Position(), static_cast<int64_t>(ber.size()));
      const size_t n = 3 * pieces;
      const std::string der = std::string("\x30\x83", 2) + static_cast<char>(n >> 16) +
                              static_cast<char>((n >> 8) & 0xFF) + static_cast<char>(n & 0xFF) +
                              ber.substr(2, n);
      EXPECT_TRUE(std::string(static_cast<const char *>(dst.Memory()), static_cast<size_t>(dst.Size())) == der);
    }
    // Parsing the headers, then copying the contents (2 MiB in 64 KiB pieces).
    EXPECT_LT(src.Reads, 200);
    EXPECT_LT(dst.Writes, 100);
  }
}

} // namespace
} // namespace bigcommerce::certstest
