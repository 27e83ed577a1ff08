// Helpers of the value converters: writing text into a destination slot, fitting a date-time format
// to a text destination, and parsing timestamp text.
#pragma once
#include <cstdint>
#include <string>

#include "conversion/convert_info.h"
#include "datamodel/sql_timestamp.h"

namespace bigcommerce {

// The converter family and its shared helpers. A namespace rather than a class, so that every
// converter unit can add its own members; callers write TDataConverters::Int8ToUInt8 either way.
namespace TDataConverters {

  // Copy SourceLength characters from Source + SourceOffset to Dest + DestOffset followed by a zero
  // character. A negative SourceLength measures the text up to its first zero. On return DestLength
  // is the length of the whole destination value; csStringTruncated when it does not fit (with
  // `ignoreErrors` the text is cut, otherwise nothing is written).
  TConvertStatus WriteAnsiString(const char *source, int32_t sourceOffset, int32_t &sourceLength,
                                        void *dest, int32_t destOffset, int32_t &destLength,
                                        bool ignoreErrors);
  TConvertStatus WriteWideString(const char16_t *source, int32_t sourceOffset, int32_t &sourceLength,
                                        void *dest, int32_t destOffset, int32_t &destLength,
                                        bool ignoreErrors);

  // The format shortened so its text fits `maxLength` characters: a trailing AM/PM, AMPM or A/P goes
  // first, else trailing fraction digits and their separator.
  std::string FitDateTimeFormat(const std::string &format, int32_t maxLength);

  // Parses timestamp text by a "<date format> <time format>" format (an empty format takes the default
  // settings); fractions after the seconds are read as millionths of a second. Raises EConvertError
  // when the fraction holds something other than digits.
  bool TryParseSQLTimeStamp(const std::string &text, const std::string &format, TSQLTimeStamp &value);
} // namespace TDataConverters

} // namespace bigcommerce
