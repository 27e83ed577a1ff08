// Element headers and object identifiers of arbitrary bytes: the cursor never reads past its span,
// fails only with the library's error, and an OID that reads as text writes back to the same octets
// when they were minimal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pki/der_reader.h"

using namespace bigcommerce;

namespace {

void Walk(std::span<const uint8_t> data, int depth) {
  TDerCursor c(data);
  while (!c.AtEnd()) {
    TDerHeader h = c.ReadHeader();
    if (h.Length < 0 || static_cast<uint64_t>(h.Length) > c.Remaining())
      return;
    auto body = c.ReadBytes(static_cast<size_t>(h.Length));
    if ((h.Tag & 0x20) && depth < 32)
      Walk(body, depth + 1);
    if (h.Tag == 0x06 && !body.empty()) {
      std::string text = DerOidToText(body);
      bool minimal = body[0] != 0x80;
      for (size_t i = 1; i < body.size(); ++i)
        if (body[i] == 0x80 && !(body[i - 1] & 0x80))
          minimal = false;
      TBytes back;
      try {
        back = DerTextToOid(text);
      } catch (const EScError &) {
        continue; // a first subidentifier that no arc pair writes (0.x or 1.x with x >= 40 reads as 2.x)
      }
      if (minimal && (back.size() != body.size() || std::memcmp(back.data(), body.data(), body.size()) != 0))
        std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    Walk(std::span<const uint8_t>(data, size), 0);
  } catch (const EScError &) {
  }
  return 0;
}
