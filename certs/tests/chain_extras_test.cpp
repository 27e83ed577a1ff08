// Chain checks on the chains and CRLs of data/extras (made by data/make_extras.py with Python's
// cryptography and openssl): path building over issuer candidates, CRL freshness and unknown critical
// CRL extensions, keys the checks cannot use, trailing trust data, negative path lengths, both
// encodings of subject directory attributes and four-digit years in display texts.
#include <gtest/gtest.h>

#include "certs/certificate_chain.h"
#include "certs/crl.h"
#include "certs/key_extensions.h"
#include "certs/tests/certs_test_util.h"
#include "pki/der_reader.h"
#include "rtl/format_settings.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

// Maps a fixture name to its PEM under the extras folder, as in "root" to "extras/root.pem".
std::string Extra(const std::string &Name) {
  return "extras/" + Name + ".pem";
}

class TCerts {
public:
  TScCertificate *operator()(const std::string &Name) {
    Owned.push_back(LoadCert(Extra(Name)));
    return Owned.back().get();
  }
  std::vector<std::unique_ptr<TScCertificate>> Owned;
};

// The anchors of one trusted certificate.
TScCertificateChain::TFindAnchors AnchorsOf(TScCertificate *Anchor) {
  // A trust lookup that returns the single anchor only for a name equal to its subject, and
  // nothing for any other name.
  return [Anchor](const TScDistinguishedName &N) {
    return Anchor->GetSubjectName().Equals(&N) ? std::vector<TScCertificate *>{Anchor}
                                               : std::vector<TScCertificate *>{};
  };
}

// True when openssl's output contains ": OK"; a failed run counts as refusal.
bool OpensslAccepts(const std::string &Args) {
  try {
    return Openssl("verify " + Args).find(": OK") != std::string::npos;
  } catch (const std::exception &) {
    return false; // openssl verify exits with an error for a chain it refuses
  }
}

} // namespace

TEST(ChainExtras, PathBuildingTriesEveryIssuerCandidate) {
  struct TCase {
    const char *Name;
    std::vector<const char *> Pool; // the certificates after the leaf, in the order a peer sent them
    const char *Anchor;
    std::vector<const char *> Path; // expected, leaf first; empty: no path
  };
  // The last two cases drop the candidate that leads to the anchor, so no path and no anchor are
  // expected.
  const TCase cases[] = {
      {"paths_cross_leaf",
       {"paths_cross_by_other", "paths_cross_by_root"},
       "root",
       {"paths_cross_leaf", "paths_cross_by_root"}},
      {"paths_rekeyed_leaf",
       {"paths_rekeyed_old", "paths_rekeyed_new"},
       "root",
       {"paths_rekeyed_leaf", "paths_rekeyed_new"}},
      {"paths_rollover_leaf",
       {"paths_rollover_new", "paths_rollover_inter", "paths_rollover_new_by_old"},
       "paths_rollover_old",
       {"paths_rollover_leaf", "paths_rollover_inter", "paths_rollover_new_by_old"}},
      {"paths_cross_leaf", {"paths_cross_by_other"}, "root", {}},
      {"paths_rollover_leaf", {"paths_rollover_inter", "paths_rollover_new"}, "paths_rollover_old", {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCerts load;
    // Loads leaf first (index 0), then the pool (indexes 1 to n), then the anchor, so Owned index
    // i maps to Pool[i - 1] for the pool.
    TScCertificate *leaf = load(c.Name);
    std::vector<TScCertificate *> pool;
    for (const char *p : c.Pool)
      pool.push_back(load(p));
    TScCertificate *anchor = load(c.Anchor);
    TScCertificate *found = nullptr;
    auto path = TScCertificateChain::BuildPath(leaf, pool, AnchorsOf(anchor), found);
    std::vector<std::string> names;
    for (TScCertificate *p : path)
      for (size_t i = 0; i < load.Owned.size(); ++i)
        if (load.Owned[i].get() == p)
          names.push_back(i == 0 ? c.Name : c.Pool[i - 1]);
    EXPECT_EQ(names, std::vector<std::string>(c.Path.begin(), c.Path.end()));
    EXPECT_EQ(found, c.Path.empty() ? nullptr : anchor);
    if (!path.empty()) {
      // The anchor is appended because BuildPath's path excludes it, and an empty status text
      // means VerifyChain raised no flag on the full chain.
      path.push_back(anchor);
      TScCertificateStatusSet s = 0;
      TScCertificateChain::VerifyChain(nullptr, path, {anchor}, s);
      EXPECT_EQ(StatusSetText(s), "");
    }
  }
}

TEST(ChainExtras, PathSearchIsBounded) {
  // Copies of the intermediate under the untrusted root each verify the leaf and lead nowhere; the
  // right candidate stands last and is reached only while the signature checks last.
  for (int copies : {10, 70}) {
    SCOPED_TRACE(copies);
    TCerts load;
    TScCertificate *leaf = load("paths_cross_leaf");
    std::vector<TScCertificate *> pool;
    for (int i = 0; i < copies; ++i)
      pool.push_back(load("paths_cross_by_other"));
    pool.push_back(load("paths_cross_by_root"));
    TScCertificate *root = load("root");
    TScCertificate *found = nullptr;
    auto path = TScCertificateChain::BuildPath(leaf, pool, AnchorsOf(root), found);
    // A two-certificate path (leaf and the right intermediate) is expected only while the copies
    // stay below half of MaxPathSignatureChecks; otherwise the bounded search returns an empty
    // path.
    EXPECT_EQ(path.size(), copies < TScCertificateChain::MaxPathSignatureChecks / 2 ? 2u : 0u);
  }
}

TEST(ChainExtras, StaleFutureAndUnknownCriticalCRLs) {
  struct TCase {
    const char *CRL;
    const char *Flags;
    bool OpensslOK;
  };
  // An expired list sets only csCRLIsNotValid, while a list dated in the future or with an unknown
  // critical extension also sets csCRLNotFound; openssl accepts only the current one.
  const TCase cases[] = {
      {"crl_current", "", true},
      {"crl_expired", "csCRLIsNotValid", false},
      {"crl_future", "csCRLNotFound, csCRLIsNotValid", false},
      {"crl_unknown_critical", "csCRLNotFound, csCRLIsNotValid", false},
  };
  // The PKITS lists with an unknown critical extension of the list and of one entry.
  for (const auto &[file, unknown] :
       std::vector<std::pair<const char *, bool>>{{"GoodCACRL.crl", false},
                                                  {"UnknownCRLExtensionCACRL.crl", true},
                                                  {"UnknownCRLEntryExtensionCACRL.crl", true}})
    EXPECT_EQ(LoadCRL(std::string("pkits/crls/") + file)->HasUnknownCriticalExtension(), unknown) << file;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.CRL);
    TCerts load;
    TScCertificate *leaf = load("crl_leaf");
    TScCertificate *root = load("root");
    auto crl = LoadCRL(Extra(c.CRL));
    int calls = 0;
    // The handler has only this CRL, also when asked for a fresh one.
    TScObtainCRLEvent handler = [&](TObject *, const TScGeneralNames &, bool, std::shared_ptr<TScCRL> &C) {
      ++calls;
      C = crl;
    };
    TScCertificateStatusSet s = 0;
    TScCertificateChain::VerifyChain(handler, {leaf, root}, {root}, s);
    EXPECT_EQ(StatusSetText(s), c.Flags);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(OpensslAccepts("-crl_check -CAfile " + DataFile(Extra("root")) + " -CRLfile " +
                             DataFile(Extra(c.CRL)) + " " + DataFile(Extra("crl_leaf"))),
              c.OpensslOK);
  }
}

