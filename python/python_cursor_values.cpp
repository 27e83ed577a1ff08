// Value conversion between field data as the record set hands it out and Python objects, and from
// Python parameter values to the variants that parameters take.
#include "python/python_cursor.h"

#include <datetime.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "python/python_data_type_map.h"
#include "python/python_error.h"
#include "python/python_module.h"
#include "rtl/bcd.h"
#include "rtl/datetime.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {

constexpr int64_t MsPerDay = 86400000;

bool DateTimeApiReady() {
  if (!PyDateTimeAPI)
    PyDateTime_IMPORT;
  if (!PyDateTimeAPI)
    throw EPythonError();
  return true;
}

// decimal.Decimal, looked up once (the module stays loaded for the interpreter's life).
PyObject *DecimalType() {
  static PyObject *type = nullptr;
  if (!type) {
    PyRef module(PyImport_ImportModule("decimal"));
    if (!module)
      throw EPythonError();
    type = PyObject_GetAttrString(module.get(), "Decimal");
    if (!type)
      throw EPythonError();
  }
  return type;
}

PyObject *Checked(PyObject *o) {
  if (!o)
    throw EPythonError();
  return o;
}

PyObject *TextToPython(const char *data, size_t length) {
  return Checked(PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(length), nullptr));
}

// UTF-16 code units, cut at the first zero unit. Text without surrogates is taken as the code points
// it holds, which also lets the interpreter pick its narrowest form in one pass.
PyObject *WideTextToPython(const char16_t *data, size_t length) {
  size_t n = 0;
  bool surrogates = false;
  while (n < length && data[n] != 0) {
    surrogates |= (data[n] & 0xF800) == 0xD800;
    ++n;
  }
  if (!surrogates)
    return Checked(PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, data, static_cast<Py_ssize_t>(n)));
  int order = -1; // little endian
  return Checked(PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(data), static_cast<Py_ssize_t>(n * 2),
                                       nullptr, &order));
}

PyObject *DecimalFromText(const std::string &text) {
  return Checked(PyObject_CallFunction(DecimalType(), "s", text.c_str()));
}

// The date of a day number counted from 0001-01-01 = 1 (693594 is 1899-12-30, day 0 of TDateTime).
void DecodeDayNumber(int64_t day, uint16_t &year, uint16_t &month, uint16_t &dayOfMonth, const char *what) {
  if (day < 1 || day > 3652059)
    throw Exception(Format("cannot create `%s` from the value", {what}));
  DecodeDate(static_cast<TDateTime>(day - 693594), year, month, dayOfMonth);
}

PyObject *DateFromDayNumber(int64_t day) {
  uint16_t y, m, d;
  DecodeDayNumber(day, y, m, d, "datetime.date");
  return Checked(PyDate_FromDate(y, m, d));
}

PyObject *TimeFromMSecs(int64_t ms) {
  if (ms < 0 || ms >= MsPerDay)
    throw Exception("cannot create `datetime.time` from the value");
  return Checked(
      PyTime_FromTime(int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000) * 1000));
}

PyObject *DateTimeFromMSecs(double value) {
  if (!std::isfinite(value))
    throw Exception("cannot create `datetime.datetime` from the value");
  int64_t ms = static_cast<int64_t>(value);
  int64_t day = ms / MsPerDay, rest = ms % MsPerDay;
  uint16_t y, m, d;
  DecodeDayNumber(day, y, m, d, "datetime.datetime");
  return Checked(PyDateTime_FromDateAndTime(y, m, d, int(rest / 3600000), int(rest / 60000 % 60),
                                            int(rest / 1000 % 60), int(rest % 1000) * 1000));
}

