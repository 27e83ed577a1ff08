// Strict DER of ECDSA signatures: arbitrary bytes either fail with the system's exception or decode
// to (r, s) whose encoding is exactly the input (the reader accepts canonical DER only).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keys/ec_signature_der.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TBytes input(data, size);
  try {
    TBigInteger r, s;
    DecodeECSignatureDER(input, r, s);
    if (!EncodeECSignatureDER(r, s).Equals(input))
      std::abort();
  } catch (const Exception &) {
  }
  return 0;
}
