// Directive parser and renderer behind Format.
#include "rtl/format.h"

#include "rtl/format_settings.h"
#include "rtl/strings.h"

#include <cstdio>
#include <vector>

namespace bigcommerce {

namespace {

// Every directive error raises EConvertError quoting the whole format string.
[[noreturn]] void FormatError(const std::string &fmt) {
  throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
}

// Pads with spaces to width, on the right when left is set; a width of zero or less, or text
// already that long, leaves s unchanged.
std::string Pad(std::string s, int width, bool left) {
  if (width > 0 && static_cast<int>(s.size()) < width) {
    std::string pad(width - s.size(), ' ');
    s = left ? s + pad : pad + s;
  }
  return s;
}

} // namespace

// UTF-16 text is stored converted to UTF-8, so %s handles it like any other string.
FormatArg::FormatArg(const std::u16string &s) : v(Utf16ToUtf8(s)) {}

std::string Format(const std::string &fmt, std::initializer_list<FormatArg> argList) {
  return Format(fmt, argList, DefaultFormatSettings());
}

// Copies text, turns "%%" into "%", and renders each directive with the next argument. argIndex is
// shared across directives, so an index prefix moves the position and later directives continue
// from there: "%1:s %s" uses arguments 1 then 2.
std::string Format(const std::string &fmt, std::initializer_list<FormatArg> argList, const TFormatSettings &fs) {
  std::vector<const FormatArg *> args;
  for (auto &a : argList) args.push_back(&a);
  std::string out;
  size_t argIndex = 0;
  size_t i = 0;
  const size_t n = fmt.size();
  while (i < n) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i < n && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index:] [-] [width] [.prec] type; '*' takes width or precision from the arguments.
    auto readNumber = [&](int &value) -> bool {
      // '*' takes the value from the next argument, which must be a signed integer, and consumes
      // that argument.
      if (i < n && fmt[i] == '*') {
        if (argIndex >= args.size()) FormatError(fmt);
        auto *p = std::get_if<int64_t>(&args[argIndex]->v);
        if (!p) FormatError(fmt);
        value = static_cast<int>(*p);
        ++argIndex;
        ++i;
        return true;
      }
      bool any = false;
      value = 0;
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        value = value * 10 + (fmt[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };
    int num = 0;
    size_t save = i;
    // Digits followed by ':' form an index. '*' is excluded here so that no argument is consumed
    // while testing; otherwise the position is restored and the digits are read again as the
    // width.
    if (i < n && fmt[i] != '*' && readNumber(num) && i < n && fmt[i] == ':') {
      argIndex = static_cast<size_t>(num);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < n && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = -1;
    // -1 means no width was given.
    if (!readNumber(width)) width = -1;
    int prec = -1;
    if (i < n && fmt[i] == '.') {
      ++i;
      // A '.' with no digits means precision 0.
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= n) FormatError(fmt);
    char type = fmt[i++];
    // Raises when the arguments have run out or an index lies past the list.
    if (argIndex >= args.size()) FormatError(fmt);
    const FormatArg &arg = *args[argIndex++];
    std::string s;
    char buf[512];
    switch (type) {
    case 'd':
    case 'D':
    case 'u':
    case 'U': {
      std::string digits;
      if (auto *p = std::get_if<int64_t>(&arg.v)) {
        // A narrow argument under %u shows its 32-bit pattern, so int -1 gives "4294967295".
        if ((type == 'u' || type == 'U') && arg.narrow)
          digits = std::to_string(static_cast<uint64_t>(static_cast<uint32_t>(*p)));
        else if (type == 'u' || type == 'U')
          digits = std::to_string(static_cast<uint64_t>(*p));
        else
          digits = std::to_string(*p);
      } else if (auto *q = std::get_if<uint64_t>(&arg.v)) {
        digits = std::to_string(*q);
      } else {
        FormatError(fmt);
      }
      // Precision zero-pads the digits after any sign: -5 with precision 3 gives "-005".
      if (prec > 0) {
        bool neg = digits[0] == '-';
        std::string body = neg ? digits.substr(1) : digits;
        if (static_cast<int>(body.size()) < prec) body = std::string(prec - body.size(), '0') + body;
        digits = neg ? "-" + body : body;
      }
      s = digits;
      break;
    }
    case 'x':
    case 'X': {
      uint64_t value;
      // A narrow signed argument is cut to 32 bits, so int -1 gives "FFFFFFFF".
      if (auto *p = std::get_if<int64_t>(&arg.v))
        value = arg.narrow ? static_cast<uint32_t>(*p) : static_cast<uint64_t>(*p);
      else if (auto *q = std::get_if<uint64_t>(&arg.v))
        value = *q;
      else
        FormatError(fmt);
      std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
      s = buf;
      if (type == 'x')
        for (auto &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Precision here is the minimum number of hex digits.
      if (prec > 0 && static_cast<int>(s.size()) < prec) s = std::string(prec - s.size(), '0') + s;
      break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'n':
    case 'N':
    case 'm':
    case 'M': {
      double value;
      if (auto *p = std::get_if<double>(&arg.v))
        value = *p;
      else
        FormatError(fmt);
      // e and g take precision as significant digits, defaulting to 15 with 0 raised to 1; f, n
      // and m default to 2 decimals, and n and m differ from f only by the true passed last.
      char t = static_cast<char>(std::tolower(type));
      if (t == 'e') {
        s = FloatToStrExp(value, prec < 0 ? 15 : (prec == 0 ? 1 : prec), 3, fs.DecimalSeparator);
      } else if (t == 'g') {
        s = FloatToStrG(value, prec < 0 ? 15 : (prec == 0 ? 1 : prec), fs.DecimalSeparator);
      } else {
        s = FloatToStrFixed(value, prec < 0 ? 2 : prec, fs, t == 'n' || t == 'm');
      }
      break;
    }
    case 'p':
    case 'P': {
      auto *p = std::get_if<const void *>(&arg.v);
      if (!p) FormatError(fmt);
      // The pointer is shown as 16 uppercase hex digits with zero padding.
      std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(*p)));
      s = buf;
      break;
    }
    case 's':
    case 'S': {
      auto *p = std::get_if<std::string>(&arg.v);
      if (!p) FormatError(fmt);
      s = *p;
      // For strings the precision is a maximum length: "%.3s" on "abcdef" gives "abc".
      if (prec >= 0 && static_cast<int>(s.size()) > prec) s = s.substr(0, prec);
      break;
    }
    default:
      FormatError(fmt);
    }
    // The width is applied last, to every directive type.
    out += Pad(s, width, left);
  }
  return out;
}

} // namespace bigcommerce
