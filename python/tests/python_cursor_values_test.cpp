// Field data to Python values for the kinds the record store can hold but the demo store does not
// produce by default: packed decimals, currency, timestamps with a fraction, and refused kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "python/py_ref.h"
#include "python/python_cursor.h"
#include "rtl/bcd.h"

using namespace bigcommerce;

namespace {

std::string Repr(PyObject *o) {
  PyRef text(PyObject_Repr(o));
  return text ? PyUnicode_AsUTF8(text.get()) : "<error>";
}

template <class T> PyRef Convert(const T &value, uint16_t dataType, uint16_t length = 0) {
  return PyRef(DbValueToPython(&value, ptUnknown, dataType, length));
}

} // namespace

TEST(CursorValues, DecimalsKeepEveryDigit) {
  for (const char *text : {"12345678901234567890.123456789", "-0.000000000000000001", "0"}) {
    TBcd bcd = StrToBcd(text);
    PyRef decimal(PyImport_ImportModule("decimal"));
    PyRef expected(PyObject_CallMethod(decimal.get(), "Decimal", "s", text));
    PyRef value = Convert(bcd, dtFmtBCD);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(std::string(Py_TYPE(value.get())->tp_name), "decimal.Decimal");
    EXPECT_EQ(PyObject_RichCompareBool(value.get(), expected.get(), Py_EQ), 1) << Repr(value.get());
  }
}

TEST(CursorValues, BcdIsTheStoredCurrencyInteger) {
  // dtBCD values are kept as ten-thousandths in a 64-bit integer.
  EXPECT_EQ(Repr(Convert(int64_t(-922337203685477580), dtBCD).get()), "Decimal('-92233720368547.7580')");
  EXPECT_EQ(Repr(Convert(int64_t(123), dtBCD).get()), "Decimal('0.0123')");
  EXPECT_EQ(Repr(Convert(INT64_MIN, dtBCD).get()), "Decimal('-922337203685477.5808')");
}

TEST(CursorValues, CurrencyIsTheStoredDouble) {
  // The record store keeps currency as an IEEE double, so 12.3456 is not read as a scaled integer.
  EXPECT_EQ(Repr(Convert(12.3456, dtCurrency).get()), "12.3456");
}

TEST(CursorValues, TimestampFractionsAreMilliseconds) {
  TSQLTimeStamp ts{2024, 2, 29, 23, 59, 58, 789};
  EXPECT_EQ(Repr(Convert(ts, dtSQLTimeStamp).get()), "datetime.datetime(2024, 2, 29, 23, 59, 58, 789000)");
  // A fraction that cannot be milliseconds is refused rather than read as microseconds.
  ts.Fractions = 789000;
  EXPECT_THROW(Convert(ts, dtSQLTimeStamp), Exception);
  TSQLTimeStampOffset offset{2024, 1, 2, 3, 4, 5, 6, -5, 30};
  EXPECT_EQ(Repr(Convert(offset, dtSQLTimeStampOffset).get()),
            "datetime.datetime(2024, 1, 2, 3, 4, 5, 6000, "
            "tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=66600)))");
}

TEST(CursorValues, DatesFromTheirOutwardForms) {
  EXPECT_EQ(Repr(Convert(int32_t(693594), dtDate).get()), "datetime.date(1899, 12, 30)");
  EXPECT_EQ(Repr(Convert(int32_t(1), dtDate).get()), "datetime.date(1, 1, 1)");
  EXPECT_EQ(Repr(Convert(int32_t(45296789), dtTime).get()), "datetime.time(12, 34, 56, 789000)");
  try {
    Convert(int32_t(0), dtDate);
    FAIL() << "day 0 has no date";
  } catch (const Exception &e) {
    EXPECT_STREQ(e.what(), "cannot create `datetime.date` from the value");
  }
}

TEST(CursorValues, IntegerEdgesAndRefusedKinds) {
  EXPECT_EQ(Repr(Convert(uint64_t(UINT64_MAX), dtUInt64).get()), "18446744073709551615");
  EXPECT_EQ(Repr(Convert(int16_t(-1), dtInt8).get()), "-1");
  EXPECT_EQ(Repr(Convert(uint16_t(0xFFFF), dtBoolean).get()), "True");
  EXPECT_EQ(Convert(int64_t(0), dtVariantVector).get(), Py_None);
}
