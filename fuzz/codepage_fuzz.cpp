// Code-page decoding and encoding of arbitrary bytes, and the encodings' ranged readers with
// arbitrary ranges: failures are the system's exceptions. Single-byte Windows pages give one
// character per byte (except the pages that compose marks), and UTF-16 bytes read and write back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/encoding.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  static const uint32_t pages[] = {874,  932,  936,  949,   950,   1250,  1251,  1252,  1253,  1254, 1255,
                                   1256, 1257, 1258, 20866, 28591, 28605, 50220, 51932, 54936, 65001};
  const uint32_t page = pages[data[0] % (sizeof pages / sizeof pages[0])];
  const int32_t index = int8_t(data[1]), count = int8_t(data[2]) * 3;
  const std::string bytes(reinterpret_cast<const char *>(data) + 3, size - 3);
  try {
    CodePageConverter cv(page);
    const std::u16string text = cv.ToUnicode(bytes);
    cv.FromUnicode(text);
    cv.ToUtf8(bytes);
    if (cv.IsSingleByte() && page >= 1250 && page <= 1257 && page != 1255 && text.size() != bytes.size())
      std::abort();
  } catch (const Exception &) {
  }
  const TBytes raw(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  for (Encoding *e : {Encoding::GetEncoding(page), Encoding::GetUnicode(), Encoding::GetBigEndianUnicode(),
                      Encoding::GetUTF8(), Encoding::GetASCII()}) {
    try {
      e->GetWideStringRange(raw, index, count);
    } catch (const ERangeError &) {
    }
    try {
      e->GetAnsiStringRange(raw, index, count);
    } catch (const ERangeError &) {
    }
    try {
      const std::u16string w = e->GetWideString(raw);
      TBytes out(raw.Length() + 8);
      e->GetBytes(w, 1 + (index & 7), count & 0x7F, out, index & 3);
    } catch (const Exception &) {
    }
  }
  const TBytes even(raw.data(), raw.Length() & ~size_t(1));
  TBytes back = Encoding::GetUnicode()->GetBytes(Encoding::GetUnicode()->GetWideString(even));
  if (!back.Equals(even))
    std::abort();
  return 0;
}
