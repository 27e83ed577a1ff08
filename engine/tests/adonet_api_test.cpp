// The calling convention against a scripted engine: status checks, string and buffer handles, the
// restriction buffer, ticks, and the wrappers' ownership of their handles.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/adonet_wrappers.h"

using namespace bigcommerce;

namespace {

// A scripted engine: strings and buffers are handed out as handles and counted until released.
struct FakeEngine {
  // Strings and Buffers map each handed-out handle to its content. Released counts release calls
  // per handle, so TearDown can demand exactly one release each.
  std::map<void *, std::u16string> Strings;
  std::map<void *, std::string> Buffers;
  std::map<void *, int> Released; // handle -> release calls
  int LastErrorCalls = 0;
  int PtrCalls = 0;
  std::u16string LastErrorText;
  bool HasLastError = true;
  bool FactoryFails = false;
  // Handles count up from here, so every string or buffer the fake makes gets a handle distinct
  // from all earlier ones.
  uintptr_t Next = 0x1000;

  void *NewString(const std::u16string &s) {
    void *h = reinterpret_cast<void *>(Next++);
    Strings[h] = s;
    return h;
  }
  void *NewBuffer(const std::string &s) {
    void *h = reinterpret_cast<void *>(Next++);
    Buffers[h] = s;
    return h;
  }
};
FakeEngine *Engine = nullptr;

const char16_t *FakeGetStringPtr(void *h, int32_t *len) {
  ++Engine->PtrCalls;
  // at() throws for a handle the fake never issued, so a pointer request on a wrong handle fails
  // the test loudly.
  auto &s = Engine->Strings.at(h);
  *len = static_cast<int32_t>(s.size());
  return s.data();
}
const uint8_t *FakeGetBufferPtr(void *h, int32_t *len) {
  ++Engine->PtrCalls;
  auto &s = Engine->Buffers.at(h);
  *len = static_cast<int32_t>(s.size());
  return reinterpret_cast<const uint8_t *>(s.data());
}
void FakeRelease(void *h) {
  ++Engine->Released[h];
}
void *FakeGetLastError(void *) {
  ++Engine->LastErrorCalls;
  // Each call makes a new string handle, which the code under test must release like any other.
  // With HasLastError false it gives a nil handle instead.
  return Engine->HasLastError ? Engine->NewString(Engine->LastErrorText) : nullptr;
}
void *FakeCreateFactory(void **error) {
  if (Engine->FactoryFails) {
    *error = Engine->LastErrorText.empty() ? nullptr : Engine->NewString(Engine->LastErrorText);
    return nullptr;
  }
  return reinterpret_cast<void *>(0xFAC);
}
int32_t FakeCreateCommand(void *, void **cmd) {
  *cmd = reinterpret_cast<void *>(0xC0);
  return 0;
}
int32_t FakeIndexOfParameterName(void *, const char16_t *, int32_t len, int16_t *pos) {
  *pos = len == 0 ? -1 : 3;
  return 1; // positive statuses are successes too
}
int32_t FakeFieldName(void *, int32_t i, void **s) {
  if (i < 0)
    return -1;
  *s = Engine->NewString(u"name\u00e9");
  return 0;
}
int32_t FakeSchema3(void *, const char16_t *, int32_t, const uint8_t *buf, void **table) {
  // Echo the packed restriction count back as the table handle.
  *table = reinterpret_cast<void *>(static_cast<uintptr_t>(buf[0]) + 0x500);
  return 0;
}

class FakeApiTest : public ::testing::Test {
protected:
  void SetUp() override {
    Engine = &Fake;
    Api.GetStringPtr = FakeGetStringPtr;
    Api.ReleaseString = FakeRelease;
    Api.GetBufferPtr = FakeGetBufferPtr;
    Api.ReleaseBuffer = FakeRelease;
    Api.GetLastError = FakeGetLastError;
    Api.CreateFactory = FakeCreateFactory;
    Api.ReleaseFactory = FakeRelease;
    Api.ReleaseConnection = FakeRelease;
    Api.ReleaseTransaction = FakeRelease;
    Api.CreateConnectionCommand = FakeCreateCommand;
    Api.IndexOfParameterName = FakeIndexOfParameterName;
    Api.GetFieldName = FakeFieldName;
    Api.GetConnectionSchema3 = FakeSchema3;
  }
  // Only handles released at least once appear here, so this catches double releases. A handle a
  // test looked up with operator[] but never released shows as zero and fails as well.
  void TearDown() override {
    for (auto &[h, n] : Fake.Released)
      EXPECT_EQ(n, 1) << "handle " << h << " released " << n << " times";
    Engine = nullptr;
  }
  FakeEngine Fake;
  TAdoNetApi Api{"Velmar.Python.BigCommerceEngine.dll", "/nowhere/"};
};

TEST_F(FakeApiTest, CheckStatusTurnsFailuresIntoTheEnginesErrors) {
  EXPECT_NO_THROW(Api.CheckStatus(0, nullptr));
  EXPECT_NO_THROW(Api.CheckStatus(1, nullptr));

  try {
    // Status -100 is reported as a plain Exception without asking the engine for its last error.
    // The zero LastErrorCalls below confirms no such request was made.
    Api.CheckStatus(-100, reinterpret_cast<void *>(1));
    FAIL();
  } catch (const EAdoNetError &) {
    FAIL() << "an invalid handle carries no error code";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Invlid handle");
    EXPECT_STREQ(e.ClassName(), "Exception");
  }
  EXPECT_EQ(Fake.LastErrorCalls, 0);

  Fake.LastErrorText = u"Login failed \u2013 bad token";
  try {
    Api.CheckStatus(-1, reinterpret_cast<void *>(1));
    FAIL();
  } catch (const EAdoNetError &e) {
    // The engine's UTF-16 text arrives converted to UTF-8, where the en dash U+2013 becomes three
    // bytes.
    EXPECT_EQ(e.Message, "Login failed \xE2\x80\x93 bad token");
    EXPECT_EQ(e.ErrorCode, 0);
    EXPECT_TRUE(e.InheritsFrom("ECRError"));
  }
  Fake.HasLastError = false;
  try {
    Api.CheckStatus(-5, nullptr);
    FAIL();
  } catch (const EAdoNetError &e) {
    EXPECT_EQ(e.Message, "Unknown error");
  }
  // Two requests were made, one for status -1 and one for -5; the -100 case made none.
  EXPECT_EQ(Fake.LastErrorCalls, 2);
}

TEST_F(FakeApiTest, StringsAndBuffersAreCopiedAndReleasedOnce) {
  // A nil handle gives an empty result without asking for a pointer and without releasing
  // anything.
  EXPECT_EQ(Api.GetString(nullptr), u"");
  EXPECT_TRUE(Api.GetBytes(nullptr).empty());
  EXPECT_EQ(Fake.PtrCalls, 0);
  EXPECT_TRUE(Fake.Released.empty()) << "a nil handle is never released";

  void *s = Fake.NewString(u"a\u00e9\U0001F600");
  // The code points take one, two and four UTF-8 bytes, the last coming from a surrogate pair, so
  // all three conversion paths are covered.
  EXPECT_EQ(Api.GetAnsiString(s), "a\xC3\xA9\xF0\x9F\x98\x80");
  void *b = Fake.NewBuffer(std::string("\x00\xFF\x10", 3));
  TBytes bytes = Api.GetBytes(b);
  ASSERT_EQ(bytes.Length(), 3u);
  EXPECT_EQ(bytes[1], 0xFF);
  void *empty = Fake.NewBuffer("");
  EXPECT_TRUE(Api.GetBytes(empty).empty());
  EXPECT_EQ(Fake.Released[s], 1);
  EXPECT_EQ(Fake.Released[b], 1);
  EXPECT_EQ(Fake.Released[empty], 1) << "an empty buffer is still released";
}

// Trace of the second case: count 2 as four little-endian bytes, then length 1, then 'a' as one
// UTF-16 unit of two bytes, then length 0 with no units. In the third case the euro sign U+20AC is
// stored low byte first, as AC 20.
TEST(PackSchemaRestrictions, LayoutIsCountThenLengthPrefixedUtf16) {
  struct Case {
    std::vector<std::u16string> In;
    std::vector<uint8_t> Out;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{u"a", u""}, {2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0, 0}},
      {{u"\u20ac"}, {1, 0, 0, 0, 1, 0, 0, 0, 0xAC, 0x20}},
  };
  for (const auto &c : cases) {
    TBytes b = PackSchemaRestrictions(c.In);
    EXPECT_EQ(b.ToVector(), c.Out);
  }
}