// The civil date of a count of days since 1899-12-30 (day 0 of TDateTime) up to 9999-12-31, proleptic
// Gregorian calendar, in unsigned 32-bit multiplications and shifts: the count is moved to a day
// number from 1 March of the year -800 (whole 400-year cycles before year 0, so it is never negative;
// a year from March puts the leap day last), whose century, year of the century and day of that year
// give the date.
void CivilFromDays(int64_t days, int &year, int &month, int &day) {
  constexpr uint32_t Cycles = 2; // of 146,097 days (400 years) before 0000-03-01
  const uint32_t n = uint32_t(days - 25569 + 719468 + 146097 * Cycles);
  const uint32_t n1 = 4 * n + 3;
  const uint32_t century = n1 / 146097;
  const uint32_t n2 = n1 % 146097 / 4 * 4 + 3;
  const uint64_t p2 = uint64_t(2939745) * n2;
  const uint32_t yearOfCentury = uint32_t(p2 >> 32);
  const uint32_t dayOfYear = uint32_t(p2) / 2939745 / 4;
  const uint32_t n3 = 2141 * dayOfYear + 197913;
  const uint32_t afterDecember = dayOfYear >= 306; // January and February count to the next year
  year = int(100 * century + yearOfCentury) - int(400 * Cycles) + int(afterDecember);
  month = int(afterDecember ? (n3 >> 16) - 12 : n3 >> 16);
  day = int((n3 & 0xFFFF) / 2141 + 1);
}

TBlob *BlobAt(const void *data) {
  TSharedObject *object;
  std::memcpy(&object, data, sizeof(object));
  return dynamic_cast<TBlob *>(object);
}

template <class T> T Load(const void *data) {
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

} // namespace

bool IsDecimalValue(PyObject *value) {
  int r = PyObject_IsInstance(value, DecimalType());
  if (r < 0)
    throw EPythonError();
  return r == 1;
}

PyObject *StoredDateTimeToPython(double value, uint16_t dataType) {
  // TDateTime 25569 is 1970-01-01; the whole value is rounded to milliseconds first, as the record
  // store's own conversions do. Values before 1899-12-30 count their time of day backwards and take
  // the general path.
  if (!(value >= 0 && value < 2958466))
    return nullptr;
  DateTimeApiReady();
  const int64_t ms = static_cast<int64_t>(std::nearbyint(value * static_cast<double>(MsPerDay)));
  const int64_t days = ms / MsPerDay, rest = ms % MsPerDay;
  int year, month, day;
  CivilFromDays(days, year, month, day);
  if (year > 9999)
    return nullptr;
  if (dataType == dtDate)
    return Checked(PyDate_FromDate(year, month, day));
  return Checked(PyDateTime_FromDateAndTime(year, month, day, int(rest / 3600000), int(rest / 60000 % 60),
                                            int(rest / 1000 % 60), int(rest % 1000) * 1000));
}

