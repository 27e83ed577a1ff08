// Text writers, format fitting and timestamp parsing shared by the converters.
#include "conversion/data_converters.h"

#include "conversion/converter_contract.h"

#include <cstring>
#include <mutex>

#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Length bookkeeping shared by the text writers; returns the status and leaves the count of
// characters to write in `destLength` (negative: nothing to write).
TConvertStatus FitLengths(int32_t sourceOffset, int32_t &sourceLength, int32_t destOffset,
                          int32_t &destLength, bool ignoreErrors, bool &write) {
  // Both lengths become counts from their offsets. For example, a source of 10 at offset 2 leaves
  // 8, and a destination capacity of 6 at offset 0 leaves 6. Since 8 > 6, the status is
  // csStringTruncated, and only with ignoreErrors are the first 6 characters written.
  sourceLength -= sourceOffset;
  destLength -= destOffset;
  write = true;
  if (sourceLength <= destLength) {
    destLength = sourceLength;
    return csSuccess;
  }
  // Without ignoreErrors a text that does not fit is not written at all, but the caller still gets
  // the status.
  if (!ignoreErrors)
    write = false;
  return csStringTruncated;
}

template <class Char>
TConvertStatus WriteText(const Char *source, int32_t sourceOffset, int32_t &sourceLength, void *dest,
                         int32_t destOffset, int32_t &destLength, bool ignoreErrors) {
  // A negative length means the source is zero-terminated, so its length is counted up to the
  // first zero character.
  if (sourceLength < 0) {
    sourceLength = 0;
    while (source[sourceLength] != 0)
      ++sourceLength;
  }
  bool write;
  TConvertStatus status = FitLengths(sourceOffset, sourceLength, destOffset, destLength, ignoreErrors, write);
  if (!write)
    return status;
  // destLength is negative when an offset lies past the end of its text or slot; then nothing is
  // copied, but the status and the adjusted length still go back.
  if (destLength >= 0) {
    Char *d = static_cast<Char *>(dest) + destOffset;
    std::memcpy(d, source + sourceOffset, static_cast<size_t>(destLength) * sizeof(Char));
    d[destLength] = 0;
  }
  // Adding the offset back makes destLength the length of the whole destination value, not just
  // the part written here.
  destLength += destOffset;
  return status;
}

// The test looks only at the first `length` characters of `s`. Because it needs length > n, a
// format that is nothing but the tail is left as it is.
bool EndsWith(const std::string &s, size_t length, const char *tail) {
  size_t n = std::strlen(tail);
  return length > n && s.compare(length - n, n, tail) == 0;
}

} // namespace

TConvertStatus TDataConverters::WriteAnsiString(const char *source, int32_t sourceOffset,
                                                int32_t &sourceLength, void *dest, int32_t destOffset,
                                                int32_t &destLength, bool ignoreErrors) {
  return WriteText(source, sourceOffset, sourceLength, dest, destOffset, destLength, ignoreErrors);
}

TConvertStatus TDataConverters::WriteWideString(const char16_t *source, int32_t sourceOffset,
                                                int32_t &sourceLength, void *dest, int32_t destOffset,
                                                int32_t &destLength, bool ignoreErrors) {
  return WriteText(source, sourceOffset, sourceLength, dest, destOffset, destLength, ignoreErrors);
}

std::string TDataConverters::FitDateTimeFormat(const std::string &format, int32_t maxLength) {
  size_t length = format.size();
  // A negative maxLength never passes this test, so the format is always shortened.
  if (maxLength >= 0 && length <= static_cast<size_t>(maxLength))
    return format;
  // Only one AM/PM-style tail is removed, so the result can still be longer than maxLength.
  if (EndsWith(format, length, "AM/PM"))
    length -= 5;
  else if (EndsWith(format, length, "AMPM"))
    length -= 4;
  else if (EndsWith(format, length, "A/P"))
    length -= 3;
  else {
    // Fraction digits are dropped only while the format is too long. "hh:nn:ss.zzz" with maxLength
    // 8 drops all three 'z', and the line below drops the '.', giving "hh:nn:ss". With maxLength
    // 10 it stops at "hh:nn:ss.z".
    while (length > 0 && static_cast<int64_t>(length) > maxLength && format[length - 1] == 'z')
      --length;
    if (length > 0 && format[length - 1] == '.')
      --length;
  }
  // Trim removes the blank that usually sat before the AM/PM tail.
  return Trim(format.substr(0, length));
}

bool TDataConverters::TryParseSQLTimeStamp(const std::string &text, const std::string &format,
                                           TSQLTimeStamp &value) {
  // With no format the text goes straight to the run-time parser, and its fraction is not split
  // off here.
  if (format.empty())
    return TryStrToSQLTimeStamp(Trim(text), value, 3);
  // The settings object is shared by every formatted parse, so the lock is held from setting the
  // patterns to the end of parsing.
  TConverterFormatSettings &parse = ConverterFormatSettings();
  std::lock_guard<std::mutex> guard(parse.Lock);
  TFormatSettings &fs = parse.Settings;
  size_t blank = format.find(' ');
  fs.ShortDateFormat = blank == std::string::npos ? format : format.substr(0, blank);
  fs.LongTimeFormat = blank == std::string::npos ? std::string() : format.substr(blank + 1);
  // Any '-' in the format picks '-' as date separator; otherwise '.' is used.
  fs.DateSeparator = format.find('-') != std::string::npos ? '-' : '.';
  fs.DecimalSeparator = '.';

  // Split off the fraction: the last decimal separator, with a blank somewhere before it and no blank
  // or time separator after it.
  std::string dateTimeText = text;
  int32_t fraction = 0;
  size_t p = std::string::npos;
  // The scan runs from the end and stops at the first blank or time separator, so only a fraction
  // after the seconds is found. The first character is never examined.
  for (size_t i = text.size(); i > 1; --i) {
    char c = text[i - 1];
    if (c == ' ' || c == fs.TimeSeparator)
      break;
    if (c == fs.DecimalSeparator) {
      p = i; // 1-based position
      break;
    }
  }
  // For "10:20:30.5" after a date and a blank, p follows the '.'. The digits "5" are padded to
  // "500000", read as millionths, and the text before the '.' is parsed.
  if (p != std::string::npos && text.find(' ') < p - 1) {
    dateTimeText = text.substr(0, p - 1);
    std::string digits = text.substr(p);
    if (digits.size() < 6)
      digits.append(6 - digits.size(), '0');
    fraction = StrToInt(digits);
  }
  bool ok = TryStrToSQLTimeStampFmt(dateTimeText, value, fs, 3);
  // The fraction is stored even when the date-time part failed to parse.
  value.Fractions = static_cast<uint32_t>(fraction);
  return ok;
}

} // namespace bigcommerce
