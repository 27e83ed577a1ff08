// Converters from dtVariant and dtGuid.
#include "conversion/converters_variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "conversion/converter_family.h"
#include "conversion/string_binary_helpers.h"
#include "conversion/text_destinations.h"
#include "datamodel/variant_object.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "rtl/memory.h"
#include "rtl/system.h"
#include "rtl/variant.h"

namespace bigcommerce {

namespace {

namespace DC = TDataConverters;

const Variant &SourceVariant(const TConvertInfo &info) {
  TVariantObject *object = info.Source ? ReadValue<TVariantObject *>(info.Source) : nullptr;
  Assert(object != nullptr, "", ConversionUnit, __LINE__);
  return object->Value;
}

// Runs a run-time variant conversion; any failure it raises comes back as false.
template <class T, class Get> bool TryVariant(Get get, T &value) {
  try {
    value = get();
    return true;
  } catch (const Exception &) {
    return false;
  }
}

template <class T> constexpr bool IsIntegerType = std::numeric_limits<T>::is_integer;

// A whole number into an integer destination: out of range gives csValueOutOfRange and, when errors
// are ignored, the nearer bound. The value is held wide enough for every signed and unsigned source.
template <class T> TConvertStatus PutInteger(TConvertInfo &info, __int128 value) {
  TConvertStatus status = csSuccess;
  const __int128 lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  if (value < lo || value > hi) {
    status = csValueOutOfRange;
    if (!info.IgnoreConvertErrors)
      return status;
    value = value < lo ? lo : hi;
  }
  WriteValue<T>(info.Dest, static_cast<T>(value));
  return status;
}

// Date-time values whose day number would not fit 32 bits count as unreadable.
constexpr double MaxDateTimeDays = 2147483647.0 - 693594.0 - 1.0;

// Splits a date-time value into the day number (0001-01-01 = 1) and the milliseconds of the day.
void SplitDateTime(double value, int64_t &day, int64_t &msecs) {
  int64_t m = std::llround(value * MSecsPerDay);
  day = m / MSecsPerDay + 693594;
  msecs = std::llabs(m % MSecsPerDay);
}

// Number, boolean and date destinations: the value is converted first; a failed conversion gives the
// row's status and, when errors are ignored, the zero value of the destination.
template <uint16_t D> TConvertStatus VariantValue(TConvertInfo &info) {
  const Variant &v = SourceVariant(info);
  const bool ignore = info.IgnoreConvertErrors;
  if constexpr (D == dtInt8 || D == dtUInt8 || D == dtInt16 || D == dtUInt16 || D == dtInt32 ||
                D == dtUInt32 || D == dtInt64 || D == dtUInt64) {
    // An unsigned 64-bit source is read as such; every other source as a signed 64-bit value (text or
    // a float above its range as an unsigned one), so nothing is cut to 32 bits before the range check.
    __int128 value = 0;
    const auto asUnsigned = [&] { return __int128(v.AsUInt64()); };
    bool ok;
    if (v.Deref().VType() == varUInt64)
      ok = TryVariant(asUnsigned, value);
    else
      ok = TryVariant([&] { return __int128(v.AsInt64()); }, value) || TryVariant(asUnsigned, value);
    TConvertStatus failed = ok ? csSuccess : csInvalidIntegerValue;
    if (!ok && !ignore)
      return failed;
    TConvertStatus status;
    if constexpr (D == dtInt8)
      status = PutInteger<int8_t>(info, value);
    else if constexpr (D == dtUInt8)
      status = PutInteger<uint8_t>(info, value);
    else if constexpr (D == dtInt16)
      status = PutInteger<int16_t>(info, value);
    else if constexpr (D == dtUInt16)
      status = PutInteger<uint16_t>(info, value);
    else if constexpr (D == dtInt32)
      status = PutInteger<int32_t>(info, value);
    else if constexpr (D == dtUInt32)
      status = PutInteger<uint32_t>(info, value);
    else if constexpr (D == dtInt64)
      status = PutInteger<int64_t>(info, value);
    else
      status = PutInteger<uint64_t>(info, value);
    return ok ? status : failed;
  } else if constexpr (D == dtSingle || D == dtDouble || D == dtExtended || D == dtBCD || D == dtFmtBCD) {
    long double value = 0;
    bool ok = TryVariant([&] { return v.AsExtended(); }, value);
    if (!ok && !ignore)
      return csInvalidNumericValue;
    TConvertStatus status = csSuccess;
    if constexpr (D == dtSingle)
      WriteValue<float>(info.Dest, static_cast<float>(value));
    else if constexpr (D == dtDouble)
      WriteValue<double>(info.Dest, static_cast<double>(value));
    else if constexpr (D == dtExtended)
      WriteExtended(info.Dest, value);
    else {
      // The extended value goes on by the extended converter's decimal rule.
      uint8_t extended[16] = {};
      WriteExtended(extended, value);
      TConvertInfo decimal = info;
      decimal.Source = extended;
      decimal.SourceLength = 10;
      status = FindDataConverter(dtExtended, D)(decimal);
      info.DestLength = decimal.DestLength;
    }
    return ok ? status : csInvalidNumericValue;
  } else if constexpr (D == dtBoolean) {
    bool value = false;
    bool ok = TryVariant([&] { return v.AsBoolean(); }, value);
    if (ok || ignore)
      WriteBoolean(info.Dest, value);
    return ok ? csSuccess : csInvalidBooleanValue;
  } else {
    double value = 0;
    if (!TryVariant([&] { return static_cast<double>(v.AsDateTime()); }, value) ||
        !(std::fabs(value) < MaxDateTimeDays)) {
      if (ignore) {
        if constexpr (D == dtDateTime)
          WriteValue<double>(info.Dest, 0.0);
        else
          WriteValue<int32_t>(info.Dest, 0);
      }
      return csInvalidDateTimeValue;
    }
    int64_t day, msecs;
    SplitDateTime(value, day, msecs);
    TConvertStatus status = csSuccess;
    if constexpr (D == dtDate) {
      if (msecs != 0)
        status = csDataTruncated;
      if (ShouldWrite(status, info))
        WriteValue<int32_t>(info.Dest, static_cast<int32_t>(day));
    } else if constexpr (D == dtTime) {
      if (day != 0 && day != 693594)
        status = csDataTruncated;
      if (ShouldWrite(status, info))
        WriteValue<int32_t>(info.Dest, static_cast<int32_t>(msecs));
    } else {
      WriteValue<double>(info.Dest, static_cast<double>(day * MSecsPerDay + msecs));
    }
    return status;
  }
}

// The run-time's 8-bit text of a Variant, except that a date without a whole-day part shows only its
// time of day.
std::string AnsiTextOf(const Variant &v) {
  if (!v.IsCustom()) {
    Variant value = v.Deref();
    if (value.VType() == varDate && std::trunc(value.AsDouble()) == 0)
      return FormatDateTime("tt", value.AsDouble(), DefaultFormatSettings());
  }
  return v.AsString();
}

// Text destinations: the run-time's text of the Variant (Null gives the empty text); a failed
// conversion gives csInvalidDataMapping and, when errors are ignored, the empty text.
template <uint16_t D> TConvertStatus VariantText(TConvertInfo &info) {
  const Variant &v = SourceVariant(info);
  using TText = std::conditional_t<IsWideTextType(D), std::u16string, std::string>;
  TText text;
  bool ok = v.IsNull() || TryVariant(
                              [&] {
                                if constexpr (IsWideTextType(D)) {
                                  if (v.IsCustom())
                                    throw EVariantTypeCastError("Invalid variant type conversion");
                                  if (v.VType() == varOleStr || v.VType() == varUString)
                                    return v.AsUString();
                                  return FromSystemCodePage(AnsiTextOf(v));
                                } else
                                  return AnsiTextOf(v);
                              },
                              text);
  if (!ok) {
    if (!info.IgnoreConvertErrors)
      return csInvalidDataMapping;
    text.clear();
  }
  return WriteWholeText<D>(info, text);
}

// Binary and blob destinations: the raw bytes of the Variant's value.
template <uint16_t D> TConvertStatus VariantBytes(TConvertInfo &info) {
  const void *data;
  int32_t size;
  std::string storage;
  TConvertStatus status = DC::GetVariantBuffer(SourceVariant(info), data, size, storage);
  info.SourceLength = size;
  if (size == 0) {
    info.DestLength = info.DestOffset;
    return status;
  }
  const bool ignore = info.IgnoreConvertErrors;
  if constexpr (D == dtBytes)
    return DC::WriteBytes(data, info.SourceOffset, info.SourceLength, info.Dest, info.DestOffset,
                          info.DestLength, ignore);
  else if constexpr (D == dtVarBytes)
    return DC::WriteVarBytes(data, info.SourceOffset, info.SourceLength, info.Dest, info.DestOffset,
                             info.DestLength, ignore);
  else if constexpr (D == dtHeapBytes)
    return DC::WriteHeapBytes(info.StringHeap, data, info.SourceOffset, info.SourceLength, info.Dest,
                              info.DestOffset, info.DestLength, ignore);
  else if constexpr (D == dtHeapVarBytes)
    return DC::WriteHeapVarBytes(info.StringHeap, data, info.SourceOffset, info.SourceLength, info.Dest,
                                 info.DestOffset, info.DestLength, ignore);
  else
    return DC::WriteBlob(data, info.SourceOffset, info.SourceLength, info.Dest, info.DestOffset,
                         info.DestLength, ignore);
}

// GUID text into text: copied as stored. A UTF-16 destination takes the first SourceLength characters
// (no offset) converted from the system code page.
template <uint16_t D> TConvertStatus GuidText(TConvertInfo &info) {
  const char *chars = static_cast<const char *>(info.Source);
  if constexpr (!IsWideTextType(D)) {
    return WriteTextTo<D>(info, chars);
  } else {
    std::string narrow = info.SourceLength > 0 ? std::string(chars, static_cast<size_t>(info.SourceLength)) : "";
    const int32_t sourceOffset = info.SourceOffset;
    info.SourceOffset = 0;
    TConvertStatus status = WriteWholeText<D>(info, FromSystemCodePage(narrow));
    info.SourceOffset = sourceOffset;
    return status;
  }
}

// GUID text into bytes: 16 bytes in text order; a malformed text gives zero bytes where it cannot be
// read. DestOffset is not applied to the in-record forms.
template <uint16_t D> TConvertStatus GuidBytes(TConvertInfo &info) {
  const char *chars = static_cast<const char *>(info.Source);
  const bool ignore = info.IgnoreConvertErrors;
  if constexpr (D == dtBytes) {
    TConvertStatus status = DC::GuidTextToBytes(chars, info.SourceLength, info.Dest, info.DestLength, ignore);
    info.SourceLength = 16;
    return status;
  } else if constexpr (D == dtVarBytes) {
    TConvertStatus status = DC::GuidTextToBytes(chars, info.SourceLength, static_cast<uint8_t *>(info.Dest) + 2,
                                                info.DestLength, ignore);
    // The length never claims more bytes than the destination holds.
    int32_t count = status == csSuccess || ignore ? std::clamp(info.DestLength, 0, 16) : 0;
    WriteValue<uint16_t>(info.Dest, static_cast<uint16_t>(count));
    info.SourceLength = count;
    return status;
  } else {
    uint8_t bytes[16];
    const TConvertStatus read = DC::GuidTextToBytes(chars, info.SourceLength, bytes, 16, ignore);
    if (read != csSuccess && !ignore)
      return read;
    info.SourceLength = 16;
    TConvertStatus written;
    if constexpr (D == dtHeapBytes)
      written = DC::WriteHeapBytes(info.StringHeap, bytes, 0, info.SourceLength, info.Dest, info.DestOffset,
                                   info.DestLength, ignore);
    else
      written = DC::WriteHeapVarBytes(info.StringHeap, bytes, 0, info.SourceLength, info.Dest,
                                      info.DestOffset, info.DestLength, ignore);
    return read != csSuccess ? read : written;
  }
}

template <uint16_t S, uint16_t D> TConvertStatus Convert(TConvertInfo &info) {
  constexpr bool text = D == dtString || D == dtHeapString || D == dtWideString || D == dtHeapWideString;
  if constexpr (S == dtGuid && text)
    return GuidText<D>(info);
  else if constexpr (S == dtGuid)
    return GuidBytes<D>(info);
  else if constexpr (text)
    return VariantText<D>(info);
  else if constexpr (D == dtBytes || D == dtVarBytes || D == dtHeapBytes || D == dtHeapVarBytes ||
                     D == dtBlob)
    return VariantBytes<D>(info);
  else
    return VariantValue<D>(info);
}

} // namespace

BC_VARIANT_CONVERTERS(BC_DEFINE_NAMED_CONVERTER)

namespace {
const TDataConverterEntry VariantConverters[] = {BC_VARIANT_CONVERTERS(BC_NAMED_CONVERTER_ENTRY)};
} // namespace

BC_DATA_CONVERTERS(variant, VariantConverters);

} // namespace bigcommerce
