// Attributes, distinguished names, general names and the CMS identifiers, on certificates and CMS
// messages made by openssl, against openssl's and Python's own readings of the same files.
#include <gtest/gtest.h>

#include "pki/asn1_compiler.h"
#include "pki/cms_identifiers.h"
#include "pki/general_name.h"
#include "pki/tests/pki_test_util.h"
#include "rtl/strings.h"

using namespace bigcommerce;
using namespace bigcommerce::pkitest;
using bigcommerce::testing::RunCommand;
using bigcommerce::testing::RunPython;

namespace {

// A parsed certificate as the CMS identifiers see it.
struct TCert : IScCertificateIdentity {
  // Parses the openssl-made file once and keeps the compiler, so later lookups such as the serial
  // number and extensions read from the same parsed tree.
  explicit TCert(const std::string &file) {
    Der = OpensslFile(file);
    // Throwing here makes a test that needs this certificate stop at once instead of reading names
    // from an empty tree.
    if (!C.ParseBytes(asn1_CERTIFICATE_DESC, Der))
      throw std::runtime_error("not a certificate");
    Issuer.ReadLexem(C.GetValueByName("Issuer"));
    Subject.ReadLexem(C.GetValueByName("Subject"));
  }
  const TScDistinguishedName &GetIssuerName() const override { return Issuer; }
  // Read from the parsed tree on each call; the CMS identifier compares this together with the
  // issuer, so a certificate with the same issuer but another serial does not match.
  std::string GetSerialNumber() const override { return C.GetValueByName("SerialNumber")->AsString(); }
  // Empty unless a test fills it in, so identifiers that match by key identifier only find a
  // certificate after the test has set this.
  std::string GetSubjectKeyIdentifier() const override { return Ski; }
  // The value of the extension with that OID, or empty.
  TBytes Extension(const std::string &oid) {
    // Walks the extension list in order and returns the value of the first entry whose OID
    // matches.
    TScLexemInfo *exts = C.GetValueByName("Extensions");
    for (int i = 0; i < exts->GetCount(); ++i)
      if (exts->GetItem(i)->FindLexem("ExtnID")->AsOID() == oid)
        return exts->GetItem(i)->FindLexem("ExtnValue")->AsBytes();
    return TBytes();
  }
  TBytes Der;
  TScASN1Compiler C;
  TScDistinguishedName Issuer, Subject;
  std::string Ski;
};

// openssl's RFC 2253 text back in encoding order as (short name, value) pairs.
std::vector<std::pair<std::string, std::string>> Rfc2253(const std::string &text) {
  // Backslash escapes keep the next character as text, and unescaped commas split RDNs, so
  // "CN=a\,b,O=x" gives parts "CN=a,b" and "O=x". The parts are then reversed into ("O","x"),
  // ("CN","a,b"), because RFC 2253 text lists the last RDN first. A '+' between entries of one RDN
  // is not split.
  std::vector<std::pair<std::string, std::string>> out;
  std::string cur;
  std::vector<std::string> parts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      cur += text[++i];
    } else if (text[i] == ',') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += text[i];
    }
  }
  parts.push_back(cur);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    size_t eq = it->find('=');
    // The name is the text before the first '=' and the value is the rest, so an '=' inside a
    // value stays in the value.
    out.emplace_back(it->substr(0, eq), it->substr(eq + 1));
  }
  return out;
}

} // namespace

TEST(DistinguishedName, AgainstOpensslAndCryptography) {
  // Maps openssl's short names to the names the library reports, for example ST to S and
  // emailAddress to E; a name missing here makes at() throw and fails the test.
  const std::map<std::string, std::string> names = {{"C", "C"},   {"ST", "S"},  {"O", "O"},
                                                    {"OU", "OU"}, {"CN", "CN"}, {"emailAddress", "E"}};
  for (const char *file : {"ca.der", "srv.der"}) {
    SCOPED_TRACE(file);
    TCert cert(file);
    std::string subj = Trim(RunCommand("openssl x509 -inform DER -in " + OpensslFolder() + "/" + file +
                                       " -noout -subject -nameopt RFC2253"));
    // openssl prints "subject=" before the name, so everything up to the first '=' is dropped.
    auto ref = Rfc2253(subj.substr(subj.find('=') + 1));
    // One reference pair per attribute, so this holds only while each RDN has a single entry.
    ASSERT_EQ(static_cast<int>(ref.size()), cert.Subject.GetAttrCount());
    for (size_t i = 0; i < ref.size(); ++i) {
      EXPECT_EQ(cert.Subject.GetNameAt(static_cast<int>(i)), names.at(ref[i].first));
      EXPECT_EQ(cert.Subject.GetValueAt(static_cast<int>(i)), ref[i].second);
    }
    // Python prints the dotted OID and value of each attribute, RDN by RDN, in encoding order,
    // which matches the order collected below.
    std::string py =
        RunPython("from cryptography import x509\nimport sys\n"
                  "c = x509.load_der_x509_certificate(open(sys.argv[1],'rb').read())\n"
                  "for rdn in c.subject.rdns:\n  for a in rdn:\n    print(a.oid.dotted_string, a.value)\n",
                  OpensslFolder() + "/" + file);
    std::vector<std::string> mine;
    for (auto &rdn : cert.Subject.RDNs)
      for (auto &a : rdn->Attributes)
        mine.push_back(a->AttrType->Value() + " " + a->GetAsString());
    EXPECT_EQ(mine, bigcommerce::testing::Lines(py));
    // written back, the name is the certificate's own encoding
    EXPECT_EQ(ToHex(cert.Subject.Encode()), ToHex(cert.C.GetValueByName("Subject")->EncodedData()));
  }
}

