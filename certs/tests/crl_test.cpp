// CRLs of "openssl ca" and of cryptography's CRL builder: fields against Python's cryptography, the
// revocation lookup before and after the entries are decoded (indirect and delta CRLs), scope checks
// and hostile input.
#include <gtest/gtest.h>

#include "certs/certificate_chain.h"
#include "certs/crl_list.h"
#include "certs/tests/certs_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

std::string Upper(std::string S) {
  for (char &c : S)
    c = static_cast<char>(toupper(c));
  while (S.size() > 1 && S[0] == '0')
    S.erase(0, 1);
  return S;
}

} // namespace

TEST(CRL, FieldsEqualPythonCryptographyAndWriteBackByteForByte) {
  for (const char *name :
       {"chain/inter.crl.pem", "chain/root.crl.pem", "crlx/indirect.crl", "crlx/delta.crl"}) {
    SCOPED_TRACE(name);
    auto crl = LoadCRL(name);
    const std::string py = bigcommerce::testing::RunPython(
        "import sys\nfrom cryptography import x509\nd = open(sys.argv[1], 'rb').read()\n"
        "c = x509.load_pem_x509_crl(d) if d.startswith(b'-----') else x509.load_der_x509_crl(d)\n"
        "print(';'.join(a.oid.dotted_string + '=' + a.value for a in c.issuer))\n"
        "print(c.last_update.strftime('%Y-%m-%d %H:%M:%S'))\nprint(c.next_update.strftime('%Y-%m-%d "
        "%H:%M:%S'))\n"
        "for r in c:\n  print(format(r.serial_number, 'X'))\n",
        DataFile(name));
    auto lines = bigcommerce::testing::Lines(py);
    ASSERT_GE(lines.size(), 3u);
    std::string issuer;
    for (auto &rdn : crl->GetIssuerName().RDNs)
      for (auto &a : rdn->Attributes)
        issuer += (issuer.empty() ? "" : ";") + a->AttrType->Value() + "=" + a->GetAsString();
    EXPECT_EQ(issuer, lines[0]);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", crl->GetThisUpdate()), lines[1]);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", crl->GetNextUpdate()), lines[2]);
    std::vector<std::string> serials;
    for (auto &r : crl->GetRevokedCertificates())
      serials.push_back(Upper(r->SerialNumber));
    EXPECT_EQ(serials, std::vector<std::string>(lines.begin() + 3, lines.end()));
    EXPECT_EQ(crl->GetVersion(), 1);
    // Written back byte for byte in its own encoding.
    const TBytes file = ReadAll(DataFile(name));
    TMemoryStream out;
    crl->ExportToStream(out, file[0] == '-' ? cfPEM : cfCER);
    EXPECT_EQ(StringOf(TBytes(static_cast<uint8_t *>(out.Memory()), static_cast<size_t>(out.Size()))),
              StringOf(file));
    auto inter = LoadCert("chain/inter.pem");
    auto root = LoadCert("chain/root.pem");
    EXPECT_TRUE(
        crl->VerifySignature(std::string(name).find("root") != std::string::npos ? root.get() : inter.get()));
  }
}

TEST(CRL, LookupIsTheSameBeforeAndAfterTheEntriesAreDecoded) {
  auto revoked = LoadCert("chain/revoked.pem");
  auto leaf = LoadCert("chain/leaf.pem");
  struct TCase {
    const char *CRL;
    TScCertificate *Cert;
    bool Revoked;
    TScCRLReason Reason;
  } cases[] = {
      {"chain/inter.crl.pem", revoked.get(), true, crKeyCompromise},
      {"chain/inter.crl.pem", leaf.get(), false, crUnspecified},
      // Indirect: the entry of another issuer with leaf's serial does not revoke leaf.
      {"crlx/indirect.crl", revoked.get(), true, crKeyCompromise},
      {"crlx/indirect.crl", leaf.get(), false, crUnspecified},
      {"crlx/base.crl", leaf.get(), true, crCertificateHold},
      // A delta entry removeFromCRL is found with that reason, so it cancels the base entry.
      {"crlx/delta.crl", leaf.get(), true, crRemoveFromCRL},
  };
  for (const TCase &t : cases) {
    SCOPED_TRACE(t.CRL);
    for (bool decodedFirst : {false, true}) {
      auto crl = LoadCRL(t.CRL);
      if (decodedFirst)
        crl->GetRevokedCertificates();
      TScCRLReason reason = crAACompromise;
      EXPECT_EQ(crl->IsCertificateRevoked(t.Cert, reason), t.Revoked);
      EXPECT_EQ(reason, t.Reason);
      // and once more from the built index
      EXPECT_EQ(crl->IsCertificateRevoked(t.Cert, reason), t.Revoked);
    }
  }
}

