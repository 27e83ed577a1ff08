// The text writer's exact output, the text reader's tokens and extended forms, and the deserializer's
// tree building and errors.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/framework_exceptions.h"
#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "messaging/json_text_reader.h"

using namespace bigcommerce;

namespace {

TCRJSONValuePtr Parse(const std::string &text, bool wide = false) {
  TJSONDeserializer d;
  return d.FromText(text, 0, wide);
}

// JSON text of what the text reads as (a root string's or decimal's GetAsString is its raw text).
std::string RoundTrip(const std::string &text) {
  TJSONSerializer s;
  return s.ToText(Parse(text).get());
}

std::string ErrorOf(const std::string &text) {
  try {
    Parse(text);
  } catch (const Exception &e) {
    return e.Message;
  }
  return "";
}

} // namespace

TEST(JSONTextWriter, PrimitiveSequences) {
  TJSONTextWriter w;
  w.WriteObjectBegin(0);
  w.WriteComma(); // nothing right after an opening brace
  w.WriteString("a", true, true);
  w.WriteColon();
  w.WriteInt32(1);
  w.WriteComma();
  w.WriteObjectEnd(); // the trailing comma is overwritten
  EXPECT_EQ(w.GetText(), R"({"a":1})");

  w.Reset();
  w.WriteArrayBegin(0);
  w.WriteInt32(1);
  w.WriteComma();
  w.WriteArrayEnd();
  EXPECT_EQ(w.GetText(), "[1,]");

  w.Reset();
  w.WriteInt64(5, true);
  w.WriteInt64(5, false);
  EXPECT_EQ(w.GetText(), R"({"$numberLong":"5"}5)");

  w.Reset();
  w.WriteBinary(TBytes{1, 2, 3}, 0);
  TObjectIdBytes id;
  for (int i = 0; i < 12; ++i)
    id[i] = static_cast<uint8_t>(i + 1);
  w.WriteObjectId(id);
  EXPECT_EQ(w.GetText(), R"({"$binary":"AQID","$type":"0"}{"$oid":"0102030405060708090A0B0C"})");

  // Without Reset the documents follow each other.
  w.WriteNull();
  EXPECT_EQ(w.GetText(), R"({"$binary":"AQID","$type":"0"}{"$oid":"0102030405060708090A0B0C"}null)");
}

// Output is gathered before it reaches the writer's own stream: the trailing comma is dropped whether
// or not it has reached the stream, the stream holds everything once asked for, and a caller's stream
// receives the same text as the writer's own.
TEST(JSONTextWriter, LongOutputKeepsItsText) {
  for (bool flushed : {false, true}) {
    TJSONTextWriter w;
    w.WriteObjectBegin(0);
    w.WriteString("a", true, true);
    w.WriteColon();
    w.WriteText(std::string(100000, 'x'), false);
    w.WriteComma();
    if (flushed)
      w.Flush();
    w.WriteObjectEnd();
    std::string expected = "{\"a\":" + std::string(100000, 'x') + "}";
    EXPECT_EQ(w.GetText(), expected) << flushed;
    EXPECT_EQ(w.GetStream()->Size(), static_cast<int64_t>(expected.size()));
    w.WriteNull(); // without Reset the next document follows
    EXPECT_EQ(w.GetText(), expected + "null");
    EXPECT_EQ(w.TakeText(), expected + "null");
    EXPECT_EQ(w.GetText(), "");
  }
  std::string doc = "[";
  for (int i = 0; i < 20000; ++i)
    doc += (i ? "," : "") + std::string("{\"k\":\"v") + std::to_string(i) + "\",\"n\":[1,2.5,null]}";
  doc += "]";
  TCRJSONValuePtr tree = Parse(doc);
  TMemoryStream out;
  TJSONSerializer().ToTextStream(tree.get(), &out);
  std::string streamed(static_cast<size_t>(out.Size()), '\0');
  out.SetPosition(0);
  out.ReadBuffer(streamed.data(), out.Size());
  EXPECT_EQ(streamed, doc);
  EXPECT_EQ(TJSONSerializer().ToText(tree.get()), doc);
}

TEST(JSONTextWriter, EscapesStringsAndNamesAndControlBytes) {
  TCRJSONObject o;
  auto pair = std::make_unique<TCRJSONPair>(&o, "a\"b", false);
  pair->SetValue(std::make_unique<TCRJSONAnsiString>(nullptr, std::string("a\"b/c\\d\t\n\x01\x1f\x7f", 12)));
  o.AddPair(std::move(pair));
  // The name cannot close its quotes early, and no raw control byte reaches the output.
  EXPECT_EQ(o.GetAsString(), "{\"a\\\"b\":\"a\\\"b\\/c\\\\d\\t\\n\\u0001\\u001f\x7f\"}");
  EXPECT_EQ(Parse(o.GetAsString())->GetAsString(), o.GetAsString());
}

