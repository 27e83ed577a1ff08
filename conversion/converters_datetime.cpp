// Converters from dates, times, millisecond date-times and SQL timestamp records, and the text, memo
// and byte-image write paths they share.
#include "conversion/converters_datetime.h"

#include <algorithm>
#include <cstring>

#include "conversion/converter_contract.h"
#include "conversion/converter_family.h"
#include "conversion/data_converters.h"
#include "conversion/date_time_helpers.h"
#include "conversion/string_binary_helpers.h"
#include "datamodel/sql_timestamp.h"
#include "datamodel/variant_object.h"
#include "rtl/codepages.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

namespace ConverterWritePaths {

namespace {

// True only for the two UTF-16 text destinations; every other type passed here takes the 8-bit
// branch of WriteFormattedText.
bool IsWide(uint16_t destType) {
  return destType == dtWideString || destType == dtHeapWideString;
}

} // namespace

TConvertStatus WriteFormattedText(TConvertInfo &info, uint16_t destType, TConvertStatus own,
                                  const std::string &text) {
  TConvertStatus written;
  if (IsWide(destType)) {
    // The text is produced as 8-bit text in the default system code page and widened here, so
    // SourceLength counts UTF-16 units. Under a multi-byte code page this can be fewer than
    // text.size().
    std::u16string wide = CodePageConverter(DefaultSystemCodePage()).ToUnicode(text);
    info.SourceLength = static_cast<int32_t>(wide.size());
    // Within the wide branch, anything other than dtWideString goes to the heap writer.
    written =
        destType == dtWideString
            ? TDataConverters::WriteWideString(wide.c_str(), 0, info.SourceLength, info.Dest, info.DestOffset,
                                               info.DestLength, info.IgnoreConvertErrors)
            : TDataConverters::WriteHeapWideString(info.StringHeap, wide.c_str(), 0, info.SourceLength,
                                                   info.Dest, info.DestOffset, info.DestLength,
                                                   info.IgnoreConvertErrors);
  } else {
    info.SourceLength = static_cast<int32_t>(text.size());
    // Within the 8-bit branch, any destType other than dtString reaches the heap ANSI writer, so a
    // non-text type passed by mistake is written there too.
    written =
        destType == dtString
            ? TDataConverters::WriteAnsiString(text.c_str(), 0, info.SourceLength, info.Dest, info.DestOffset,
                                               info.DestLength, info.IgnoreConvertErrors)
            : TDataConverters::WriteHeapAnsiString(info.StringHeap, text.c_str(), 0, info.SourceLength,
                                                   info.Dest, info.DestOffset, info.DestLength,
                                                   info.IgnoreConvertErrors);
  }
  // The writer has already run, so a failed read still leaves its text (the empty string from
  // FromDateTimeValue) in the destination. The caller's failure, such as csInvalidDateTimeValue,
  // outranks whatever the writer reported.
  if (own != csSuccess)
    return own;
  // Only csStringTruncated is renamed. For example, a formatted date-time longer than DestLength
  // comes back as csValueOverflow, and every other writer status passes through unchanged.
  return written == csStringTruncated ? csValueOverflow : written;
}

TConvertStatus WriteMemoText(TConvertInfo &info, uint16_t destType, TConvertStatus own,
                             const std::string &text) {
  TConvertStatus written;
  if (destType == dtWideMemo) {
    std::u16string wide = CodePageConverter(DefaultSystemCodePage()).ToUnicode(text);
    // Unlike WriteFormattedText, SourceOffset and SourceLength are passed as the caller left them
    // rather than reset from the text's length.
    written = TDataConverters::WriteWideStringToBlob(wide, info.SourceOffset, info.SourceLength, info.Dest,
                                                     info.DestOffset, info.DestLength,
                                                     info.IgnoreConvertErrors, true);
  } else {
    // Every destType other than dtWideMemo is written as 8-bit text.
    written =
        TDataConverters::WriteAnsiStringToBlob(text, info.SourceOffset, info.SourceLength, info.Dest,
                                               info.DestOffset, info.DestLength, info.IgnoreConvertErrors);
  }
  // No mapping of truncation here: the blob writer's status is returned as it is whenever the
  // caller's own status is csSuccess.
  return own != csSuccess ? own : written;
}

TConvertStatus WriteByteImage(TConvertInfo &info, uint16_t destType, int32_t width) {
  // The heap and blob writers below read SourceLength from offset 0, so setting it to width makes
  // them take the whole raw value.
  info.SourceLength = width;
  switch (destType) {
  case dtBytes:
  case dtVarBytes: {
    // DestLength is the capacity and stays as it was.
    int32_t count = width;
    TConvertStatus status = csSuccess;
    // Example: an 8-byte date-time into DestLength 4 gives csBinaryTruncated. Without
    // IgnoreConvertErrors nothing is written; with it, the first 4 bytes are copied. A negative
    // DestLength copies 0 bytes.
    if (width > info.DestLength) {
      status = csBinaryTruncated;
      if (!info.IgnoreConvertErrors)
        return status;
      count = std::max(info.DestLength, 0);
    }
    auto *dest = static_cast<uint8_t *>(info.Dest);
    // A dtVarBytes slot starts with a 2-byte count holding the number of bytes actually copied
    // after any cut, followed by the bytes.
    if (destType == dtVarBytes) {
      WriteValue<uint16_t>(dest, static_cast<uint16_t>(count));
      dest += 2;
    }
    // The source's raw bytes are copied unchecked: an invalid date or time reaches a binary
    // destination unchanged.
    std::memcpy(dest, info.Source, static_cast<size_t>(count));
    return status;
  }
  // The heap and blob writers apply their own length checks and IgnoreConvertErrors handling; the
  // destination offset is always 0 here.
  case dtHeapBytes:
    return TDataConverters::WriteHeapBytes(info.StringHeap, info.Source, 0, info.SourceLength, info.Dest, 0,
                                           info.DestLength, info.IgnoreConvertErrors);
  case dtHeapVarBytes:
    return TDataConverters::WriteHeapVarBytes(info.StringHeap, info.Source, 0, info.SourceLength, info.Dest,
                                              0, info.DestLength, info.IgnoreConvertErrors);
  // dtBlob and any type not listed above land in the blob writer.
  default:
    return TDataConverters::WriteBlob(info.Source, 0, info.SourceLength, info.Dest, 0, info.DestLength,
                                      info.IgnoreConvertErrors);
  }
}

} // namespace ConverterWritePaths

