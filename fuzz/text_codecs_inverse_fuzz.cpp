// The text codecs against small reference encoders written here from RFC 4648: Base64 and hex encode
// the input to the reference text, and Base64, Base32 and hex decode the reference text (also cut into
// blocks) back to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base64.h"
#include "foundation/guid_hex.h"
#include "pki/totp.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

// Builds the expected text from each group of up to three bytes: it packs them into a 24-bit
// value, emits four 6-bit digits and writes '=' for each missing byte. For example, the single
// byte 0x4D gives v = 0x4D0000, digits 19 and 16, and so "TQ==".
std::string RefBase64(const uint8_t *p, size_t n) {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n)
      v |= uint32_t(p[i + 1]) << 8;
    if (i + 2 < n)
      v |= p[i + 2];
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += i + 1 < n ? a[(v >> 6) & 63] : '=';
    out += i + 2 < n ? a[v & 63] : '=';
  }
  return out;
}

// Collects bits in acc and emits one digit for every five bits available. Leftover bits are
// shifted left to fill a last digit, and '=' pads the text to a multiple of eight. For example,
// the byte 0xFF gives '7' (31), then (0xFF << 2) & 31 = 28 gives '4', so the result is "74======".
std::string RefBase32(const uint8_t *p, size_t n) {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    acc = (acc << 8) | p[i];
    bits += 8;
    while (bits >= 5) {
      out += a[(acc >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0)
    out += a[(acc << (5 - bits)) & 31];
  while (out.size() % 8)
    out += '=';
  return out;
}

std::string RefHex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += d[p[i] >> 4];
    out += d[p[i] & 15];
  }
  return out;
}

// The size is compared first, so a decode that is too short or too long fails before any byte is
// indexed.
bool Equal(const TBytes &b, const uint8_t *p, size_t n) {
  if (b.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (b[i] != p[i])
      return false;
  return true;
}

std::string Text(const TBytes &b) {
  return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  const TBytes input(data, size);

  const std::string b64 = RefBase64(data, size);
  if (Text(TBase64::Encode(input)) != b64)
    std::abort();
  if (!Equal(TBase64::Decode(BytesOf(b64)), data, size))
    std::abort();
  // Decoding in blocks of whole quanta gives the same bytes.
  if (size > 0) {
    // The block size is a multiple of four from 4 to 32, so every slice holds whole quanta and
    // padding can only fall in the last slice. For example, data[0] = 10 gives block 12.
    const size_t block = 4 * (1 + data[0] % 8);
    std::string joined;
    for (size_t at = 0; at < b64.size(); at += block)
      joined += Text(TBase64::Decode(BytesOf(b64.substr(at, block))));
    if (joined != std::string(reinterpret_cast<const char *>(data), size))
      std::abort();
  }

  // Base32 is only checked in the decoding direction.
  if (!Equal(Base32Decode(RefBase32(data, size)), data, size))
    std::abort();

  const std::string hex = RefHex(data, size);
  if (BytesToHex(input) != hex)
    std::abort();
  TBytes back;
  // HexToBytes returns its result through back.
  HexToBytes(back, hex);
  if (!Equal(back, data, size))
    std::abort();
  return 0;
}
