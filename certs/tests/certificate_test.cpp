// Certificates against the openssl command line on files it made (certs/tests/data/make_data.sh):
// byte-for-byte PEM and DER export, fingerprints, serial, dates, names, public keys and signatures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "certs/certificate.h"
#include "certs/tests/certs_test_util.h"
#include "foundation/base64.h"
#include "rtl/datetime.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

// The PEM files under the test data folder that the byte-for-byte and field tests loop over.
const char *const AllCerts[] = {"basic/rsa.pem",  "basic/rsa_pss.pem", "basic/p256.pem",
                                "basic/p384.pem", "basic/ed25519.pem", "basic/ec_md5.pem",
                                "full.pem",       "chain/root.pem",    "chain/inter.pem",
                                "chain/leaf.pem", "chain/sha1.pem",    "chain/selfmade.pem"};

std::string Hex(const TBytes &B) {
  return LowerHex(B);
}

// Our name in the RFC 2253 form openssl prints (last RDN first, "," between them).
std::string Rfc2253(const TScDistinguishedName &N) {
  // Walks the attributes from last to first and renames E and S to openssl's emailAddress and ST;
  // attributes C=US then CN=Root give "CN=Root,C=US". Values are joined unescaped, so this matches
  // openssl only for values without characters RFC 2253 escapes.
  std::string s;
  for (int i = N.GetAttrCount() - 1; i >= 0; --i) {
    std::string name = N.GetNameAt(i);
    if (name == "E")
      name = "emailAddress";
    if (name == "S")
      name = "ST";
    if (!s.empty())
      s += ",";
    s += name + "=" + N.GetValueAt(i);
  }
  return s;
}

// Drops leading '0' characters but keeps at least one, so "000A" becomes "A" and "0" stays "0";
// the serial from openssl and ours are compared in this form.
std::string StripZeros(std::string S) {
  while (S.size() > 1 && S[0] == '0')
    S.erase(0, 1);
  return S;
}

} // namespace

// PEM export must reproduce the file exactly; the DER form openssl makes must survive a read and a
// cfCER export unchanged, compared as hex for a readable difference.
TEST(Certificate, PemAndDerAreWrittenBackByteForByte) {
  for (const char *name : AllCerts) {
    SCOPED_TRACE(name);
    auto c = LoadCert(name);
    TMemoryStream pem;
    c->ExportToStream(pem, cfPEM);
    EXPECT_EQ(StringOf(TBytes(static_cast<uint8_t *>(pem.Memory()), static_cast<size_t>(pem.Size()))),
              StringOf(ReadAll(DataFile(name))));
    const TBytes der = BytesOf(Openssl(std::string("x509 -in ") + DataFile(name) + " -outform DER"));
    TScCertificate d;
    TBytesStream in(der);
    d.ImportFromStream(in);
    TMemoryStream out;
    d.ExportToStream(out, cfCER);
    EXPECT_EQ(Hex(TBytes(static_cast<uint8_t *>(out.Memory()), static_cast<size_t>(out.Size()))), Hex(der));
  }
}

TEST(Certificate, FieldsEqualOpenssl) {
  for (const char *name : AllCerts) {
    SCOPED_TRACE(name);
    auto c = LoadCert(name);
    const std::string out =
        Openssl(std::string("x509 -in ") + DataFile(name) +
                " -noout -fingerprint -sha256 -serial -dates -dateopt iso_8601 -subject -issuer "
                "-nameopt RFC2253");
    auto lines = bigcommerce::testing::Lines(out);
    // openssl prints one line per requested field in this order: SHA-256 fingerprint, serial,
    // notBefore, notAfter, subject, issuer; the indexes below rely on it.
    ASSERT_EQ(lines.size(), 6u) << out;
    std::string fp = AfterEquals(lines[0]);
    for (char &ch : fp)
      ch = static_cast<char>(tolower(ch));
    // openssl's colon-separated fingerprint is only lowercased, so the test expects
    // GetFingerprintString to give lowercase hex with colons.
    EXPECT_EQ(c->GetFingerprintString(haSHA2_256), fp);
    EXPECT_EQ(StripZeros(c->GetSerialNumber()), StripZeros(AfterEquals(lines[1])));
    // "2026-12-13 02:51:15Z"
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", c->GetNotBefore()) + "Z", AfterEquals(lines[2]));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", c->GetNotAfter()) + "Z", AfterEquals(lines[3]));
    EXPECT_EQ(Rfc2253(c->GetSubjectName()), AfterEquals(lines[4]));
    EXPECT_EQ(Rfc2253(c->GetIssuerName()), AfterEquals(lines[5]));
    // The SHA-1 fingerprint is compared as plain lowercase hex, so openssl's colons are dropped
    // first.
    EXPECT_EQ(Hex(c->GetFingerprint(haSHA1)), [&] {
      std::string f =
          AfterEquals(Openssl(std::string("x509 -in ") + DataFile(name) + " -noout -fingerprint -sha1"));
      std::string h;
      for (char ch : f)
        if (ch != ':')
          h += static_cast<char>(tolower(ch));
      return h;
    }());
    // The public key: openssl's SubjectPublicKeyInfo ends with (RSA) or is (EC, Ed25519) what our key writes.
    const std::string pub = Openssl(std::string("x509 -in ") + DataFile(name) + " -noout -pubkey");
    // The Base64 body runs from after the BEGIN line up to the END line of openssl's PEM public
    // key.
    const size_t body = pub.find('\n') + 1;
    const TBytes spki = TBase64::Decode(BytesOf(pub.substr(body, pub.find("-----END") - body)));
    TBytes ours;
    c->GetKey()->ExportToBytes(ours);
    const std::string a = Hex(spki), b = Hex(ours);
    // Our exported key must equal the tail of openssl's SubjectPublicKeyInfo hex, which covers
    // both the RSA and the whole-structure cases.
    EXPECT_TRUE(a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0) << a << "\n" << b;
  }
}

