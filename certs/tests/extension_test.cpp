// Extensions: one certificate carrying every extension of the registry, each field compared with what
// Python's cryptography reads from the same file; and the decoders' edge cases on hand-made DER.
#include <gtest/gtest.h>

#include <cmath>

#include "certs/crl_extensions.h"
#include "certs/key_extensions.h"
#include "certs/name_constraints.h"
#include "certs/policy_extensions.h"
#include "certs/sct_extension.h"
#include "certs/tests/certs_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

// Python side of the comparison: it loads the PEM named by its first argument and prints one line
// per extension, or one per policy, distribution point, access description or timestamp, with the
// same word order and " critical=True/False" tail as OurLines, so the two line lists compare
// whole. Policy mappings are read by oids() from the raw value, splitting the first OID byte by 40
// and joining base-128 groups for the rest. Extension types it does not handle print as "other"
// with their dotted identifier.
const char *const PythonReader = R"PY(
import sys, datetime, ipaddress
from cryptography import x509
c = x509.load_pem_x509_certificate(open(sys.argv[1], 'rb').read())
def dn(n): return ';'.join(a.oid.dotted_string + '=' + str(a.value) for a in n)
def gn(g):
    if isinstance(g, x509.RFC822Name): return 'email:' + g.value
    if isinstance(g, x509.DNSName): return 'dns:' + g.value
    if isinstance(g, x509.UniformResourceIdentifier): return 'uri:' + g.value
    if isinstance(g, x509.IPAddress): return 'ip:' + g.value.packed.hex()
    if isinstance(g, x509.RegisteredID): return 'rid:' + g.value.dotted_string
    if isinstance(g, x509.DirectoryName): return 'dir:' + dn(g.value)
    if isinstance(g, x509.OtherName): return 'other:' + g.type_id.dotted_string
    return '?'
def oids(der):
    # the policy mappings value: SEQUENCE OF SEQUENCE { OID, OID }
    out, i = [], 2
    while i < len(der):
        if der[i] == 0x06:
            l = der[i + 1]; b = der[i + 2:i + 2 + l]; i += 2 + l
            arcs, v = [b[0] // 40, b[0] % 40], 0
            for x in b[1:]:
                v = (v << 7) | (x & 0x7f)
                if not x & 0x80: arcs.append(v); v = 0
            out.append('.'.join(map(str, arcs)))
        else:
            i += 2
    return out
for e in c.extensions:
    v, crit = e.value, e.critical
    p = lambda *a: print(' '.join(str(x) for x in a) + ' critical=' + str(crit))
    if isinstance(v, x509.BasicConstraints): p('bc', v.ca, v.path_length)
    elif isinstance(v, x509.KeyUsage):
        names = ['digital_signature', 'content_commitment', 'key_encipherment', 'data_encipherment', 'key_agreement', 'key_cert_sign', 'crl_sign']
        got = [n for n in names if getattr(v, n)]
        if v.key_agreement:
            if v.encipher_only: got.append('encipher_only')
            if v.decipher_only: got.append('decipher_only')
        p('ku', *got)
    elif isinstance(v, x509.ExtendedKeyUsage): p('eku', *[o.dotted_string for o in v])
    elif isinstance(v, x509.SubjectKeyIdentifier): p('ski', v.digest.hex())
    elif isinstance(v, x509.AuthorityKeyIdentifier):
        p('aki', v.key_identifier.hex(), format(v.authority_cert_serial_number, 'X'), *[gn(g) for g in v.authority_cert_issuer])
    elif isinstance(v, x509.CertificatePolicies):
        for pol in v:
            q = []
            for x in pol.policy_qualifiers or []:
                if isinstance(x, str): q.append('cps:' + x)
                else: q.append('notice:' + (x.notice_reference.organization if x.notice_reference else '') + '/' + (x.explicit_text or ''))
            p('policy', pol.policy_identifier.dotted_string, *q)
    elif e.oid.dotted_string == '2.5.29.33': p('map', *oids(v.value))
    elif isinstance(v, (x509.SubjectAlternativeName, x509.IssuerAlternativeName)):
        p('san' if isinstance(v, x509.SubjectAlternativeName) else 'ian', *[gn(g) for g in v])
    elif isinstance(v, (x509.CRLDistributionPoints, x509.FreshestCRL)):
        for d in v:
            reasons = sorted(r.name for r in d.reasons) if d.reasons else []
            p('fresh' if isinstance(v, x509.FreshestCRL) else 'dp', *[gn(g) for g in d.full_name or []],
              'reasons=' + ','.join(reasons), *['issuer=' + gn(g) for g in d.crl_issuer or []])
    elif isinstance(v, (x509.AuthorityInformationAccess, x509.SubjectInformationAccess)):
        for a in v: p('aia' if isinstance(v, x509.AuthorityInformationAccess) else 'sia', a.access_method.dotted_string, gn(a.access_location))
    elif isinstance(v, x509.PrecertificateSignedCertificateTimestamps):
        for s in v:
            ms = round((s.timestamp - datetime.datetime(1970, 1, 1)).total_seconds() * 1000)
            p('sct', 'v1' if s.version == x509.certificate_transparency.Version.v1 else '?', s.log_id.hex(), ms,
              s.signature_hash_algorithm.name, s.signature_algorithm.name, s.signature.hex())
    else: p('other', e.oid.dotted_string)
)PY";

