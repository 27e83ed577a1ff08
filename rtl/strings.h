// String helpers with the platform's rules: trimming of control characters, ASCII and locale case,
// 1-based positions, integer/float/boolean text in both directions, rounding, and UTF-8 <-> UTF-16.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/exceptions.h"

namespace bigcommerce {

struct TFormatSettings;

// --- trimming and case -------------------------------------------------------------------------------
// Trim drops every character <= ' ' (control characters and blanks) at the ends.
std::string Trim(const std::string &s);
std::string TrimLeft(const std::string &s);
std::string TrimRight(const std::string &s);
std::u16string Trim(const std::u16string &s);
std::u16string TrimLeft(const std::u16string &s);
std::u16string TrimRight(const std::u16string &s);

// ASCII only: a-z <-> A-Z, every other byte unchanged.
std::string UpperCase(const std::string &s);
std::string LowerCase(const std::string &s);
std::u16string UpperCase(const std::u16string &s);
std::u16string LowerCase(const std::u16string &s);
// <0, 0, >0; ASCII case folded / exact byte order.
int CompareText(const std::string &a, const std::string &b);
int CompareStr(const std::string &a, const std::string &b);
bool SameText(const std::string &a, const std::string &b);
bool SameStr(const std::string &a, const std::string &b);
int CompareText(const std::u16string &a, const std::u16string &b);
bool SameText(const std::u16string &a, const std::u16string &b);

// Locale-aware forms: UTF-8 text is case-mapped per character (towupper/towlower of the C library)
// and compared by the locale's collation.
std::string AnsiUpperCase(const std::string &s);
std::string AnsiLowerCase(const std::string &s);
std::u16string AnsiUpperCase(const std::u16string &s);
std::u16string AnsiLowerCase(const std::u16string &s);
int AnsiCompareStr(const std::string &a, const std::string &b);
int AnsiCompareText(const std::string &a, const std::string &b);
bool AnsiSameStr(const std::string &a, const std::string &b);
bool AnsiSameText(const std::string &a, const std::string &b);
int AnsiCompareStr(const std::u16string &a, const std::u16string &b);
int AnsiCompareText(const std::u16string &a, const std::u16string &b);
// Ordinal comparison of UTF-16 code units.
int CompareOrdinal(const std::u16string &a, const std::u16string &b);

// --- positions (1-based; 0 = not found) --------------------------------------------------------------
size_t Pos(const std::string &sub, const std::string &s);
size_t PosEx(const std::string &sub, const std::string &s, size_t offset = 1);
size_t Pos(const std::u16string &sub, const std::u16string &s);
size_t PosEx(const std::u16string &sub, const std::u16string &s, size_t offset = 1);
// Copy(s, index, count) with a 1-based index; out-of-range parts give what is there.
std::string Copy(const std::string &s, ptrdiff_t index, ptrdiff_t count);
std::u16string Copy(const std::u16string &s, ptrdiff_t index, ptrdiff_t count);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Replaces the first occurrence (or all with rfReplaceAll); rfIgnoreCase compares ASCII case-folded.
std::string StringReplace(const std::string &s, const std::string &oldPattern, const std::string &newPattern,
                          unsigned flags = 0);
std::string StringOfChar(char c, size_t count);
bool StartsText(const std::string &prefix, const std::string &s);
bool EndsText(const std::string &suffix, const std::string &s);
// Quoted text: QuotedStr doubles inner quotes; DequotedStr undoes it when the text starts with the quote.
std::string QuotedStr(const std::string &s, char quote = '\'');
std::string DequotedStr(const std::string &s, char quote = '\'');

// --- integers --------------------------------------------------------------------------------------
std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);
// Upper-case hexadecimal, padded with zeros to at least `digits`.
std::string IntToHex(uint64_t value, int digits = 0);

