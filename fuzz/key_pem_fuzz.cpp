// Key text from arbitrary bytes through the stream reader (PEM blocks, the legacy PEM encryption,
// SSH2 blocks, raw DER): a read either loads a key or fails with the system's exception, and a loaded
// key written as PEM and read again is the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/random_generator.h"
#include "keys/sc_key.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ScRandomGenerator)
    StartRandomGenerators();
  TMemoryStream in;
  if (size)
    in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  TScKey key;
  std::string comment;
  try {
    key.ImportFromStream(in, "password", comment);
  } catch (const Exception &) {
    return 0;
  }
  const bool isPrivate = key.GetIsPrivate();
  TMemoryStream out;
  // Private keys as PKCS #8 (every kind), public keys as the PKCS #1 / SubjectPublicKeyInfo block.
  key.ExportToStream(out, !isPrivate, "", saAES256_cbc, isPrivate ? kfPKCS8 : kfPKCS1, "");
  out.SetPosition(0);
  TScKey back;
  back.ImportFromStreamNoComment(out, "");
  if (!back.IsEqual(&key))
    std::abort();
  return 0;
}