// Formats one general name in the form of the Python reader's gn(), so the prefixes such as
// "email:" and "dns:" must stay identical on both sides; an unknown kind gives "?" on both.
std::string GeneralNameText(const TScGeneralName &G) {
  if (G.Name == "Rfc822Name")
    return "email:" + G.Value;
  if (G.Name == "DNSName")
    return "dns:" + G.Value;
  if (G.Name == "URL")
    return "uri:" + G.Value;
  // IP values are compared with Python's packed.hex(): spaces are dropped and letters lowered,
  // e.g. "0A 00 00 01" becomes "0a000001".
  if (G.Name == "IPAddress")
    return "ip:" + [&] {
      std::string s;
      for (char ch : G.Value)
        if (ch != ' ')
          s += static_cast<char>(tolower(ch));
      return s;
    }();
  if (G.Name == "RegisteredID")
    return "rid:" + G.Value;
  // Only the part before the first '=' is kept, to match Python printing the other-name type
  // identifier alone; a value with no '=' is kept whole.
  if (G.Name == "OtherName")
    return "other:" + G.Value.substr(0, G.Value.find('='));
  // Attributes are joined as "oid=value" with ';' across all RDNs in order, as dn() does in
  // Python.
  if (G.Name == "DirectoryName") {
    std::string s;
    for (auto &rdn : G.DirectoryName.RDNs)
      for (auto &a : rdn->Attributes)
        s += (s.empty() ? "" : ";") + a->AttrType->Value() + "=" + a->GetAsString();
    return "dir:" + s;
  }
  return "?";
}

std::vector<std::string> Names(const TScGeneralNames &N) {
  std::vector<std::string> v;
  for (auto &g : N)
    v.push_back(GeneralNameText(*g));
  return v;
}

// Joins the parts with single spaces and adds the flag in Python's bool spelling, e.g. {"bc",
// "True", "3"} with true gives "bc True 3 critical=True".
std::string Line(std::vector<std::string> Parts, bool Critical) {
  std::string s;
  for (auto &p : Parts)
    s += (s.empty() ? "" : " ") + p;
  return s + " critical=" + (Critical ? "True" : "False");
}

