// Ordering of field values: native comparisons of one kind checked against Python's ordering, text
// comparisons across kinds, binary and partial options, variants, and the null rule.
#include <gtest/gtest.h>

#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/slot_access.h"
#include "datamodel/tests/record_list_fixture.h"
#include "datamodel/variant_object.h"
#include "rtl/strings.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// Passes no null flags and the given compare options through to CompareFieldValue.
int Compare(TData &data, const void *v1, int32_t l1, uint16_t t1, const void *v2, int32_t l2, uint16_t t2,
            TCompareOptions options = 0) {
  return data.CompareFieldValue(v1, l1, t1, v2, l2, t2, false, false, options);
}

// Parses two hexadecimal digits at a time; an odd last digit is ignored and empty text gives no
// bytes.
std::vector<uint8_t> Hex(const std::string &hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

} // namespace

// Python draws the values and orders them; each line is: kind, value 1, value 2, expected result.
TEST(FieldCompare, NativeKindsAgreeWithPython) {
  // Each loop prints six lines, so 200 loops give the 1200 checks asserted at the end. One pair in
  // ten is made equal to test ties. 1 and 2^63 test the sign-bit boundary of unsigned values.
  // Empty bytes print as "-" and blanks as "_" so that each line splits into four fields.
  // Date-times less than a millisecond apart are expected to be equal.
  const std::string script = R"(
import random, struct, datetime
random.seed(7)
def cmp(a, b): return (a > b) - (a < b)
for _ in range(200):
    a, b = random.randint(-2**63, 2**63 - 1), random.randint(-2**63, 2**63 - 1)
    if random.random() < 0.1: b = a
    print('i64', a, b, cmp(a, b))
    a, b = random.randint(0, 2**64 - 1), random.choice([random.randint(0, 2**64 - 1), 1, 2**63])
    print('u64', a, b, cmp(a, b))
    x, y = random.uniform(-1e6, 1e6), random.uniform(-1e6, 1e6)
    print('dbl', repr(x), repr(y), cmp(x, y))
    n = random.randint(0, 6)
    a = bytes(random.randint(0, 3) for _ in range(n)); b = bytes(random.randint(0, 3) for _ in range(random.randint(0, 6)))
    print('bin', a.hex() or '-', b.hex() or '-', cmp(a, b))
    s = ''.join(random.choice('aAbB0 ~') for _ in range(random.randint(1, 5)))
    t = ''.join(random.choice('aAbB0 ~') for _ in range(random.randint(1, 5)))
    print('ord', s.replace(' ', '_'), t.replace(' ', '_'), cmp(s.encode(), t.encode()))
    base = datetime.datetime(1899, 12, 30)
    d1 = base + datetime.timedelta(days=random.randint(-1000, 60000), microseconds=random.randint(0, 86399999999))
    d2 = d1 + datetime.timedelta(microseconds=random.choice([-2000, -500, 0, 300, 900, 1500, 86400000000]))
    days = lambda d: (d - base) / datetime.timedelta(days=1)
    print('dt', repr(days(d1)), repr(days(d2)), 0 if abs(d1 - d2) < datetime.timedelta(milliseconds=1) else cmp(d1, d2))
)";
  TTestList data({});
  int checked = 0;
  for (const std::string &line : Lines(RunPython(script))) {
    const std::vector<std::string> f = SplitFields(line);
    ASSERT_EQ(f.size(), 4u) << line;
    const int expected = std::stoi(f[3]);
    // 99 is never a valid result, so a kind that matches no branch fails the check.
    int got = 99;
    if (f[0] == "i64") {
      const int64_t a = std::stoll(f[1]), b = std::stoll(f[2]);
      got = Compare(data, &a, 0, dtInt64, &b, 0, dtInt64);
    } else if (f[0] == "u64") {
      const uint64_t a = std::stoull(f[1]), b = std::stoull(f[2]);
      got = Compare(data, &a, 0, dtUInt64, &b, 0, dtUInt64);
    } else if (f[0] == "dbl") {
      const double a = std::stod(f[1]), b = std::stod(f[2]);
      got = Compare(data, &a, 0, dtDouble, &b, 0, dtDouble);
    } else if (f[0] == "bin") {
      // "-" stands for an empty byte string.
      const std::vector<uint8_t> a = Hex(f[1] == "-" ? "" : f[1]), b = Hex(f[2] == "-" ? "" : f[2]);
      got = Compare(data, a.data(), int32_t(a.size()), dtVarBytes, b.data(), int32_t(b.size()), dtVarBytes);
    } else if (f[0] == "ord") {
      std::string a = f[1], b = f[2];
      // The underscores printed by Python stand for blanks and are turned back before comparing.
      std::replace(a.begin(), a.end(), '_', ' ');
      std::replace(b.begin(), b.end(), '_', ' ');
      // The ordinal option compares the bytes as Python's bytes ordering does.
      got = Compare(data, a.c_str(), int32_t(a.size()), dtString, b.c_str(), int32_t(b.size()), dtString,
                    coOrdinalCompare);
    } else if (f[0] == "dt") {
      const double a = std::stod(f[1]), b = std::stod(f[2]);
      got = Compare(data, &a, 0, dtDateTime, &b, 0, dtDateTime);
    }
    EXPECT_EQ(got, expected) << line;
    ++checked;
  }
  EXPECT_EQ(checked, 1200);
}