TEST(JSONTextWriter, DoublesAreShortestAndReadBack) {
  struct Case {
    double v;
    const char *text;
  } cases[] = {{0.5, "0.5"},
               {0.1, "0.1"},
               {1e22, "1e+22"},
               {-0.0, "-0"},
               {5e-324, "5e-324"},
               {1.7976931348623157e308, "1.7976931348623157e+308"},
               {123456789.12345678, "123456789.12345678"}};
  for (const Case &c : cases) {
    TCRJSONDouble d(nullptr, c.v);
    EXPECT_EQ(d.GetAsString(), c.text);
    TCRJSONValuePtr back = Parse(d.GetAsString());
    EXPECT_EQ(std::strtod(static_cast<TCRJSONNumber *>(back.get())->Value.c_str(), nullptr), c.v);
  }
  // JSON has no text for them: infinities and NaN are written as null.
  EXPECT_EQ(TCRJSONDouble(nullptr, 1.0 / 0.0).GetAsString(), "null");
  EXPECT_EQ(TCRJSONDouble(nullptr, -1.0 / 0.0).GetAsString(), "null");
  EXPECT_EQ(TCRJSONDouble(nullptr, std::nan("")).GetAsString(), "null");
}

TEST(JSONTextWriter, ExtendedKindsRoundTripThroughTheTextReader) {
  const char *texts[] = {
      R"({"$oid":"0102030405060708090A0B0C"})",
      R"({"$numberLong":"-9223372036854775808"})",
      R"({"$date":"2021-03-04 05:06:07.890"})",
      R"({"$regex":"^a\\d+","$options":"i"})",
      R"({"$timestamp":{"t":1,"i":2}})",
      R"({"$binary":"AQID","$type":"128"})",
      R"({"$undefined":true})",
      R"J({"$code":"f(\"x\")"})J",
      R"J({"$code":"f()","$scope":{"k":2,"s":"t"}})J",
      R"({"$minkey":1})",
      R"({"$maxkey":1})",
      R"({"$ref":"coll","$id":"0102030405060708090A0B0C"})",
      R"({"$numberDecimal":"-1.5E-7"})",
      R"({"a":[{"$numberLong":"1"},{"b":{"$maxkey":1}}]})",
  };
  for (const char *text : texts)
    EXPECT_EQ(RoundTrip(text), text);
  auto ts = Parse(R"({"$timestamp":{"t":1,"i":2}})");
  ASSERT_EQ(ts->Tag, jtTimestamp);
  EXPECT_EQ(static_cast<TCRJSONTimestamp *>(ts.get())->Time->Value, 1);
  EXPECT_EQ(static_cast<TCRJSONTimestamp *>(ts.get())->Increment->Value, 2);
  EXPECT_EQ(Parse(R"({"$OID":"0102030405060708090A0B0C"})")->Tag, jtObjectId);
}