// A is taken by value so callers can pass a braced list; B is appended after it.
std::vector<std::string> Concat(std::vector<std::string> A, const std::vector<std::string> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Builds the C++ lines in the order of GetExtensions, which the test matches against Python's
// order of c.extensions. Each branch mirrors one Python branch, and extensions with several items
// push one line per item, each carrying the extension's critical flag.
std::vector<std::string> OurLines(TScCertificate &C) {
  std::vector<std::string> out;
  for (auto &e : C.GetExtensions()) {
    const bool crit = e->Critical();
    if (auto *bc = dynamic_cast<TScCertBasicConstraintsExtension *>(e.get())) {
      // A missing path length prints "None", Python's spelling of an absent path_length.
      out.push_back(Line({"bc", bc->CA ? "True" : "False",
                          bc->HasPathLenConstraint ? std::to_string(bc->PathLenConstraint) : "None"},
                         crit));
    } else if (auto *ku = dynamic_cast<TScCertKeyUsageExtension *>(e.get())) {
      // Flag i is printed under py[i], so this table must follow the order of the key-usage flag
      // values 0 to 8.
      static const char *const py[] = {"digital_signature", "content_commitment", "key_encipherment",
                                       "data_encipherment", "key_agreement",      "key_cert_sign",
                                       "crl_sign",          "encipher_only",      "decipher_only"};
      std::vector<std::string> p{"ku"};
      for (int i = 0; i < 9; ++i)
        if (HasFlag(ku->KeyUsageFlags, static_cast<TScKeyUsageFlag>(i)))
          p.push_back(py[i]);
      out.push_back(Line(p, crit));
    } else if (auto *eku = dynamic_cast<TScCertExtendedKeyUsageExtension *>(e.get())) {
      std::vector<std::string> p{"eku"};
      for (auto &o : *eku->KeyPurposes)
        p.push_back(o->Value());
      out.push_back(Line(p, crit));
    } else if (auto *ski = dynamic_cast<TScCertSubjectKeyIdExtension *>(e.get())) {
      // The identifier is compared as stored with Python's lowercase hex digest.
      out.push_back(Line({"ski", ski->KeyIdentifier}, crit));
    } else if (auto *aki = dynamic_cast<TScCertAuthorityKeyIdExtension *>(e.get())) {
      // Leading zeros are stripped to match Python's format(..., 'X'), e.g. "00A1" becomes "A1",
      // while "0" stays "0" because one digit is always kept.
      std::string serial = aki->AuthorityCertSerialNumber;
      while (serial.size() > 1 && serial[0] == '0')
        serial.erase(0, 1);
      out.push_back(
          Line(Concat({"aki", aki->KeyIdentifier, serial}, Names(*aki->AuthorityCertIssuer)), crit));
    } else if (auto *pol = dynamic_cast<TScCertPoliciesExtension *>(e.get())) {
      // One line per policy, as in Python; a qualifier with the CPS identifier prints its URI, and
      // any other qualifier prints as a notice from organization and explicit text, either of
      // which may be empty.
      for (auto &p : *pol->Policies) {
        std::vector<std::string> parts{"policy", p->PolicyIdentifier};
        for (auto &q : p->Qualifiers)
          parts.push_back(q.PolicyQualifierId == "1.3.6.1.5.5.7.2.1"
                              ? "cps:" + q.CPSuri
                              : "notice:" + q.Organization + "/" + q.ExplicitText);
        out.push_back(Line(parts, crit));
      }
    } else if (auto *map = dynamic_cast<TScCertPolicyMappingsExtension *>(e.get())) {
      // Each mapping adds its issuer policy and then its subject policy, which gives the flat OID
      // order that oids() reads from the raw bytes in Python.
      std::vector<std::string> p{"map"};
      for (auto &m : *map->PolicyMappings) {
        p.push_back(m->IssuerDomainPolicy->Value());
        p.push_back(m->SubjectDomainPolicy->Value());
      }
      out.push_back(Line(p, crit));
    } else if (auto *alt = dynamic_cast<TScCertAlternativeNameExtension *>(e.get())) {
      // Both alternative-name kinds pass this cast, so the exact class decides between "san" and
      // "ian".
      const bool subject = alt->ClassType() == TScCertSubjectAlternativeNameExtension::ClassInfo();
      out.push_back(Line(Concat({subject ? "san" : "ian"}, Names(*alt->GeneralNames)), crit));
    } else if (auto *dp = dynamic_cast<TScCertCRLDistributionPointsExtension *>(e.get())) {
      // A freshest-CRL extension also passes this cast, so its exact class picks the "fresh" tag.
      const bool fresh = dp->ClassType() == TScCertFreshestCRLExtension::ClassInfo();
      static const char *const reasonNames[] = {
          "key_compromise",         "ca_compromise",    "affiliation_changed", "superseded",
          "cessation_of_operation", "certificate_hold", "privilege_withdrawn", "aa_compromise"};
      // Bit i of Reasons selects reasonNames[i], and the names are sorted as Python sorts its
      // reason names, e.g. bits 0 and 5 give "reasons=certificate_hold,key_compromise"; no bits
      // give just "reasons=".
      for (auto &p : *dp->DistributionPoints) {
        std::vector<std::string> rs;
        for (int i = 0; i < 8; ++i)
          if (p->Reasons & (1u << i))
            rs.push_back(reasonNames[i]);
        std::sort(rs.begin(), rs.end());
        std::string reasons = "reasons=";
        for (size_t i = 0; i < rs.size(); ++i)
          reasons += (i ? "," : "") + rs[i];
        std::vector<std::string> parts = Concat({fresh ? "fresh" : "dp"}, Names(p->DistributionPointName));
        parts.push_back(reasons);
        // Each CRL issuer name becomes its own "issuer=" part after the reasons, as in Python.
        for (auto &n : Names(p->CRLIssuer))
          parts.push_back("issuer=" + n);
        out.push_back(Line(parts, crit));
      }
    } else if (auto *aia = dynamic_cast<TScCertAuthorityInfoAccessExtension *>(e.get())) {
      for (auto &a : *aia->AccessDescriptions)
        out.push_back(Line({"aia", a->AccessMethod->Value(), GeneralNameText(*a->AccessLocation)}, crit));
    } else if (auto *sia = dynamic_cast<TScCertSubjectInfoAccessExtension *>(e.get())) {
      for (auto &a : *sia->AccessDescriptions)
        out.push_back(Line({"sia", a->AccessMethod->Value(), GeneralNameText(*a->AccessLocation)}, crit));
    } else if (auto *sct = dynamic_cast<TScCertSignedCertificateTimestampListExtension *>(e.get())) {
      // Version is printed plus one, so a stored 0 prints "v1", the text Python prints for its
      // first version.
      for (auto &t : *sct->Timestamps) {
        // Timestamp is a day count; the local time offset and 25569 days are taken off and the
        // rest is scaled to whole milliseconds, which is compared with the milliseconds since
        // 1970-01-01 that Python prints.
        const double ms = std::round((t->Timestamp - GetLocalTimeOffsetDays() - 25569.0) * 86400000.0);
        out.push_back(
            Line({"sct", "v" + std::to_string(t->Version + 1), LowerHex(t->LogID),
                  std::to_string(static_cast<int64_t>(ms)), t->HashAlgorithm == haSHA2_256 ? "sha256" : "?",
                  t->SignatureAlgorithm == aaEC    ? "ECDSA"
                  : t->SignatureAlgorithm == aaRSA ? "RSA"
                                                   : "?",
                  LowerHex(t->Signature)},
                 crit));
      }
    } else {
      // Types not handled above print their dotted identifier, like Python's fallback; name
      // constraints land here on both sides.
      out.push_back(Line({"other", e->GetOId().Value()}, crit));
    }
  }
  return out;
}

// Two hex digits make one byte, e.g. "0402abcd" gives 04 02 AB CD; an odd trailing digit is
// dropped, and a pair that is not hex makes std::stoi throw.
TBytes Der(const std::string &HexText) {
  TBytes b(HexText.size() / 2);
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<uint8_t>(std::stoi(HexText.substr(2 * i, 2), nullptr, 16));
  return b;
}

} // namespace

