// Hexadecimal text of byte values, and whether Python's cryptography package is there, for the tests
// of this folder.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/dynarray.h"
#include "testing/oracle.h"

namespace bigcommerce::testing {

inline std::string ToHex(const uint8_t *data, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

inline std::string ToHex(const TBytes &data) {
  return ToHex(data.data(), data.Length());
}

inline TBytes Hex(const std::string &text) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  TBytes bytes(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes[i / 2] = uint8_t(nibble(text[i]) << 4 | nibble(text[i + 1]));
  return bytes;
}

// True when the interpreter can import the cryptography package (an optional oracle).
inline bool PythonHasCryptography() {
  static const bool present = [] {
    try {
      return RunPython("import cryptography.hazmat.primitives.ciphers.aead\nprint('yes')\n") == "yes\n";
    } catch (const std::exception &) {
      return false;
    }
  }();
  return present;
}

} // namespace bigcommerce::testing