// A day is 864000000000 ticks. The second case lies 540000000000 ticks, or 0.625 day, before day
// zero. It is written as day -1 with a forward time of 0.375, giving -1.375 rather than -0.625.
TEST(TickConversion, DaysSince18991230WithForwardTimeBeforeIt) {
  struct Case {
    int64_t Ticks;
    double Days;
  } cases[] = {
      {599264352000000000LL, 0.0},
      {599263812000000000LL, -1.375},                         // 1899-12-29 09:00
      {599264352000000000LL - 864000000000LL * 3 / 4, -1.25}, // 1899-12-29 06:00
      {630822816000000000LL, 36526.0},                        // 2000-01-01
      {630823302000000000LL, 36526.5625},                     // 2000-01-01 13:30
  };
  for (const auto &c : cases) {
    EXPECT_DOUBLE_EQ(TicksToDateTime(c.Ticks), c.Days) << c.Ticks;
    EXPECT_EQ(DateTimeToTicks(c.Days), c.Ticks) << c.Days;
  }
  // A time finer than a millisecond is cut to it, never rounded into the next day.
  const int64_t lastTick = 630822816000000000LL + 864000000000LL - 1; // 2000-01-01 23:59:59.9999999
  // lastTick lies 9999 ticks past a whole millisecond, so the round trip drops exactly those 9999
  // ticks and stays on the same day.
  EXPECT_EQ(DateTimeToTicks(TicksToDateTime(lastTick)), lastTick - 9999);
  EXPECT_EQ(DateTimeToTicks(TicksToDateTime(630822816000009999LL)), 630822816000000000LL);
  // The time of day is rounded to the millisecond.
  EXPECT_EQ(DateTimeToTicks(36526.0 + 0.0004 / 86400.0), 630822816000000000LL);
  // 0.0004 s rounds down to the whole day, while 0.0006 s rounds up to one millisecond, which is
  // 10000 ticks.
  EXPECT_EQ(DateTimeToTicks(36526.0 + 0.0006 / 86400.0), 630822816000010000LL);
}

