// The protected-text header reader over arbitrary bytes: a read either returns the text (at most 24
// bytes, the stream left inside the input with data after it) or fails with the system's exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/pkcs12.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TBytesStream in(TBytes(data, size));
  std::string text;
  try {
    text = TScPKCS12Processor::ReadProtectedText(in);
  } catch (const Exception &) {
    return 0;
  }
  if (text.size() > 24 || in.Position() >= in.Size())
    std::abort();
  return 0;
}
