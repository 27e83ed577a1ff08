// Values taken as the memory image of a fixed-size destination, as the binary and blob converters
// read them: the read step copies the source's bytes (or reports a wrong size) and the finishing
// step applies the destination's own check and replacement value.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "conversion/converter_contract.h"
#include "conversion/date_time_helpers.h"
#include "datamodel/sql_timestamp.h"

namespace bigcommerce {

// The width in bytes of a destination read as a memory image, or 0 for a type without one.
constexpr int32_t ImageWidth(uint16_t type) {
  switch (type) {
  case dtInt8:
  case dtUInt8:
    return 1;
  case dtInt16:
  case dtUInt16:
  case dtBoolean:
    return 2;
  case dtInt32:
  case dtUInt32:
  case dtSingle:
  case dtDate:
  case dtTime:
    return 4;
  case dtInt64:
  case dtUInt64:
  case dtDouble:
  case dtCurrency:
  case dtBCD:
  case dtDateTime:
    return 8;
  case dtExtended:
    return 10;
  case dtSQLTimeStamp:
    return 16;
  case dtSQLTimeStampOffset:
    return 20;
  case dtFmtBCD:
    return 34;
  default:
    return 0;
  }
}

// 1899-12-30 00:00 as a dtDateTime millisecond count.
constexpr double ZeroDateTimeMSecs = 693594.0 * 86400000.0;

// Reads the image of D through `read(dest, width)`, which copies the bytes (all of them when the
// size is right, the first min(size, width) when it is wrong and errors are ignored) and returns
// csSuccess or its wrong-size status. The destination's check follows: a boolean is normalised, a
// negative day or time and an impossible date-time or timestamp are reported and, when errors are
// ignored, replaced.
template <uint16_t D, class Read> TConvertStatus ReadImageValue(TConvertInfo &info, Read read) {
  constexpr int32_t width = ImageWidth(D);
  const bool ignore = info.IgnoreConvertErrors;
  if constexpr (D == dtBoolean) {
    uint16_t word = 0;
    TConvertStatus status = read(&word, width);
    if (ShouldWrite(status, info))
      WriteBoolean(info.Dest, word != 0);
    return status;
  } else if constexpr (D == dtDate || D == dtTime) {
    TConvertStatus status = read(info.Dest, width);
    if (!ShouldWrite(status, info))
      return status;
    if (ReadValue<int32_t>(info.Dest) < 0) {
      status = csInvalidDateTimeValue;
      if (ignore)
        WriteValue<int32_t>(info.Dest, D == dtDate ? 693594 : 0);
    }
    return status;
  } else if constexpr (D == dtDateTime) {
    TConvertStatus status = read(info.Dest, width);
    if (status == csSuccess) {
      TTimeStamp ts;
      status = TDataConverters::MSecsToTimeStampChecked(info.Dest, ts);
    }
    if (status != csSuccess && ignore)
      WriteValue<double>(info.Dest, ZeroDateTimeMSecs);
    return status;
  } else if constexpr (D == dtSQLTimeStamp || D == dtSQLTimeStampOffset) {
    using TRecord = std::conditional_t<D == dtSQLTimeStamp, TSQLTimeStamp, TSQLTimeStampOffset>;
    static_assert(sizeof(TRecord) == width);
    TRecord record;
    std::memset(&record, 0, sizeof record);
    TConvertStatus status = read(&record, width);
    if (status != csSuccess && !ignore)
      return status;
    TConvertStatus check;
    if constexpr (D == dtSQLTimeStamp)
      check = TDataConverters::ValidateSQLTimeStamp(record);
    else
      check = TDataConverters::ValidateSQLTimeStampOffset(record);
    if (check == csSuccess || ignore)
      std::memcpy(info.Dest, &record, sizeof record);
    return status != csSuccess ? status : check;
  } else {
    static_assert(width > 0);
    return read(info.Dest, width);
  }
}

} // namespace bigcommerce
