// Base32 encoding and lenient decoding.
#include "net/base32.h"

#include <vector>

#include "rtl/exceptions.h"

namespace bigcommerce {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Offset and count are added as size_t, so a sum past the int32 range cannot wrap below the
// length; negative values fail first.
void CheckRange(const TBytes &data, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > data.Length())
    throw ERangeError("Range check error");
}
} // namespace

TBytes TBase32::EncodeRange(const TBytes &data, int32_t offset, int32_t count) {
  CheckRange(data, offset, count);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>((count + 4) / 5) * 8);
  // Characters that carry data for a final group of n bytes: 1 byte gives 2, 2 give 4, 3 give 5, 4
  // give 7, and the rest of the 8 are '='.
  static const int dataChars[] = {0, 2, 4, 5, 7};
  for (int32_t i = 0; i < count; i += 5) {
    int32_t n = std::min(5, count - i);
    uint64_t group = 0;
    // Missing bytes of a short group count as zero, so the group is always 40 bits and character k
    // takes the five bits ending at bit 35-5k.
    for (int32_t j = 0; j < 5; ++j)
      group = (group << 8) | (j < n ? data[static_cast<size_t>(offset + i + j)] : 0);
    int chars = n == 5 ? 8 : dataChars[n];
    for (int k = 0; k < 8; ++k)
      out.push_back(k < chars ? static_cast<uint8_t>(kAlphabet[(group >> (35 - 5 * k)) & 31]) : '=');
  }
  return TBytes(std::move(out));
}

TBytes TBase32::DecodeRange(const TBytes &data, int32_t offset, int32_t count) {
  CheckRange(data, offset, count);
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int pending = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t c = data[static_cast<size_t>(offset + i)];
    if (c == '=')
      break;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= '2' && c <= '7')
      v = c - '2' + 26;
    else
      continue;
    bits = (bits << 5) | static_cast<uint32_t>(v);
    pending += 5;
    // A byte leaves as soon as 8 bits are pending, and the mask keeps only the leftover, so bits
    // stays under 13 bits. Two characters give 10 bits: one byte out, 2 bits kept. Leftover bits
    // at the end are dropped.
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<uint8_t>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  return TBytes(std::move(out));
}

} // namespace bigcommerce
