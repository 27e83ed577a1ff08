// Public points and signatures from outside: SEC 1 point decoding on P-256 and a binary curve (what
// decodes lies on the curve and encodes back to the input), and X25519 / Ed25519 verification on
// arbitrary keys and signatures, which must not fail in any other way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "keys/curve25519.h"
#include "keys/ec_cryptography.h"
#include "keys/ed25519.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::unique_ptr<TScCustomECCryptography> curves[] = {CreateECCryptographyFor(secp256r1),
                                                                    CreateECCryptographyFor(sect163k1)};
  TBytes input(data, size);
  for (const auto &curve : curves) {
    try {
      auto point = curve->DecodePoint(input, 0, static_cast<int32_t>(size));
      auto *bi = static_cast<TScECPointBI *>(point.get());
      if (!bi->IsInfinity() && !static_cast<TScECCryptographyBI *>(curve.get())->IsOnCurve(*bi))
        std::abort();
      if (!curve->EncodePoint(point.get()).Equals(input))
        std::abort();
    } catch (const Exception &) {
    }
  }
  if (size >= 96) {
    uint8_t q[32];
    X25519(q, data, data + 32);
    Ed25519Verify(TBytes(data + 96, size - 96), TBytes(data + 32, 64), data);
  }
  return 0;
}
