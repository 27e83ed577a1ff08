// Certificate import from arbitrary bytes (PEM or DER): a read either loads a certificate or fails with
// the system's exception; a loaded one is exported and read back to the same DER, and every decoded
// part (names, extensions with their texts, key, self-signed check) is read without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/certificate.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ScRandomGenerator)
    StartRandomGenerators();
  TScCertificate cert;
  try {
    TBytesStream in(TBytes(data, size));
    cert.ImportFromStream(in);
  } catch (const Exception &) {
    return 0;
  }
  TMemoryStream pem;
  cert.ExportToStream(pem, cfPEM);
  pem.SetPosition(0);
  TScCertificate back;
  back.ImportFromStream(pem);
  if (!back.GetRawData().Equals(cert.GetRawData()))
    std::abort();
  try {
    cert.GetSubject();
    cert.GetIssuer();
    cert.GetSerialNumber();
    cert.GetNotBefore();
    cert.GetNotAfter();
  } catch (const Exception &) {
  }
  try {
    for (auto &e : cert.GetExtensions())
      e->GetText();
  } catch (const Exception &) {
  }
  try {
    cert.GetKey();
  } catch (const Exception &) {
  }
  cert.GetIsSelfSigned();
  try {
    TScCertificateStatusSet s = 0;
    cert.VerifyCertificate(nullptr, &cert, s);
  } catch (const Exception &) {
  }
  return 0;
}
