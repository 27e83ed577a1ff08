// Block encoding and decoding of Base64 text.
#include "foundation/base64.h"

namespace bigcommerce {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for alphabet bytes, -1 for everything else.
struct DecodeTable {
  int8_t v[256];
  DecodeTable() {
    for (int i = 0; i < 256; ++i)
      v[i] = -1;
    for (int i = 0; i < 64; ++i)
      v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
const DecodeTable kDecode;

// Each full 3 bytes become 4 characters and a partial group is padded to a full 4: count 5 gives 4
// * 1 + 4 = 8.
int32_t EncodedLength(int32_t count) {
  return 4 * (count / 3) + (count % 3 ? 4 : 0);
}

} // namespace

// Writes no padding or terminator beyond the groups, so output needs room for EncodedLength(count)
// bytes; outCount returns how many were written.
void TBase64::EncodeBlock(const uint8_t *data, int32_t count, uint8_t *output, int32_t &outCount) {
  int32_t o = 0, i = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes packed into 24 bits and read out as four 6-bit alphabet indices, highest first.
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    output[o++] = kAlphabet[(v >> 18) & 63];
    output[o++] = kAlphabet[(v >> 12) & 63];
    output[o++] = kAlphabet[(v >> 6) & 63];
    output[o++] = kAlphabet[v & 63];
  }
  int32_t rest = count - i;
  // One leftover byte gives two characters and "==", two give three characters and "="; the
  // missing low bytes count as zero bits.
  if (rest) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (rest == 2)
      v |= uint32_t(data[i + 1]) << 8;
    output[o++] = kAlphabet[(v >> 18) & 63];
    output[o++] = kAlphabet[(v >> 12) & 63];
    output[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    output[o++] = '=';
  }
  outCount = o;
}

void TBase64::EncodeBlock(const TBytes &data, int32_t offset, int32_t count, TBytes &output,
                          int32_t outOffset, int32_t &outCount) {
  EncodeBlock(data.data() + offset, count, output.data() + outOffset, outCount);
}

TBytes TBase64::EncodeRange(const TBytes &data, int32_t offset, int32_t count) {
  // Sized before the count check, so an empty input yields an empty array.
  TBytes out(static_cast<size_t>(EncodedLength(count)));
  if (count <= 0)
    return out;
  int32_t n = 0;
  EncodeBlock(data.data() + offset, count, out.data(), n);
  return out;
}

TBytes TBase64::Encode(const TBytes &data) {
  return EncodeRange(data, 0, static_cast<int32_t>(data.Length()));
}

// Only alphabet characters advance the group count, so skipped bytes such as line breaks never
// split a group. Tracing "QUJDRA" with finished false: the first four give 3 bytes (groupEnd 4),
// "RA" decodes one more byte but outCount stays 3 and remaining is 2; with finished true outCount
// is 4.
void TBase64::DecodeBlock(const uint8_t *data, int32_t count, uint8_t *output, int32_t &outCount,
                          int32_t &remaining, bool &finished) {
  uint32_t bits = 0;
  int nbits = 0, inGroup = 0;
  int32_t written = 0, groupEnd = 0, groupBytes = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t c = data[i];
    if (c == '=') {
      finished = true;
      break;
    }
    int8_t v = kDecode.v[c];
    if (v < 0)
      continue;
    // nbits stays below 8 after each step, so bits >> nbits picks the newest 8 bits; higher bits
    // that drop off the 32-bit value are no longer needed.
    bits = (bits << 6) | uint32_t(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      output[written++] = static_cast<uint8_t>(bits >> nbits);
    }
    if (++inGroup == 4) {
      inGroup = 0;
      groupEnd = i + 1;
      groupBytes = written;
    }
  }
  outCount = finished ? written : groupBytes;
  // Measured in input positions, so skipped bytes after the last complete group are counted too.
  remaining = count - groupEnd;
}

void TBase64::DecodeBlock(const TBytes &data, int32_t offset, int32_t count, TBytes &output,
                          int32_t outOffset, int32_t &outCount, int32_t &remaining, bool &finished) {
  DecodeBlock(data.data() + offset, count, output.data() + outOffset, outCount, remaining, finished);
}

TBytes TBase64::DecodeRange(const TBytes &data, int32_t offset, int32_t count) {
  if (count <= 0)
    return TBytes();
  // Every 4 characters give at most 3 bytes; SetLength trims the rest.
  TBytes out(static_cast<size_t>(count) * 3 / 4 + 1);
  int32_t n = 0, remaining = 0;
  // Set on entry so that an incomplete last group still yields its bytes.
  bool finished = true;
  DecodeBlock(data.data() + offset, count, out.data(), n, remaining, finished);
  out.SetLength(static_cast<size_t>(n));
  return out;
}

TBytes TBase64::Decode(const TBytes &data) {
  return DecodeRange(data, 0, static_cast<int32_t>(data.Length()));
}

} // namespace bigcommerce
