// Files that carry thousands of certificates (a CMS signed message, a PKCS #12 container), made by
// openssl at test time: they are read whole, every certificate usable, and the reader's peak memory
// stays within ten times the file's size (measured in a process of its own, cms_memory_probe).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "certs/pkcs12.h"
#include "certs/tests/cms_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

constexpr int Count = 5000;

class ManyCertificates : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Scratch = new TScratch;
    bigcommerce::testing::RunCommand(std::string(BC_PYTHON) + " " + DataFile("make_many_certs.py") + " " +
                                     Scratch->Dir + " " + std::to_string(Count));
  }
  static void TearDownTestSuite() {
    delete Scratch;
    Scratch = nullptr;
  }
  static TScratch *Scratch;
};
TScratch *ManyCertificates::Scratch = nullptr;

long long FileSize(const std::string &Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST_F(ManyCertificates, ReadersStayWithinTenTimesTheFile) {
  struct Case {
    const char *Form;
    const char *File;
    const char *Password;
  } cases[] = {
      {"signed", "many.p7s", ""},        {"signed", "many.pem", ""},     {"signed-stream", "many.p7s", ""},
      {"signed-stream", "many.pem", ""}, {"pkcs12", "many.p12", "many"},
  };
  for (const auto &c : cases) {
    const std::string file = Scratch->Path(c.File);
    SCOPED_TRACE(std::string(c.Form) + " " + c.File);
    const long long size = FileSize(file);
    ASSERT_GT(size, 2ll << 20);
    const std::string out =
        bigcommerce::testing::RunCommand(std::string(BC_BINARY_DIR) + "/certs/cms_memory_probe " + c.Form +
                                         " " + file + " '" + c.Password + "'");
    long long certificates = -1, beforeKiB = -1, peakKiB = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lld %lld %lld", &certificates, &beforeKiB, &peakKiB), 3) << out;
    // The carried certificates and the signer's own.
    EXPECT_EQ(certificates, Count + 1);
    // Under a sanitizer the resident size is mostly the sanitizer's own; the bound is checked in the
    // ordinary build.
    if (!bigcommerce::testing::kSanitizerInflatesMemory)
      EXPECT_LE((peakKiB - beforeKiB) * 1024, 10 * size) << "peak growth " << (peakKiB - beforeKiB) << " KiB";
  }
}

// The certificates of a message read with their trees let go still answer every getter, and the
// signer is found among them.
TEST_F(ManyCertificates, CertificatesReadInBulkStayUsable) {
  TScCMSSignedData message;
  TScCMSEncoding form;
  message.Decode(TScCMSData::DecodeData(Scratch->Read("many.pem"), form));
  ASSERT_EQ(message.Certificates.Count(), Count + 1);
  TScCertificate signer;
  signer.ImportFromFile(Scratch->Path("signer.pem"));
  ASSERT_EQ(message.Signatures.size(), 1u);
  message.Verify(&signer);
  EXPECT_EQ(StringOf(message.ContentInfo.GetContent()), "A message that carries many certificates.\n");
  TScCertificate *last = message.Certificates.GetCertificate(Count);
  EXPECT_EQ(last->GetSubject(), "template.example.test");
  EXPECT_NE(last->GetSerialNumber(), message.Certificates.GetCertificate(Count - 1)->GetSerialNumber());
  EXPECT_EQ(last->GetKey()->GetAlgorithm(), aaEC);
  EXPECT_GT(last->GetExtensions().GetCount(), 0);

  TScPKCS12Processor p12;
  p12.ImportFromFile(Scratch->Path("many.p12"), "many");
  ASSERT_EQ(p12.Certificates.size(), static_cast<size_t>(Count + 1));
  auto *first = static_cast<TScCertificate *>(p12.Certificates[0]->Item.get());
  EXPECT_EQ(first->GetSubject(), "Many Signer");
  EXPECT_TRUE(first->GetKey()->GetIsPrivate());
}

} // namespace