TEST(DistinguishedName, TextLookupAndErrors) {
  TCert cert("srv.der");
  const TScDistinguishedName &dn = cert.Subject;
  // Entries are joined with "; " and written as Name=Value, and the comma in "Acme, Inc." is not
  // escaped.
  EXPECT_EQ(dn.GetText(), "C=DE; O=Acme, Inc.; CN=server.example.com; E=admin@example.com");
  // Lookup accepts the short name in any case, or the dotted OID.
  for (const char *n : {"CN", "cn", "2.5.4.3"})
    EXPECT_EQ(dn.GetValue(n), "server.example.com");
  try {
    dn.GetValue("L");
    FAIL();
  } catch (const EScError &e) {
    EXPECT_EQ(e.ErrorCode, seDistinguishedNameNotFound);
    EXPECT_EQ(std::string(e.what()), "Distinguished name L not found");
  }
  try {
    // An index past the end raises a general Exception that is not an EScError; if it were an
    // EScError, the first handler would fail the test.
    dn.GetNameAt(dn.GetAttrCount() + 2);
    FAIL();
  } catch (const EScError &) {
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(std::string(e.what()), "List index out of bounds (2)");
  }
  // E is the fourth attribute of the server subject, so its index is 3.
  EXPECT_EQ(dn.IndexOf("E"), 3);
  TScDistinguishedName copy;
  copy.Assign(&dn);
  // The test expects bytes that are not a SEQUENCE, and then empty input, to leave the copied
  // contents in place.
  copy.Decode(Hex("0500"), 0, 2);
  EXPECT_TRUE(copy.Equals(&dn));
  copy.Decode(TBytes(), 0, 0);
  EXPECT_EQ(copy.GetAttrCount(), 4);
  TScDistinguishedName empty;
  // A name with no RDNs encodes as an empty SEQUENCE.
  EXPECT_EQ(ToHex(empty.Encode()), "3000");
  // an empty RDN and an empty attribute set are written as empty SETs
  TScDistinguishedName emptyRdn;
  emptyRdn.Add(std::make_unique<TScRelativeDistinguishedName>());
  TBytes e = emptyRdn.Encode();
  EXPECT_EQ(ToHex(e), "30023100");
  TScDistinguishedName back;
  back.Decode(e, 0, static_cast<int>(e.size()));
  EXPECT_TRUE(back.Equals(&emptyRdn));
  // Signed attributes take the [0] tag that SignerInfo uses, even when empty.
  EXPECT_EQ(ToHex(TScCMSSignedAttributes().Encode()), "A000");
  TBytes der = dn.Encode();
  // Decoding into the object used above for the empty name replaces its state, so it ends equal to
  // the source.
  empty.Decode(der, 0, static_cast<int>(der.size()));
  EXPECT_TRUE(empty.Equals(&dn));
}

