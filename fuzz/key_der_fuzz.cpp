// DER key structures, CryptoAPI blobs and EC domain parameters from arbitrary bytes: a read either
// loads a key or fails with the system's exception, and a loaded key written back and read again is
// the same key. The first byte picks the form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/random_generator.h"
#include "keys/sc_key.h"

using namespace bigcommerce;

namespace {

void RoundTrip(TScKey &Key) {
  if (!Key.Ready())
    return;
  TBytes der;
  TScKey back;
  if (Key.GetIsPrivate()) {
    Key.ExportPKCS8(der);
    back.ImportFromBytes(der, kefPKCS8);
  } else {
    Key.ExportToASN1(der, true);
    back.ImportFromBytes(der, kefDefault, Key.GetAlgorithm(), true);
  }
  if (!back.IsEqual(&Key))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  if (!ScRandomGenerator)
    StartRandomGenerators();
  const uint8_t selector = data[0];
  const TBytes bytes(data + 1, size - 1);
  TScKey key;
  try {
    switch (selector % 10) {
    case 0:
    case 1:
    case 2:
      key.ImportFromBytes(bytes, kefDefault, static_cast<TScAsymmetricAlgorithm>(selector % 3),
                          (selector & 0x10) != 0);
      break;
    case 3:
      key.ImportFromBytes(bytes, kefPKCS8);
      break;
    case 4:
      key.ImportFromBytes(bytes, kefOpenSSL, aaRSA, (selector & 0x10) != 0);
      break;
    case 5:
      key.ImportFromBytes(bytes, kefPVK);
      break;
    case 6:
      key.ImportEncryptedPKCS8(bytes, "password");
      break;
    case 7:
      key.DecodeECParameters(bytes);
      return 0;
    case 8:
      key.ImportECPublicKey(bytes, TBytes{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07});
      break;
    default:
      key.ImportDSAPublicKey(bytes, bytes);
      break;
    }
  } catch (const Exception &) {
    return 0;
  }
  RoundTrip(key);
  return 0;
}
