// The buffered connection over a scripted connection: line reads across reads, read-ahead, write
// collection in 16 KB pieces, failed writes while buffering, and the reference count.
#include <deque>
#include <gtest/gtest.h>

#include "foundation/framework_exceptions.h"
#include "net/buffered_connection.h"

using namespace bigcommerce;

namespace {
// Reads come from a script of pieces; writes are recorded (and refused past a byte budget).
class ScriptedConnection : public TCRWebHandler {
public:
  // Tests TCRWebHandler's buffering through a connection whose raw DoRead and DoWrite are
  // scripted. Each DoRead hands out at most one scripted piece, or the front part of one, and
  // returns 0 once the script is empty. Each DoWrite records the count it was asked for but
  // accepts only what remains of writeBudget. Each test calls the handler's own line reads, reads
  // and buffered writes, then checks what reached DoRead and DoWrite, how much stays buffered and
  // where errors surface.
  std::deque<std::string> reads;
  std::vector<int32_t> writes;
  // Bytes DoWrite may still accept; past the budget it accepts fewer than asked, or 0 once the
  // budget is spent.
  int64_t writeBudget = INT64_MAX;
  bool connected = true;
  // Counts DoRead calls, to show when a read went to the connection rather than to the buffer.
  int readCalls = 0;

  int32_t DoWrite(TByteSpan, int32_t, int32_t count) override {
    // Example: with a budget of 1000 and a count of 16384, n is 1000 and the budget left is 0.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, writeBudget));
    writeBudget -= n;
    writes.push_back(count);
    return n;
  }
  bool GetConnected() override { return connected; }
  [[noreturn]] void RaiseLastError() override { throw SocketException("connection lost", 104); }
  int32_t DoRead(TByteSpan buffer, int32_t offset, int32_t count) override {
    ++readCalls;
    if (reads.empty())
      return 0;
    std::string &piece = reads.front();
    // Copies from one piece per call at most, so a line split over pieces needs several reads.
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(piece.size()));
    std::memcpy(buffer.data() + offset, piece.data(), static_cast<size_t>(n));
    piece.erase(0, static_cast<size_t>(n));
    if (piece.empty())
      reads.pop_front();
    return n;
  }
};
} // namespace

TEST(BufferedConnection, ReadsLinesAcrossReads) {
  ScriptedConnection c;
  // The first piece ends mid-line, the second holds only the CR after "def", and the third starts
  // with its LF.
  c.reads = {"abc\r\ndef", "\r", "\nlast line\n\r\n"};
  std::string line;
  c.ReadLine(line, nullptr);
  EXPECT_EQ(line, "abc");
  // After "abc\r\n", the 3 bytes "def" of the first piece stay buffered.
  EXPECT_EQ(c.BufferedCount(), 3);
  c.ReadLine(line, nullptr);
  EXPECT_EQ(line, "def") << "CR at the end of one read and LF at the start of the next end a line";
  c.ReadLine(line, nullptr);
  EXPECT_EQ(line, "last line\n") << "a lone LF stays part of the line";
  // Nothing is left, and DoRead returns 0 while connected is still true.
  EXPECT_THROW(c.ReadLine(line, nullptr), SocketException) << "the stream ended inside a line";
  c.connected = false;
  // With connected false, the same empty read gives an empty line instead of an error.
  c.ReadLine(line, nullptr);
  EXPECT_EQ(line, "");
}

TEST(BufferedConnection, RefusesEndlessLines) {
  ScriptedConnection c;
  // 120 × 32768 = 3,932,160 bytes with no line end anywhere.
  for (int i = 0; i < 120; ++i)
    c.reads.push_back(std::string(32768, 'a'));
  std::string line;
  EXPECT_THROW(
      {
        try {
          c.ReadLine(line, nullptr);
        } catch (const Exception &e) {
          EXPECT_STREQ(e.what(), "Read string is too large to process");
          throw;
        }
      },
      Exception);
  EXPECT_EQ(c.BufferedCount(), TCRWebHandler::MaxLineBuffer) << "the bytes read stay buffered";
}