// openssl verifies both chains (the second opinion on the fixtures, not on our verdict).
TEST(ChainExtras, KeysTheChecksCannotUseEndInFlags) {
  EXPECT_TRUE(
      OpensslAccepts("-CAfile " + DataFile(Extra("ed448_root")) + " " + DataFile(Extra("ed448_leaf"))));
  EXPECT_TRUE(OpensslAccepts("-CAfile " + DataFile(Extra("pss_root")) + " " + DataFile(Extra("pss_leaf"))));
  struct TCase {
    std::vector<const char *> Chain;
    const char *Anchor;
  };
  // Each key kind is checked as a full chain, as the leaf alone and as the root alone, each
  // against its root as anchor.
  const TCase cases[] = {
      {{"ed448_leaf", "ed448_root"}, "ed448_root"},
      {{"ed448_leaf"}, "ed448_root"},
      {{"ed448_root"}, "ed448_root"},
      {{"pss_leaf", "pss_root"}, "pss_root"},
      {{"pss_leaf"}, "pss_root"},
      {{"pss_root"}, "pss_root"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Chain[0]) + " " + std::to_string(c.Chain.size()));
    TCerts load;
    std::vector<TScCertificate *> chain;
    for (const char *n : c.Chain)
      chain.push_back(load(n));
    TScCertificate *anchor = load(c.Anchor);
    TScCertificateStatusSet s = 0;
    std::string error;
    // VerifyChain must report unusable keys as status flags and not raise, so the caught message
    // has to stay empty.
    try {
      TScCertificateChain::VerifyChain(nullptr, chain, {anchor}, s);
    } catch (const Exception &e) {
      error = e.Message;
    }
    EXPECT_EQ(error, "");
    // Neither Ed448 nor RSASSA-PSS keys are built here: nothing verifies, so nothing is trusted.
    EXPECT_TRUE(HasStatus(s, csUntrustedRoot)) << StatusSetText(s);
  }
}