TEST(CRL, DeltaAndScopeChecks) {
  auto leaf = LoadCert("chain/leaf.pem");
  auto inter = LoadCert("chain/inter.pem");
  auto base = LoadCRL("crlx/base.crl");
  auto delta = LoadCRL("crlx/delta.crl");
  EXPECT_TRUE(base->MatchesDeltaCRL(delta.get()));
  EXPECT_FALSE(base->MatchesDeltaCRL(LoadCRL("crlx/delta_other.crl").get()));
  EXPECT_FALSE(base->MatchesDeltaCRL(LoadCRL("chain/root.crl.pem").get()));
  // The delta's removeFromCRL keeps the base entry (on hold) from counting.
  TScCertificateStatusSet s = 0;
  TScGeneralNames names;
  leaf->CheckDeltaCRL(
      [&](TObject *, const TScGeneralNames &, bool, std::shared_ptr<TScCRL> &C) { C = delta; }, names,
      base.get(), inter.get(), s);
  EXPECT_EQ(StatusSetText(s), "");
  EXPECT_EQ(leaf->RevocationReason(), crRemoveFromCRL);
  // A CA-only CRL is not valid for an end-entity certificate.
  auto dps = leaf->GetExtensions().Find<TScCertCRLDistributionPointsExtension>();
  ASSERT_TRUE(dps);
  EXPECT_FALSE(
      LoadCRL("crlx/ca_only.crl")->IsValidForCertificate(leaf.get(), dps->DistributionPoints->GetItem(0)));
  EXPECT_TRUE(
      LoadCRL("chain/inter.crl.pem")->IsValidForCertificate(leaf.get(), dps->DistributionPoints->GetItem(0)));
  // A CRL issued by another CA does not fit: wrong issuer name and signature.
  s = 0;
  LoadCRL("chain/root.crl.pem")->CheckIssuer(inter.get(), s);
  EXPECT_EQ(StatusSetText(s), "csIssuerNotEqualSubject, csInvalidSignature");
  EXPECT_EQ(ErrorOf([&] {
              leaf->CheckDeltaCRL([](TObject *, const TScGeneralNames &, bool, std::shared_ptr<TScCRL> &) {},
                                  names, nullptr, nullptr, s);
            }),
            seInvalidInputArgs);
}

TEST(CRL, HostileAndBrokenInputEndsInClearErrors) {
  TScCRL crl;
  EXPECT_EQ(ErrorOf([&] { crl.SetRawData(TBytes()); }), seWrongCRLContext);
  const TBytes good = LoadCRL("chain/inter.crl.pem")->GetRawData();
  EXPECT_EQ(ErrorOf([&] { crl.SetRawData(good.Copy(0, good.size() - 2)); }), seWrongCRLContext);
  TMemoryStream out;
  EXPECT_EQ(ErrorOf([&] { crl.ExportToStream(out, cfPEM); }), seCRLNotReady);
  // An entry list whose inner lengths lie: the frame loads, the entries fail with a clear error.
  TBytes bad = good.Copy();
  // the revoked entry's serial INTEGER (02 02 10 01) gets a length past its entry
  for (size_t i = 0; i + 3 < bad.size(); ++i)
    if (bad[i] == 0x02 && bad[i + 1] == 0x02 && bad[i + 2] == 0x10 && bad[i + 3] == 0x01) {
      bad[i + 1] = 0x7f;
      break;
    }
  TScCRL broken;
  if (ErrorOf([&] { broken.SetRawData(bad); }) == -1) {
    auto cert = LoadCert("chain/revoked.pem");
    TScCRLReason r;
    EXPECT_EQ(ErrorOf([&] { broken.IsCertificateRevoked(cert.get(), r); }), seWrongCRLContext);
    EXPECT_EQ(ErrorOf([&] { broken.GetRevokedCertificates(); }), seWrongCRLContext);
  }
  TScCRLReason r;
  EXPECT_EQ(ErrorOf([&] { LoadCRL("chain/inter.crl.pem")->IsCertificateRevoked(nullptr, r); }),
            seInvalidInputArgs);
}

TEST(CRL, NameFromURLIsTheSha1OfTheURL) {
  const std::string url = "http://crl.example.com/a b.crl";
  const std::string py = bigcommerce::testing::RunPython(
      "import hashlib, sys\nprint(hashlib.sha1(sys.argv[1].encode()).hexdigest())", "'" + url + "'");
  EXPECT_EQ(TScCRLList::GetCRLNameFromURL(url), Trimmed(py));
  EXPECT_EQ(TScCRLList::GetCRLNameFromURL(url).size(), 40u);
}
