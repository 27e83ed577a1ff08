// SignedData from arbitrary bytes (DER or BER), read from bytes and from a stream: both reads agree,
// a BER input converts to DER that converts no further, and a signer whose certificate the message
// carries is verified (or refused with the system's exception).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/cms_ber.h"
#include "certs/cms_signed.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ScRandomGenerator)
    StartRandomGenerators();
  const TBytes in(data, size);
  try {
    TBytes der, again;
    if (TScCMSBerNormalizer::NormalizeBytes(in, der) && TScCMSBerNormalizer::NormalizeBytes(der, again))
      std::abort();
  } catch (const Exception &) {
  }
  TScCMSSignedData a;
  bool ok = true;
  try {
    a.Decode(in);
  } catch (const Exception &) {
    ok = false;
  }
  TScCMSSignedData b;
  TBytesStream s(in);
  bool okStream = true;
  try {
    b.Decode(&s);
  } catch (const Exception &) {
    okStream = false;
  }
  if (ok != okStream)
    std::abort();
  if (!ok)
    return 0;
  if (a.Signatures.size() != b.Signatures.size() || a.Certificates.Count() != b.Certificates.Count())
    std::abort();
  if (!b.ContentInfo.GetContent().Equals(a.ContentInfo.Content))
    std::abort();
  for (auto &sig : a.Signatures) {
    try {
      if (sig->Certificate())
        sig->Verify();
      sig->Encode();
    } catch (const Exception &) {
    }
  }
  return 0;
}