TEST(Certificate, EverySignatureKindVerifiesAndOneChangedByteFails) {
  struct TCase {
    const char *Cert, *Issuer;
  } cases[] = {{"basic/rsa.pem", "basic/rsa.pem"},         {"basic/rsa_pss.pem", "basic/rsa.pem"},
               {"basic/p256.pem", "basic/p256.pem"},       {"basic/p384.pem", "basic/p384.pem"},
               {"basic/ed25519.pem", "basic/ed25519.pem"}, {"basic/ec_md5.pem", "basic/rsa.pem"},
               {"chain/inter.pem", "chain/root.pem"},      {"chain/leaf.pem", "chain/inter.pem"},
               {"chain/sha1.pem", "chain/root.pem"}};
  for (const TCase &t : cases) {
    SCOPED_TRACE(t.Cert);
    auto c = LoadCert(t.Cert);
    auto issuer = LoadCert(t.Issuer);
    EXPECT_TRUE(c->VerifySignature(*issuer));
    // Only the cases whose certificate is its own issuer are expected to report self-signed.
    EXPECT_EQ(c->GetIsSelfSigned(), std::string(t.Cert) == t.Issuer);
    // One changed byte of the signature, and one of the signed part.
    for (int where : {0, 1}) {
      TBytes der = c->GetRawData();
      // where 0 flips a bit three bytes from the end, inside the signature; where 1 flips one a
      // third of the way in, inside the signed part; a 600-byte DER gives offsets 597 and 200.
      const size_t at = where == 0 ? der.size() - 3 : der.size() / 3;
      der[at] ^= 0x01;
      TScCertificate bad;
      // A changed DER that no longer parses raises and is skipped; only one that still loads must
      // fail verification.
      if (ErrorOf([&] { bad.SetRawData(der); }) == -1) {
        EXPECT_FALSE(bad.VerifySignature(*issuer));
      }
    }
  }
}

// The issuer key carries its own PSS settings (SHA-512, salt 7); verifying a PSS certificate must
// use the certificate's parameters and leave the key's as they were.
TEST(Certificate, SignatureCheckNeverWritesTheIssuerKey) {
  auto root = LoadCert("basic/rsa.pem");
  auto pss = LoadCert("basic/rsa_pss.pem");
  auto plain = LoadCert("basic/ec_md5.pem");
  TScKey *key = root->GetKey();
  TScPSSParams mine;
  mine.HashAlgorithm = haSHA2_512;
  mine.MGFHashAlgorithm = haSHA2_512;
  mine.SaltLength = 7;
  key->SetPSSParams(&mine);
  EXPECT_TRUE(pss->VerifySignature(*root));
  EXPECT_EQ(key->PSSParams().SaltLength, 7);
  EXPECT_EQ(key->PSSParams().HashAlgorithm, haSHA2_512);
  // A shared issuer checks PSS and PKCS #1 signatures from several threads at once.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Four threads, odd ones checking the PSS certificate and even ones the PKCS #1 one, 20 checks
  // each, 80 in all against one shared issuer.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        if (!(t % 2 ? pss : plain)->VerifySignature(*root))
          ++failures;
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(key->PSSParams().SaltLength, 7);
}

// One certificate read from several threads at once (a server's client CA, shared by its connections):
// every thread sees the values one thread alone sees.
TEST(Certificate, ValuesReadFromSeveralThreadsAtOnce) {
  auto c = LoadCert("full.pem");
  // Joins dates, serial, subject and raw DER with '|' so one string comparison covers every value
  // read.
  auto values = [&c] {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", c->GetNotBefore()) + "|" +
           FormatDateTime("yyyy-mm-dd hh:nn:ss", c->GetNotAfter()) + "|" + c->GetSerialNumber() + "|" +
           Rfc2253(c->GetSubjectName()) + "|" + Hex(c->GetRawData());
  };
  const std::string expected = values();
  std::atomic<int> differing{0}, ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // All start together, so that their reads overlap.
      for (++ready; ready.load() < 4;)
        std::this_thread::yield();
      for (int i = 0; i < 5000; ++i)
        if (values() != expected)
          ++differing;
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(differing.load(), 0);
}