// Integer text with the platform's syntax: leading blanks, optional sign, then decimal digits or a
// hexadecimal number after '$', 'x', 'X', '0x' or '0X'. Hexadecimal digits give the two's-complement
// bit pattern of the target width. Anything else, an overflow or trailing characters fail; the
// unsigned forms accept no '-' at all.
bool TryStrToInt(const std::string &s, int32_t &value);
bool TryStrToInt64(const std::string &s, int64_t &value);
bool TryStrToUInt(const std::string &s, uint32_t &value);
bool TryStrToUInt64(const std::string &s, uint64_t &value);
// Strict decimal: optional sign and decimal digits only (no blanks, no prefixes).
bool TryDecimalStrToInt64(const std::string &s, int64_t &value);
// Raise EConvertError "\"s\" is an invalid integer".
int32_t StrToInt(const std::string &s);
int64_t StrToInt64(const std::string &s);
uint32_t StrToUInt(const std::string &s);
uint64_t StrToUInt64(const std::string &s);
int32_t StrToIntDef(const std::string &s, int32_t def);
int64_t StrToInt64Def(const std::string &s, int64_t def);

// --- booleans --------------------------------------------------------------------------------------
// Accepts a number (true when not zero) or the words True/False in any case.
bool TryStrToBool(const std::string &s, bool &value);
// Raises EConvertError "\"s\" is not a valid boolean.".
bool StrToBool(const std::string &s);
bool StrToBoolDef(const std::string &s, bool def);
// "True"/"False"; with useBoolStrs false the numeric form "-1"/"0".
std::string BoolToStr(bool b, bool useBoolStrs = true);

// --- floats ----------------------------------------------------------------------------------------
// General format: `precision` significant digits, plain form when -5 <= decimal exponent < precision,
// otherwise d.dddE[-]x; trailing zeros dropped; "NAN", "INF", "-INF" for the special values.
std::string FloatToStrG(long double value, int precision, char decimalSeparator = '.');
std::string FloatToStr(double value);  // 15 digits, process default decimal separator
std::string FloatToStr(double value, const TFormatSettings &fs);
std::string FloatToStr(long double value, const TFormatSettings &fs);
// Scientific form: `precision` significant digits, then "E", the exponent's sign and at least
// `expDigits` digits ("1.23450000000000E+003"); "NAN", "INF", "-INF" for the special values.
std::string FloatToStrExp(long double value, int precision, int expDigits, char decimalSeparator = '.');
// Inserts the separator between groups of three digits, from the right ("1234567" -> "1,234,567").
std::string GroupThousands(const std::string &digits, char separator);
// Fixed format with `digits` decimals (ffFixed) and with thousands separators (ffNumber).
std::string FloatToStrFixed(long double value, int digits, const TFormatSettings &fs, bool thousands = false);

// Float text: blanks around, optional sign, digits with at most one decimal separator (from the
// settings), optional exponent; "INF"/"NAN" in any case. Correctly rounded.
bool TryStrToFloat(const std::string &s, long double &value, const TFormatSettings &fs);
bool TryStrToFloat(const std::string &s, double &value, const TFormatSettings &fs);
bool TryStrToFloat(const std::string &s, double &value);
// Raise EConvertError "'s' is not a valid floating point value".
long double StrToFloat(const std::string &s, const TFormatSettings &fs);
double StrToFloat(const std::string &s);

// --- rounding (UB-free: NaN and out-of-range values give INT64_MIN, the x87 "indefinite") -----------
int64_t Round(long double v);  // halves to even
int64_t Trunc(long double v);
int64_t Floor(long double v);
int64_t Ceil(long double v);
long double Frac(long double v);

// --- UTF-8 <-> UTF-16 -------------------------------------------------------------------------------
// Invalid UTF-8 becomes U+FFFD; unpaired surrogates in UTF-16 are skipped.
std::u16string Utf8ToUtf16(const std::string &s);
std::string Utf16ToUtf8(const std::u16string &s);
inline std::u16string UTF8Decode(const std::string &s) { return Utf8ToUtf16(s); }
inline std::string UTF8Encode(const std::u16string &s) { return Utf16ToUtf8(s); }
// Buffer form: writes at most maxDestBytes-1 bytes and a terminating zero, never splitting a
// character; returns the bytes written plus one (0 when dest is null or maxDestBytes is 0).
size_t UnicodeToUtf8(char *dest, size_t maxDestBytes, const char16_t *source, size_t sourceChars);
// Buffer form back: at most maxDestChars-1 units plus a zero; returns units written plus one.
size_t Utf8ToUnicode(char16_t *dest, size_t maxDestChars, const char *source, size_t sourceBytes);

// The system's text for an errno value.
std::string SysErrorMessage(int error);

} // namespace bigcommerce
