// The value model (paths, sizes, cloning, assignment, equality, search), the text helpers and the
// decimal128 conversions.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <vector>
#include <thread>
#include <limits>
#include <atomic>
#include <functional>
#include <unistd.h>

#include "foundation/framework_exceptions.h"
#include "messaging/decimal128.h"
#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "messaging/json_value_pool.h"
#include "messaging/json_text.h"
#include "rtl/streams.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

TCRJSONValuePtr ParseText(const std::string &text) {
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
  auto v = ParseText(R"({"a":{"b":[1,2]}})");
  TCRJSONObject *root = AsObject(v);
  ASSERT_NE(root, nullptr);
  auto *a = static_cast<TCRJSONObject *>(root->GetPair(0)->Value.get());
  auto *b = static_cast<TCRJSONArray *>(a->GetPair(0)->Value.get());
  EXPECT_EQ(a->Path, "a");
  EXPECT_EQ(b->Path, "a.b");
  EXPECT_EQ(b->GetElement(1)->Path, "a.b.1");
  EXPECT_EQ(FindValueByPath(root, "A.B.1"), b->GetElement(1));
  EXPECT_EQ(FindValueByPath(root, "a.c"), nullptr);

  auto three = ParseText("[1,2,3]");
  auto *arr = static_cast<TCRJSONArray *>(three.get());
  arr->SetPath("x");
  arr->RemoveElement(arr->GetElement(0));
  ASSERT_EQ(arr->Count(), 2);
  EXPECT_EQ(arr->GetElement(0)->Path, "x.0");
  EXPECT_EQ(arr->GetElement(1)->Path, "x.1");
  EXPECT_EQ(static_cast<TCRJSONNumber *>(arr->GetElement(0))->Value, "2");
}

TEST(JSONValue, PathsOfHandSetMembersAndParts) {
  auto v = ParseText(R"({"a":{"b":[1,{"c":2}]},"r":{"$regex":"x","$options":"i"}})");
  TCRJSONObject *root = AsObject(v);
  ASSERT_NE(root, nullptr);
  auto *a = static_cast<TCRJSONObject *>(root->GetPair(0)->Value.get());
  auto *b = static_cast<TCRJSONArray *>(a->GetPair(0)->Value.get());
  auto *c = static_cast<TCRJSONObject *>(b->GetElement(1))->GetPair(0)->Value.get();
  auto *r = static_cast<TCRJSONRegex *>(root->GetPair(1)->Value.get());
  EXPECT_EQ(c->Path, "a.b.1.c");
  EXPECT_EQ(r->Options->Path, "r.options");
  // A path set by hand holds until a container above gets a new path.
  c->SetPath("mine");
  EXPECT_EQ(c->Path, "mine");
  EXPECT_EQ(FindValueByPath(root, "mine"), c);
  b->SetPath("mine2");
  EXPECT_EQ(c->Path, "mine2.1.c");
  EXPECT_EQ(b->GetElement(0)->Path, "mine2.0");
  root->SetPath("top");
  EXPECT_EQ(c->Path, "top.a.b.1.c");
  EXPECT_EQ(b->Path, "top.a.b");
  EXPECT_EQ(r->Pattern->Path, "top.r.regex");
  EXPECT_EQ(FindValueByPath(root, "TOP.A.B.1.C"), c);
  // A clone taken alone keeps the text; a clone added to an array takes its place there.
  TCRJSONValuePtr alone = c->Clone(nullptr, 0);
  EXPECT_EQ(alone->Path, "top.a.b.1.c");
  b->AddElement(b->GetElement(1)->Clone(b, 0));
  EXPECT_EQ(static_cast<TCRJSONObject *>(b->GetElement(2))->GetPair(0)->Value->Path, "top.a.b.2.c");
  alone.reset();
  root->SetPath("");
  EXPECT_EQ(static_cast<TCRJSONObject *>(b->GetElement(2))->GetPair(0)->Value->Path, "a.b.2.c");
  EXPECT_TRUE(root->Path.empty());
}