TEST(FieldCompare, EdgeCasesOfOneKind) {
  TTestList data({});
  const uint8_t ab00[] = {0x41, 0x42, 0, 0}, ab[] = {0x41, 0x42}, ac[] = {0x41, 0x43};
  // Fixed bytes ignore trailing zeros in either order, so "AB" with two zeros equals "AB".
  EXPECT_EQ(Compare(data, ab00, 4, dtBytes, ab, 2, dtBytes), 0);
  EXPECT_EQ(Compare(data, ab, 2, dtBytes, ab00, 4, dtBytes), 0);
  EXPECT_EQ(Compare(data, ab, 2, dtBytes, ac, 2, dtBytes), -1);

  const uint8_t whole[] = {1, 2, 3}, tail[] = {2, 3}, head[] = {1, 2}, miss[] = {3, 1};
  // Partial compare gives 0 when the first value occurs within the second: {2,3} is found in
  // {1,2,3}, {3,1} is not, and the longer {1,2,3} cannot occur in {1,2}.
  EXPECT_EQ(Compare(data, whole, 3, dtVarBytes, whole, 3, dtVarBytes, coPartialCompare), 0);
  EXPECT_EQ(Compare(data, tail, 2, dtVarBytes, whole, 3, dtVarBytes, coPartialCompare), 0);
  EXPECT_EQ(Compare(data, miss, 2, dtVarBytes, whole, 3, dtVarBytes, coPartialCompare), 1);
  EXPECT_EQ(Compare(data, whole, 3, dtVarBytes, head, 2, dtVarBytes, coPartialCompare), 1);
  // Partial key gives 0 when the first value is a prefix of the second, but not the other way
  // round.
  EXPECT_EQ(Compare(data, head, 2, dtVarBytes, whole, 3, dtVarBytes, coPartialKey), 0);
  EXPECT_EQ(Compare(data, whole, 3, dtVarBytes, head, 2, dtVarBytes, coPartialKey), 1);

  const uint16_t f = 0, t = 0xFFFF;
  // Booleans order false before true, with true stored as 0xFFFF.
  EXPECT_EQ(Compare(data, &f, 0, dtBoolean, &t, 0, dtBoolean), -1);
  EXPECT_EQ(Compare(data, &t, 0, dtBoolean, &t, 0, dtBoolean), 0);

  // A double against a date compares as a date-time, within the millisecond tolerance.
  const double day = 45352.5, close = 45352.5 + 0.5 / 86400000;
  EXPECT_EQ(Compare(data, &day, 0, dtDouble, &close, 0, dtDateTime), 0);
  // Compared as two doubles, the same values differ by the half millisecond.
  EXPECT_EQ(Compare(data, &day, 0, dtDouble, &close, 0, dtDouble), -1);

  // Decimal values compare by signed value, e.g. 12.5 > 0.5 > -0.75.
  const TBcd a = StrToBcd("0.5"), b = StrToBcd("-0.75"), c = StrToBcd("12.5");
  EXPECT_EQ(Compare(data, &a, 0, dtFmtBCD, &b, 0, dtFmtBCD), 1);
  EXPECT_EQ(Compare(data, &b, 0, dtFmtBCD, &a, 0, dtFmtBCD), -1);
  EXPECT_EQ(Compare(data, &c, 0, dtFmtBCD, &a, 0, dtFmtBCD), 1);

  // Both codes are refused as comparison kinds, with the code named in the message.
  for (uint16_t code : {dtExtended, dtHeapBytes}) {
    try {
      Compare(data, ab00, 0, code, ab00, 0, code);
      ADD_FAILURE() << code;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message, "Internal error in TData.InternalCompareFieldValuer.\r\nInvalid ValueType: " +
                               std::to_string(code));
    }
  }
}

