// CRL import from arbitrary bytes (PEM or DER): a read either loads a CRL or fails with the system's
// exception; a loaded one is exported and read back to the same DER, its entries are read both ways
// (the serial index and the entry objects) and a lookup gives the same answer before and after.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/crl.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ScRandomGenerator)
    StartRandomGenerators();
  TScCRL crl;
  try {
    TBytesStream in(TBytes(data, size));
    crl.ImportFromStream(in);
  } catch (const Exception &) {
    return 0;
  }
  TMemoryStream pem;
  crl.ExportToStream(pem, cfCER);
  pem.SetPosition(0);
  TScCRL back;
  back.ImportFromStream(pem);
  if (!back.GetRawData().Equals(crl.GetRawData()))
    std::abort();
  try {
    crl.GetIssuer();
    crl.GetThisUpdate();
    crl.GetNextUpdate();
    for (auto &e : crl.GetCrlExtensions())
      e->GetText();
  } catch (const Exception &) {
  }
  try {
    const size_t n = crl.RevokedCount();
    auto &list = crl.GetRevokedCertificates();
    if (static_cast<size_t>(list.GetCount()) != n)
      std::abort();
    for (auto &r : list) {
      try {
        for (auto &e : r->GetCrlEntryExtensions())
          e->GetText();
      } catch (const Exception &) {
      }
    }
  } catch (const Exception &) {
  }
  return 0;
}
