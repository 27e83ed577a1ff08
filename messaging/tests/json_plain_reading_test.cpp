// Plain JSON text is read straight from the text by the deserializer; a deserializer of a derived class
// always reads through the tokens. Both must build the same tree from every text (classes, values,
// number texts and kinds, sizes, contexts, parents, paths, streams and offsets) and fail alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <sstream>
#include <typeinfo>

#include "messaging/json_deserializer.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

// Reads through the tokens only.
class TTokenDeserializer : public TJSONDeserializer {};

struct TReading {
  TCRJSONValuePtr Value;
  std::string Error;
  int64_t ErrorOffset = -1;
  TStream *Stream = nullptr;
};

// A read-only stream whose bytes are `text` placed at offset `at` (what lies before reads as nothing),
// so a document can sit further into its stream than memory would hold.
class TFarStream : public TStream {
public:
  TFarStream(std::string text, int64_t at) : Text(std::move(text)), At(at), Pos(at) {}
  int32_t Read(void *buffer, int32_t count) override {
    int64_t offset = Pos - At;
    if (offset < 0 || offset >= static_cast<int64_t>(Text.size()) || count <= 0)
      return 0;
    auto n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(Text.size()) - offset));
    std::memcpy(buffer, Text.data() + offset, static_cast<size_t>(n));
    Pos += n;
    return n;
  }
  int32_t Write(const void *, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Pos = (origin == soBeginning ? 0 : origin == soCurrent ? Pos : Size()) + offset;
    return Pos;
  }
  int64_t Size() override { return At + static_cast<int64_t>(Text.size()); }

private:
  std::string Text;
  int64_t At;
  int64_t Pos;
};

// From this offset on, a document is read from a far stream.
constexpr int64_t kFarFrom = int64_t(1) << 30;

// Reads `text` from a stream positioned at `at` (a text reader's offsets count from the stream's
// start) or, when `at` is negative, from the text itself.
template <class D> TReading Read(D &d, const std::string &text, intptr_t context, int64_t at) {
  TReading r;
  TMemoryStream stream;
  std::unique_ptr<TFarStream> far;
  try {
    if (at < 0) {
      r.Value = d.FromText(text, context);
    } else if (at >= kFarFrom) {
      far = std::make_unique<TFarStream>(text, at);
      r.Value = d.FromStream(far.get(), context);
      r.Stream = far.get();
    } else {
      std::string padded(static_cast<size_t>(at), ' ');
      padded += text;
      stream.WriteBuffer(padded.data(), static_cast<int64_t>(padded.size()));
      stream.SetPosition(at);
      r.Value = d.FromStream(&stream, context);
      r.Stream = &stream;
    }
  } catch (const Exception &e) {
    r.Error = e.Message;
  }
  r.ErrorOffset = d.ErrorOffset;
  return r;
}

void SameTree(const TCRJSONValue *a, const TCRJSONValue *b, const TCRJSONValue *parentA,
              const TCRJSONValue *parentB, const std::string &where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a)
    return;
  ASSERT_EQ(typeid(*a), typeid(*b));
  EXPECT_EQ(a->Tag, b->Tag);
  EXPECT_EQ(a->Parent, parentA);
  EXPECT_EQ(b->Parent, parentB);
  EXPECT_EQ(a->ValueSize, b->ValueSize);
  EXPECT_EQ(a->Context, b->Context);
  EXPECT_EQ(a->Path.Text(), b->Path.Text());
  EXPECT_EQ(a->ValueStart, b->ValueStart);
  EXPECT_EQ(a->ValueEnd, b->ValueEnd);
  EXPECT_EQ(static_cast<TStream *>(a->Stream) == nullptr, static_cast<TStream *>(b->Stream) == nullptr);
  if (auto *n = dynamic_cast<const TCRJSONNumber *>(a))
    EXPECT_EQ(n->NumberKind, static_cast<const TCRJSONNumber *>(b)->NumberKind);
  if (auto *s = dynamic_cast<const TCRJSONAnsiString *>(a))
    EXPECT_EQ(s->Value, static_cast<const TCRJSONAnsiString *>(b)->Value);
  if (auto *s = dynamic_cast<const TCRJSONBoolean *>(a))
    EXPECT_EQ(s->Value, static_cast<const TCRJSONBoolean *>(b)->Value);
  if (auto *p = dynamic_cast<const TCRJSONPair *>(a)) {
    auto *q = static_cast<const TCRJSONPair *>(b);
    SameTree(p->Name.get(), q->Name.get(), p, q, where + "/name");
    SameTree(p->Value.get(), q->Value.get(), p, q, where + "/value");
  }
  if (auto *o = dynamic_cast<const TCRJSONObject *>(a)) {
    auto *q = static_cast<const TCRJSONObject *>(b);
    ASSERT_EQ(o->Count(), q->Count());
    for (int i = 0; i < o->Count(); ++i)
      SameTree(o->GetPair(i), q->GetPair(i), o, q, where + "/" + std::to_string(i));
  }
  if (auto *o = dynamic_cast<const TCRJSONArray *>(a)) {
    auto *q = static_cast<const TCRJSONArray *>(b);
    ASSERT_EQ(o->Count(), q->Count());
    for (int i = 0; i < o->Count(); ++i)
      SameTree(o->GetElement(i), q->GetElement(i), o, q, where + "[" + std::to_string(i) + "]");
  }
  // Compound values (extended forms) come only from the token-driven reading; their parts are
  // compared through their text.
  if (a->Tag >= jtObjectId && a->Tag != jtDouble)
    EXPECT_EQ(a->GetAsString(), b->GetAsString());
}

