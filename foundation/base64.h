// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks) for byte arrays, ranges into
// caller buffers and whole streams. Decoding is lenient: bytes outside the alphabet are skipped, the
// first "=" ends the data, and an incomplete last group still yields its bytes.
#pragma once
#include <cstdint>

#include "rtl/dynarray.h"

namespace bigcommerce {

class TStream;

class TBase64 {
public:
  static TBytes Encode(const TBytes &data);
  static TBytes EncodeRange(const TBytes &data, int32_t offset, int32_t count);
  static void EncodeBlock(const TBytes &data, int32_t offset, int32_t count, TBytes &output,
                          int32_t outOffset, int32_t &outCount);
  static void EncodeBlock(const uint8_t *data, int32_t count, uint8_t *output, int32_t &outCount);

  static TBytes Decode(const TBytes &data);
  static TBytes DecodeRange(const TBytes &data, int32_t offset, int32_t count);
  // Remaining is the number of trailing input bytes after the last complete group of four: what a
  // caller feeding the text in pieces must present again. finished is set by "=" or, on entry, by the
  // caller to mark the end of the data (then an incomplete last group counts too).
  static void DecodeBlock(const TBytes &data, int32_t offset, int32_t count, TBytes &output,
                          int32_t outOffset, int32_t &outCount, int32_t &remaining, bool &finished);
  static void DecodeBlock(const uint8_t *data, int32_t count, uint8_t *output, int32_t &outCount,
                          int32_t &remaining, bool &finished);

  static void EncodeStream(TStream *source, TStream *dest);
  static void DecodeStream(TStream *source, TStream *dest);
};

} // namespace bigcommerce
