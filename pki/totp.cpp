// RFC 6238 codes: HMAC over the time-step counter, dynamic truncation of RFC 4226.
#include "pki/totp.h"

#include <algorithm>

#include "crypto/cipher_factory.h"
#include "crypto/hmac.h"
#include "rtl/datetime.h"
#include "rtl/memory.h"

namespace bigcommerce {

TBytes Base32Decode(const std::string &Text) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char ch : Text) {
    if (ch == '=')
      break;
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a';
    else if (ch >= '2' && ch <= '7')
      v = ch - '2' + 26;
    else
      throw EScError(seWrongDataFormat);
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  TBytes r = BytesOf(out);
  SecureZero(out);
  return r;
}

int TTOTPToken::ComputeCode(const std::string &Secret, int TimeStep, int Digits, TScHashAlgorithm Hash) {
  return ComputeCodeAt(Secret, GetUTCUnixTime(), TimeStep, Digits, Hash);
}

int TTOTPToken::ComputeCodeAt(const std::string &Secret, int64_t UnixTime, int TimeStep, int Digits,
                              TScHashAlgorithm Hash) {
  static const int Powers[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  if (Digits < 0 || Digits > 9)
    throw EScError(seInvalidInputArgs);
  // A step of zero or less has no counter.
  if (TimeStep <= 0)
    throw EScError(seInvalidInputArgs);
  TBytes key = Base32Decode(Secret);
  THMAC hmac(CipherFactory::GetHashClass(Hash), key);
  SecureZero(key);
  int64_t counter = UnixTime / TimeStep;
  TBytes msg(8);
  for (int i = 0; i < 8; ++i)
    msg[i] = static_cast<uint8_t>(static_cast<uint64_t>(counter) >> (56 - 8 * i));
  TBytes d = hmac.ComputeHash(msg);
  if (d.size() < 4)
    throw EScError(seInvalidInputArgs);
  // The four octets read start at most four before the end: digests shorter than 20 octets (MD5 and
  // its kind) would otherwise be read past their end.
  int offset = std::min<int>(d[d.size() - 1] & 0x0F, static_cast<int>(d.size()) - 4);
  uint32_t code = ((d[offset] & 0x7Fu) << 24) | (uint32_t(d[offset + 1]) << 16) |
                  (uint32_t(d[offset + 2]) << 8) | d[offset + 3];
  return static_cast<int>(code % static_cast<uint32_t>(Powers[Digits]));
}

} // namespace bigcommerce
