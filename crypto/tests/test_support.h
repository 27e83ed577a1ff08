// Helpers of the crypto tests: hex text, running Python or openssl as an oracle, and a small JSON
// reader for the published vector files.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/dynarray.h"
#include "testing/oracle.h"

namespace bigcommerce::testing {

TBytes Hex(const std::string &Text);
std::string ToHex(const uint8_t *Data, size_t Count);
inline std::string ToHex(const TBytes &Data) {
  return ToHex(Data.data(), Data.Length());
}

// True when the interpreter can import the cryptography package (an optional oracle).
bool PythonHasCryptography();

// Runs Body once per tier of processor extensions this machine has (AVX-512, AVX2, AES-NI/PCLMULQDQ/SHA),
// then with the portable code.
void ForEachImplementation(const std::function<void()> &Body);

// A parsed JSON value: null, boolean, number, string, array or object.
struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  const JsonValue &operator[](const std::string &Key) const;
  const JsonValue &operator[](size_t Index) const { return items.at(Index); }
  bool Has(const std::string &Key) const { return members.count(Key) != 0; }
  size_t size() const { return kind == Array ? items.size() : members.size(); }
};

JsonValue ParseJson(const std::string &Text);
// Reads a file; returns false when it does not exist.
bool ReadFile(const std::string &Path, std::string &Contents);

} // namespace bigcommerce::testing
