// The messages the storages, the certificate lists and the CMS messages raise: each failure carries
// its code and the code's text exactly (names formatted into it where the text asks for them).
#include <gtest/gtest.h>

#include <functional>

#include "certs/file_storage.h"
#include "certs/sc_user.h"
#include "certs/storage.h"
#include "certs/tests/cms_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

// "<code> <message>" of what F raises ("nothing" when it raises nothing).
std::string Raised(const std::function<void()> &F) {
  // Only EScError is caught, so an exception of any other type escapes to the test and fails it
  // there instead of being turned into text.
  try {
    F();
  } catch (const EScError &e) {
    // The code is printed as its integer, so the loop below builds the expected side the same way
    // from the enum value and the text, e.g. "<code> Object name missing".
    return std::to_string(e.ErrorCode) + " " + e.Message;
  }
  return "nothing";
}

// Each call loads rsa1.pem afresh into a new shared certificate without its key, so the items
// added below differ only in the name set here.
std::shared_ptr<TScCertificate> NamedCert(const std::string &Name) {
  auto c = std::make_shared<TScCertificate>();
  c->ImportFromFile(CmsFile("rsa1.pem"));
  c->SetItemName(Name);
  return c;
}

TEST(ErrorTexts, RaiseSitesCarryTheirCodesText) {
  auto cert = LoadCmsCert("rsa1");
  auto other = LoadCmsCert("rsa2");
  // rsa512 is loaded with its key for the case that refuses signing with a key under 1024 bits.
  auto small = LoadCmsCert("rsa512");
  const TBytes content = BytesOf("content of the message");

  // Encode(true) puts the content inside the message, so its text can be found in the encoded
  // bytes; the changed-content copy below relies on that.
  TScCMSSignedData signedData;
  signedData.SetData(content);
  TScCMSSignerInfo signer(cert.get());
  signedData.Sign(&signer);
  const TBytes message = signedData.Encode(true);
  // The same message with one byte of its content changed, and one with a byte of its signature changed.
  const std::string text = StringOf(message);
  // Flip toggles the low bit of the first byte of the embedded content, so the digest over the
  // content no longer matches the signed one while the signature bytes stay intact.
  const TBytes changedContent = Flip(message, text.find("content of the message"));
  const TBytes changedSignature = Flip(message, message.size() - 3);

  // An enveloped message for cert, used to check that each decoder refuses the other message type
  // and that another certificate finds no recipient in it.
  TScCMSEnvelopedData envelope;
  envelope.Init(content, saAES128_cbc);
  TScCMSRecipient recipient(cert.get());
  envelope.Encrypt(&recipient);
  const TBytes enveloped = envelope.Encode();

  // These objects are shared by the cases below: list already holds "first", readOnly refuses
  // changes, empty has no certificates and unnamed has no item name.
  TScCertificateList list;
  list.Add(NamedCert("first"), true);
  TScMemoryStorage readOnly;
  readOnly.SetReadOnly(true);
  TScMemoryStorage empty;
  TScFileStorage files;
  TScCertificate unnamed;

  struct Case {
    const char *Site;
    std::function<void()> Run;
    TScErrorCode Code;
    const char *Text;
  } cases[] = {
      {"encode unsigned", [&] { TScCMSSignedData().Encode(true); }, seDataNotSigned,
       "Data must be signed before encoding"},
      {"enveloped read as signed", [&] { TScCMSSignedData().Decode(enveloped); }, seNotSignedData,
       "Data type is not signed data type"},
      {"signed read as enveloped", [&] { TScCMSEnvelopedData().Decode(message); }, seNotEnvelopedData,
       "Data type is not enveloped data type"},
      {"encode unencrypted", [&] { TScCMSEnvelopedData().Encode(); }, seDataNotEncrypted,
       "Data must be encrypted before encoding"},
      {"verify with another signer",
       [&] {
         // Decoding succeeds; it is the look-up of other among the signers that raises, with the
         // same recipient-info text that decryption uses.
         TScCMSSignedData back;
         back.Decode(message);
         back.Verify(other.get());
       },
       seRecipientInfoNotFound,
       "Recipient Info matching the specified certificate not found in the Recipient Infos list"},
      {"decrypt for another recipient",
       [&] {
         TScCMSEnvelopedData back;
         back.Decode(enveloped);
         back.Decrypt(other.get());
       },
       seRecipientInfoNotFound,
       "Recipient Info matching the specified certificate not found in the Recipient Infos list"},
      {"sign with a 512-bit key",
       [&] {
         TScCMSSignedData sd;
         sd.SetData(content);
         TScCMSSignerInfo si(small.get());
         sd.Sign(&si);
       },
       seSmallCertificateKeyLength,
       "The message should not be encrypted because the certificate key length should be at least 1024 bits"},
      {"changed content",
       [&] {
         TScCMSSignedData back;
         back.Decode(changedContent);
         back.Verify(cert.get());
       },
       seInvalidMessageDigest, "Data integrity of the message signer information is not verified"},
      {"changed signature",
       [&] {
         TScCMSSignedData back;
         back.Decode(changedSignature);
         back.Verify(cert.get());
       },
       seInvalidSignature, "The signature is corrupt or invalid"},
      {"signed attributes without digest",
       [&] {
         // The signed attributes hold only the content type, so the decoded signer has no stored
         // message digest for Verify to compare against.
         TScCMSSignedData sd;
         sd.SetData(content);
         TScCMSSignerInfo si(cert.get());
         si.SetIncludedAttributes(CMSAttr(ciaContentType));
         sd.Sign(&si);
         TScCMSSignedData back;
         back.Decode(sd.Encode(true));
         back.Verify(cert.get());
       },
       seMessageDigestNotExists, "The signer information does not contain the stored message digest"},
      {"processor without its certificate",
       [&] {
         // The storage is empty, so the name cannot be resolved to a certificate when signing
         // starts.
         TScCMSProcessor p;
         p.SetStorage(&empty);
         p.SetCertificateName("nobody");
         p.Sign(content, true, ceDER);
       },
       seCertificateNotDefined, "The certificate is not defined"},
      {"duplicate name", [&] { list.Add(NamedCert("FIRST"), true); }, seDuplicateObjName,
       "Object name is duplicated"},
      {"no name in a storage", [&] { empty.GetCertificates()->Add(NamedCert(""), true); }, seObjNameMissing,
       "Object name missing"},
      {"missing name", [&] { list.CertificateByName("none"); }, seObjectNotFound,
       "Certificate \"none\" not found"},
      {"read-only storage", [&] { readOnly.GetCertificates()->Add(NamedCert("c"), true); },
       seChangingReadOnlyStorage, "Cannot change read-only storage"},
      {"file of an unnamed item", [&] { files.GetFullFileName(&unnamed, false); }, seNullName,
       "Name cannot be empty"},
      {"blank file extension", [&] { TScFileStorage::CheckFileExt("  "); }, seEmptyFileExtension,
       "Empty file extension is not supported"},
      {"key login not allowed",
       [&] {
         // A default-constructed user; giving it a key is expected to raise because key login is
         // not permitted for it.
         TScUser user;
         user.SetKey(cert->GetKey());
       },
       seKeyAuthNotSupported, "Public key authentication is not permitted for this user"},
  };
  // Cases run in order on the shared objects above, e.g. the processor case reads empty before the
  // "no name" case tries to add to it; Site is streamed so a failure names its case.
  for (const auto &c : cases)
    EXPECT_EQ(Raised(c.Run), std::to_string(c.Code) + " " + c.Text) << c.Site;
}

} // namespace
