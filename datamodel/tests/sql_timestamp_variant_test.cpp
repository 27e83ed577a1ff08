// Timestamp variant kinds: conversions checked against Python's datetime, ordering of offset values
// as instants, deep copies and the errors of unsupported conversions.
#include <gtest/gtest.h>

#include "datamodel/sql_timestamp_variant.h"
#include "datamodel/tests/record_list_fixture.h"
#include "rtl/datetime.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "testing/oracle.h"

namespace bigcommerce {
namespace {

// Prints the seven fields as space-separated integers, the same shape as each line the Python
// scripts print, so results compare as plain strings.
std::string Fields(const TSQLTimeStamp &t) {
  return Format("%d %d %d %d %d %d %d", {int(t.Year), int(t.Month), int(t.Day), int(t.Hour), int(t.Minute),
                                         int(t.Second), int(t.Fractions)});
}

// Timestamp text is read with ISO dates under the default settings.
class SQLTimeStampVariantTest : public ::testing::Test {
protected:
  // The defaults are rebuilt and then given ISO dates, so text such as "2024-03-05" parses however
  // the machine is set up.
  void SetUp() override {
    TFormatSettings &fs = DefaultFormatSettings();
    fs = TFormatSettings::Create();
    fs.DateSeparator = '-';
    fs.ShortDateFormat = "yyyy-mm-dd";
  }
  void TearDown() override { DefaultFormatSettings() = Saved; }
  // Copied when the fixture is constructed, which comes before SetUp, so TearDown puts back the
  // settings that were in force before the test.
  TFormatSettings Saved = DefaultFormatSettings();
};

TEST_F(SQLTimeStampVariantTest, DateVariantsConvertLikePythonDatetime) {
  // Whole days and milliseconds, so both sides start from the same instant.
  const std::pair<int, int64_t> instants[] = {
      {0, 0}, {45356, 37230123}, {2, 86399999}, {109574, 1}, {36525, 43200000}};
  // Each instant becomes one " days:ms" argument, and the Python side adds both to 1899-12-30. For
  // example, 37230123 ms prints as 10 20 30 123.
  std::string args, expected;
  for (auto [days, ms] : instants)
    args += Format(" %d:%d", {days, int(ms)});
  std::vector<std::string> lines = testing::Lines(testing::RunPython(
      "import sys, datetime\n"
      "for a in sys.argv[1:]:\n"
      "    d, ms = map(int, a.split(':'))\n"
      "    t = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=d, milliseconds=ms)\n"
      "    print(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000)\n",
      args));
  ASSERT_EQ(lines.size(), std::size(instants));
  for (size_t i = 0; i < lines.size(); ++i) {
    // The day count plus the fraction of a day, for example 2 + 86399999/86400000. Python expects
    // 23:59:59.999 on that same day, so the conversion must not round up into the next day.
    TDateTime dt = instants[i].first + double(instants[i].second) / 86400000.0;
    EXPECT_EQ(Fields(VarToSQLTimeStamp(Variant::FromDate(dt))), lines[i]) << dt;
    EXPECT_EQ(Fields(VarToSQLTimeStamp(Variant(dt))), lines[i]) << dt;
    // Boxing into the timestamp kind and unboxing again must keep the same fields.
    Variant boxed = VarSQLTimeStampCreate(VarToSQLTimeStamp(Variant(dt)));
    EXPECT_EQ(Fields(VarToSQLTimeStamp(boxed)), lines[i]);
  }
}

TEST_F(SQLTimeStampVariantTest, OffsetValuesOrderAsInstantsLikePython) {
  // The first three are the same instant, 08:20:30 UTC, because a text without an offset counts as
  // +00:00. The rest fall at 09:50:00.25, 10:20:00.25 and 11:59:59.999 UTC on the 5th, so the
  // fourth and fifth differ only by their offsets.
  const char *texts[] = {"2024-03-05 10:20:30 +02:00",    "2024-03-05 08:20:30",
                         "2024-03-05 04:50:30 -03:30",    "2024-03-05 23:50:00.25 +14:00",
                         "2024-03-05 09:50:00.25 -00:30", "2024-03-04 23:59:59.999 -12:00"};
  std::string args;
  for (const char *t : texts)
    args += std::string(" '") + t + "'";
  // parse appends " +00:00" when the sixth character from the end is not a sign, then removes the
  // space so fromisoformat accepts the text. Each printed row holds a -1, 0 or 1 for every pair.
  std::vector<std::string> lines = testing::Lines(testing::RunPython(
      "import sys, datetime\n"
      "def parse(s):\n"
      "    if s[-6] not in '+-': s += ' +00:00'\n"
      "    return datetime.datetime.fromisoformat(s.replace(' +', '+').replace(' -', '-'))\n"
      "v = [parse(s) for s in sys.argv[1:]]\n"
      "for a in v:\n"
      "    print(' '.join(str((a > b) - (a < b)) for b in v))\n",
      args));
  ASSERT_EQ(lines.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    Variant a = VarSQLTimeStampOffsetCreate(VarToSQLTimeStampOffset(Variant(texts[i])));
    std::string row;
    for (size_t j = 0; j < std::size(texts); ++j) {
      // The right-hand values are read from UTF-16 text, so the narrow and wide string sources are
      // checked against each other.
      Variant b = VarSQLTimeStampOffsetCreate(VarToSQLTimeStampOffset(Variant::FromOleStr(
          std::u16string(texts[j], texts[j] + std::char_traits<char>::length(texts[j])))));
      TVariantRelationship r = VarCompareValue(a, b);
      // Maps the relationship onto the -1, 0 and 1 that Python prints.
      row += std::string(j ? " " : "") + (r == vrLessThan ? "-1" : r == vrGreaterThan ? "1" : "0");
    }
    EXPECT_EQ(row, lines[i]) << texts[i];
  }
}

TEST_F(SQLTimeStampVariantTest, NullsTextsAndUnsupportedConversions) {
  EXPECT_TRUE(IsNullSQLTimeStamp(VarToSQLTimeStamp(Variant())));
  EXPECT_TRUE(IsNullSQLTimeStamp(VarToSQLTimeStamp(Variant::Null())));
  EXPECT_TRUE(IsNullSQLTimeStampOffset(VarToSQLTimeStampOffset(Variant::Null())));
  EXPECT_TRUE(IsNullSQLTimeStamp(VarToSQLTimeStamp(VarSQLTimeStampCreate(NullSQLTimeStamp))));

  // A text without an offset has offset 0; a date takes the local offset.
  TSQLTimeStampOffset noOffset = VarToSQLTimeStampOffset(Variant("2024-03-05 10:20:30.5"));
  EXPECT_EQ(noOffset.TimeZoneHour, 0);
  // Fractions counts milliseconds here: ".5" is stored as 500.
  EXPECT_EQ(noOffset.Fractions, 500u);
  TSQLTimeStampOffset local = VarToSQLTimeStampOffset(Variant::FromDate(45356.5));
  TSQLTimeStampOffset expectedLocal = DateTimeToSQLTimeStampOffset(45356.5);
  // The expected value comes from the same date rather than a fixed number, because the local
  // offset depends on the machine's time zone.
  EXPECT_EQ(SQLTimeStampOffsetMinutes(local), SQLTimeStampOffsetMinutes(expectedLocal));

  // Narrow text converts to an offset value but not to a plain one, and UTF-16 text converts to
  // neither. A plain timestamp variant does not convert to an offset value either. Only text that
  // cannot be parsed raises a conversion error; every other case is a variant cast error.
  const struct {
    Variant Value;
    bool ToOffset;
    const char *Error;
  } failures[] = {
      {Variant("2024-03-05 10:20:30"), false, "Invalid variant type cast"},
      {Variant(u"2024-03-05 10:20:30"), true, "Invalid variant type cast"},
      {Variant(int32_t(5)), false, "Invalid variant type cast"},
      {Variant(true), true, "Invalid variant type cast"},
      {VarSQLTimeStampCreate(TSQLTimeStamp{2024, 3, 5, 0, 0, 0, 0}), true, "Invalid variant type cast"},
      {Variant("not a time"), true, "Could not parse SQL TimeStamp Offset string"},
  };
  for (const auto &f : failures) {
    try {
      if (f.ToOffset)
        VarToSQLTimeStampOffset(f.Value);
      else
        VarToSQLTimeStamp(f.Value);
      // Reached only when no exception was thrown; the message names the error that was expected.
      ADD_FAILURE() << f.Error;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message, f.Error);
      // The class is checked as well as the message.
      EXPECT_TRUE(std::string(f.Error) == "Could not parse SQL TimeStamp Offset string"
                      ? e.InheritsFrom("EConvertError")
                      : e.InheritsFrom("EVariantError"));
    }
  }
}

TEST_F(SQLTimeStampVariantTest, InvalidValuesLeaveTheDestinationEmpty) {
  Variant v(int32_t(7));
  // February 30 is rejected, and the destination that held an integer ends up empty instead of
  // keeping its old value.
  EXPECT_THROW(VarSQLTimeStampCreate(v, TSQLTimeStamp{2024, 2, 30, 0, 0, 0, 0}), EConvertError);
  EXPECT_TRUE(v.IsEmpty());
  v = Variant(int32_t(7));
  // A time zone hour of 15 is rejected in the same way.
  EXPECT_THROW(VarSQLTimeStampOffsetCreate(v, TSQLTimeStampOffset{2024, 3, 5, 0, 0, 0, 0, 15, 0}),
               EConvertError);
  EXPECT_TRUE(v.IsEmpty());
}

TEST_F(SQLTimeStampVariantTest, CopiesAreDeepAndArithmeticIsRefused) {
  TSQLTimeStamp t{2024, 3, 5, 10, 20, 30, 250};
  Variant a = VarSQLTimeStampCreate(t);
  Variant b = a;
  EXPECT_EQ(b.VType(), SQLTimeStampVariantType().VarType());
  // A copy holds its own instance, so clearing a must leave b's fields intact.
  EXPECT_NE(SQLTimeStampVariantType().GetInstance(a), SQLTimeStampVariantType().GetInstance(b));
  a.Clear();
  EXPECT_EQ(Fields(VarToSQLTimeStamp(b)), "2024 3 5 10 20 30 250");
  // Values that differ only by one in Fractions still order correctly.
  EXPECT_EQ(VarCompareValue(b, VarSQLTimeStampCreate(TSQLTimeStamp{2024, 3, 5, 10, 20, 30, 251})),
            vrLessThan);
  EXPECT_THROW(b + b, EVariantError);
  EXPECT_THROW(b.AsType(varDouble), EVariantError);
  EXPECT_NE(SQLTimeStampVariantType().VarType(), SQLTimeStampOffsetVariantType().VarType());
  EXPECT_EQ(FindCustomVariantType(SQLTimeStampOffsetVariantType().VarType()),
            &SQLTimeStampOffsetVariantType());
}

} // namespace
} // namespace bigcommerce

