// Text writers, format fitting and timestamp parsing of the converters.
#include <gtest/gtest.h>

#include <cstring>

#include "conversion/data_converters.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

// Fitting cuts trailing fraction letters or drops the AM/PM part to meet the length. A date-only
// format is returned whole even when it is longer than the limit, and "h:n" is kept at limit 1.
TEST(DataConverters, FitDateTimeFormat) {
  struct Case {
    const char *format;
    int32_t max;
    const char *fitted;
  } cases[] = {
      {"hh:nn:ss.zzz", 8, "hh:nn:ss"}, {"hh:nn:ss.zzz", 10, "hh:nn:ss.z"},
      {"hh:nn AM/PM", 5, "hh:nn"},     {"yyyy-mm-dd hh:nn:ss AM/PM", 19, "yyyy-mm-dd hh:nn:ss"},
      {"hh:nn AMPM", 3, "hh:nn"},      {"h:n A/P", 1, "h:n"},
      {"yyyy-mm-dd", 4, "yyyy-mm-dd"}, {"", 0, ""},
      {"hh:nn:ss", 8, "hh:nn:ss"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TDataConverters::FitDateTimeFormat(c.format, c.max), c.fitted) << c.format;
}

TEST(DataConverters, WriteAnsiStringCutsOnlyWhenAllowed) {
  char dest[8];
  std::memset(dest, 'x', sizeof dest);
  int32_t sourceLength = 5, destLength = 3;
  // Without permission to cut, five characters into three report csStringTruncated and leave dest
  // untouched.
  EXPECT_EQ(TDataConverters::WriteAnsiString("12345", 0, sourceLength, dest, 0, destLength, false),
            csStringTruncated);
  EXPECT_EQ(dest[0], 'x');

  sourceLength = 5;
  destLength = 3;
  // With permission, the first three characters are written and terminated. destLength is the
  // written count, and sourceLength keeps 5.
  EXPECT_EQ(TDataConverters::WriteAnsiString("12345", 0, sourceLength, dest, 0, destLength, true),
            csStringTruncated);
  EXPECT_STREQ(dest, "123");
  EXPECT_EQ(destLength, 3);
  EXPECT_EQ(sourceLength, 5);

  // A negative length measures the text; offsets on both sides count in the result.
  std::memcpy(dest, "ab", 2);
  // Length -1 measures "xyz" from offset 1 as 2 characters, written after dest offset 2. So
  // destLength is 4, the offset plus the written count.
  sourceLength = -1;
  destLength = 8;
  EXPECT_EQ(TDataConverters::WriteAnsiString("xyz", 1, sourceLength, dest, 2, destLength, false), csSuccess);
  EXPECT_STREQ(dest, "abyz");
  EXPECT_EQ(destLength, 4);
  EXPECT_EQ(sourceLength, 2);

  char16_t wide[4];
  sourceLength = 2;
  destLength = 4;
  // The wide writer also terminates its text, since the buffer starts uninitialized.
  EXPECT_EQ(TDataConverters::WriteWideString(u"hi", 0, sourceLength, wide, 0, destLength, false), csSuccess);
  EXPECT_EQ(std::u16string(wide), u"hi");
}

TEST(DataConverters, TryParseSQLTimeStampWithFraction) {
  TSQLTimeStamp ts{};
  // Text after the seconds is parsed as a fraction even though the format has none: ".25" gives
  // 250000.
  ASSERT_TRUE(TDataConverters::TryParseSQLTimeStamp("2024-01-02 10:20:30.25", "yyyy-mm-dd hh:nn:ss", ts));
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Month, 1);
  EXPECT_EQ(ts.Day, 2);
  EXPECT_EQ(ts.Hour, 10);
  EXPECT_EQ(ts.Minute, 20);
  EXPECT_EQ(ts.Second, 30);
  EXPECT_EQ(ts.Fractions, 250000u);
  ASSERT_TRUE(TDataConverters::TryParseSQLTimeStamp("02.01.2024 10:20:30", "dd.mm.yyyy hh:nn:ss", ts));
  EXPECT_EQ(ts.Day, 2);
  // Fractions drop back to 0 when the text has none, even though ts held 250000 from the previous
  // parse.
  EXPECT_EQ(ts.Fractions, 0u);
  // Text that does not match returns false, but a fraction containing a non-digit throws
  // EConvertError.
  EXPECT_FALSE(TDataConverters::TryParseSQLTimeStamp("no date", "yyyy-mm-dd hh:nn:ss", ts));
  EXPECT_THROW(TDataConverters::TryParseSQLTimeStamp("2024-01-02 10:20:30.2x", "yyyy-mm-dd hh:nn:ss", ts),
               EConvertError);
}