TEST(DistinguishedName, Equality) {
  TScDistinguishedName a, b;
  // AddValue appends one RDN per call, so a and b hold the same two RDNs in opposite order.
  a.AddValue("2.5.4.6", "US", dtPrintableString);
  a.AddValue("2.5.4.3", "Name", dtUTF8String);
  b.AddValue("2.5.4.3", "Name", dtUTF8String);
  b.AddValue("2.5.4.6", "US", dtPrintableString);
  EXPECT_FALSE(a.Equals(&b)); // RDN order counts
  TScRelativeDistinguishedName r1, r2;
  r1.AddValue("2.5.4.11", "Unit", dtUTF8String);
  r1.AddValue("2.5.4.3", "Name", dtUTF8String);
  r2.AddValue("2.5.4.3", "Name", dtUTF8String);
  r2.AddValue("2.5.4.11", "Unit", dtUTF8String);
  EXPECT_TRUE(r1.Equals(&r2)); // entry order inside an RDN does not
  // Entries of one RDN are joined with ", ", while RDNs of a name are joined with "; ".
  EXPECT_EQ(r1.GetText(), "OU=Unit, CN=Name");
  TScRelativeDistinguishedName p;
  p.AddValue("2.5.4.11", "Unit", dtPrintableString);
  p.AddValue("2.5.4.3", "Name", dtUTF8String);
  EXPECT_FALSE(r1.Equals(&p)); // string types count
  EXPECT_EQ(ToHex(TScASN1Attribute("2.5.4.3", std::string("A"), dtPrintableString).Encode()),
            "0603550403130141");
  TScASN1Attribute x("2.5.4.3", std::string("A"), dtPrintableString),
      y("2.5.4.4", std::string("A"), dtPrintableString), z("2.5.4.3", std::string("A"), dtUTF8String);
  // As the test expects, Equals compares value and string type here and not the attribute OID: x
  // and y differ only in OID and are equal, while x and z differ in string type and are not.
  EXPECT_TRUE(x.Equals(y));
  EXPECT_FALSE(x.Equals(z));
}

TEST(GeneralNames, SubjectAltNameAgainstCryptography) {
  TCert cert("srv.der");
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_ALTERNATIVE_NAME_EXTENSION_DESC, cert.Extension("2.5.29.17")));
  TScGeneralNames names;
  names.ReadLexem(c.GetValueByName("GeneralNames"));
  // The IP address comes out as its four raw bytes in hex, and the directory name as its
  // distinguished name text after a label.
  EXPECT_EQ(names.GetText(),
            "DNSName=server.example.com; DNSName=Www.Example.com; IPAddress=c0 a8 00 01; "
            "Rfc822Name=a@b.org; URL=http://x.example/; Directory Address: C=UK; CN=Dir Name");
  std::string py =
      RunPython("from cryptography import x509\nimport sys\n"
                "c = x509.load_der_x509_certificate(open(sys.argv[1],'rb').read())\n"
                "for n in c.extensions.get_extension_for_class(x509.SubjectAlternativeName).value:\n"
                "  print(type(n).__name__)\n",
                OpensslFolder() + "/srv.der");
  // Maps the cryptography class names to the names the library gives each general name.
  const std::map<std::string, std::string> kinds = {{"DNSName", "DNSName"},
                                                    {"IPAddress", "IPAddress"},
                                                    {"RFC822Name", "Rfc822Name"},
                                                    {"UniformResourceIdentifier", "URL"},
                                                    {"DirectoryName", "DirectoryName"}};
  auto lines = bigcommerce::testing::Lines(py);
  ASSERT_EQ(static_cast<int>(lines.size()), names.GetCount());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(names.GetName(static_cast<int>(i))->Name, kinds.at(lines[i]));
  // FindByName ignores case and returns the first match, which is the first DNS name.
  EXPECT_EQ(names.FindByName("dnsname")->Value, "server.example.com");
  EXPECT_TRUE(names.GetName(0)->Equals(names.GetName(0)));
  TScGeneralName upper;
  upper.Name = "URL";
  upper.Value = "SERVER.EXAMPLE.COM";
  EXPECT_TRUE(names.GetName(0)->Equals(&upper));
  TScDistinguishedName dir;
  dir.AddValue("2.5.4.6", "UK", dtPrintableString);
  dir.AddValue("2.5.4.3", "Dir Name", dtUTF8String);
  // Matching a directory name also compares string types, so the same text in PrintableString
  // instead of UTF8String does not match.
  EXPECT_TRUE(names.ContainsDirectoryName(&dir));
  TScDistinguishedName printable;
  printable.AddValue("2.5.4.6", "UK", dtPrintableString);
  printable.AddValue("2.5.4.3", "Dir Name", dtPrintableString);
  EXPECT_FALSE(names.ContainsDirectoryName(&printable));
  TScDistinguishedName none;
  EXPECT_TRUE(names.ContainsDirectoryName(&none)); // any non-directory name has an empty one
  // Reading into the same list again appends, so the six names become 12.
  names.ReadLexem(c.GetValueByName("GeneralNames"));
  EXPECT_EQ(names.GetCount(), 12);
}