namespace {

using namespace ConverterWritePaths;

// These predicates are constexpr so that FromDateTimeValue and FromSQLTimeStamp can select whole
// branches with if constexpr.
constexpr bool IsTextType(uint16_t t) {
  return t == dtString || t == dtWideString || t == dtHeapString || t == dtHeapWideString;
}
constexpr bool IsMemoType(uint16_t t) {
  return t == dtMemo || t == dtWideMemo;
}
constexpr bool IsImageType(uint16_t t) {
  return t == dtBytes || t == dtVarBytes || t == dtHeapBytes || t == dtHeapVarBytes || t == dtBlob;
}

// Reads a date, time or millisecond source into its (Time, Date) pair; an invalid part is replaced
// (day 693594, time 0) and reported as csInvalidDateTimeValue.
TConvertStatus ReadPair(const TConvertInfo &info, uint16_t source, TTimeStamp &ts) {
  // A dtDate source is a single int32 day count with no time part. Zero or a negative count counts
  // as invalid.
  if (source == dtDate) {
    ts = {0, ReadValue<int32_t>(info.Source)};
    if (ts.Date > 0)
      return csSuccess;
    ts.Date = DateDelta;
    return csInvalidDateTimeValue;
  }
  // A dtTime source is an int32 time value paired with DateDelta. Only negative values are
  // rejected; there is no upper bound check.
  if (source == dtTime) {
    ts = {ReadValue<int32_t>(info.Source), DateDelta};
    if (ts.Time >= 0)
      return csSuccess;
    ts.Time = 0;
    return csInvalidDateTimeValue;
  }
  // Every source other than dtDate and dtTime is read as a millisecond date-time, and the checked
  // conversion supplies its own status and pair.
  return TDataConverters::MSecsToTimeStampChecked(info.Source, ts);
}

// Used when FitDateTimeFormat returns an empty format. Dates and times each get their own pattern,
// and any other source gets "c".
const char *DefaultForm(uint16_t source) {
  return source == dtDate ? "ddddd" : source == dtTime ? "tt" : "c";
}

// The pair written into a day, time or millisecond destination, with the truncation checks.
template <uint16_t D>
TConvertStatus WritePair(TConvertInfo &info, TConvertStatus status, const TTimeStamp &ts) {
  // A date destination cannot keep a time part. For example, a date-time at noon gives
  // csDataTruncated. An earlier failure status is kept rather than overwritten.
  if constexpr (D == dtDate) {
    if (status == csSuccess && ts.Time != 0)
      status = csDataTruncated;
  } else if constexpr (D == dtTime) {
    // Pairs from a dtTime source carry DateDelta and pass this check. A date-time whose day is
    // neither 0 nor DateDelta loses its date and reports csDataTruncated.
    if (status == csSuccess && ts.Date != 0 && ts.Date != DateDelta)
      status = csDataTruncated;
  }
  // ShouldWrite decides, from the status and info, whether a failed or truncated value is still
  // stored; when it refuses, the destination is left untouched.
  if (!ShouldWrite(status, info))
    return status;
  // Any destination other than dtDate and dtTime (here dtDateTime) receives the pair as a
  // millisecond double.
  if constexpr (D == dtDate)
    WriteValue<int32_t>(info.Dest, ts.Date);
  else if constexpr (D == dtTime)
    WriteValue<int32_t>(info.Dest, ts.Time);
  else
    WriteValue<double>(info.Dest, TDataConverters::TimeStampToMSecsDouble(ts));
  return status;
}

template <uint16_t S, uint16_t D> TConvertStatus FromDateTimeValue(TConvertInfo &info) {
  // A millisecond date-time is an 8-byte double; the day and time sources are 4-byte int32 values.
  constexpr int32_t width = S == dtDateTime ? 8 : 4;
  // Binary and blob destinations skip ReadPair entirely, so no validity check or replacement
  // applies to them.
  if constexpr (IsImageType(D)) {
    return WriteByteImage(info, D, width);
  } else {
    TTimeStamp ts;
    TConvertStatus status = ReadPair(info, S, ts);
    if constexpr (IsTextType(D) || IsMemoType(D)) {
      std::string text;
      // Text is formatted only from a valid pair. On failure, the empty string still goes through
      // the write path, and the read status is returned.
      if (status == csSuccess) {
        // The requested format is fitted to the destination length before use; an empty result
        // falls back to DefaultForm.
        std::string format = TDataConverters::FitDateTimeFormat(info.Format, info.DestLength);
        text = FormatDateTime(format.empty() ? std::string(DefaultForm(S)) : format, TimeStampToDateTime(ts),
                              DefaultFormatSettings());
      }
      if constexpr (IsTextType(D))
        return WriteFormattedText(info, D, status, text);
      else
        return WriteMemoText(info, D, status, text);
    } else if constexpr (D == dtVariant) {
      // For date and time sources, the raw values overwrite the pair, including any replacement
      // made by ReadPair. For a dtDateTime source, the ReadPair status and pair are kept.
      if constexpr (S != dtDateTime) {
        // No check of its own: an impossible pair fails in the date-time conversion.
        ts = S == dtDate ? TTimeStamp{0, ReadValue<int32_t>(info.Source)}
                         : TTimeStamp{ReadValue<int32_t>(info.Source), DateDelta};
        status = csSuccess;
      }
      if (!ShouldWrite(status, info))
        return status;
      Variant value = Variant::FromDate(TimeStampToDateTime(ts));
      (*static_cast<TVariantObject **>(info.Dest))->Value = value;
      return status;
    } else if constexpr (D == dtSQLTimeStamp || D == dtSQLTimeStampOffset) {
      // When ShouldWrite lets a failed read through, the record is built from ReadPair's
      // replacement pair.
      if (!ShouldWrite(status, info))
        return status;
      if constexpr (D == dtSQLTimeStamp) {
        TSQLTimeStamp record;
        TDataConverters::TimeStampToSQLTimeStamp(ts, record);
        WriteValue(info.Dest, record);
      } else {
        TSQLTimeStampOffset record;
        TDataConverters::TimeStampToSQLTimeStampOffset(ts, record);
        WriteValue(info.Dest, record);
      }
      return status;
    } else {
      // The remaining destinations in the converter list are dtDate, dtTime and dtDateTime.
      return WritePair<D>(info, status, ts);
    }
  }
}

// One timestamp record into the other: the source is copied and checked (the replacement after a
// failed check is written only when errors are ignored), then moved into the destination form.
template <class Source, class Dest>
TConvertStatus CheckedRecordMove(TConvertInfo &info, TConvertStatus (*copyValid)(const void *, Source &),
                                 void (*move)(const Source &, Dest &)) {
  Source copy;
  // copyValid both validates the source and fills copy. Its status decides whether anything is
  // written and is the status returned.
  TConvertStatus status = copyValid(info.Source, copy);
  if (!ShouldWrite(status, info))
    return status;
  Dest result;
  // The move runs on the checked copy, never on Source directly.
  move(copy, result);
  WriteValue(info.Dest, result);
  return status;
}

template <uint16_t S, uint16_t D> TConvertStatus FromSQLTimeStamp(TConvertInfo &info) {
  constexpr bool offset = S == dtSQLTimeStampOffset;
  if constexpr (IsImageType(D)) {
    // Raw record images are copied whole: 20 bytes for the offset form and 16 for the plain
    // record.
    return WriteByteImage(info, D, offset ? 20 : 16);
  } else if constexpr (IsTextType(D) || IsMemoType(D)) {
    // Unlike FromDateTimeValue, there is no fallback when the fitted format is empty; the text
    // helpers receive it as it is.
    std::string format = TDataConverters::FitDateTimeFormat(info.Format, info.DestLength);
    std::string text;
    if constexpr (offset) {
      // The offset form is read in place and given no format settings. The plain record is copied
      // out and formatted with info.FormatSettings when set, or the defaults otherwise.
      TDataConverters::SQLTimeStampOffsetToText(static_cast<const TSQLTimeStampOffset *>(info.Source),
                                                info.SourceScale, text, format);
    } else {
      TSQLTimeStamp record = ReadValue<TSQLTimeStamp>(info.Source);
      TDataConverters::SQLTimeStampToText(&record, info.SourceScale, text, format,
                                          info.FormatSettings ? *info.FormatSettings
                                                              : DefaultFormatSettings());
    }
    // No read status exists on this path, so csSuccess is passed as own and the writer's status
    // decides the result.
    if constexpr (IsTextType(D))
      return WriteFormattedText(info, D, csSuccess, text);
    else
      return WriteMemoText(info, D, csSuccess, text);
  } else if constexpr (D == dtSQLTimeStampOffset) {
    // Reached only for a plain record source. It is checked as a plain record and then moved into
    // the offset form.
    return CheckedRecordMove<TSQLTimeStamp, TSQLTimeStampOffset>(info, TDataConverters::CopyValidSQLTimeStamp,
                                                                 TDataConverters::SQLTimeStampToOffset);
  } else if constexpr (D == dtSQLTimeStamp) {
    // Reached only for an offset source. It is checked in its offset form and then turned into a
    // local plain record.
    return CheckedRecordMove<TSQLTimeStampOffset, TSQLTimeStamp>(
        info, TDataConverters::CopyValidSQLTimeStampOffset, TDataConverters::SQLTimeStampOffsetToLocal);
  } else {
    // This branch serves the dtDate, dtTime and dtDateTime destinations.
    TSQLTimeStamp record;
    if constexpr (offset) // moved into local time before the check
      TDataConverters::SQLTimeStampOffsetToLocal(ReadValue<TSQLTimeStampOffset>(info.Source), record);
    else
      record = ReadValue<TSQLTimeStamp>(info.Source);
    TTimeStamp ts;
    // The conversion status is passed into WritePair, which can add csDataTruncated to a success
    // and lets ShouldWrite decide whether a failure is still written.
    TConvertStatus status = TDataConverters::SQLTimeStampToTimeStamp(record, ts);
    return WritePair<D>(info, status, ts);
  }
}

template <uint16_t S, uint16_t D> TConvertStatus Convert(TConvertInfo &info) {
  // The choice is made at compile time by source: the two record types go to FromSQLTimeStamp, and
  // dates, times and millisecond date-times go to FromDateTimeValue.
  if constexpr (S == dtSQLTimeStamp || S == dtSQLTimeStampOffset)
    return FromSQLTimeStamp<S, D>(info);
  else
    return FromDateTimeValue<S, D>(info);
}

} // namespace

