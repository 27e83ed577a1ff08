// The transport base over a scripted channel: closing once with its handler, the read-ahead buffer,
// the write loop's retries, and the must-override wait.
#include <deque>
#include <gtest/gtest.h>

#include "net/vio.h"

using namespace bigcommerce;

namespace {
// ReadNoWait hands out one scripted size per call, capped by the requested count, and returns 0
// once the script runs out. WriteNoWait does the same with writeResults, but accepts the full
// count when empty.
class ScriptedVio : public TCRVio {
public:
  std::deque<int32_t> readSizes, writeResults;
  int reads = 0, writes = 0, closes = 0;
  ~ScriptedVio() override { Close(); }
  void Connect() override { TryConnect(); }
  void DoClose() override { ++closes; }
  int32_t ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) override {
    ++reads;
    if (readSizes.empty())
      return 0;
    int32_t n = std::min(count, readSizes.front());
    readSizes.pop_front();
    std::fill(buffer.begin() + offset, buffer.begin() + offset + n, uint8_t('r'));
    return n;
  }
  int32_t WriteNoWait(TByteSpan, int32_t, int32_t count) override {
    ++writes;
    if (writeResults.empty())
      return count;
    int32_t n = writeResults.front();
    writeResults.pop_front();
    return std::min(n, count);
  }
};

struct Handlers : TObject {
  int calls = 0;
  void Throwing(TObject *) {
    ++calls;
    throw Exception("handler failed");
  }
};
} // namespace

// Two Close calls reach DoClose and the handler once each, the handler's exception does not
// escape, and the handler is unassigned afterwards.
TEST(TransportBase, ClosesOnceAndSwallowsItsHandlersFailure) {
  ScriptedVio vio;
  vio.Connect();
  Handlers h;
  vio.SetOnClose(TNotifyEvent::Of<&Handlers::Throwing>(&h));
  EXPECT_NO_THROW(vio.Close());
  EXPECT_NO_THROW(vio.Close());
  EXPECT_EQ(vio.closes, 1);
  EXPECT_EQ(h.calls, 1);
  EXPECT_FALSE(vio.GetOnClose().Assigned());
}

// The 10-byte read pulls all 100 scripted bytes into the read-ahead buffer with one ReadNoWait, so
// the following 90-byte read is served without another call.
TEST(TransportBase, SmallReadsGoThroughTheReadAheadBuffer) {
  ScriptedVio vio;
  vio.Connect();
  vio.readSizes = {100};
  TBytes buf(4096);
  EXPECT_EQ(vio.Read(buf, 0, 10), 10);
  EXPECT_EQ(vio.Read(buf, 0, 90), 90);
  EXPECT_EQ(vio.reads, 1);
  vio.readSizes = {4096};
  EXPECT_EQ(vio.Read(buf, 0, 4096), 4096) << "a large read goes straight into the caller's buffer";
  EXPECT_EQ(vio.reads, 2);
  // Offset 4000 plus 200 passes the 4096-byte buffer's end.
  EXPECT_THROW(vio.Read(buf, 4000, 200), ERangeError);
}

// Script 10,0,0,0: one partial send, then three empty sends end the loop, giving 10 bytes after 4
// calls. Script 0,0,50: the 50 resets the empty count, and the unscripted fifth call sends the
// remaining 50.
TEST(TransportBase, WriteGivesUpAfterThreeEmptySends) {
  ScriptedVio vio;
  vio.writeResults = {10, 0, 0, 0};
  TBytes buf(100);
  EXPECT_EQ(vio.Write(buf, 0, 100), 10);
  EXPECT_EQ(vio.writes, 4);
  vio.writeResults = {0, 0, 50};
  vio.writes = 0;
  EXPECT_EQ(vio.Write(buf, 0, 100), 100) << "an empty send followed by progress starts the count again";
}

// The base WaitForData only raises, and EndReceive with no result raises too.
TEST(TransportBase, WaitMustBeOverridden) {
  ScriptedVio vio;
  try {
    vio.WaitForData(0);
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "The TCRVio.WaitForData function must be overriden");
  }
  TBytes b(4);
  EXPECT_THROW(vio.EndReceive(nullptr), Exception);
}