// Run by the test below in a process of its own, so that the peak it measures is this reading's.
TEST(JSONMemory, DISABLED_LongNameOverALongArray) {
  // Under AddressSanitizer the process starts with the sanitizer's own tables, so what counts there is
  // the growth over the start; elsewhere the whole peak.
  long baseline = 0;
#ifdef __SANITIZE_ADDRESS__
  rusage start{};
  getrusage(RUSAGE_SELF, &start);
  baseline = start.ru_maxrss;
#endif
  const std::string key(100000, 'k');
  std::string text = "{\"" + key + "\":[";
  for (int i = 0; i < 20000; ++i)
    text += i ? ",1" : "1";
  text += "]}";
  ASSERT_GT(text.size(), 140000u);
  // The same document as BSON: {key: [1, 1, ...]} with int32 elements named "0", "1", ...
  std::string elements;
  for (int i = 0; i < 20000; ++i) {
    elements += '\x10';
    elements += std::to_string(i);
    elements += std::string("\0\1\0\0\0", 5);
  }
  auto le32 = [](size_t n) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k)
      s[k] = static_cast<char>((n >> (8 * k)) & 0xFF);
    return s;
  };
  std::string array = le32(elements.size() + 5) + elements + std::string(1, '\0');
  std::string body = "\x04" + key + std::string(1, '\0') + array;
  std::string bson = le32(body.size() + 5) + body + std::string(1, '\0');
  for (int form = 0; form < 2; ++form) {
    TJSONDeserializer d;
    TCRJSONValuePtr v;
    if (form == 0) {
      v = d.FromText(text);
    } else {
      TMemoryStream m;
      m.WriteBuffer(bson.data(), static_cast<int64_t>(bson.size()));
      m.SetPosition(0);
      v = d.FromBinaryStream(&m);
    }
    auto *arr = static_cast<TCRJSONArray *>(AsObject(v)->GetPair(0)->Value.get());
    ASSERT_EQ(arr->Count(), 20000);
    EXPECT_EQ(arr->GetElement(19999)->Path, key + ".19999");
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak %ld KiB (start %ld KiB)\n", ru.ru_maxrss, baseline);
  EXPECT_LT(ru.ru_maxrss - baseline, 64 * 1024);
}

// A 140 KB document (one name of 100,000 characters over an array of 20,000 elements) read as text
// and as BSON stays within 64 MiB at its peak.
TEST(JSONMemory, LongNameOverALongArrayStaysSmall) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::string limit;
#ifndef __SANITIZE_ADDRESS__
  limit = "ulimit -v 1048576; "; // a runaway reading ends in this process, not in the machine's memory
#else
  limit = "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0 "; // freed blocks are not held back
#endif
  std::string out = bigcommerce::testing::RunCommand(
      limit + "'" + exe +
      "' --gtest_also_run_disabled_tests --gtest_filter=JSONMemory.DISABLED_LongNameOverALongArray 2>&1; echo rc=$?");
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  EXPECT_NE(out.find("peak "), std::string::npos) << out;
}

// Every class reads and writes its stream and offsets like plain fields: the classes that keep them
// themselves and the scalars whose hand-set values are kept aside; a freed value leaves nothing behind
// for the next value made in its place, and copying one value's fields into another copies the values.
TEST(JSONValue, SourceFieldsReadLikeFields) {
  TMemoryStream stream;
  std::vector<std::function<TCRJSONValuePtr()>> makers = {
      [] { return std::make_unique<TCRJSONNull>(); },     [] { return std::make_unique<TCRJSONAnsiString>(); },
      [] { return std::make_unique<TCRJSONNumber>(); },   [] { return std::make_unique<TCRJSONBoolean>(); },
      [] { return std::make_unique<TCRJSONPair>(); },     [] { return std::make_unique<TCRJSONObject>(); },
      [] { return std::make_unique<TCRJSONArray>(); },    [] { return std::make_unique<TCRJSONRegex>(); },
      [] { return std::make_unique<TCRJSONTimestamp>(); }, [] { return std::make_unique<TCRJSONDBPointer>(); },
      [] { return std::make_unique<TCRJSONBinary>(); },   [] { return std::make_unique<TCRJSONInt64>(); }};
  for (size_t k = 0; k < makers.size(); ++k) {
    SCOPED_TRACE(k);
    TCRJSONValuePtr v = makers[k]();
    EXPECT_EQ(static_cast<TStream *>(v->Stream), nullptr);
    EXPECT_EQ(v->ValueStart, 0);
    EXPECT_EQ(v->ValueEnd, 0);
    v->Stream = &stream;
    v->ValueStart = 40 + static_cast<int64_t>(k);
    v->ValueEnd = int64_t(1) << 40;
    EXPECT_EQ(v->Stream->Size(), 0);
    EXPECT_EQ(v->ValueStart, 40 + static_cast<int64_t>(k));
    EXPECT_EQ(v->ValueEnd - v->ValueStart, (int64_t(1) << 40) - 40 - static_cast<int64_t>(k));
    TCRJSONValuePtr other = makers[k]();
    other->ValueStart = v->ValueEnd;
    EXPECT_EQ(other->ValueStart, int64_t(1) << 40);
    EXPECT_EQ(v->ValueStart, 40 + static_cast<int64_t>(k));
    // Freed values leave no fields behind for what is made in their place.
    v.reset();
    other.reset();
    for (int i = 0; i < 4; ++i) {
      TCRJSONValuePtr fresh = makers[k]();
      EXPECT_EQ(static_cast<TStream *>(fresh->Stream), nullptr);
      EXPECT_EQ(fresh->ValueStart, 0);
      EXPECT_EQ(fresh->ValueEnd, 0);
    }
  }
  // Values read from text: containers and pairs carry where they were read, scalars nothing.
  TJSONDeserializer d;
  auto v = d.FromText(R"( {"a": [1, "x"], "b": {}} )");
  auto *root = AsObject(v);
  EXPECT_NE(static_cast<TStream *>(root->Stream), nullptr);
  EXPECT_EQ(root->ValueStart, 0);
  EXPECT_EQ(root->ValueEnd, 25);
  auto *a = root->GetPair(0)->Value.get();
  EXPECT_EQ(a->ValueStart, 6);
  EXPECT_EQ(a->ValueEnd, 15);
  EXPECT_EQ(root->GetPair(1)->ValueStart, 16);
  EXPECT_EQ(static_cast<TCRJSONArray *>(a)->GetElement(1)->ValueEnd, 0);
}