TEST(FieldCompare, TextAgainstOtherKinds) {
  TTestList data({});
  const int32_t ten = 10, minus = -42;
  const uint64_t huge = 18446744073709551615ull;
  const double half = 0.5;
  const struct {
    std::string Text;
    const void *Value;
    uint16_t Type;
    TCompareOptions Options;
    int Expected;
  } cases[] = {
      {"1", &ten, dtInt32, coPartialKey, 0}, // "1" is a prefix of "10"
      {"1", &ten, dtInt32, 0, -1},
      {"10", &ten, dtInt32, 0, 0},
      {"-42", &minus, dtInt32, 0, 0},
      {"18446744073709551615", &huge, dtUInt64, 0, 0},
      {"0.5", &half, dtDouble, 0, 0},
      {"0", &ten, dtInt32, coPartialCompare, 0}, // occurs in "10"
      {"2", &ten, dtInt32, coPartialCompare, 1},
      {"", &ten, dtInt32, coPartialKey, -1}, // an empty key compares the whole text
  };
  for (const auto &c : cases)
    EXPECT_EQ(Compare(data, c.Text.c_str(), int32_t(c.Text.size()), dtString, c.Value, 0, c.Type, c.Options),
              c.Expected)
        << c.Text << " vs code " << c.Type;

  // A GUID second value compares without regard to case.
  const char *guidLower = "{6f9619ff-8b86-d011-b42d-00c04fc964ff}";
  const char *guidUpper = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  // A GUID second value ignores letter case, while the ordinal text comparison on the next line
  // sees the difference.
  EXPECT_EQ(Compare(data, guidLower, 38, dtString, guidUpper, 38, dtGuid), 0);
  EXPECT_NE(Compare(data, guidLower, 38, dtString, guidUpper, 38, dtString, coOrdinalCompare), 0);

  // UTF-16 text against 8-bit text and numbers.
  const std::u16string wide = u"\u00e9t\u00e9";
  const std::string utf8 = "\xc3\xa9t\xc3\xa9";
  // UTF-16 text equals the same letters in 8-bit UTF-8, although the unit counts differ (3 and 5).
  EXPECT_EQ(Compare(data, wide.c_str(), int32_t(wide.size()), dtWideString, utf8.c_str(),
                    int32_t(utf8.size()), dtString),
            0);
  const std::u16string wideTen = u"10";
  EXPECT_EQ(Compare(data, wideTen.c_str(), 2, dtWideString, &ten, 0, dtInt32), 0);

  // Trimming of the other text follows the switches.
  const char *padded = "ab  ";
  // TrimVarChar decides whether the blanks of the padded second value count.
  data.TrimVarChar = true;
  EXPECT_EQ(Compare(data, "ab", 2, dtString, padded, 4, dtString), 0);
  data.TrimVarChar = false;
  EXPECT_EQ(Compare(data, "ab", 2, dtString, padded, 4, dtString), -1);

  // Case-insensitive same-kind text.
  EXPECT_EQ(Compare(data, "Apple", 5, dtString, "apple", 5, dtString, coCaseInsensitive), 0);

  const double dt = 45352.0;
  // Text cannot be compared with an object-typed value, so EConvertError is raised.
  EXPECT_THROW(Compare(data, "x", 1, dtString, &dt, 0, dtObjectTyped35), EConvertError);
}

