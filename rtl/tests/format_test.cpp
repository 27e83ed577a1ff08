/*
 * Checks Format against Python's % operator for the directives both share, then fixes by hand the
 * rules that differ: 32-bit patterns for negative ints, argument indexes, '*' widths, rounding
 * half away from zero, %n grouping, %e exponents, UTF-16 arguments and separators taken from
 * TFormatSettings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "testing/oracle.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"

using namespace bigcommerce;

// Directives whose meaning Python's % operator shares: the same text must come out.
TEST(Format, DirectivesMatchPython) {
  struct Case {
    const char *format;
    // args feeds Format, and pythonArgs holds the same values as a Python tuple literal, so the
    // two must change together.
    std::initializer_list<FormatArg> args;
    const char *pythonArgs;
  };
  const Case cases[] = {
      {"%s|%5s|%-5s|%.2s", {"abc", "ab", "ab", "xyz"}, "('abc','ab','ab','xyz')"},
      {"%d|%5d|%-5d|%.3d|%d", {42, -42, 7, 5, -9223372036854775807LL}, "(42,-42,7,5,-9223372036854775807)"},
      {"%x|%X|%.4X|%8x|%-6X|", {255, 48879, 10, 4096, 171}, "(255,48879,10,4096,171)"},
      {"%.2f|%10.3f|%-8.1f|%.0f", {3.14159, -2.0, 1.25001, 7.7}, "(3.14159,-2.0,1.25001,7.7)"},
      {"Socket Error Code: %d($%X)", {10054, 10054}, "(10054,10054)"},
      {"%s.%d", {"", 0}, "('',0)"},
  };
  std::string script;
  // Each case becomes one print statement with the format pasted inside single quotes, so a format
  // must not contain a single quote.
  for (const auto &c : cases) script += "print('" + std::string(c.format) + "' % " + c.pythonArgs + ")\n";
  auto expected = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script));
  ASSERT_EQ(expected.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Format(cases[i].format, cases[i].args), expected[i]);
}

TEST(Format, PlatformRules) {
  EXPECT_EQ(Format("%x|%u", {-1, -1}), "ffffffff|4294967295");  // 32-bit pattern of an int
  // A 64-bit argument keeps all 64 bits of its pattern.
  EXPECT_EQ(Format("%X", {-1LL}), "FFFFFFFFFFFFFFFF");
  // "%1:s" takes argument 1 and "%0:s" argument 0, which swaps the order.
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
  // Each '*' takes the next argument as a width or precision: width 4 for 7, precision 3 for 1.0,
  // and width 3 for "a" justified left.
  EXPECT_EQ(Format("%*d|%.*f|%-*s|", {4, 7, 3, 1.0, 3, "a"}), "   7|1.000|a  |");
  // Fixed text rounds the decimal form half away from zero.
  EXPECT_EQ(Format("%.0f|%.2f|%.1f|%.2f", {2.5, 0.125, -0.05, 1.005}), "3|0.13|-0.1|1.00");
  EXPECT_EQ(Format("%.2f|%.0f|%.3f|%f", {9.999, 0.4, -0.0001, 1.0 / 3}), "10.00|0|0.000|0.33");
  EXPECT_EQ(Format("%n", {1234567.5}), "1,234,567.50");
  // %e gives 15 significant digits and a signed three-digit exponent, and NaN is written as NAN.
  EXPECT_EQ(Format("%g|%e|%.3e|%e", {0.1, 1234.5, -0.000123456, std::nan("")}), "0.1|1.23450000000000E+003|-1.23E-004|NAN");
  // A UTF-16 argument is written out as UTF-8.
  EXPECT_EQ(Format("%s=%s", {std::u16string(u"caf\u00e9"), "x"}), "caf\xc3\xa9=x");
  TFormatSettings fs = TFormatSettings::Create();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = ' ';
  // 2.25 to one decimal rounds away from zero to 2,3, and %n groups thousands with the space
  // separator.
  EXPECT_EQ(Format("%.1f %n", {2.25, 1000.0}, fs), "2,3 1 000,00");
  EXPECT_THROW(Format("%d", {}), EConvertError);
  // %f takes no integer argument; a type mismatch throws rather than converting.
  EXPECT_THROW(Format("%f", {1}), EConvertError);
  EXPECT_THROW(Format("%", {1}), EConvertError);
}
