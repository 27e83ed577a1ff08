// The PKCS #12 reader over arbitrary bytes with the password "secret": a read either sorts the bags
// into the four lists or fails with the system's exception; every certificate joined with a key holds
// a private key whose public half is the certificate's own. Work factors are capped low so that units
// stay quick.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/pkcs12.h"
#include "crypto/random_generator.h"
#include "pki/kdf.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ScRandomGenerator) {
    StartRandomGenerators();
    TKdfLimits limits;
    limits.MaxPBKDF2Iterations = 4096;
    limits.MaxPKCS12Iterations = 4096;
    SetKdfLimits(limits);
  }
  TScPKCS12Processor p;
  try {
    TBytesStream in(TBytes(data, size));
    p.ImportFromStream(in, "secret");
  } catch (const Exception &) {
    return 0;
  }
  for (auto &bag : p.Certificates) {
    auto *cert = static_cast<TScCertificate *>(bag->Item.get());
    try {
      TScKey *key = cert->GetKey();
      if (key->GetIsPrivate()) {
        bool found = false;
        for (auto &kb : p.Keys)
          found = found || key->IsEqual(kb->Item.get());
        if (!found)
          std::abort();
      }
    } catch (const Exception &) {
    }
  }
  return 0;
}