PyObject *DbValueToPython(const void *data, TPythonType kind, uint16_t dataType, uint16_t length) {
  DateTimeApiReady();
  switch (dataType) {
  case dtString:
  case dtFixedString:
  case dtGuid:
  case dtHeapString:
    return TextToPython(static_cast<const char *>(data), length);
  case dtWideString:
  case dtFixedWideString:
  case dtHeapWideString:
    return WideTextToPython(static_cast<const char16_t *>(data), length);
  case dtMemo:
  case dtWideMemo: {
    TBlob *blob = BlobAt(data);
    if (!blob || blob->IsNull())
      Py_RETURN_NONE;
    if (dataType == dtWideMemo) {
      std::u16string text = blob->GetAsWideString();
      return WideTextToPython(text.data(), text.size());
    }
    std::string text = blob->GetAsString();
    return TextToPython(text.data(), text.size());
  }
  case dtInt8:
    return Checked(PyLong_FromLong(Load<int8_t>(data)));
  case dtInt16:
    return Checked(PyLong_FromLong(Load<int16_t>(data)));
  case dtInt32:
    return Checked(PyLong_FromLong(Load<int32_t>(data)));
  case dtInt64:
    return Checked(PyLong_FromLongLong(Load<int64_t>(data)));
  case dtUInt8:
    return Checked(PyLong_FromUnsignedLong(Load<uint8_t>(data)));
  case dtUInt16:
    return Checked(PyLong_FromUnsignedLong(Load<uint16_t>(data)));
  case dtUInt32:
  case dtUInt64:
    return Checked(PyLong_FromUnsignedLongLong(Load<uint64_t>(data)));
  case dtSingle:
  case dtDouble:
  case dtCurrency:
    return Checked(PyFloat_FromDouble(Load<double>(data)));
  case dtExtended:
    return Checked(PyFloat_FromDouble(static_cast<double>(Load<long double>(data))));
  case dtBCD: {
    // The record store keeps dtBCD as a currency value: an integer of ten-thousandths.
    const int64_t scaled = Load<int64_t>(data);
    const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string text =
        std::to_string(magnitude / 10000) + "." + std::to_string(10000 + magnitude % 10000).substr(1);
    return DecimalFromText(scaled < 0 ? "-" + text : text);
  }
  case dtFmtBCD:
    // Every digit kept: a Decimal, never a float that would round it.
    return DecimalFromText(BcdToStr(Load<TBcd>(data)));
  case dtDate:
    return DateFromDayNumber(Load<int32_t>(data));
  case dtTime:
    return TimeFromMSecs(Load<int32_t>(data));
  case dtDateTime:
    return DateTimeFromMSecs(Load<double>(data));
  case dtSQLTimeStamp: {
    TSQLTimeStamp ts = Load<TSQLTimeStamp>(data);
    // The record store counts the fraction in milliseconds.
    if (ts.Fractions > 999)
      throw Exception("cannot create `datetime.datetime` from the value");
    return Checked(PyDateTime_FromDateAndTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second,
                                              int(ts.Fractions) * 1000));
  }
  case dtPythonTime:
  case dtPythonTimeStamp: {
    TPythonTime t = Load<TPythonTime>(data);
    if (dataType == dtPythonTimeStamp) {
      TSQLTimeStamp ts = Load<TSQLTimeStamp>(data);
      t = TPythonTime{ts.Hour, ts.Minute, ts.Second, ts.Fractions};
    }
    return Checked(PyTime_FromTime(t.Hour, t.Minute, t.Second, int(t.Fraction)));
  }
  case dtSQLTimeStampOffset: {
    // An aware datetime: the value with its offset from UTC as a fixed timezone.
    TSQLTimeStampOffset ts = Load<TSQLTimeStampOffset>(data);
    if (ts.Fractions > 999)
      throw Exception("cannot create `datetime.datetime` from the value");
    int offset = ts.TimeZoneHour * 60 + (ts.TimeZoneHour < 0 ? -ts.TimeZoneMinute : ts.TimeZoneMinute);
    PyRef delta(Checked(PyDelta_FromDSU(0, offset * 60, 0)));
    PyRef zone(Checked(PyTimeZone_FromOffset(delta.get())));
    return Checked(PyDateTimeAPI->DateTime_FromDateAndTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute,
                                                           ts.Second, int(ts.Fractions) * 1000, zone.get(),
                                                           PyDateTimeAPI->DateTimeType));
  }
  case dtBoolean:
    return PyBool_FromLong(Load<uint16_t>(data) != 0);
  case dtBytes:
    return Checked(PyBytes_FromStringAndSize(static_cast<const char *>(data), length));
  case dtVarBytes:
  case dtHeapVarBytes: {
    uint16_t n = Load<uint16_t>(data);
    return Checked(PyBytes_FromStringAndSize(static_cast<const char *>(data) + 2, n));
  }
  case dtHeapBytes:
    throw Exception(Format("cannot create `%s` from the value", {"bytes"}));
  case dtBlob: {
    TBlob *blob = BlobAt(data);
    if (!blob || blob->IsNull())
      Py_RETURN_NONE;
    std::vector<uint8_t> bytes(blob->GetSize());
    if (!bytes.empty())
      blob->Read(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    PyRef value(Checked(PyBytes_FromStringAndSize(reinterpret_cast<const char *>(bytes.data()),
                                                  static_cast<Py_ssize_t>(bytes.size()))));
    return Checked(PyObject_CallOneArg(PythonTypeRegistry->BinaryType()->TypeObject(), value.get()));
  }
  default:
    if (kind == ptSpecific)
      throw Exception("unsupported value type");
    Py_RETURN_NONE;
  }
}

bool IsAwareDateTime(PyObject *value) {
  DateTimeApiReady();
  if (!PyDateTime_Check(value))
    return false;
  PyObject *zone = reinterpret_cast<PyDateTime_DateTime *>(value)->hastzinfo
                       ? reinterpret_cast<PyDateTime_DateTime *>(value)->tzinfo
                       : Py_None;
  if (zone == Py_None)
    return false;
  PyRef offset(Checked(PyObject_CallMethod(value, "utcoffset", nullptr)));
  return offset.get() != Py_None;
}

