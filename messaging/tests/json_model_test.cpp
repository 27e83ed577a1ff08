// The value model (paths, sizes, cloning, assignment, equality, search), the text helpers and the
// decimal128 conversions.
#include <gtest/gtest.h>

#include "foundation/framework_exceptions.h"
#include "messaging/decimal128.h"
#include "messaging/json_deserializer.h"
#include "messaging/json_text.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

TCRJSONValuePtr Parse(const std::string &text) {
  TJSONDeserializer d;
  return d.FromText(text);
}

TCRJSONObject *AsObject(const TCRJSONValuePtr &v) {
  return dynamic_cast<TCRJSONObject *>(v.get());
}

} // namespace

TEST(JSONValue, NewValuesAndStringSizes) {
  TCRJSONNumber n;
  EXPECT_EQ(n.Value, "0");
  EXPECT_EQ(n.NumberKind, jtInt32);
  EXPECT_EQ(TCRJSONDecimal128().Value, "0");
  TCRJSONAnsiString a;
  EXPECT_EQ(a.ValueSize, 1);
  a.SetAsAnsiString("abc");
  EXPECT_EQ(a.ValueSize, 4);
  TCRJSONWideString w;
  EXPECT_EQ(w.ValueSize, 2);
  w.SetAsWideString(u"abc");
  EXPECT_EQ(w.ValueSize, 8);
  TCRJSONObjectId id;
  EXPECT_EQ(id.ValueSize, 0);
  id.SetValue(TObjectIdBytes{});
  EXPECT_EQ(id.ValueSize, 12);
  TCRJSONBytes bytes;
  EXPECT_EQ(bytes.GetValuePtr(), nullptr);
  bytes.SetValueSize(5);
  EXPECT_NE(bytes.GetValuePtr(), nullptr);
  EXPECT_EQ(bytes.Value.size(), 5u);
  EXPECT_THROW(TCRJSONObject().GetValuePtr(), Exception);
  TCRJSONArray arr;
  EXPECT_THROW(arr.AddElement(nullptr), JSONException);
}

TEST(JSONValue, PathsFollowContainersAndRenumberOnRemove) {
  auto v = Parse(R"({"a":{"b":[1,2]}})");
  TCRJSONObject *root = AsObject(v);
  ASSERT_NE(root, nullptr);
  auto *a = static_cast<TCRJSONObject *>(root->GetPair(0)->Value.get());
  auto *b = static_cast<TCRJSONArray *>(a->GetPair(0)->Value.get());
  EXPECT_EQ(a->Path, "a");
  EXPECT_EQ(b->Path, "a.b");
  EXPECT_EQ(b->GetElement(1)->Path, "a.b.1");
  EXPECT_EQ(FindValueByPath(root, "A.B.1"), b->GetElement(1));
  EXPECT_EQ(FindValueByPath(root, "a.c"), nullptr);

  auto three = Parse("[1,2,3]");
  auto *arr = static_cast<TCRJSONArray *>(three.get());
  arr->SetPath("x");
  arr->RemoveElement(arr->GetElement(0));
  ASSERT_EQ(arr->Count(), 2);
  EXPECT_EQ(arr->GetElement(0)->Path, "x.0");
  EXPECT_EQ(arr->GetElement(1)->Path, "x.1");
  EXPECT_EQ(static_cast<TCRJSONNumber *>(arr->GetElement(0))->Value, "2");
}

TEST(JSONValue, CloneAssignAndEquality) {
  auto v = Parse(R"J({"id":1,"Name":"x","list":[true,null],"code":{"$code":"f()","$scope":{"k":2}}})J");
  TCRJSONObject *root = AsObject(v);
  EXPECT_EQ(root->GetPairByName("ID"), root->GetPair(0));
  TCRJSONValuePtr copy = root->Clone(nullptr, 42);
  EXPECT_EQ(copy->Context, 42);
  EXPECT_TRUE(copy->IsEqual(root));
  EXPECT_EQ(copy->GetAsString(), root->GetAsString());

  // Equality compares kinds and structure, not scalar payloads; member order matters.
  EXPECT_TRUE(Parse("1")->IsEqual(Parse("2").get()));
  EXPECT_FALSE(Parse(R"({"a":1,"b":2})")->IsEqual(Parse(R"({"b":2,"a":1})").get()));

  // Assign copies members that both sides have and leaves the rest.
  auto target = Parse(R"({"a":"old","b":"keep"})");
  auto source = Parse(R"({"a":"new"})");
  target->Assign(source.get());
  EXPECT_EQ(target->GetAsString(), R"({"a":"new","b":"keep"})");
  EXPECT_THROW(target->Assign(Parse("[1]").get()), EInvalidCast);

  TCRJSONWideString wide(nullptr, u"w");
  EXPECT_NE(dynamic_cast<TCRJSONWideString *>(wide.Clone(nullptr, 0).get()), nullptr);
}