TEST(ChainExtras, TrustDataAfterTheCertificateIsNotPartOfIt) {
  auto trusted = LoadCert(Extra("trusted"));
  auto plain = LoadCert(Extra("root"));
  // A PEM carrying trust data after the certificate must give the same raw DER as the plain root.
  EXPECT_TRUE(trusted->GetRawData().Equals(plain->GetRawData()));
  const std::string theirs =
      AfterEquals(Openssl("x509 -noout -fingerprint -sha256 -in " + DataFile(Extra("root"))));
  std::string ours = trusted->GetFingerprintString(haSHA2_256);
  // openssl prints uppercase hex with colons, so ours is uppercased before comparing.
  for (char &ch : ours)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(ours, theirs);
  // DER followed by other bytes: the certificate's own element only.
  TBytes der = plain->GetRawData();
  TBytes padded(der.size() + 3);
  std::copy(der.begin(), der.end(), padded.begin());
  TScCertificate c;
  // SetRawData keeps only the certificate's own DER element and ignores the three extra bytes.
  c.SetRawData(padded);
  EXPECT_TRUE(c.GetRawData().Equals(der));
}

TEST(ChainExtras, NegativePathLengthIsRefused) {
  TCerts load;
  TScCertificate *leaf = load("pathlen_leaf"), *inter = load("pathlen_inter"), *root = load("root");
  auto *bc = inter->GetExtensions().Find<TScCertBasicConstraintsExtension>();
  ASSERT_NE(bc, nullptr);
  // The intermediate's path length constraint reads as -1, and the chain then fails with
  // csInvalidBasicConstraints alone.
  EXPECT_EQ(bc->PathLenConstraint, -1);
  TScCertificateStatusSet s = 0;
  TScCertificateChain::VerifyChain(nullptr, {leaf, inter, root}, {root}, s);
  EXPECT_EQ(StatusSetText(s), "csInvalidBasicConstraints");
  EXPECT_FALSE(OpensslAccepts("-CAfile " + DataFile(Extra("root")) + " -untrusted " +
                              DataFile(Extra("pathlen_inter")) + " " + DataFile(Extra("pathlen_leaf"))));
}

TEST(ChainExtras, SubjectDirectoryAttributesInBothForms) {
  // The same single attribute is encoded as a SEQUENCE in one fixture and as a SET in the other;
  // both must decode and verify with no flags.
  for (const char *name : {"sda_sequence", "sda_set"}) {
    SCOPED_TRACE(name);
    TCerts load;
    TScCertificate *leaf = load(name), *root = load("root");
    auto *sda = leaf->GetExtensions().Find<TScCertSubjectDirectoryAttributesExtension>();
    ASSERT_NE(sda, nullptr);
    ASSERT_EQ(sda->Attributes->GetCount(), 1);
    EXPECT_EQ(sda->Attributes->GetItem(0)->AttrType->Value(), "1.3.6.1.5.5.7.9.1");
    TScCertificateStatusSet s = 0;
    TScCertificateChain::VerifyChain(nullptr, {leaf, root}, {root}, s);
    EXPECT_EQ(StatusSetText(s), "");
    EXPECT_TRUE(OpensslAccepts("-CAfile " + DataFile(Extra("root")) + " " + DataFile(Extra(name))));
  }
}

TEST(ChainExtras, DisplayTextsWriteFourDigitYears) {
  // The format settings are shared by the whole process, so they are saved here and restored after
  // the cases.
  TFormatSettings saved = DefaultFormatSettings();
  struct TCase {
    const char *ShortDate;
    TScASN1DataType Type;
    const char *Contents;
    const char *Text;
  };
  // Two-digit UTC years 49 and 01 map to 2049 and 2001 and 50 to 1950, and every text shows four
  // digits even where the format asks for "yy" or "y"; the quoted 'y:' stays literal.
  const TCase cases[] = {
      {"d/m/y", dtUTCTime, "491231235959Z", "31/12/2049 23:59:59"},
      {"d/m/y", dtUTCTime, "500101120000Z", "1/1/1950 12:00:00"},
      {"dd.mm.yy", dtGeneralizedTime, "21000102030405Z", "02.01.2100 03:04:05"},
      {"yyyy-mm-dd", dtGeneralizedTime, "19991231000001Z", "1999-12-31 00:00:01"},
      {"'y:'yy/m/d", dtUTCTime, "010203040506Z", "y:2001/2/3 04:05:06"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Contents);
    DefaultFormatSettings().ShortDateFormat = c.ShortDate;
    DefaultFormatSettings().LongTimeFormat = "hh:nn:ss";
    DefaultFormatSettings().DateSeparator = '/';
    DefaultFormatSettings().TimeSeparator = ':';
    EXPECT_EQ(TScASN1Reader::ContentsToString(c.Type, BytesOf(c.Contents)), c.Text);
  }
  DefaultFormatSettings() = saved;
}