// Both readings of `text` agree, from text and from a stream read from an offset.
void Agree(const std::string &text, const std::string &label, std::initializer_list<int64_t> offsets = {-1, 3}) {
  SCOPED_TRACE(label + ": " + text.substr(0, 200));
  for (int64_t at : offsets) {
    for (intptr_t context : {intptr_t(0), intptr_t(77)}) {
      TJSONDeserializer plain;
      TTokenDeserializer tokens;
      TReading a = Read(plain, text, context, at);
      TReading b = Read(tokens, text, context, at);
      ASSERT_EQ(a.Error, b.Error);
      EXPECT_EQ(a.ErrorOffset, b.ErrorOffset);
      SameTree(a.Value.get(), b.Value.get(), nullptr, nullptr, "root");
      // Containers read from the caller's stream name it as their stream.
      if (a.Value && a.Stream && (a.Value->Tag == jtObject || a.Value->Tag == jtArray))
        EXPECT_EQ(static_cast<TStream *>(a.Value->Stream), a.Stream);
    }
  }
}

TEST(JSONPlainReading, AgreesWithTheTokenReadingOnTheTestSuite) {
  std::filesystem::path dir = std::filesystem::path(BC_SOURCE_DIR) / "tests/data/jsontestsuite/test_parsing";
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    Agree(bigcommerce::testing::ReadFileBytes(entry.path()), entry.path().filename().string());
    ++files;
  }
  EXPECT_GT(files, 300);
}

TEST(JSONPlainReading, AgreesOnEdgeCases) {
  const char *const cases[] = {
      // numbers: kinds follow the tokens (an exponent letter is a word of its own only before a sign)
      "1", "-0", "01", "-01", "1.5", "1e5", "1E5", "1e+5", "1E-5", "-1.25e-3", "1.5E7", "1.", "-", "+1",
      "1e", "1e+", "1x", "[1 ,2 ]", "[1\t]", "[1}", "{\"a\":1}", "{\"a\":-2.5e+10 }", "[1/2]", "[1//c\n]",
      "123456789012345678901234567890", "[1e5x]", "[0.5.5]", "1 2",
      // words
      "true", "false", "null", "TRUE", "True", "nul", "nullx", "[true,false,null]", "[truex]", "tru",
      "[null_]", "[null$]", "[true\xC3\xA9]", "nulL",
      // strings
      "\"\"", "\"a\"", "\"a\\\"b\"", "\"a\\\\\"", "\"a\\\\\\\"b\"", "\"\\u00e9\\n\\t\"", "\"\\x\"", "\"abc",
      "\"abc\\\"", "'a'", "[\"a\" \"b\"]", "\"\xE4\xB8\xAD\"", "\"\\ud800\"", std::string("\"a\0b\"", 5).c_str(),
      // objects and arrays
      "{}", "[]", "{ }", "[ ]", " {\"a\" : [ 1 , {\"b\" : null} ] , \"c\":{}} ", "{\"a\":1,}", "{,\"a\":1}",
      "[1,,2]", "[,1]", "[1,]", "{\"a\" 1}", "{\"a\":}", "{\"a\"}", "{a:1}", "{1:2}", "{\"\":0}",
      "{\"a\":1 \"b\":2}", "[[[]],[{}]]", "{\"a\":{\"a\":{\"a\":[]}}}", "[", "{", "[1", "{\"a\":1",
      "{\"a\":1}x", "[1]]", "\r\n\t [1]\r\n",
      // extended forms and names that look like them
      "{\"$oid\":\"0123456789abcdef01234567\"}", "{\"a\":1,\"$oid\":2}", "{\"\\u0024oid\":1}",
      "{\"$numberLong\":\"5\"}", "{\"$x\":1}", "[{\"$date\":\"2020-01-01\"}]", "{\"$regex\":\"a\",\"$options\":\"i\"}",
      // blanks and stray bytes
      "", " ", "\f[]", "[\f]", "[1]\f", "\x01", "[\x7F]", "/*c*/[1]", "[1/*c*/]",
  };
  for (const char *c : cases)
    Agree(c, "case");
  // Nesting up to and past the limit.
  for (int depth : {TJSONDeserializer::MaxDepth - 1, TJSONDeserializer::MaxDepth, TJSONDeserializer::MaxDepth + 1}) {
    Agree(std::string(depth, '[') + std::string(depth, ']'), "arrays " + std::to_string(depth));
    std::string objects;
    for (int i = 0; i < depth; ++i)
      objects += "{\"k\":";
    objects += "0" + std::string(depth, '}');
    Agree(objects, "objects " + std::to_string(depth));
  }
}

