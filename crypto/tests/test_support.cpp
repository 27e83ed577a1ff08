// Test helpers: hex, child processes, and a recursive-descent JSON reader (only what the vector
// files use: objects, arrays, strings with escapes, numbers, true, false, null).
#include "test_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/cpu_features.h"

namespace bigcommerce::testing {

// Two hex digits per byte; a trailing odd digit is dropped by Text.size() / 2. std::stoi throws on
// a pair it cannot read.
TBytes Hex(const std::string &Text) {
  TBytes out(Text.size() / 2);
  for (size_t i = 0; i < out.Length(); ++i)
    out[i] = static_cast<uint8_t>(std::stoi(Text.substr(2 * i, 2), nullptr, 16));
  return out;
}

// Lowercase, high nibble first, two characters per byte.
std::string ToHex(const uint8_t *Data, size_t Count) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < Count; ++i) {
    s += digits[Data[i] >> 4];
    s += digits[Data[i] & 15];
  }
  return s;
}

bool PythonHasCryptography() {
  // The check runs once per process and its result is kept. A failure to run Python counts as the
  // module being absent.
  static const bool present = [] {
    try {
      return RunPython("import cryptography.hazmat.primitives.ciphers.aead\nprint('yes')\n") == "yes\n";
    } catch (const std::exception &) {
      return false;
    }
  }();
  return present;
}

void ForEachImplementation(const std::function<void()> &Body) {
  static const char *names[] = {"portable code", "SSE extensions (AES-NI, PCLMULQDQ, SHA)", "AVX2",
                                "AVX-512 with VAES and VPCLMULQDQ"};
  const int top = static_cast<int>(ProcessorExtensionsMaxLevel());
  // Runs from the highest level the processor offers down to 0. names is indexed by level, so that
  // level must not exceed 3.
  for (int level = top; level >= 0; --level) {
    SCOPED_TRACE(names[level]);
    SetProcessorExtensionsLevel(static_cast<TCpuLevel>(level));
    Body();
  }
  // Afterwards all extensions are turned back on, so later tests do not inherit the forced level
  // 0.
  SetProcessorExtensionsEnabled(true);
}

const JsonValue &JsonValue::operator[](const std::string &Key) const {
  // A missing key returns a shared default value, which parses as null. The reference stays valid
  // because the value is static.
  static const JsonValue null;
  auto it = members.find(Key);
  return it == members.end() ? null : it->second;
}

namespace {
// Holds a reference to the text and a cursor i. Every method reads from i and advances it past
// what it consumed.
struct Parser {
  const std::string &s;
  size_t i = 0;
  void Ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
      ++i;
  }
  void Expect(char c) {
    Ws();
    if (i >= s.size() || s[i] != c)
      throw std::runtime_error(std::string("JSON: expected ") + c);
    ++i;
  }
  std::string Str() {
    Expect('"');
    std::string out;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = s[i++];
      switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        unsigned cp = std::stoul(s.substr(i, 4), nullptr, 16);
        i += 4;
        if (cp < 0x80)
          out += static_cast<char>(cp);
        else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 63));
        } else {
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 63));
          out += static_cast<char>(0x80 | (cp & 63));
        }
        break;
      }
      default:
        out += e;
      }
    }
    // Steps past the closing quote.
    ++i;
    return out;
  }
  JsonValue Value() {
    Ws();
    JsonValue v;
    if (i >= s.size())
      throw std::runtime_error("JSON: unexpected end");
    char c = s[i];
    if (c == '{') {
      v.kind = JsonValue::Object;
      ++i;
      Ws();
      // {} gives an empty object without calling Str.
      if (s[i] == '}') {
        ++i;
        return v;
      }
      for (;;) {
        std::string key = Str();
        Expect(':');
        // A repeated key overwrites the earlier value.
        v.members[key] = Value();
        Ws();
        if (s[i] == ',') {
          ++i;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Array;
      ++i;
      Ws();
      if (s[i] == ']') {
        ++i;
        return v;
      }
      for (;;) {
        v.items.push_back(Value());
        Ws();
        if (s[i] == ',') {
          ++i;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = JsonValue::String;
      v.text = Str();
      return v;
    }
    if (s.compare(i, 4, "true") == 0) {
      i += 4;
      v.kind = JsonValue::Bool;
      v.boolean = true;
      return v;
    }
    if (s.compare(i, 5, "false") == 0) {
      i += 5;
      v.kind = JsonValue::Bool;
      // boolean keeps its default of false.
      return v;
    }
    if (s.compare(i, 4, "null") == 0) {
      i += 4;
      // A null leaves kind at its default.
      return v;
    }
    // A number is any run of sign, digit, point and exponent characters; std::stod parses it and
    // throws if it is malformed.
    size_t end = i;
    while (end < s.size() && std::string("+-0123456789.eE").find(s[end]) != std::string::npos)
      ++end;
    if (end == i)
      throw std::runtime_error("JSON: unexpected character");
    v.kind = JsonValue::Number;
    v.number = std::stod(s.substr(i, end - i));
    i = end;
    return v;
  }
};
} // namespace

// Parses one value from the start of the text; any text after it is ignored.
JsonValue ParseJson(const std::string &Text) {
  Parser p{Text};
  return p.Value();
}

// Returns false, leaving Contents unchanged, when the file cannot be opened. Otherwise it reads
// the whole file in binary mode.
bool ReadFile(const std::string &Path, std::string &Contents) {
  std::ifstream in(Path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  Contents = ss.str();
  return true;
}

} // namespace bigcommerce::testing