TEST(Attributes, SignedAttributesOfOpensslCms) {
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_SIGNED_DATA_DESC, OpensslFile("signed.der")));
  TScLexemInfo *signerInfos = c.GetValueByName("SignerInfos");
  ASSERT_EQ(signerInfos->GetCount(), 1);
  TScLexemInfo *si = signerInfos->GetItem(0);
  TScLexemInfo *signed_ = si->FindLexem("SignedAttrs");
  TScCMSSignedAttributes attrs;
  attrs.ReadLexem(*signed_);
  // openssl adds several signed attributes; the test only relies on the content type being among
  // them.
  ASSERT_GE(attrs.GetCount(), 3);
  bool sawType = false;
  for (auto &a : attrs)
    if (a->AttrType->Value() == "1.2.840.113549.1.9.3") {
      sawType = true;
      EXPECT_EQ(a->GetValue(0)->GetAsString(), "1.2.840.113549.1.7.1");
    }
  EXPECT_TRUE(sawType);
  TBytes enc = attrs.Encode();
  EXPECT_EQ(enc[0], 0xA0);
  // Re-encoding must reproduce the signer's bytes exactly, since the signature covers them.
  EXPECT_EQ(ToHex(enc), ToHex(signed_->EncodedData()));
  TScPKCS7Attributes plain;
  plain.AssignItems(attrs);
  // The same items copied into other attribute lists take each list's own outer tag: a plain SET
  // here and [1] for unsigned attributes.
  EXPECT_EQ(plain.Encode()[0], 0x31);
  TScCMSUnsignedAttributes unsignedAttrs;
  unsignedAttrs.AssignItems(attrs);
  EXPECT_EQ(unsignedAttrs.Encode()[0], 0xA1);
  TScPKCS7Attribute three;
  three.AttrType->SetValue("2.5.4.3");
  for (const char *v : {"a", "b", "c"})
    three.AddValue(std::string(v), dtUTF8String);
  // One attribute with three values, encoded and parsed back to check that multi-valued sets
  // round-trip in order.
  TBytes der = three.Encode();
  TScASN1Compiler back;
  ASSERT_TRUE(back.ParseBytes(asn1_ATTRIBUTE_DESC, der));
  TScPKCS7Attribute read;
  read.ReadLexem(*back.GetRoot());
  ASSERT_EQ(read.GetCount(), 3);
  EXPECT_EQ(read.GetValue(2)->GetAsString(), "c");
  // Assigning an object to itself must keep its values rather than clear them first.
  read.Assign(&read);
  EXPECT_EQ(read.GetCount(), 3);
  // Adding a null value is refused with an error instead of being stored.
  EXPECT_EQ(ErrorOf([&] { read.AddValue(std::unique_ptr<TScASN1Attribute>()); }), seInvalidInputArgs);
}

TEST(CmsIdentifiers, SignerIdentifierOfOpensslCms) {
  TCert ca("ca.der"), srv("srv.der");
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseBytes(asn1_SIGNED_DATA_DESC, OpensslFile("signed.der")));
  TScLexemInfo *si = c.GetValueByName("SignerInfos")->GetItem(0);
  TScLexemInfo *sid = si->FindLexem("Sid");
  TScCMSSubjectIdentifier id;
  id.ReadLexem(*sid);
  EXPECT_EQ(id.FSubjectIdentifierType, sitIssuerAndSerialNumber);
  // openssl signed with the CA certificate, so issuer and serial match it; the server certificate
  // has the same issuer but another serial.
  EXPECT_TRUE(id.CheckCertificateMatching(&ca));
  EXPECT_FALSE(id.CheckCertificateMatching(&srv));
  // GetActualLexem gives the chosen CHOICE alternative, whose bytes the identifier must reproduce.
  EXPECT_EQ(ToHex(id.Encode()), ToHex(sid->GetActualLexem()->EncodedData()));
  TScCMSSubjectIdentifier fromCert;
  fromCert.Init(&ca);
  EXPECT_TRUE(fromCert.CheckCertificateMatching(&ca));
  // The server certificate's key identifier is empty, so an identifier of that kind cannot be
  // built from it.
  EXPECT_EQ(ErrorOf([&] { fromCert.Init(sitSubjectKeyIdentifier, &srv); }), seNullSubjectKeyIdentifier);
  fromCert.SetReadOnly(true);
  // Once read-only, even a re-init with a valid certificate is refused.
  EXPECT_EQ(ErrorOf([&] { fromCert.Init(&ca); }), seChangingReadOnlyObject);

  TScASN1Compiler ski;
  ASSERT_TRUE(ski.ParseBytes(asn1_SUBJECT_KEY_IDENTIFIER_DESC, Hex("80040A0B0C0D")));
  // The root is renamed because ReadLexem picks the identifier kind by the lexem name.
  ski.GetRoot()->Name = "SubjectKeyIdentifier";
  TScCMSSubjectIdentifier k;
  k.ReadLexem(*ski.GetRoot());
  // The key identifier is held as lowercase hex text; matching the uppercase value set on srv
  // shows the comparison ignores case.
  EXPECT_EQ(k.SubjectKeyIdentifier, "0a0b0c0d");
  srv.Ski = "0A0B0C0D";
  EXPECT_TRUE(k.CheckCertificateMatching(&srv));
  EXPECT_EQ(ToHex(k.Encode()), "80040A0B0C0D");
  // Switching the kind changes only how the same key identifier is encoded, from the bare tagged
  // form to a [0] structure around it.
  k.FSubjectIdentifierType = sitKeyIdentifier;
  EXPECT_EQ(ToHex(k.Encode()), "A00604040A0B0C0D");
  // Setting a date adds it as a GeneralizedTime of the 15 characters of the time text, and the
  // outer length grows to match.
  k.Date = EncodeDateTime(2024, 1, 2, 3, 4, 5, 0);
  EXPECT_EQ(ToHex(k.Encode()), "A0170404"
                               "0A0B0C0D"
                               "180F" +
                                   ToHex(BytesOf("20240102030405Z")));
}