// The classes that keep their source themselves hold it in 32-bit offsets; any offset beyond (or a
// negative one) moves the whole record aside and back again, each field keeping what was written to
// it, on its own value only.
TEST(JSONValue, SourceOffsetsOfEverySizeReadBack) {
  TMemoryStream first, second;
  const int64_t kLargestNear = int64_t(UINT32_MAX) - 1;
  struct TWrite {
    int Field; // 0 Stream, 1 ValueStart, 2 ValueEnd
    int64_t Value;
  };
  // Each row: writes made in turn on one value; after each, all three fields read what was last
  // written to them.
  const std::vector<std::vector<TWrite>> rows = {
      {{1, 0}, {2, kLargestNear}, {0, 1}},
      {{2, kLargestNear + 1}, {1, 7}, {2, 9}},
      {{0, 1}, {1, -1}, {0, 2}, {1, 3}},
      {{1, int64_t(1) << 40}, {2, (int64_t(1) << 40) + 5}, {0, 2}, {1, 12}, {2, 30}},
      {{1, INT64_MIN}, {2, INT64_MAX}, {1, 0}, {2, 0}, {0, 0}},
      {{0, 2}, {1, kLargestNear}, {1, kLargestNear + 1}, {1, kLargestNear}},
  };
  std::vector<std::function<TCRJSONValuePtr()>> makers = {
      [] { return std::make_unique<TCRJSONPair>(); },   [] { return std::make_unique<TCRJSONObject>(); },
      [] { return std::make_unique<TCRJSONArray>(); },  [] { return std::make_unique<TCRJSONRegex>(); },
      [] { return std::make_unique<TCRJSONTimestamp>(); }, [] { return std::make_unique<TCRJSONDBPointer>(); },
      [] { return std::make_unique<TCRJSONNumber>(); }};
  for (size_t k = 0; k < makers.size(); ++k)
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE("class " + std::to_string(k) + " row " + std::to_string(r));
      TCRJSONValuePtr v = makers[k]();
      TCRJSONValuePtr neighbour = makers[k]();
      neighbour->ValueStart = 11;
      neighbour->ValueEnd = 12;
      TStream *stream = nullptr;
      int64_t start = 0, end = 0;
      for (const TWrite &w : rows[r]) {
        if (w.Field == 0)
          v->Stream = stream = w.Value == 0 ? nullptr : w.Value == 1 ? &first : &second;
        else if (w.Field == 1)
          v->ValueStart = start = w.Value;
        else
          v->ValueEnd = end = w.Value;
        ASSERT_EQ(static_cast<TStream *>(v->Stream), stream);
        ASSERT_EQ(v->ValueStart, start);
        ASSERT_EQ(v->ValueEnd, end);
      }
      EXPECT_EQ(neighbour->ValueStart, 11);
      EXPECT_EQ(neighbour->ValueEnd, 12);
      EXPECT_EQ(static_cast<TStream *>(neighbour->Stream), nullptr);
      // A freed value, far or not, leaves nothing for the next one made in its place.
      v.reset();
      TCRJSONValuePtr fresh = makers[k]();
      EXPECT_EQ(fresh->ValueStart, 0);
      EXPECT_EQ(fresh->ValueEnd, 0);
      EXPECT_EQ(static_cast<TStream *>(fresh->Stream), nullptr);
    }
}