TEST(Extensions, EveryRegistryExtensionEqualsPythonCryptography) {
  auto c = LoadCert("full.pem");
  const std::vector<std::string> expected =
      bigcommerce::testing::Lines(bigcommerce::testing::RunPython(PythonReader, DataFile("full.pem")));
  EXPECT_EQ(OurLines(*c), expected);
  // Every extension found its class, name constraints included.
  int raw = 0;
  // An extension whose identifier found no class stays of the base class, and the test requires
  // that none does.
  for (auto &e : c->GetExtensions())
    raw += e->ClassType() == TScCertificateExtension::ClassInfo();
  EXPECT_EQ(raw, 0);
  // Name constraints print only as "other" in both line lists, so their content is checked here
  // through their own queries.
  auto *nc = c->GetExtensions().Find<TScCertNameConstraintsExtension>();
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->Permitted.size(), 1u);
  EXPECT_EQ(nc->Excluded.size(), 1u);
  EXPECT_TRUE(nc->AllowsDNSName("www.example.com"));
  EXPECT_FALSE(nc->AllowsIPAddress(TBytes{192, 168, 1, 1}));
  // The one distribution-points extension holds two entries, each of which gave its own "dp" line
  // above.
  EXPECT_EQ(c->GetExtensions().Find<TScCertCRLDistributionPointsExtension>()->DistributionPoints->GetCount(),
            2);
  // Look-up by class is expected to match only the exact class, so the base shared by the subject
  // and issuer alternative names finds nothing.
  EXPECT_EQ(c->GetExtensions().FindExtensionByClass(TScCertAlternativeNameExtension::ClassInfo()), nullptr);
}