TEST(JSONText, QuotesHexAndObjectIds) {
  EXPECT_FALSE(IsQuoted("\""));
  EXPECT_EQ(RemoveQuotes("\"\""), "");
  EXPECT_EQ(AddQuotes("a"), "\"a\"");
  EXPECT_EQ(AddQuotes("\"a\""), "\"a\"");
  const uint8_t bytes[] = {0xAB, 0x01};
  EXPECT_EQ(BytesToHex(bytes, 2), "AB01");

  TObjectIdBytes id;
  ParseObjectId(R"({"$oid": "0102030405060708090a0B0C"})", id);
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(id[11], 12);
  ParseObjectId("0102030405060708090A0B0C", id);
  EXPECT_EQ(id[10], 11);
  EXPECT_THROW(ParseObjectId("0102030405060708090A0B0", id), JSONException);
  EXPECT_THROW(ParseObjectId("0102030405060708090A0B0g", id), JSONException);
}

TEST(JSONText, EscapingRoundTripsEveryByteAndDecodesUnicodeEscapes) {
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  std::string escaped;
  AppendJSONEscaped(escaped, all);
  for (char c : escaped)
    EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "raw control byte in escaped text";
  EXPECT_EQ(UnescapeJSON(escaped), all);

  struct Case {
    const char *in, *out;
  } cases[] = {
      {R"(\u0041\u00e9)", "A\xC3\xA9"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"}, // surrogate pair
      {R"(\ud83d x)", "\xEF\xBF\xBD x"},       // lone high surrogate
      {R"(\ude00)", "\xEF\xBF\xBD"},           // lone low surrogate
      {R"(a\tb)", "a\tb"},
      {R"(\q\u12)", "\\q\\u12"}, // unknown and short escapes keep their backslash
      {"\\", "\\"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(UnescapeJSON(c.in), c.out) << c.in;
}

TEST(Decimal128, TextRoundTripsAndRefusals) {
  for (const char *text : {"123", "-0.5", "0.001", "1E3", "1.5E-7", "-Infinity", "Infinity", "NaN", "0",
                           "1234567890123456789012345678901234", "9.999999999999999999999999999999999E6144",
                           "1E-6176", "-0.00", "1.000"}) {
    TDecimal128 d;
    ASSERT_TRUE(Decimal128FromString(text, d)) << text;
    EXPECT_EQ(Decimal128ToString(d), text);
  }
  TDecimal128 d;
  ASSERT_TRUE(Decimal128FromString("123", d));
  EXPECT_EQ(d.Low, 123u);
  EXPECT_EQ(d.High, 0x3040000000000000ULL);
  ASSERT_TRUE(Decimal128FromString("12abc", d));
  EXPECT_EQ(Decimal128ToString(d), "12");
  ASSERT_TRUE(Decimal128FromString("infinite", d));
  EXPECT_EQ(Decimal128ToString(d), "Infinity");
  ASSERT_TRUE(Decimal128FromString("12345678901234567890123456789012340", d)); // trailing zero: exact
  EXPECT_EQ(Decimal128ToString(d), "1.234567890123456789012345678901234E34");
  for (const char *bad :
       {"1.2.3", "abc", ".", "1e", "", "12345678901234567890123456789012345", "1E6145", "1E-6177"}) {
    EXPECT_FALSE(Decimal128FromString(bad, d)) << bad;
    EXPECT_EQ(d.High, 0x7C00000000000000ULL);
  }
}

// Python's decimal module with the decimal128 context gives the canonical text of random values.
TEST(Decimal128, AgreesWithPythonDecimal) {
  std::string out = bigcommerce::testing::RunPython(R"(
import random, decimal
random.seed(7)
ctx = decimal.Context(prec=34, Emax=6144, Emin=-6143, capitals=1, clamp=1)
for i in range(300):
    digits = ''.join(random.choice('0123456789') for _ in range(random.randint(1, 34)))
    e = random.choice([random.randint(-40, 40), random.randint(-6176, 6111 - len(digits) + 1)])
    d = decimal.Decimal((random.randint(0, 1), tuple(int(c) for c in digits), e))
    print(str(ctx.create_decimal(d)).replace("E+", "E"))  # this system writes no plus sign
)");
  for (const std::string &line : bigcommerce::testing::Lines(out)) {
    TDecimal128 d;
    ASSERT_TRUE(Decimal128FromString(line, d)) << line;
    EXPECT_EQ(Decimal128ToString(d), line);
  }
}
