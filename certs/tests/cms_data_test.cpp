// The outer forms of CMS messages: the Base64 writer's layout, form detection and the readers' errors.
#include <gtest/gtest.h>

#include "certs/tests/cms_test_util.h"

namespace bigcommerce::certstest {
namespace {

TEST(CmsData, WriterLayout) {
  struct Case {
    size_t Bytes;
    TScCMSEncoding Encoding;
    std::vector<size_t> LineLengths; // body lines (PEM: with the armour lines)
  } cases[] = {
      {48, cePEM, {19, 64, 17}},
      {49, cePEM, {19, 64, 4, 17}},
      {96, ceSMIME, {64, 64}},
      {100, ceSMIME, {64, 64, 8}},
  };
  // Each case encodes N zero bytes. For example, 49 bytes in PEM give the 19-character header
  // line, then a 64-character line for the first 48 bytes, then a 4-character line for the last
  // byte, then the 17-character footer.
  for (auto &c : cases) {
    SCOPED_TRACE(c.Bytes);
    TScCMSData d;
    d.Encoding = c.Encoding;
    TBytes data(c.Bytes);
    TBytes all = d.GetHeader();
    TBytes body = d.EncodeBody(data, 0, static_cast<int>(data.size()));
    std::string text = StringOf(all) + StringOf(body) + StringOf(d.GetFooter());
    // Every line ends in a bare LF, the last one included, with no CR anywhere in header, body or
    // footer.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    std::vector<size_t> lens;
    for (auto &l : bigcommerce::testing::Lines(text))
      lens.push_back(l.size());
    // Worked for 49 bytes: 4 x 17 = 68 Base64 characters plus 2 line breaks gives a 70-byte body.
    EXPECT_EQ(lens, c.LineLengths);
    // 4 x ceil(N / 3) + ceil(N / 48) bytes of body.
    EXPECT_EQ(body.size(), 4 * ((c.Bytes + 2) / 3) + (c.Bytes + 47) / 48);
  }
}

TEST(CmsData, FormDetection) {
  const TBytes der = BytesOf(std::string(64, '\x30'));
  TScCMSData pem;
  pem.Encoding = cePEM;
  const std::string armoured =
      StringOf(pem.GetHeader()) + StringOf(pem.EncodeBody(der, 0, 64)) + StringOf(pem.GetFooter());
  // The same armoured text with each LF turned into CR LF, which the reader must take as PEM too.
  std::string crlf;
  for (char ch : armoured)
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  std::string lower = armoured;
  for (auto &ch : lower)
    if (ch == 'B' && &ch < &lower[20])
      ch = 'b';
  TScCMSData sm;
  sm.Encoding = ceSMIME;
  // Cutting 18 characters drops the 17-character footer and its newline. The substr(20) in the
  // header-not-ended case drops the header's newline, so X follows the dashes. A 41-byte run of
  // '0' is taken as DER, while 40 bytes are refused.
  struct Case {
    const char *Name;
    std::string Input;
    TScCMSEncoding Form;
    int Error;
  } cases[] = {
      {"pem", armoured, cePEM, -1},
      {"pem with CR LF", crlf, cePEM, -1},
      {"pem header in lower case", "-----begin cms-----" + armoured.substr(19), cePEM, -1},
      {"pem without footer", armoured.substr(0, armoured.size() - 18), cePEM, seWrongDataFormat},
      {"pem with a wrong footer", armoured.substr(0, armoured.size() - 18) + "-----END PKCS7-----\n", cePEM,
       seWrongDataFormat},
      {"pem header not ended", "-----BEGIN CMS-----X" + armoured.substr(20), cePEM, seWrongDataFormat},
      {"s/mime",
       "MIME-Version: 1.0\nContent-Type: application/pkcs7-mime\n\n" + StringOf(sm.EncodeBody(der, 0, 64)),
       ceSMIME, -1},
      {"s/mime without empty line",
       "MIME-Version: 1.0\nContent-Type: x\n" + StringOf(sm.EncodeBody(der, 0, 64)), ceSMIME,
       seWrongDataFormat},
      {"bare body is taken for DER", StringOf(sm.EncodeBody(der, 0, 64)), ceDER, -1},
      {"41 bytes", std::string(41, '0'), ceDER, -1},
      {"40 bytes", std::string(40, '0'), ceDER, seWrongDataFormat},
      {"bad character", "-----BEGIN CMS-----\n" + std::string(60, 'A') + "*\n-----END CMS-----\n", cePEM,
       seWrongDataFormat},
  };
  // ErrorOf gives -1 when nothing was raised; only then are the detected form and the output
  // checked.
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TScCMSEncoding form = ceDER;
    TBytes out;
    EXPECT_EQ(ErrorOf([&] { out = TScCMSData::DecodeData(BytesOf(c.Input), form); }), c.Error);
    if (c.Error == -1) {
      EXPECT_EQ(form, c.Form);
      // DER input comes back unchanged, while PEM and S/MIME input must decode to the 64 original
      // bytes.
      EXPECT_EQ(StringOf(out), c.Form == ceDER ? c.Input : StringOf(der));
    }
  }
  TScCMSEncoding form;
  // Empty input, and an empty memory stream given as both source and target, are refused as bad
  // arguments.
  EXPECT_EQ(ErrorOf([&] { TScCMSData::DecodeData(TBytes(), form); }), seInvalidInputArgs);
  TMemoryStream s;
  EXPECT_EQ(ErrorOf([&] { TScCMSData::DecodeStream(&s, &s, form); }), seInvalidInputArgs);
}

TEST(CmsData, ClearCertificatesFreesOnlyItsOwn) {
  auto cert = LoadCmsCert("rsa1", false);
  auto own = std::make_shared<TScCertificate>();
  own->SetRawData(cert->GetRawData());
  own->SetItemName("mine");
  std::weak_ptr<TScCertificate> read;
  {
    TScCMSData d;
    // A certificate the caller adds and one the message reads share the same list.
    d.Certificates.Add(std::static_pointer_cast<TScStorageItem>(own), false);
    TScCertificate *r = d.AddReadCertificate(cert->GetRawData());
    // A read certificate is named with the marker and a number; after one added item the number is
    // 2.
    EXPECT_EQ(r->ItemName(), std::string(CMSCertificateMarker) + "2");
    read = std::static_pointer_cast<TScCertificate>(d.Certificates.GetItemShared(1));
    d.ClearCertificates();
    EXPECT_EQ(d.Certificates.Count(), 0);
  }
  // Once the message is gone, nothing keeps the read certificate alive. The caller's own item
  // keeps its name and its data.
  EXPECT_TRUE(read.expired());
  EXPECT_EQ(own->ItemName(), "mine");
  EXPECT_EQ(own->GetSerialNumber(), cert->GetSerialNumber());
}

} // namespace
} // namespace bigcommerce::certstest