TEST(BufferedConnection, CancellationWhileWaitingForTheRestOfALine) {
  ScriptedConnection c;
  c.reads = {"partial", " more"};
  TScCancellationToken token;
  // Cancelled before the call, yet the first piece is still read and kept (7 bytes, "partial")
  // before the wait for the rest of the line throws.
  token.Cancel();
  std::string line;
  EXPECT_THROW(c.ReadLine(line, &token), OperationCanceledException);
  EXPECT_EQ(c.BufferedCount(), 7);
}

TEST(BufferedConnection, ReadKeepsTheRestBuffered) {
  ScriptedConnection c;
  c.reads = {std::string(100, 'x'), std::string(5000, 'y')};
  TBytes buf(5000);
  // The first DoRead brings all 100 x's; 10 are copied out and 90 stay.
  EXPECT_EQ(c.Read(buf, 0, 10), 10);
  EXPECT_EQ(c.BufferedCount(), 90);
  EXPECT_EQ(c.Read(nullptr, 0, 95), 95) << "an absent buffer skips: 90 buffered, then 5 of one more read";
  // The second DoRead took all 5000 y's and the skip used 5 of them, so 4995 are buffered. The
  // script is then empty, so the result stays short of 5000.
  EXPECT_EQ(c.Read(buf, 0, 5000), 4995);
  EXPECT_EQ(c.readCalls, 3) << "the last Read found 4995 buffered and tried one more read for the rest";
}

TEST(BufferedConnection, CollectsWritesIn16KPieces) {
  ScriptedConnection c;
  TBytes data(20000);
  c.BeginWriteBuffering();
  // 10000 bytes fit in the 16384-byte buffer, so nothing reaches DoWrite yet.
  EXPECT_EQ(c.Write(SpanOf(data), 0, 10000), 10000);
  EXPECT_TRUE(c.writes.empty());
  EXPECT_EQ(c.Write(SpanOf(data), 0, 10000), 10000);
  // The second write overfills the buffer: one full 16384-byte piece goes out and 20000 − 16384 =
  // 3616 bytes wait.
  EXPECT_EQ(c.writes, std::vector<int32_t>{16384});
  c.EndWriteBuffering();
  // Ending the buffering flushes the 3616 bytes left.
  EXPECT_EQ(c.writes, (std::vector<int32_t>{16384, 3616}));

  ScriptedConnection d;
  d.BeginWriteBuffering();
  EXPECT_EQ(d.Write(SpanOf(data), 0, 20000), 20000);
  EXPECT_EQ(d.writes, std::vector<int32_t>{20000}) << "a large write into an empty buffer goes at once";
}

TEST(BufferedConnection, FailedWriteWhileBufferingIsReported) {
  ScriptedConnection c;
  c.writeBudget = 1000;
  TBytes data(20000);
  c.BeginWriteBuffering();
  // These bytes are only buffered, so this write succeeds despite the budget of 1000.
  EXPECT_EQ(c.Write(SpanOf(data), 0, 10000), 10000);
  // The 16384-byte flush gets only 1000 bytes accepted, and the shortfall surfaces from this
  // Write.
  EXPECT_THROW(c.Write(SpanOf(data), 0, 10000), SocketException);
  c.EndWriteBuffering(); // nothing left to send
  // Only the one failed flush reached DoWrite; ending the buffering sent nothing more.
  EXPECT_EQ(c.writes.size(), 1u);

  ScriptedConnection d;
  d.writeBudget = 0;
  d.BeginWriteBuffering();
  d.Write(SpanOf(data), 0, 100);
  // With no budget at all, the 100 buffered bytes fail at the flush in EndWriteBuffering, not at
  // Write.
  EXPECT_THROW(d.EndWriteBuffering(), SocketException);
}

TEST(BufferedConnection, ReleaseFreesAtTheLastHolder) {
  struct Counted : ScriptedConnection {
    bool *freed;
    explicit Counted(bool *f) : freed(f) {}
    ~Counted() override { *freed = true; }
  };
  bool freed = false;
  auto *c = new Counted(&freed);
  // The object starts with one reference and AddRef makes two, so the first Release leaves it
  // alive.
  c->AddRef();
  TCRWebHandler::Release(c);
  EXPECT_FALSE(freed);
  EXPECT_EQ(c->RefCount(), 1);
  TCRWebHandler::Release(c);
  EXPECT_TRUE(freed);
  // Releasing null must return without effect.
  TCRWebHandler::Release(nullptr);
}