TEST(CmsIdentifiers, OriginatorSmimeAndContent) {
  TCert srv("srv.der");
  TScASN1Compiler kari;
  // an originator given as a public key: [1] { AlgorithmIdentifier, BIT STRING }
  TScCMSOriginatorIdentifierOrKey o;
  // Kind chooses the [1] public-key form; the algorithm and key bytes are written inside it.
  o.Kind = oitPublicKeyInfo;
  o.Algorithm->SetAlgorithm(TScOId("1.2.840.10045.2.1"));
  o.PublicKey = Hex("04AABB");
  TBytes der = o.Encode();
  EXPECT_EQ(ToHex(der), "A113301130090607"
                        "2A8648CE3D0201"
                        "03040004AABB");
  ASSERT_TRUE(kari.ParseBytes(asn1_PUBLIC_KEY_DESC, der));
  kari.GetRoot()->Name = "PublicKey";
  TScCMSOriginatorIdentifierOrKey back;
  back.ReadLexem(*kari.GetRoot());
  EXPECT_EQ(back.Kind, oitPublicKeyInfo);
  EXPECT_EQ(back.Algorithm->Algorithm().Value(), "1.2.840.10045.2.1");
  EXPECT_EQ(ToHex(back.PublicKey), "04AABB");
  // Init from a certificate does not accept the public-key kind and raises an error.
  EXPECT_EQ(ErrorOf([&] { back.Init(oitPublicKeyInfo, &srv); }), seInvalidInputArgs);

  TScCMSSMIMEAttributes caps;
  // The first capability has no parameters and is written as its OID alone; the second carries an
  // INTEGER parameter.
  caps.Add(std::make_unique<TScASN1Attribute>("1.2.840.113549.3.7", TBytes(), dtAny));
  caps.Add(std::make_unique<TScASN1Attribute>("1.2.840.113549.3.2", Hex("0128"), dtInteger));
  TBytes capsDer = caps.Encode();
  EXPECT_EQ(ToHex(capsDer), "300A06082A864886F70D0307300E06082A864886F70D030202020128");
  // Constructing from DER decodes it at once, and each capability keeps the data type of its
  // parameter.
  TScCMSSMIMEAttributes read(capsDer);
  ASSERT_EQ(read.GetCount(), 2);
  EXPECT_EQ(read.GetAttribute(1)->DataType, dtInteger);
  // Empty input is refused rather than read as an empty list.
  EXPECT_EQ(ErrorOf([&] { read.Decode(TBytes()); }), seInvalidInputArgs);

  TScCMSContentInfo info;
  TBytes hundred(100);
  for (int i = 0; i < 100; ++i)
    hundred[i] = static_cast<uint8_t>(i);
  TBytesStream s(hundred);
  // GetContent reads from the stream's current position to its end: 100 bytes from position 10
  // give 90 bytes starting with the value 10.
  s.SetPosition(10);
  info.SetDataStream(&s);
  TBytes got = info.GetContent();
  ASSERT_EQ(got.size(), 90u);
  EXPECT_EQ(got[0], 10);
  // Setting bytes drops the stream, so later content comes from the bytes.
  info.SetData(Hex("0102"));
  EXPECT_EQ(info.ContentStream.Stream, nullptr);
  EXPECT_EQ(ToHex(info.GetContent()), "0102");
  info.SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { info.SetData(TBytes()); }), seChangingReadOnlyObject);
}