TEST_F(FakeApiTest, WrappersReleaseTheirHandlesWhenTheLastReferenceGoes) {
  {
    // The factory's handle comes from FakeCreateFactory, the connection's is passed in, and the
    // command's comes from FakeCreateCommand. All three must be released once the block ends.
    auto factory = std::make_shared<TAdoNetFactoryApi>(&Api);
    auto conn = std::make_shared<TAdoNetConnectionApi>(&Api, reinterpret_cast<void *>(0xC1));
    IAdoNetCommandPtr cmd = conn->CreateConnectionCommand();
    EXPECT_EQ(cmd->GetHandle(), reinterpret_cast<void *>(0xC0));
    IAdoNetCommandPtr copy = cmd;
    cmd.reset();
    // The copy still holds the command, so resetting cmd alone releases nothing.
    EXPECT_EQ(Fake.Released.count(reinterpret_cast<void *>(0xC0)), 0u);
  }
  EXPECT_EQ(Fake.Released[reinterpret_cast<void *>(0xC0)], 1);
  EXPECT_EQ(Fake.Released[reinterpret_cast<void *>(0xC1)], 1);
  EXPECT_EQ(Fake.Released[reinterpret_cast<void *>(0xFAC)], 1);
}

TEST_F(FakeApiTest, ReaderIsItsOwnRecordAndKeepsItselfAlive) {
  IAdoNetDataRecordPtr record;
  {
    IAdoNetDataReaderPtr reader =
        std::make_shared<TAdoNetDataReaderApi>(&Api, reinterpret_cast<void *>(0xD0));
    // The record is the reader itself. It keeps the reader's handle alive after the reader pointer
    // leaves scope, and that handle is released only when the record goes.
    record = reader->GetDataRecord();
  }
  EXPECT_EQ(Fake.Released.count(reinterpret_cast<void *>(0xD0)), 0u);
  EXPECT_EQ(record->GetHandle(), reinterpret_cast<void *>(0xD0));
  EXPECT_EQ(record->GetFieldName(0), u"name\u00e9");
  // FakeFieldName returns -1 for a negative index, and that negative status becomes an engine
  // error.
  EXPECT_THROW(record->GetFieldName(-1), EAdoNetError);
  record.reset();
  EXPECT_EQ(Fake.Released[reinterpret_cast<void *>(0xD0)], 1);
}

TEST_F(FakeApiTest, ParameterPositionsAndPackedRestrictions) {
  TAdoNetParameterCollectionApi params(&Api, reinterpret_cast<void *>(0xE0));
  // The fake reports -1 for an empty name and 3 for any other, each with a positive status that
  // must not count as a failure.
  EXPECT_EQ(params.IndexOfParameterName(u""), -1);
  EXPECT_EQ(params.IndexOfParameterName(u"p"), 3);
  TAdoNetConnectionApi conn(&Api, reinterpret_cast<void *>(0xE1));
  IAdoNetDataTablePtr t = conn.GetConnectionSchema3(u"Tables", {u"x", u"y", u""});
  // Three restrictions, the empty one included, pack a count of 3, which the fake adds to 0x500.
  EXPECT_EQ(t->GetHandle(), reinterpret_cast<void *>(0x503));
}

TEST_F(FakeApiTest, FactoryCreationFailureCarriesTheEnginesText) {
  Fake.FactoryFails = true;
  struct Case {
    std::u16string Text;
    std::string Message;
  } cases[] = {{u"", "Initialization error"}, {u"No licence for this store", "No licence for this store"}};
  for (const auto &c : cases) {
    Fake.LastErrorText = c.Text;
    try {
      // Constructing the factory wrapper is what calls CreateFactory, so the constructor itself
      // throws.
      TAdoNetFactoryApi f(&Api);
      ADD_FAILURE();
    } catch (const EInitializationError &e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
}

} // namespace