// Each entry gives a converter name with its source and destination type, and these names match
// the declarations in TDataConverters. Date and time sources have no date or time destinations,
// and the record sources have no variant destination.
#define BC_DATETIME_CONVERTERS(X)                                                                            \
  X(DateToDateTime, dtDate, dtDateTime)                                                                      \
  X(DateToSQLTimeStamp, dtDate, dtSQLTimeStamp)                                                              \
  X(DateToSQLTimeStampOffset, dtDate, dtSQLTimeStampOffset)                                                  \
  X(DateToString, dtDate, dtString)                                                                          \
  X(DateToWideString, dtDate, dtWideString)                                                                  \
  X(DateToHeapString, dtDate, dtHeapString)                                                                  \
  X(DateToHeapWideString, dtDate, dtHeapWideString)                                                          \
  X(DateToMemo, dtDate, dtMemo)                                                                              \
  X(DateToWideMemo, dtDate, dtWideMemo)                                                                      \
  X(DateToBytes, dtDate, dtBytes)                                                                            \
  X(DateToVarBytes, dtDate, dtVarBytes)                                                                      \
  X(DateToHeapBytes, dtDate, dtHeapBytes)                                                                    \
  X(DateToHeapVarBytes, dtDate, dtHeapVarBytes)                                                              \
  X(DateToBlob, dtDate, dtBlob)                                                                              \
  X(DateToVariant, dtDate, dtVariant)                                                                        \
  X(TimeToDateTime, dtTime, dtDateTime)                                                                      \
  X(TimeToSQLTimeStamp, dtTime, dtSQLTimeStamp)                                                              \
  X(TimeToSQLTimeStampOffset, dtTime, dtSQLTimeStampOffset)                                                  \
  X(TimeToString, dtTime, dtString)                                                                          \
  X(TimeToWideString, dtTime, dtWideString)                                                                  \
  X(TimeToHeapString, dtTime, dtHeapString)                                                                  \
  X(TimeToHeapWideString, dtTime, dtHeapWideString)                                                          \
  X(TimeToMemo, dtTime, dtMemo)                                                                              \
  X(TimeToWideMemo, dtTime, dtWideMemo)                                                                      \
  X(TimeToBytes, dtTime, dtBytes)                                                                            \
  X(TimeToVarBytes, dtTime, dtVarBytes)                                                                      \
  X(TimeToHeapBytes, dtTime, dtHeapBytes)                                                                    \
  X(TimeToHeapVarBytes, dtTime, dtHeapVarBytes)                                                              \
  X(TimeToBlob, dtTime, dtBlob)                                                                              \
  X(TimeToVariant, dtTime, dtVariant)                                                                        \
  X(DateTimeToDate, dtDateTime, dtDate)                                                                      \
  X(DateTimeToTime, dtDateTime, dtTime)                                                                      \
  X(DateTimeToSQLTimeStamp, dtDateTime, dtSQLTimeStamp)                                                      \
  X(DateTimeToSQLTimeStampOffset, dtDateTime, dtSQLTimeStampOffset)                                          \
  X(DateTimeToString, dtDateTime, dtString)                                                                  \
  X(DateTimeToWideString, dtDateTime, dtWideString)                                                          \
  X(DateTimeToHeapString, dtDateTime, dtHeapString)                                                          \
  X(DateTimeToHeapWideString, dtDateTime, dtHeapWideString)                                                  \
  X(DateTimeToMemo, dtDateTime, dtMemo)                                                                      \
  X(DateTimeToWideMemo, dtDateTime, dtWideMemo)                                                              \
  X(DateTimeToBytes, dtDateTime, dtBytes)                                                                    \
  X(DateTimeToVarBytes, dtDateTime, dtVarBytes)                                                              \
  X(DateTimeToHeapBytes, dtDateTime, dtHeapBytes)                                                            \
  X(DateTimeToHeapVarBytes, dtDateTime, dtHeapVarBytes)                                                      \
  X(DateTimeToBlob, dtDateTime, dtBlob)                                                                      \
  X(DateTimeToVariant, dtDateTime, dtVariant)                                                                \
  X(SQLTimeStampToDate, dtSQLTimeStamp, dtDate)                                                              \
  X(SQLTimeStampToTime, dtSQLTimeStamp, dtTime)                                                              \
  X(SQLTimeStampToDateTime, dtSQLTimeStamp, dtDateTime)                                                      \
  X(SQLTimeStampToSQLTimeStampOffset, dtSQLTimeStamp, dtSQLTimeStampOffset)                                  \
  X(SQLTimeStampToString, dtSQLTimeStamp, dtString)                                                          \
  X(SQLTimeStampToWideString, dtSQLTimeStamp, dtWideString)                                                  \
  X(SQLTimeStampToHeapString, dtSQLTimeStamp, dtHeapString)                                                  \
  X(SQLTimeStampToHeapWideString, dtSQLTimeStamp, dtHeapWideString)                                          \
  X(SQLTimeStampToMemo, dtSQLTimeStamp, dtMemo)                                                              \
  X(SQLTimeStampToWideMemo, dtSQLTimeStamp, dtWideMemo)                                                      \
  X(SQLTimeStampToBytes, dtSQLTimeStamp, dtBytes)                                                            \
  X(SQLTimeStampToVarBytes, dtSQLTimeStamp, dtVarBytes)                                                      \
  X(SQLTimeStampToHeapBytes, dtSQLTimeStamp, dtHeapBytes)                                                    \
  X(SQLTimeStampToHeapVarBytes, dtSQLTimeStamp, dtHeapVarBytes)                                              \
  X(SQLTimeStampToBlob, dtSQLTimeStamp, dtBlob)                                                              \
  X(SQLTimeStampOffsetToDate, dtSQLTimeStampOffset, dtDate)                                                  \
  X(SQLTimeStampOffsetToTime, dtSQLTimeStampOffset, dtTime)                                                  \
  X(SQLTimeStampOffsetToDateTime, dtSQLTimeStampOffset, dtDateTime)                                          \
  X(SQLTimeStampOffsetToSQLTimeStamp, dtSQLTimeStampOffset, dtSQLTimeStamp)                                  \
  X(SQLTimeStampOffsetToString, dtSQLTimeStampOffset, dtString)                                              \
  X(SQLTimeStampOffsetToWideString, dtSQLTimeStampOffset, dtWideString)                                      \
  X(SQLTimeStampOffsetToHeapString, dtSQLTimeStampOffset, dtHeapString)                                      \
  X(SQLTimeStampOffsetToHeapWideString, dtSQLTimeStampOffset, dtHeapWideString)                              \
  X(SQLTimeStampOffsetToMemo, dtSQLTimeStampOffset, dtMemo)                                                  \
  X(SQLTimeStampOffsetToWideMemo, dtSQLTimeStampOffset, dtWideMemo)                                          \
  X(SQLTimeStampOffsetToBytes, dtSQLTimeStampOffset, dtBytes)                                                \
  X(SQLTimeStampOffsetToVarBytes, dtSQLTimeStampOffset, dtVarBytes)                                          \
  X(SQLTimeStampOffsetToHeapBytes, dtSQLTimeStampOffset, dtHeapBytes)                                        \
  X(SQLTimeStampOffsetToHeapVarBytes, dtSQLTimeStampOffset, dtHeapVarBytes)                                  \
  X(SQLTimeStampOffsetToBlob, dtSQLTimeStampOffset, dtBlob)

// The converter list above is handed, under the name datetime, to BC_DATA_CONVERTER_FAMILY
// together with the Convert template dispatch defined in this file.
BC_DATA_CONVERTER_FAMILY(datetime, BC_DATETIME_CONVERTERS);

} // namespace bigcommerce