// Display texts separate items with "\r\n"; prefixes are cut to the length of each expected
// string, e.g. 49 characters for the extended key usage, so later parts of the text may vary.
TEST(Extensions, TextsOfTheDisplayForms) {
  auto c = LoadCert("full.pem");
  TScExtensions &x = c->GetExtensions();
  EXPECT_EQ(x.Find<TScCertBasicConstraintsExtension>()->GetText(),
            "Subject Type=CA; Path Length Constraint=3");
  EXPECT_EQ(x.Find<TScCertKeyUsageExtension>()->GetText(),
            "Digital Signature, Key Agreement, Certificate Signing, CRL Signing, Decipher Only");
  EXPECT_EQ(x.Find<TScCertExtendedKeyUsageExtension>()->GetText().substr(0, 49),
            "Server Authentication (1.3.6.1.5.5.7.3.1), Client");
  const std::string pol = x.Find<TScCertPoliciesExtension>()->GetText();
  EXPECT_EQ(pol.substr(0, 26), "[1]Certificate Policy: \r\nP");
  EXPECT_NE(pol.find("; \r\n[2]Certificate Policy: \r\n"), std::string::npos);
  EXPECT_NE(
      pol.find(
          "[2,1]Policy Qualifier Info: \r\nPolicy Qualifier Id=CPS; Qualifier: http://cps.example.com/cps"),
      std::string::npos);
  EXPECT_NE(pol.find("Organization=Example Org; Explicit Text=Explicit notice text"), std::string::npos);
  EXPECT_EQ(x.Find<TScCertPolicyMappingsExtension>()->GetText().substr(0, 59),
            "Issuer Domain Policy=1.2.3.4, Subject Domain Policy=1.2.3.5");
  EXPECT_EQ(x.Find<TScCertCRLDistributionPointsExtension>()->GetText().substr(0, 53),
            "[1]CRL Distribution Point \r\nDistribution Point Name: ");
  const std::string sct = x.Find<TScCertSignedCertificateTimestampListExtension>()->GetText();
  // The SCT text is expected to start with its version and end with an empty line.
  EXPECT_EQ(sct.substr(0, 4), "v1\r\n");
  EXPECT_EQ(sct.substr(sct.size() - 4), "\r\n\r\n");
}