// A number's kind reads and writes like a plain field, apart from the number's other fields.
TEST(JSONValue, NumberKindReadsLikeAField) {
  for (TCRJSONTag kind : {jtInt32, jtInt64, jtDouble, jtNone, jtDecimal128}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TCRJSONNumber n(nullptr, "12.5", jtInt32);
    n.Context = 5;
    n.NumberKind = kind;
    EXPECT_EQ(n.NumberKind, kind);
    EXPECT_EQ(n.Value, "12.5");
    EXPECT_EQ(n.ValueSize, 5);
    EXPECT_EQ(n.Tag, jtNumber);
    EXPECT_EQ(n.StringType, jsAnsiString);
    EXPECT_EQ(n.Context, 5);
    n.Value = "a much longer number text than fits inside the string";
    EXPECT_EQ(n.NumberKind, kind);
    auto clone = n.Clone(nullptr, 0);
    EXPECT_EQ(static_cast<TCRJSONNumber *>(clone.get())->NumberKind, kind);
    TCRJSONNumber other;
    other.NumberKind = n.NumberKind;
    EXPECT_EQ(other.NumberKind, kind);
    TCRJSONNumber assigned;
    assigned.Assign(&n);
    EXPECT_EQ(assigned.NumberKind, kind);
    EXPECT_EQ(n.NumberKind, kind);
  }
  TCRJSONNumber n(nullptr, "7", jtInt64);
  EXPECT_EQ(n.NumberKind, jtInt64);
  // Read from text: the kinds the reader saw.
  auto v = ParseText(R"({"a": 1, "b": 2.5, "c": 3e+2})");
  auto *o = AsObject(v);
  EXPECT_EQ(static_cast<TCRJSONNumber *>(o->GetPair(0)->Value.get())->NumberKind, jtInt32);
  EXPECT_EQ(static_cast<TCRJSONNumber *>(o->GetPair(1)->Value.get())->NumberKind, jtDouble);
  EXPECT_EQ(static_cast<TCRJSONNumber *>(o->GetPair(2)->Value.get())->NumberKind, jtDouble);
}

// Contexts read and write like plain fields: taken from the parent when a value is made, set by the
// deserializer and by Clone, changed on one value without touching the others; more distinct
// contexts than the shared table holds, and trees with their own contexts made and freed on many
// threads at once, keep every value's own.
TEST(JSONValue, ContextsReadLikeFields) {
  auto v = TJSONDeserializer().FromText(R"({"a":[1,{"b":"x"}],"c":null})", 41);
  auto *root = AsObject(v);
  auto *arr = static_cast<TCRJSONArray *>(root->GetPair(0)->Value.get());
  EXPECT_EQ(root->Context, 41);
  EXPECT_EQ(root->GetPair(0)->Name->Context, 41);
  EXPECT_EQ(arr->GetElement(0)->Context, 41);
  arr->GetElement(0)->Context = 0;
  arr->Context = -5;
  EXPECT_EQ(arr->GetElement(0)->Context, 0);
  EXPECT_EQ(arr->Context, -5);
  EXPECT_EQ(arr->GetElement(1)->Context, 41);
  TCRJSONNull child(arr);
  EXPECT_EQ(child.Context, -5);
  auto copy = v->Clone(nullptr, 99);
  EXPECT_EQ(copy->Context, 99);
  EXPECT_EQ(AsObject(copy)->GetPair(1)->Value->Context, 99);
  EXPECT_EQ(root->GetPair(1)->Value->Context, 41);
  intptr_t big = std::numeric_limits<intptr_t>::min();
  root->Context = big;
  EXPECT_EQ(root->Context, big);
  root->Context = root->GetPair(1)->Context;
  EXPECT_EQ(root->Context, 41);

  // More distinct contexts at once than the table has slots.
  std::vector<std::unique_ptr<TCRJSONObject>> many;
  for (intptr_t i = 1; i <= 600; ++i) {
    many.push_back(std::make_unique<TCRJSONObject>());
    many.back()->Context = i * 1000;
  }
  for (intptr_t i = 1; i <= 600; ++i) {
    TCRJSONNull inner(many[static_cast<size_t>(i - 1)].get());
    ASSERT_EQ(inner.Context, i * 1000);
    ASSERT_EQ(many[static_cast<size_t>(i - 1)]->Context, i * 1000);
  }
  many.clear();

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 200; ++round) {
        intptr_t context = (round % 3 == 0) ? 7 : t * 100000 + round;
        auto tree = TJSONDeserializer().FromText(R"({"k":[1,2,{"z":true}]})", context);
        auto *o = static_cast<TCRJSONObject *>(tree.get());
        auto *a = static_cast<TCRJSONArray *>(o->GetPair(0)->Value.get());
        auto *inner = static_cast<TCRJSONObject *>(a->GetElement(2));
        if (inner->GetPair(0)->Value->Context != context || a->GetElement(1)->Context != context)
          ++wrong;
      }
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(wrong, 0);
}