// Each import consumes one PEM block, so a second import on the same stream reads the next
// certificate.
TEST(Certificate, StreamsOfSeveralBlocksAndLabels) {
  const std::string a = StringOf(ReadAll(DataFile("basic/p256.pem")));
  const std::string b = StringOf(ReadAll(DataFile("basic/p384.pem")));
  TBytesStream both(BytesOf(a + b));
  TScCertificate first, second;
  first.ImportFromStream(both);
  second.ImportFromStream(both);
  EXPECT_EQ(first.GetSubject(), "P-256 Root");
  EXPECT_EQ(second.GetSubject(), "P-384 Root");
  // Label order decides, not position: a TRUSTED CERTIFICATE block before a CERTIFICATE block.
  std::string trusted = a;
  // 17 and 15 are the lengths of "BEGIN CERTIFICATE" and "END CERTIFICATE"; the test expects the
  // later plain CERTIFICATE block to be chosen over the TRUSTED one.
  trusted.replace(trusted.find("BEGIN CERTIFICATE"), 17, "BEGIN TRUSTED CERTIFICATE");
  trusted.replace(trusted.find("END CERTIFICATE"), 15, "END TRUSTED CERTIFICATE");
  TBytesStream mixed(BytesOf(trusted + b));
  TScCertificate picked;
  picked.ImportFromStream(mixed);
  EXPECT_EQ(picked.GetSubject(), "P-384 Root");
  // CR LF line ends read the same.
  std::string crlf;
  // Every LF becomes CR LF, and the subject and issuer must still read as from the original text.
  for (char ch : a)
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  TBytesStream s(BytesOf(crlf));
  TScCertificate c;
  c.ImportFromStream(s);
  EXPECT_EQ(c.GetSubject(), "P-256 Root");
  EXPECT_EQ(c.GetIssuer(), "P-256 Root");
}

TEST(Certificate, HostileAndBrokenInputEndsInClearErrors) {
  TScCertificate c;
  TBytesStream empty{TBytes()};
  // Empty input and a truncated DER give seWrongCertContext, while a PEM block with no END line
  // gives seUnexpectedEndStorageContent.
  EXPECT_EQ(ErrorOf([&] { c.ImportFromStream(empty); }), seWrongCertContext);
  TBytesStream noEnd(BytesOf("-----BEGIN CERTIFICATE-----\nMIIB\n"));
  EXPECT_EQ(ErrorOf([&] { c.ImportFromStream(noEnd); }), seUnexpectedEndStorageContent);
  const TBytes der = LoadCert("basic/p256.pem")->GetRawData();
  EXPECT_EQ(ErrorOf([&] { c.SetRawData(der.Copy(0, der.size() - 1)); }), seWrongCertContext);
  // A SEQUENCE that claims 2^62 bytes, and one with 9 length octets.
  EXPECT_EQ(ErrorOf([&] {
              c.SetRawData(TBytes(std::vector<uint8_t>{0x30, 0x88, 0x40, 0, 0, 0, 0, 0, 0, 0, 1}.data(), 11));
            }),
            seWrongCertContext);
  EXPECT_EQ(ErrorOf([&] {
              c.SetRawData(TBytes(std::vector<uint8_t>{0x30, 0x89, 1, 1, 1, 1, 1, 1, 1, 1, 1}.data(), 11));
            }),
            seWrongCertContext);
  // After all the refused inputs the certificate stays not ready, and exporting it raises
  // seCertificateNotReady rather than writing anything.
  EXPECT_FALSE(c.Ready());
  TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { c.ExportToStream(out, cfPEM); }), seCertificateNotReady);
}

TEST(Certificate, DisplayTextVersionAndKeyChangeRule) {
  auto full = LoadCert("full.pem");
  EXPECT_EQ(full->GetSubject(), "Full Extensions");
  // Version 2 is the encoded value of an X.509 v3 certificate.
  EXPECT_EQ(full->GetVersion(), 2);
  EXPECT_EQ(full->GetSerialNumber(), "0123456789ABCDEF");
  // An empty name gives empty text, and a name with only an email attribute shows that address.
  EXPECT_EQ(TScCertificate::GetNameDisplayText(TScDistinguishedName()), "");
  TScDistinguishedName mail;
  mail.AddValue("1.2.840.113549.1.9.1", "only@example.com", dtIA5String);
  EXPECT_EQ(TScCertificate::GetNameDisplayText(mail), "only@example.com");
  // Saving another key pair into the certificate's key is refused and the public key stays.
  auto c = LoadCert("basic/p256.pem");
  TScKey *key = c->GetKey();
  TScKey other;
  other.GenerateEC(secp256r1);
  // AssignData copies a freshly generated P-256 pair into the certificate's key; SaveChanges must
  // refuse it, and the certificate still verifying itself shows its public key did not change.
  key->AssignData(&other);
  EXPECT_EQ(ErrorOf([&] { key->SaveChanges(); }), seCertKeyCannotBeChanged);
  EXPECT_TRUE(c->VerifySignature(*c));
}
