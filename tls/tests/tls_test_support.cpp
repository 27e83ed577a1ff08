// Helpers of the TLS tests.
#include "tls_test_support.h"

#include <cctype>
#include <random>

#include "crypto/random_generator.h"
#include "keys/ec_cryptography.h"

namespace bigcommerce::testing {

// Keeps only the hexadecimal digits, so blanks and separators such as ":" drop out before pairing;
// an odd count leaves the last digit unused, e.g. "0A:B" gives the single byte 0x0A.
TBytes Hex(const std::string &Text) {
  std::string digits;
  for (char c : Text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += c;
  TBytes out(digits.size() / 2);
  for (size_t i = 0; i < out.Length(); ++i)
    out[i] = static_cast<uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
  return out;
}

// Two lowercase digits per byte, high nibble first, e.g. 0x3F gives "3f".
std::string ToHex(const TBytes &Bytes) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : Bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Only EScError is caught; any other exception passes through to the test.
TScErrorCode ErrorCodeOf(const std::function<void()> &Body) {
  try {
    Body();
  } catch (const EScError &e) {
    return e.ErrorCode;
  }
  return seSuccess;
}

// The generators start only while ScRandomGenerator is unset, but the curve classes are registered
// on every call.
void EnsureTlsStartup() {
  if (!ScRandomGenerator)
    StartRandomGenerators();
  RegisterECCryptographyClasses();
}

TBytes OpensslHex(const std::string &Output) {
  return Hex(Output);
}

std::string RandomHex(int Count) {
  // A fixed seed in a static engine yields the same sequence on every run, with each call
  // continuing where the last stopped.
  static std::mt19937 engine(12345);
  TBytes b(static_cast<size_t>(Count));
  for (auto &x : b)
    x = static_cast<uint8_t>(engine());
  return ToHex(b);
}

} // namespace bigcommerce::testing