// Run by the test below in a process of its own, so that the memory it measures is this reading's.
TEST(JSONMemory, DISABLED_RecordsTreeSize) {
  if (!JSONValuePoolInUse())
    GTEST_SKIP() << "sanitizer build: the general heap serves every value";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "thread sanitizer build: its shadow memory grows with the tree";
#endif
  // Records of 26 values in about 130 bytes: names, numbers, strings, flags, a small array and object.
  std::string text = "[";
  for (size_t i = 0; text.size() < 4000000; ++i)
    text += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"item " +
            std::to_string(i * 7919 % 100000) + "\",\"price\":" + std::to_string(i % 1000) +
            ".25,\"active\":" + (i % 2 ? "true" : "false") + ",\"tags\":[\"a\",\"b\"],\"stock\":{\"count\":" +
            std::to_string(i % 5000) + ",\"warehouse\":null}}";
  text += "]";
  auto residentKb = [] {
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    if (f)
      std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
  };
  long before = residentKb();
  TJSONDeserializer d;
  TCRJSONValuePtr v = d.FromText(text);
  double times = static_cast<double>(residentKb() - before) * 1024 / static_cast<double>(text.size());
  std::printf("tree and the reader's copy: %.1f times the text\n", times);
  // 18.5 times at the time of writing (scalars carry no stream or offsets, containers and pairs keep
  // theirs in 16 bytes, a number's kind shares its string part's padding); 8 bytes more in every
  // value would make it about 20.6.
  EXPECT_LT(times, 20.0);
  EXPECT_EQ(static_cast<TCRJSONArray *>(v.get())->GetElement(7)->Path.Text(), "7");
}

// The tree of a 4 MB document of small records stays within its budget of memory.
TEST(JSONMemory, RecordsTreeStaysWithinItsBudget) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::string out = bigcommerce::testing::RunCommand(
      std::string("'") + exe + "' --gtest_also_run_disabled_tests --gtest_filter=JSONMemory.DISABLED_RecordsTreeSize 2>&1; echo rc=$?");
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

TEST(JSONValue, CloneAssignAndEquality) {
  auto v = ParseText(R"J({"id":1,"Name":"x","list":[true,null],"code":{"$code":"f()","$scope":{"k":2}}})J");
  TCRJSONObject *root = AsObject(v);
  EXPECT_EQ(root->GetPairByName("ID"), root->GetPair(0));
  TCRJSONValuePtr copy = root->Clone(nullptr, 42);
  EXPECT_EQ(copy->Context, 42);
  EXPECT_TRUE(copy->IsEqual(root));
  EXPECT_EQ(copy->GetAsString(), root->GetAsString());

  // Equality compares kinds and structure, not scalar payloads; member order matters.
  EXPECT_TRUE(ParseText("1")->IsEqual(ParseText("2").get()));
  EXPECT_FALSE(ParseText(R"({"a":1,"b":2})")->IsEqual(ParseText(R"({"b":2,"a":1})").get()));

  // Assign copies members that both sides have and leaves the rest.
  auto target = ParseText(R"({"a":"old","b":"keep"})");
  auto source = ParseText(R"({"a":"new"})");
  target->Assign(source.get());
  EXPECT_EQ(target->GetAsString(), R"({"a":"new","b":"keep"})");
  EXPECT_THROW(target->Assign(ParseText("[1]").get()), EInvalidCast);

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