namespace {

// The offset of an aware date-time from UTC, in seconds; whether it is a whole number of minutes. The
// engine's offsets reach 14 hours either way: a whole-minute offset beyond is refused.
PyRef CheckedUtcOffset(PyObject *value, int64_t &seconds, bool &wholeMinutes) {
  PyRef offset(Checked(PyObject_CallMethod(value, "utcoffset", nullptr)));
  seconds = int64_t(PyDateTime_DELTA_GET_DAYS(offset.get())) * 86400 + PyDateTime_DELTA_GET_SECONDS(offset.get());
  wholeMinutes = seconds % 60 == 0 && PyDateTime_DELTA_GET_MICROSECONDS(offset.get()) == 0;
  if (wholeMinutes && (seconds > 14 * 3600 || seconds < -14 * 3600))
    throw EDbApiError(TDbError::DataError, "the offset from UTC is beyond 14 hours");
  return offset;
}

// The UTC time of an aware date-time (still carrying its zone, which the caller ignores).
PyRef UtcTimeOf(PyObject *value, PyObject *offset) {
  PyRef utc(PyNumber_Subtract(value, offset));
  if (!utc) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError))
      throw EPythonError();
    PyErr_Clear();
    throw EDbApiError(TDbError::DataError, "the date-time in UTC is out of range");
  }
  return utc;
}

PyRef UtcTimeOf(PyObject *value) {
  int64_t seconds;
  bool wholeMinutes;
  PyRef offset = CheckedUtcOffset(value, seconds, wholeMinutes);
  return UtcTimeOf(value, offset.get());
}

// An aware date-time as "YYYY-MM-DD HH:MM:SS.fff +HH:MM"; an offset that is no whole number of minutes
// is taken out first (the value in UTC, offset 0).
Variant AwareDateTimeToVariant(PyObject *value) {
  int64_t seconds;
  bool wholeMinutes;
  PyRef offset = CheckedUtcOffset(value, seconds, wholeMinutes);
  PyRef local = PyRef::Borrow(value);
  if (!wholeMinutes) {
    local = UtcTimeOf(value, offset.get());
    seconds = 0;
  }
  PyObject *v = local.get();
  const int minutes = static_cast<int>(seconds / 60), shown = minutes < 0 ? -minutes : minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c%02d:%02d", PyDateTime_GET_YEAR(v),
                PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v), PyDateTime_DATE_GET_HOUR(v),
                PyDateTime_DATE_GET_MINUTE(v), PyDateTime_DATE_GET_SECOND(v),
                PyDateTime_DATE_GET_MICROSECOND(v) / 1000, minutes < 0 ? '-' : '+', shown / 60, shown % 60);
  return Variant(std::string(text));
}