TEST(FieldCompare, VariantsAndBlobs) {
  TTestList list({{"v", dtVariant}, {"w", dtVariant}, {"m", dtMemo}});
  void *buf = list.NewBuffer();
  auto slot = [&](int f) { return static_cast<uint8_t *>(buf) + list.F(f)->DataOffset; };
  // Each Variant field's slot holds a Variant object, and its value is replaced in place.
  auto put = [&](int f, const Variant &v) { static_cast<TVariantObject *>(LoadRef(slot(f)))->Value = v; };
  auto cmp = [&] { return Compare(list, slot(0), 0, dtVariant, slot(1), 0, dtVariant); };
  const uint8_t bytes[] = {1, 2};
  const struct {
    Variant A, B;
    int Expected;
  } cases[] = {
      {Variant::Null(), BytesToVariant(bytes, 2), -1},
      {BytesToVariant(bytes, 2), Variant::Null(), 1},
      {BytesToVariant(bytes, 2), BytesToVariant(bytes, 1), 1},
      {BytesToVariant(bytes, 1), BytesToVariant(bytes + 1, 1), -1},
      {BytesToVariant(nullptr, 0), BytesToVariant(bytes, 1), -1},
      {Variant(int32_t(3)), Variant(2.5), 1},
      {Variant(int16_t(2)), Variant(int64_t(2)), 0},
      {Variant("b"), Variant("a"), 1},
      {Variant(true), Variant(int32_t(5)), 1}, // no common kind: by type word
      {Variant("5"), Variant(true), -1},       // text against another kind: as text
  };
  for (const auto &c : cases) {
    put(0, c.A);
    put(1, c.B);
    EXPECT_EQ(cmp(), c.Expected) << VarToStr(c.A) << " vs " << VarToStr(c.B);
  }
  list.GetBlob(list.F(2), buf)->SetAsAnsiString("memo");
  // The memo is compared by its blob content, so "memo" equals and "memp" orders after it.
  EXPECT_EQ(Compare(list, slot(2), 0, dtMemo, "memo", 4, dtString), 0);
  EXPECT_EQ(Compare(list, slot(2), 0, dtMemo, "memp", 4, dtString), -1);
  list.FreeComplexFields(buf, true);
  list.FreeRecBuf(buf);
}

TEST(FieldCompare, NullsComeFirstUnlessInverted) {
  TTestList list({{"n", dtInt32}});
  void *a = list.NewBuffer();
  void *b = list.NewBuffer();
  const int32_t one = 1, two = 2;
  list.PutField(list.F(0), b, &two, 0, false);
  // a is new and holds null, which orders before b's 2; coInvertNullOrder flips this to 1, and two
  // nulls compare equal.
  EXPECT_EQ(list.CompareFieldsEx(a, b, list.F(0), 0), -1);
  EXPECT_EQ(list.CompareFieldsEx(b, a, list.F(0), 0), 1);
  EXPECT_EQ(list.CompareFieldsEx(a, b, list.F(0), coInvertNullOrder), 1);
  EXPECT_EQ(list.CompareFieldsEx(a, a, list.F(0), 0), 0);
  list.PutField(list.F(0), a, &one, 0, false);
  EXPECT_EQ(list.CompareFieldsEx(a, b, list.F(0), 0), -1);
  // A bare value of the field's kind is compared with the field in record b, and 2 equals 2.
  EXPECT_EQ(list.CompareFields(&two, 0, dtInt32, list.F(0), b, 0), 0);
  list.FreeRecBuf(a);
  list.FreeRecBuf(b);
}
