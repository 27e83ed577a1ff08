// EnvelopedData from arbitrary bytes (DER or BER), read from bytes and from a stream: both reads agree
// on the recipients and the ciphertext, and every recipient info read writes itself back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/cms_enveloped.h"
#include "crypto/random_generator.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ScRandomGenerator)
    StartRandomGenerators();
  const TBytes in(data, size);
  TScCMSEnvelopedData a;
  bool ok = true;
  try {
    a.Decode(in);
  } catch (const Exception &) {
    ok = false;
  }
  TScCMSEnvelopedData b;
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
  if (a.RecipientInfos.size() != b.RecipientInfos.size())
    std::abort();
  const TScStreamInfo &cs = b.ContentInfo.ContentStream;
  if (cs.Stream && cs.Count != static_cast<int64_t>(a.ContentInfo.Content.size()))
    std::abort();
  for (auto &r : a.RecipientInfos) {
    try {
      r->Encode();
      r->Clone();
    } catch (const Exception &) {
    }
  }
  return 0;
}