TEST(JSONTextReader, NumbersBooleansAndBareWords) {
  struct Case {
    const char *text;
    TCRJSONTag tag;
    const char *value;
    TCRJSONTag kind;
  } cases[] = {
      {"-12", jtNumber, "-12", jtInt32},       {"+12", jtNumber, "+12", jtInt32},
      {"1.5", jtNumber, "1.5", jtDouble},      {"1e-5", jtNumber, "1e-5", jtDouble},
      {"1E+5", jtNumber, "1E+5", jtDouble},    {"1e5", jtNumber, "1e5", jtInt32},
      {"007", jtNumber, "007", jtInt32},       {"abc", jtString, "abc", jtNone},
      {"TRUE", jtBoolean, "true", jtNone},     {"Null", jtNull, "null", jtNone},
      {"\"a\\tb\"", jtString, "a\tb", jtNone}, {"\"\\u0041\"", jtString, "A", jtNone},
  };
  for (const Case &c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->Tag, c.tag) << c.text;
    if (c.tag == jtNumber) {
      EXPECT_EQ(static_cast<TCRJSONNumber *>(v.get())->Value, c.value);
      EXPECT_EQ(static_cast<TCRJSONNumber *>(v.get())->NumberKind, c.kind) << c.text;
    } else if (c.tag == jtString) {
      EXPECT_EQ(static_cast<TCRJSONString *>(v.get())->TCRJSONString::GetAsString(), c.value);
    } else {
      EXPECT_EQ(v->GetAsString(), c.value);
    }
  }
  EXPECT_EQ(Parse("'x'"), nullptr);
  EXPECT_EQ(Parse(""), nullptr);
  EXPECT_EQ(Parse("/* c */ 1"), nullptr);
  EXPECT_EQ(RoundTrip("[1 2]"), "[1,2]");
  // A block comment glued to a number is its text, which is no number: it is written as a string.
  EXPECT_EQ(RoundTrip("[1/*c*/,2]"), R"(["1\/*c*\/",2])");
  EXPECT_EQ(ErrorOf("[1//c\n,2]"), "Invalid Array"); // a line comment ends the number
  EXPECT_EQ(RoundTrip("[1,,2]"), "[1,2]");
  EXPECT_EQ(RoundTrip(R"({"a":1 "b":2,})"), R"({"a":1,"b":2})");
  EXPECT_EQ(RoundTrip("{} trailing"), "{}");
  EXPECT_EQ(RoundTrip(R"({"":0})"), R"({"":0})");
  EXPECT_EQ(RoundTrip(R"({"a\u00e9\"":1})"), "{\"a\xC3\xA9\\\"\":1}");
}

TEST(JSONDeserializer, FormatErrors) {
  struct Case {
    const char *text, *error;
  } cases[] = {
      {R"({"a" 1})", "Invalid Object"},
      {R"({"a":})", "Invalid value"},
      {"[1:2 ,:]", "Invalid value"},
      {R"({"a":1])", "Invalid Object"},
      {"[1}", "Invalid Array"},
      {R"({"a": /* c */ 1})", "Invalid value"},
      {R"({"$oid":"0102030405060708090A0B0C","x":1})", "Invalid ObjectId"},
      {R"({"$binary":"AQID","$type":0})", "Invalid Binary"},
      {R"({"$numberLong":5})", "Invalid Int64"},
      {R"({"$timestamp":{"t":-1,"i":2}})", "Invalid TimeStamp"},
      {R"({"$date":"yesterday"})", "Invalid DateTime"},
      {R"({"$numberDecimal":"1"  "x"})", "Invalid Decimal128"},
      {"[true", "Invalid Array"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST(JSONDeserializer, DepthIsBounded) {
  std::string ok =
      std::string(TJSONDeserializer::MaxDepth, '[') + std::string(TJSONDeserializer::MaxDepth, ']');
  EXPECT_EQ(Parse(ok)->Tag, jtArray);
  std::string deep(100000, '[');
  EXPECT_NE(ErrorOf(deep).find("nesting"), std::string::npos);
  std::string objects;
  for (int i = 0; i < 10000; ++i)
    objects += "{\"a\":";
  EXPECT_NE(ErrorOf(objects).find("nesting"), std::string::npos);
}

TEST(JSONDeserializer, ContextPositionsAndWideStrings) {
  TJSONDeserializer d;
  auto v = d.FromText(R"({"a":{"b":1},"c":[2]})", 7, true);
  auto *root = static_cast<TCRJSONObject *>(v.get());
  EXPECT_EQ(root->Context, 7);
  EXPECT_EQ(root->GetPair(0)->Value->Context, 7);
  EXPECT_EQ(root->ValueStart, 0);
  EXPECT_EQ(root->ValueEnd, 21);
  EXPECT_EQ(root->GetPair(0)->Value->ValueStart, 5);
  EXPECT_NE(dynamic_cast<TCRJSONWideString *>(root->GetPair(0)->Name.get()), nullptr);
  auto arr = d.FromText("[{}]", 9);
  EXPECT_EQ(arr->Context, 0);
  EXPECT_EQ(static_cast<TCRJSONArray *>(arr.get())->GetElement(0)->Context, 9);
}

TEST(JSONTextReader, SkipObjectPassesOverOneValue) {
  TJSONTextReader r;
  r.SetText(R"({"a":1,"b":"x}","c":[1,[2]],"d":{"e":{"f":1}}})");
  r.BeginRead();
  ASSERT_EQ(r.ReadTag(), jtObject);
  std::vector<std::string> names;
  for (;;) {
    std::string name;
    r.ReadString(name);
    names.push_back(name);
    ASSERT_TRUE(r.ReadColon());
    r.ReadTag(); // the value's kind; the skip then passes over the rest of it
    r.SkipObject();
    TCRJSONTag t = r.ReadTag();
    if (t == jtObjectEnd)
      break;
    ASSERT_EQ(t, jtComma);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
  r.EndRead();
}

// The reader scans its own copy of a text in place; replacing the source mid-read ends the reading
// instead of leaving the scanner on freed memory, and a new reading sees the new text.
TEST(JSONTextReader, ReplacedSourceEndsTheReading) {
  TJSONTextReader r;
  r.SetText("[1, 2, 3]");
  r.BeginRead();
  EXPECT_EQ(r.ReadTag(), jtArray);
  r.SetText(std::string(1000, ' ') + "{}");
  EXPECT_EQ(r.ReadTag(), jtNone);
  r.EndRead();
  r.BeginRead();
  EXPECT_EQ(r.ReadTag(), jtObject);
  EXPECT_EQ(r.ReadTag(), jtObjectEnd);
  r.EndRead();
}