// A str as UTF-16 code units (characters above U+FFFF as surrogate pairs).
std::u16string PythonTextToUtf16(PyObject *value) {
  if (PyUnicode_READY(value) < 0)
    throw EPythonError();
  const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
  const void *data = PyUnicode_DATA(value);
  std::u16string out;
  switch (PyUnicode_KIND(value)) {
  case PyUnicode_1BYTE_KIND: {
    const auto *p = static_cast<const Py_UCS1 *>(data);
    out.assign(p, p + n);
    break;
  }
  case PyUnicode_2BYTE_KIND: {
    const auto *p = static_cast<const Py_UCS2 *>(data);
    out.assign(p, p + n);
    break;
  }
  default: {
    const auto *p = static_cast<const Py_UCS4 *>(data);
    out.reserve(static_cast<size_t>(n) + 8);
    for (Py_ssize_t i = 0; i < n; ++i) {
      const Py_UCS4 c = p[i];
      if (c >= 0x10000) {
        out += char16_t(0xD800 + ((c - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        out += char16_t(c);
      }
    }
  }
  }
  return out;
}

} // namespace

Variant PythonToVariant(PyObject *value, TPythonType kind, uint16_t dataType) {
  DateTimeApiReady();
  if (kind == ptDateTime && dataType == dtSQLTimeStampOffset && IsAwareDateTime(value))
    return AwareDateTimeToVariant(value);
  switch (kind) {
  case ptLong: {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred())
      throw EPythonError();
    // The store's integers are signed 64-bit: anything beyond is out of range, whichever side.
    if (overflow != 0)
      throw EDbApiError(TDbError::DataError, "cannot create value from the int object: out of range");
    return Variant(static_cast<int64_t>(v));
  }
  case ptFloat:
    return Variant(PyFloat_AsDouble(value));
  case ptNaN:
    return Variant(std::nan(""));
  case ptInfinity:
    return Variant(HUGE_VAL);
  case ptNegInfinity:
    return Variant(-HUGE_VAL);
  case ptBool:
    return Variant(value == Py_True);
  case ptUnicode: {
    // A text parameter takes the text as UTF-16, the engine's form, straight from the string's own
    // storage: no UTF-8 copy in between.
    if (dataType == dtString || dataType == dtWideString)
      return Variant(PythonTextToUtf16(value));
    Py_ssize_t length = 0;
    const char *text = PyUnicode_AsUTF8AndSize(value, &length);
    if (!text)
      throw EPythonError();
    return Variant(std::string(text, static_cast<size_t>(length)));
  }
  case ptBytes:
    return BytesToVariant(reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(value)),
                          static_cast<size_t>(PyBytes_GET_SIZE(value)));
  case ptBinary: {
    Py_buffer view;
    if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) < 0) {
      PyErr_Clear();
      throw Exception("the binary object holds no value");
    }
    Variant v = BytesToVariant(static_cast<const uint8_t *>(view.buf), static_cast<size_t>(view.len));
    PyBuffer_Release(&view);
    return v;
  }
  case ptDateTime: {
    // An aware value bound without its offset is its UTC time, the form of the store's date-times.
    PyRef utc;
    if (IsAwareDateTime(value)) {
      utc = UtcTimeOf(value);
      value = utc.get();
    }
    TSQLTimeStamp ts{uint16_t(PyDateTime_GET_YEAR(value)),
                     uint16_t(PyDateTime_GET_MONTH(value)),
                     uint16_t(PyDateTime_GET_DAY(value)),
                     uint16_t(PyDateTime_DATE_GET_HOUR(value)),
                     uint16_t(PyDateTime_DATE_GET_MINUTE(value)),
                     uint16_t(PyDateTime_DATE_GET_SECOND(value)),
                     uint32_t(PyDateTime_DATE_GET_MICROSECOND(value) / 1000)};
    // The provider hands date-times to the engine as date-time values (millisecond precision).
    return Variant::FromDate(
        EncodeDateTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, int(ts.Fractions)));
  }
  case ptDate: {
    int y = PyDateTime_GET_YEAR(value), m = PyDateTime_GET_MONTH(value), d = PyDateTime_GET_DAY(value);
    return Variant::FromDate(EncodeDate(y, m, d));
  }
  case ptTime: {
    int h = PyDateTime_TIME_GET_HOUR(value), mi = PyDateTime_TIME_GET_MINUTE(value),
        s = PyDateTime_TIME_GET_SECOND(value), us = PyDateTime_TIME_GET_MICROSECOND(value);
    return Variant::FromDate(EncodeTime(h, mi, s, us / 1000));
  }
  default:
    if (IsDecimalValue(value)) {
      PyRef finite(Checked(PyObject_CallMethod(value, "is_finite", nullptr)));
      if (finite.get() != Py_True)
        throw EDbApiError(TDbError::DataError, "a decimal NaN or infinity can't be stored");
      // The engine's decimals hold 96 bits of digits: a greater value would be stored and then be
      // unreadable.
      PyRef magnitude(Checked(PyNumber_Absolute(value)));
      PyRef limit(Checked(PyLong_FromString("79228162514264337593543950335", nullptr, 10)));
      const int beyond = PyObject_RichCompareBool(magnitude.get(), limit.get(), Py_GT);
      if (beyond < 0)
        throw EPythonError();
      if (beyond)
        throw EDbApiError(TDbError::DataError, "the decimal is beyond the engine's range");
      PyRef text(Checked(PyObject_Str(value)));
      Py_ssize_t length = 0;
      const char *s = PyUnicode_AsUTF8AndSize(text.get(), &length);
      if (!s)
        throw EPythonError();
      return Variant(std::string(s, static_cast<size_t>(length)));
    }
    throw Exception("unsupported value type");
  }
}

} // namespace bigcommerce