TEST(Extensions, DecoderEdgeCases) {
  using E = TScCertificateExtension;
  // Unknown identifier: the raw bytes, hex text.
  auto raw = E::Create(TScExtensions::ClassForOId("1.2.3.4"), "1.2.3.4", false, Der("0402abcd"));
  EXPECT_EQ(raw->GetText(), "0402abcd");
  // basicConstraints: empty, CA with pathlen 0, the old identifier's subject type bits.
  auto bc = E::CreateAs<TScCertBasicConstraintsExtension>("2.5.29.19", true, Der("3000"));
  EXPECT_EQ(bc->GetText(), "Subject Type=End Entity; Path Length Constraint=None");
  bc = E::CreateAs<TScCertBasicConstraintsExtension>("2.5.29.19", true, Der("30060101ff020100"));
  EXPECT_EQ(bc->GetText(), "Subject Type=CA; Path Length Constraint=0");
  // The older identifier is read from its subject type bits; the test expects the first value to
  // set CA and the second to leave it unset.
  EXPECT_TRUE(E::CreateAs<TScCertBasicConstraintsExtension>("2.5.29.10", true, Der("300403020780"))->CA);
  EXPECT_FALSE(E::CreateAs<TScCertBasicConstraintsExtension>("2.5.29.10", true, Der("3003030100"))->CA);
  // keyUsage A0 and decipherOnly in a second octet; a one-octet string never sets it.
  auto ku = E::CreateAs<TScCertKeyUsageExtension>("2.5.29.15", true, Der("030205a0"));
  EXPECT_EQ(ku->GetText(), "Digital Signature, Key Encipherment");
  ku = E::CreateAs<TScCertKeyUsageExtension>("2.5.29.15", true, Der("0303070080"));
  EXPECT_TRUE(HasFlag(ku->KeyUsageFlags, kfDecipherOnly));
  // CRL number keeps a leading zero octet; reason codes 0, 7, 8, 11.
  EXPECT_EQ(E::CreateAs<TScCRLNumberExtension>("2.5.29.20", false, Der("020200ff"))->GetText(),
            "CRL Number: 00FF");
  // Only the last byte differs between the four values; codes 7 and 11 are expected to give the
  // same text as code 0.
  for (auto [hex, text] :
       std::vector<std::pair<const char *, const char *>>{{"0a0100", "CRL Reason: Unspecified"},
                                                          {"0a0107", "CRL Reason: Unspecified"},
                                                          {"0a0108", "CRL Reason: Remove From CRL"},
                                                          {"0a010b", "CRL Reason: Unspecified"}})
    EXPECT_EQ(E::CreateAs<TScCRLReasonCodeExtension>("2.5.29.21", false, Der(hex))->GetText(), text);
  // An issuing distribution point with only onlyContainsUserCerts.
  EXPECT_EQ(
      E::CreateAs<TScCRLIssuingDistributionPointExtension>("2.5.29.28", true, Der("30038101ff"))->GetText(),
      "Issuing CRL Distribution Point \r\nOnly Contains User Certs=True; \r\nOnly Contains CA Certs=False; "
      "\r\nIndirect CRL=False; \r\nOnly Contains Attribute Certs=False");
  // Malformed values: a wrong type, trailing bytes, a bad qualifier, SCT framing errors.
  EXPECT_EQ(ErrorOf([&] { E::CreateAs<TScCertKeyUsageExtension>("2.5.29.15", true, Der("0401ff")); }),
            seWrongExtensionData);
  // The whole policies value is expected to fail with seWrongExtensionData, not to be kept in
  // part.
  EXPECT_EQ(ErrorOf([&] {
              E::CreateAs<TScCertPoliciesExtension>("2.5.29.32", false,
                                                    Der("3013301106032a03043009300706082b06010505070203"));
            }),
            seWrongExtensionData);
  // Each framing is expected to fail; the input is streamed after a failure so it names the case.
  for (const char *sct : {"04020000", "0403000100", "0406000400020000"})
    EXPECT_EQ(ErrorOf([&] {
                E::CreateAs<TScCertSignedCertificateTimestampListExtension>("1.3.6.1.4.1.11129.2.4.2", false,
                                                                            Der(sct));
              }),
              seWrongExtensionData)
        << sct;
  // An SCT of version 1 stops after its version byte.
  auto v1 = E::CreateAs<TScCertSignedCertificateTimestampListExtension>("1.3.6.1.4.1.11129.2.4.2", false,
                                                                        Der("0406000400020100"));
  // The list holds one timestamp, read with Version 1 and nothing decoded after it.
  ASSERT_EQ(v1->Timestamps->GetCount(), 1);
  EXPECT_EQ(v1->Timestamps->GetItem(0)->Version, 1);
  // Three extensions, the second malformed: the list keeps the first and raises.
  TScASN1Compiler c;
  // ParseBytes builds the tree with the library's extension description and is expected to
  // succeed, so the error below comes from ReadLexem decoding the second value.
  ASSERT_TRUE(c.ParseBytes(asn1_EXTENSIONS_DESC, Der("302130090603551d13040230003009060355"
                                                     "1d0f0402ff00"
                                                     "3009060355"
                                                     "1d0e04020400")));
  TScExtensions list;
  EXPECT_EQ(ErrorOf([&] { list.ReadLexem(c.GetRoot()); }), seWrongExtensionData);
  // Extensions read before the bad one stay in the list after the raise, so the count is 1.
  EXPECT_EQ(list.GetCount(), 1);
  // Clone decodes again from the raw bytes.
  auto copy = CloneAs(*bc);
  EXPECT_EQ(copy->ClassType(), TScCertBasicConstraintsExtension::ClassInfo());
}
