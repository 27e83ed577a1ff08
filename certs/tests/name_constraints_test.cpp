// Name constraints: chains made with Python's cryptography (data/make_name_constraints.py) whose
// root or intermediate permits and excludes DNS, IP, email and directory subtrees, judged by the chain
// check and by `openssl verify`; the subtree matching rules; and the extension's decoder.
#include <gtest/gtest.h>

#include "certs/certificate_chain.h"
#include "certs/name_constraints.h"
#include "certs/tests/certs_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

std::vector<std::string> Fields(const std::string &Line) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    size_t q = Line.find('|', p);
    out.push_back(Line.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos)
      return out;
    p = q + 1;
  }
}

TBytes Hex(const std::string &Text) {
  TBytes b(Text.size() / 2);
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<uint8_t>(std::stoi(Text.substr(2 * i, 2), nullptr, 16));
  return b;
}

TScGeneralSubtree Subtree(TScGeneralNameForm Form, const TBytes &Base) {
  TScGeneralSubtree s;
  s.Form = Form;
  s.Base = Base;
  return s;
}

TScGeneralSubtree TextSubtree(TScGeneralNameForm Form, const std::string &Base) {
  return Subtree(Form, BytesOf(Base));
}

} // namespace

TEST(NameConstraints, ChainsAgreeWithOpenssl) {
  const auto cases = bigcommerce::testing::Lines(StringOf(ReadAll(DataFile("nc/cases.txt"))));
  ASSERT_EQ(cases.size(), 28u);
  for (const std::string &line : cases) {
    const auto f = Fields(line);
    ASSERT_EQ(f.size(), 5u) << line;
    SCOPED_TRACE(f[0]);
    auto leaf = LoadCert("nc/" + f[0] + ".pem");
    auto inter = LoadCert("nc/" + f[1] + ".pem");
    auto root = LoadCert("nc/" + f[2] + ".pem");
    TScCertificateStatusSet s = 0;
    TScCertificateChain::VerifyChain(nullptr, {leaf.get(), inter.get(), root.get()}, {root.get()}, s);
    EXPECT_EQ(StatusSetText(s), f[4]);
    std::string verdict;
    try {
      verdict = Openssl("verify -CAfile " + DataFile("nc/" + f[2] + ".pem") + " -untrusted " +
                        DataFile("nc/" + f[1] + ".pem") + " " + DataFile("nc/" + f[0] + ".pem"));
    } catch (const std::exception &e) {
      verdict = e.what(); // a refused chain makes openssl exit with an error
    }
    EXPECT_EQ(verdict.find(": OK") != std::string::npos, f[3] == "ok") << verdict;
    EXPECT_EQ(s == 0, f[3] == "ok");
  }
}

