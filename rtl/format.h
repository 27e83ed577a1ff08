// Format: printf-like text formatting with the platform's directive rules
// (%[index:][-][width][.precision]type, types d u e f g n m p s x X and %%); a directive without a
// matching argument, or with an argument of the wrong kind, raises EConvertError.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "rtl/exceptions.h"

namespace bigcommerce {

struct FormatArg {
  std::variant<int64_t, uint64_t, double, std::string, const void *> v;
  bool narrow = false;  // a 32-bit argument: %x and %u show its 32-bit pattern
  FormatArg(int x) : v(int64_t(x)), narrow(true) {}
  FormatArg(long x) : v(int64_t(x)) {}
  FormatArg(long long x) : v(int64_t(x)) {}
  FormatArg(unsigned x) : v(uint64_t(x)), narrow(true) {}
  FormatArg(unsigned long x) : v(uint64_t(x)) {}
  FormatArg(unsigned long long x) : v(uint64_t(x)) {}
  FormatArg(double x) : v(x) {}
  FormatArg(long double x) : v(double(x)) {}
  FormatArg(const char *s) : v(std::string(s ? s : "")) {}
  FormatArg(std::string s) : v(std::move(s)) {}
  FormatArg(const std::u16string &s);  // shown as UTF-8
  FormatArg(const void *p) : v(p) {}
};

struct TFormatSettings;

// Floating-point directives use the decimal separator of the process default settings, or of `fs`.
std::string Format(const std::string &fmt, std::initializer_list<FormatArg> args);
std::string Format(const std::string &fmt, std::initializer_list<FormatArg> args, const TFormatSettings &fs);

} // namespace bigcommerce