// Record access reads and writes timestamp fields through the timestamp kinds.
namespace bigcommerce::record_access {
using bigcommerce::testing::TTestList;

TEST_F(SQLTimeStampVariantTest, RecordFieldsReadAndWriteThroughTheKind) {
  // TS holds a plain timestamp and TSO an offset timestamp. The cases cover a leap day, a time
  // with an all-zero date and the smallest date.
  TTestList list{{{"TS", dtSQLTimeStamp}, {"TSO", dtSQLTimeStampOffset}}};
  void *buf = list.NewBuffer();
  const TSQLTimeStamp cases[] = {
      {2024, 2, 29, 13, 45, 30, 250}, {0, 0, 0, 13, 45, 30, 0}, {1, 1, 1, 0, 0, 0, 0}};
  for (const TSQLTimeStamp &ts : cases) {
    SCOPED_TRACE(Fields(ts));
    list.PutFieldAsVariant(list.F(0), buf, VarSQLTimeStampCreate(ts));
    Variant back;
    list.GetFieldAsVariant(list.F(0), buf, back);
    // A value read back must be of the timestamp kind again, not a date or a string.
    ASSERT_NE(SQLTimeStampVariantType().GetInstance(back), nullptr);
    EXPECT_EQ(Fields(VarToSQLTimeStamp(back)), Fields(ts));
  }
  // An offset field stores an offset value whole, and a plain value leaves the offset as it was.
  list.PutFieldAsVariant(list.F(1), buf, VarSQLTimeStampOffsetCreate({2020, 5, 6, 7, 8, 9, 10, 2, 30}));
  // This plain value replaces the date and time but keeps the +02:30 written just before it. The
  // raw slot at DataOffset is read to show that.
  list.PutFieldAsVariant(list.F(1), buf, VarSQLTimeStampCreate({2021, 1, 2, 3, 4, 5, 6}));
  Variant back;
  list.GetFieldAsVariant(list.F(1), buf, back);
  EXPECT_EQ(Fields(VarToSQLTimeStamp(back)), "2021 1 2 3 4 5 6");
  void *slot = static_cast<uint8_t *>(buf) + list.F(1)->DataOffset;
  const auto stored = *static_cast<TSQLTimeStampOffset *>(slot);
  EXPECT_EQ(stored.TimeZoneHour, 2);
  EXPECT_EQ(stored.TimeZoneMinute, 30);
  // Dates and text still write.
  list.PutFieldAsVariant(list.F(0), buf, Variant::FromDate(EncodeDate(2000, 1, 2)));
  list.GetFieldAsVariant(list.F(0), buf, back);
  EXPECT_EQ(Fields(VarToSQLTimeStamp(back)), "2000 1 2 0 0 0 0");
  // This text parses only because SetUp set the date format to yyyy-mm-dd.
  list.PutFieldAsVariant(list.F(0), buf, Variant(std::string("2001-03-04 05:06:07")));
  list.GetFieldAsVariant(list.F(0), buf, back);
  EXPECT_EQ(Fields(VarToSQLTimeStamp(back)), "2001 3 4 5 6 7 0");
  // Releases the buffer that NewBuffer returned.
  list.FreeRecBuf(buf);
}

// Filters compare timestamp fields as dates and times.
TEST_F(SQLTimeStampVariantTest, FiltersCompareTimestampFieldsAsDates) {
  TTestList list{{{"ID", dtInt32}, {"TS", dtSQLTimeStamp}}};
  // Row 1 is one second before the bound of the first filter, and row 3 has only a time.
  list.AppendRow({1, VarSQLTimeStampCreate({2023, 12, 31, 23, 59, 59, 0})});
  list.AppendRow({2, VarSQLTimeStampCreate({2024, 1, 1, 0, 0, 0, 0})});
  list.AppendRow({3, VarSQLTimeStampCreate({0, 0, 0, 6, 30, 0, 0})});
  list.SetFilterText("TS >= '2024-01-01'");
  list.RefreshFilter();
  EXPECT_EQ(list.Column0(), (std::vector<std::string>{"2"}));
  // A number on the right side compares the field as a date value, and only the time-only row
  // falls below 1.
  list.SetFilterText("TS < 1");
  list.RefreshFilter();
  EXPECT_EQ(list.Column0(), (std::vector<std::string>{"3"}));
}

} // namespace bigcommerce::record_access