TEST(NameConstraints, SubtreeMatching) {
  TScCertNameConstraintsExtension nc;
  nc.Permitted = {
      TextSubtree(gnDNSName, "Example.COM"),
      TextSubtree(gnDNSName, ".sub.test"),
      TextSubtree(gnRfc822Name, "mail.test"),
      TextSubtree(gnRfc822Name, ".corp.test"),
      TextSubtree(gnRfc822Name, "boss@Solo.test"),
      Subtree(gnIPAddress, Hex("c0a80000ffff0000")),
      Subtree(gnIPAddress, Hex("20010db8000000000000000000000000ffffffff000000000000000000000000"))};
  nc.Excluded = {TextSubtree(gnDNSName, "no.example.com"), Subtree(gnIPAddress, Hex("c0a80500ffffff00"))};
  struct TCase {
    const char *Name;
    bool Allowed;
  };
  for (const TCase &c :
       {TCase{"example.com", true}, TCase{"www.EXAMPLE.com", true}, TCase{"notexample.com", false},
        TCase{"example.com.evil", false}, TCase{"a.sub.test", true}, TCase{"sub.test", false},
        TCase{"no.example.com", false}, TCase{"x.no.example.com", false}, TCase{"ano.example.com", true}})
    EXPECT_EQ(nc.AllowsDNSName(c.Name), c.Allowed) << c.Name;
  for (const TCase &c :
       {TCase{"a@mail.test", true}, TCase{"a@MAIL.test", true}, TCase{"a@x.mail.test", false},
        TCase{"a@x.corp.test", true}, TCase{"a@corp.test", false}, TCase{"boss@solo.test", true},
        TCase{"Boss@solo.test", false}, TCase{"other@solo.test", false}, TCase{"no-at-sign", false}})
    EXPECT_EQ(nc.AllowsEmail(c.Name), c.Allowed) << c.Name;
  struct TAddress {
    const char *Hex;
    bool Allowed;
  };
  for (const TAddress &c : {TAddress{"c0a80101", true}, TAddress{"c0a90101", false},
                            TAddress{"c0a80507", false}, TAddress{"20010db8000100000000000000000001", true},
                            TAddress{"20010db9000000000000000000000001", false}, TAddress{"c0a801", false}})
    EXPECT_EQ(nc.AllowsIPAddress(Hex(c.Hex)), c.Allowed) << c.Hex;
  // Forms without subtrees are not constrained.
  TScCertNameConstraintsExtension dnsOnly;
  dnsOnly.Excluded = {TextSubtree(gnDNSName, "")};
  EXPECT_FALSE(dnsOnly.AllowsDNSName("anything.test"));
  EXPECT_TRUE(dnsOnly.AllowsEmail("a@anything.test"));
  EXPECT_TRUE(dnsOnly.AllowsIPAddress(Hex("01020304")));
}

TEST(NameConstraints, Decoder) {
  struct TCase {
    const char *Der;
    int Error;      // -1: decodes
    bool Unchecked; // a subtree the checks do not cover
    size_t Permitted, Excluded;
  };
  const TCase cases[] = {
      // permitted DNS "a.test", excluded IP 10.0.0.0/8
      {"301aa00a30088206612e74657374a10c300a87080a000000ff000000", -1, false, 1, 1},
      // minimum 0 written out is the default; minimum 1 and a maximum are not checked
      {"300fa00d300b8206612e74657374800100", -1, false, 1, 0},
      {"300fa00d300b8206612e74657374800101", -1, true, 1, 0},
      {"300fa00d300b8206612e74657374810101", -1, true, 1, 0},
      // URI and registeredID subtrees are not checked; an IP subtree of 5 octets neither
      {"300ca00a30088606612e74657374", -1, true, 1, 0},
      {"3009a10730058803530102", -1, true, 0, 1},
      {"300ba009300787050102030405", -1, true, 1, 0},
      // empty subtrees, excluded before permitted, a repeated field, trailing bytes, a wrong tag, a
      // truncated element, a primitive directoryName, a repeated minimum
      {"3002a000", seWrongExtensionData, false, 0, 0},
      {"3018a10a30088206612e74657374a00a30088206612e74657374", seWrongExtensionData, false, 0, 0},
      {"3018a00a30088206612e74657374a00a30088206612e74657374", seWrongExtensionData, false, 0, 0},
      {"300ca00a30088206612e7465737400", seWrongExtensionData, false, 0, 0},
      {"300ca20a30088206612e74657374", seWrongExtensionData, false, 0, 0},
      {"300ca00a30088206612e746573", seWrongExtensionData, false, 0, 0},
      {"3008a006300484023000", seWrongExtensionData, false, 0, 0},
      {"3012a010300e8206612e74657374800100800100", seWrongExtensionData, false, 0, 0},
  };
  for (const TCase &c : cases) {
    const std::string hex = c.Der;
    SCOPED_TRACE(hex);
    std::unique_ptr<TScCertNameConstraintsExtension> e;
    EXPECT_EQ(ErrorOf([&] {
                e = TScCertificateExtension::CreateAs<TScCertNameConstraintsExtension>("2.5.29.30", true,
                                                                                       Hex(hex));
              }),
              c.Error);
    if (c.Error >= 0)
      continue;
    EXPECT_EQ(e->HasUncheckedForm, c.Unchecked);
    EXPECT_EQ(e->Permitted.size(), c.Permitted);
    EXPECT_EQ(e->Excluded.size(), c.Excluded);
  }
}