// A document that starts at or just short of 4 GiB into its stream, or far beyond: every offset
// reads back whole (the values' own storage holds 32 bits), in both readings.
TEST(JSONPlainReading, AgreesFarIntoAStream) {
  const int64_t kFourGiB = int64_t(1) << 32;
  const std::initializer_list<int64_t> offsets = {kFourGiB - 40, kFourGiB - 1, kFourGiB, int64_t(5) << 40};
  const std::string doc = R"( {"a": [1, {"b": "x"}, []], "c": {"d": null}, "e": "\u00e9"} )";
  Agree(doc, "far", offsets);
  Agree("[[1],{\"k\":[{}]}]", "far", offsets);
  Agree("[1, 2", "far", offsets);
  for (int64_t at : offsets) {
    SCOPED_TRACE(at);
    TJSONDeserializer d;
    TReading r = Read(d, doc, 0, at);
    ASSERT_TRUE(r.Value);
    auto *root = static_cast<TCRJSONObject *>(r.Value.get());
    EXPECT_EQ(root->ValueStart, at);
    EXPECT_EQ(root->ValueEnd, at + static_cast<int64_t>(doc.size()) - 1);
    EXPECT_EQ(static_cast<TStream *>(root->Stream), r.Stream);
    auto *a = static_cast<TCRJSONArray *>(root->GetPair(0)->Value.get());
    EXPECT_EQ(root->GetPair(0)->ValueStart, at + 2);
    EXPECT_EQ(a->ValueStart, at + 6);
    EXPECT_EQ(a->GetElement(1)->ValueStart, at + 10);
    EXPECT_EQ(a->GetElement(1)->ValueEnd, at + 21);
  }
}

// Generated documents, whole and with bytes changed, dropped or doubled.
TEST(JSONPlainReading, AgreesOnGeneratedAndDamagedDocuments) {
  std::mt19937 rng(20261213);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char *const atoms[] = {"0",      "-12",   "3.25",    "1e9",     "2E-7",   "true",       "false",
                               "null",   "\"\"",  "\"abc\"", "\"q\\\"\"", "\"\\u00e9\"", "\"\xE4\xB8\xAD\"", "-0.0e+1"};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    int k = depth > 4 ? 2 : pick(4);
    std::string blank = pick(4) == 0 ? " \n" : "";
    if (k == 0) {
      std::string s = "{" + blank;
      int n = pick(4);
      for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + blank + "\"k" + std::to_string(pick(5)) + "\"" + blank + ":" + value(depth + 1);
      return s + blank + "}";
    }
    if (k == 1) {
      std::string s = "[";
      int n = pick(4);
      for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + blank + value(depth + 1) + blank;
      return s + "]";
    }
    return blank + atoms[pick(static_cast<int>(std::size(atoms)))] + blank;
  };
  const char damage[] = "{}[],:\"\\ -+.eE0aZ$/*\t";
  for (int i = 0; i < 400; ++i) {
    std::string doc = value(0);
    Agree(doc, "generated");
    for (int j = 0; j < 3 && !doc.empty(); ++j) {
      std::string d = doc;
      size_t at = static_cast<size_t>(pick(static_cast<int>(d.size())));
      switch (pick(3)) {
      case 0:
        d[at] = damage[pick(static_cast<int>(sizeof damage - 1))];
        break;
      case 1:
        d.erase(at, 1);
        break;
      default:
        d.insert(at, 1, d[at]);
        break;
      }
      Agree(d, "damaged");
    }
  }
}

} // namespace
