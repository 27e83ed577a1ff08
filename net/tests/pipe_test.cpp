// The byte pipe: back-pressure, reading and advancing rules, completion and cancellation, and a
// 64 MiB transfer between two threads checked by SHA-256 at both ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include "crypto/hash_algorithm.h"
#include "foundation/framework_exceptions.h"
#include "net/pipe_io.h"
#include "net/tests/net_test_util.h"

using namespace bigcommerce;

namespace {

using bigcommerce::testing::ClassAndMessageOf;

// The reference covers the whole vector from offset 0 and points into v, so v must stay alive
// while the ref is used.
TScMemoryRef RefOf(std::vector<uint8_t> &v) {
  return TScMemoryRef{v.data(), 0, static_cast<int32_t>(v.size())};
}

// Writes n bytes and flushes; answers whether the flush must wait.
bool WriteFlush(TScPipe &pipe, int32_t n) {
  // The null token makes the call uncancellable. The bytes are a fixed filler, since callers care
  // only about sizes.
  std::vector<uint8_t> data(n, 0x5a);
  bool mustWait = false;
  pipe.WriteAndFlush(RefOf(data), nullptr, mustWait);
  return mustWait;
}

// Callback target for completion: keeps the last exception passed in and how many times it was
// called.
struct Recorder {
  std::exception_ptr Got;
  int Calls = 0;
  void OnCompleted(std::exception_ptr e) {
    Got = e;
    ++Calls;
  }
};

} // namespace

TEST(Pipe, DefaultThresholdsPauseAndResumeTheWriter) {
  TScPipe pipe;
  EXPECT_EQ(pipe.PauseThreshold(), 262144);
  EXPECT_EQ(pipe.ResumeThreshold(), 65536);
  // 262143 bytes stay one under the 262144 pause threshold; the next single byte reaches it.
  EXPECT_FALSE(WriteFlush(pipe, 262143));
  EXPECT_TRUE(WriteFlush(pipe, 1)); // the flush that crosses the threshold pauses
  EXPECT_EQ(pipe.WriterEvent().WaitFor(0), wrTimeout);

  TScReadResult r = pipe.Reader().Read(0);
  ASSERT_TRUE(r.Sequence);
  EXPECT_EQ(r.Sequence->Length(), 262144);
  // Examine up to 65536 unexamined bytes: still paused; one more byte resumes the writer.
  pipe.Reader().AdvanceToExamined(r.Sequence->GetStart(), r.Sequence->GetPosition(262144 - 65536));
  // 262144 − 196608 = 65536 unexamined bytes is not below the resume threshold.
  EXPECT_EQ(pipe.WriterEvent().WaitFor(0), wrTimeout);
  r = pipe.Reader().Read(0);
  // Examined up to 196609, 65535 bytes stay unexamined, which is below 65536, so the writer event
  // is set even though nothing was consumed.
  pipe.Reader().AdvanceToExamined(r.Sequence->GetStart(), r.Sequence->GetPosition(262144 - 65535));
  EXPECT_EQ(pipe.WriterEvent().WaitFor(0), wrSignaled);

  // The fields are segment size, pause threshold and resume threshold, the order the error
  // messages in the next test bear out. A pause threshold of 0 lets a 1 MiB flush pass without
  // waiting.
  TScPipeOptions never{4096, 0, 0};
  TScPipe unbounded(never);
  EXPECT_FALSE(WriteFlush(unbounded, 1 << 20));
}

TEST(Pipe, OptionsAndSizesAreChecked) {
  EXPECT_EQ(ClassAndMessageOf([] {
              TScPipe p(TScPipeOptions{0, -1, -1});
            }),
            "ArgumentException: MinimumSegmentSize");
  // A resume threshold above the pause threshold is refused.
  EXPECT_EQ(ClassAndMessageOf([] {
              TScPipe p(TScPipeOptions{4096, 1000, 2000});
            }),
            "ArgumentException: ResumeWriterThreshold");
  EXPECT_EQ(ClassAndMessageOf([] {
              TScPipe p(TScPipeOptions{4096, -7, -1});
            }),
            "ArgumentException: PauseWriterThreshold");
  TScPipe pipe;
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.GetMemory(-1); }), "ArgumentException: SizeHint");
  // A hint of 0 is accepted and yields a 4096-byte segment, so Advance(4097) commits one byte more
  // than was handed out.
  pipe.GetMemory(0);
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Advance(-1); }), "ArgumentException: Count");
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Advance(4097); }), "ArgumentException: Count");
}

TEST(Pipe, SegmentsFollowTheSizeHints) {
  TScPipe pipe;
  EXPECT_EQ(pipe.GetMemory(0).Count, 4096);
  pipe.Advance(10);
  // After 10 bytes, the 4086 bytes left in the first segment are fewer than the 10000 hinted, so a
  // 16384-byte segment starts. The 15 flushed bytes therefore span two segments.
  EXPECT_EQ(pipe.GetMemory(10000).Count, 16384);
  pipe.Advance(5);
  bool mustWait;
  pipe.BeginFlush(nullptr, mustWait);
  TScReadResult r = pipe.Reader().Read(0);
  EXPECT_EQ(r.Sequence->Length(), 15);
  EXPECT_FALSE(r.Sequence->IsSingleSegment());
  pipe.Reader().AdvanceTo(r.Sequence->GetEnd());

  TScPipe fresh;
  // One 10000-byte write with no hint ends up in three segments, as counted below.
  EXPECT_FALSE(WriteFlush(fresh, 10000));
  r = fresh.Reader().Read(0);
  EXPECT_EQ(r.Sequence->Length(), 10000);
  int segments = 0;
  TScSequencePosition p = r.Sequence->GetStart();
  TScMemoryRef m;
  while (r.Sequence->TryGetNext(p, m))
    ++segments;
  EXPECT_EQ(segments, 3);
}

// Writes of every size around the segment size, some after bytes committed through GetMemory and not
// yet flushed, read back in part each time: the bytes, their order and the sequence's length follow a
// flat model, and every block is back in the pool once both sides completed.
TEST(Pipe, WritesOfAnySizeKeepTheByteStream) {
  // Snapshot of the pool blocks in use. The pipe lives in the inner scope, so its destruction is
  // covered by the final check.
  int64_t outstanding = TScMemoryPool::Instance()->Outstanding();
  {
    // A pause threshold of 0 means no flush ever waits, so mustWait must come back false in every
    // case.
    TScPipe pipe(TScPipeOptions{4096, 0, 0});
    std::vector<uint8_t> model;
    size_t modelStart = 0;
    uint8_t next = 0;
    auto bytes = [&](int32_t n) {
      std::vector<uint8_t> v(n);
      // Values follow a running counter (times 7 plus 1, wrapping at 256), so a byte that is
      // reordered or duplicated breaks the comparison.
      for (auto &b : v)
        b = next++ * 7 + 1;
      model.insert(model.end(), v.begin(), v.end());
      return v;
    };
    struct {
      int32_t committed, written;
    } cases[] = {{0, 1},     {0, 4095}, {0, 4096},  {7, 4089},    {0, 4097}, {3, 10000},
                 {0, 65536}, {4095, 2}, {0, 70001}, {9, 1 << 20}, {5, 0},    {100, 131072}};
    for (auto c : cases) {
      std::vector<uint8_t> head = bytes(c.committed);
      // Committed bytes sit unflushed in the writer, and the WriteAndFlush below must make them
      // readable ahead of body, as the model expects. Case {5, 0} checks that a zero-length write
      // still flushes them.
      if (c.committed) {
        TScMemoryRef m = pipe.Writer().GetMemory(c.committed);
        std::memcpy(m.Data(), head.data(), head.size());
        pipe.Writer().Advance(c.committed);
      }
      std::vector<uint8_t> body = bytes(c.written);
      // Starts as true, so the expectation shows that the call cleared it.
      bool mustWait = true;
      pipe.WriteAndFlush(TScMemoryRef{body.data(), 0, c.written}, nullptr, mustWait);
      EXPECT_FALSE(mustWait);
      TScReadResult r = pipe.Reader().Read(0);
      ASSERT_TRUE(r.Sequence) << c.written;
      ASSERT_EQ(r.Sequence->Length(), static_cast<int64_t>(model.size() - modelStart)) << c.written;
      EXPECT_EQ(r.Sequence->GetPosition(r.Sequence->Length()), r.Sequence->GetEnd());
      TBytes all;
      r.Sequence->ToArray(all);
      ASSERT_TRUE(std::equal(all.begin(), all.end(), model.begin() + modelStart)) << c.written;
      // Consume about half, examine everything.
      int64_t half = r.Sequence->Length() / 2;
      // Examining to the end while consuming half means the unconsumed half comes back together
      // with the next case's bytes. modelStart tracks where the readable stream starts in the
      // model.
      pipe.Reader().AdvanceToExamined(r.Sequence->GetPosition(half), r.Sequence->GetEnd());
      modelStart += half;
    }
    // Both sides complete so the pipe can hand its blocks back to the pool.
    pipe.Writer().Complete();
    pipe.Reader().Complete();
  }
  EXPECT_EQ(TScMemoryPool::Instance()->Outstanding(), outstanding);
}

TEST(Pipe, ReadingAndAdvancingRules) {
  TScPipe pipe;
  TScReadResult r;
  // Nothing has been flushed yet, so TryRead reports false instead of waiting.
  EXPECT_FALSE(pipe.Reader().TryRead(r));
  WriteFlush(pipe, 100);
  ASSERT_TRUE(pipe.Reader().TryRead(r));
  // Only one read may be open between a read and its advance.
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Reader().TryRead(r); }),
            "InvalidOperationException: Reading is already in progress");
  TScSequencePosition mid = r.Sequence->GetPosition(50), start = r.Sequence->GetStart();
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Reader().AdvanceToExamined(mid, start); }),
            "InvalidOperationException: The examined position must be greater than or equal to the consumed "
            "position");
  pipe.Reader().AdvanceToExamined(start, mid);
  // The previous advance closed the read, so AdvanceTo has no read to end.
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Reader().AdvanceTo(start); }),
            "InvalidOperationException: No reading operation to complete");
  ASSERT_TRUE(pipe.Reader().TryRead(r));
  // The previous advance examined up to byte 50; going back to 10 is refused even though consumed
  // is unchanged.
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Reader().AdvanceToExamined(start, r.Sequence->GetPosition(10)); }),
            "InvalidOperationException: The examined position cannot be less than the previously examined "
            "position");
  // The failed advance left the read open; ending it at the tail makes the reader wait for more.
  pipe.Reader().AdvanceToExamined(r.Sequence->GetStart(), r.Sequence->GetEnd());
  EXPECT_FALSE(pipe.Reader().TryRead(r)); // examined everything, consumed nothing: waits, does not spin
  WriteFlush(pipe, 1);
  ASSERT_TRUE(pipe.Reader().TryRead(r));
  // Nothing was consumed, so the 100 old bytes come back with the new one: 101.
  EXPECT_EQ(r.Sequence->Length(), 101);
  pipe.Reader().AdvanceTo(r.Sequence->GetEnd());
  EXPECT_EQ(pipe.UnconsumedByteCount(), 0);
}

TEST(Pipe, CancellationOfPendingReadsAndFlushes) {
  TScPipe pipe;
  // A cancel with no read waiting is remembered: the next Read returns at once, flagged as
  // canceled, instead of waiting for data.
  pipe.Reader().CancelPendingRead();
  TScReadResult r = pipe.Reader().Read(0);
  EXPECT_TRUE(r.IsCanceled);
  // The cancellation left the reader's event set: a blocking read wakes at once and must still wait.
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Reader().Read(30); }),
            "InvalidOperationException: Can not GetResult unless awaiter is completed");
  TScPipe idle;
  // With nothing written and no cancel, the wait ends in an OperationCanceledException that
  // reports the time-out.
  EXPECT_EQ(ClassAndMessageOf([&] { idle.Reader().Read(30); }),
            "OperationCanceledException: The reading timed out after 30 milliseconds");

  // Cancelled from another thread while a read blocks.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    idle.Reader().CancelPendingRead();
  });
  // A cancel during a blocking read ends the read with IsCanceled set, not with an exception.
  r = idle.Reader().Read(5000);
  canceller.join();
  EXPECT_TRUE(r.IsCanceled);

  // A paused writer: time-out, then a cancel from another thread.
  TScPipe paused(TScPipeOptions{4096, 8192, 4096});
  std::vector<uint8_t> data(8192, 1);
  EXPECT_EQ(ClassAndMessageOf([&] { paused.Writer().Write(RefOf(data), 20); }),
            "OperationCanceledException: The writing timed out after 20 milliseconds");
  std::thread flushCanceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    paused.Writer().CancelPendingFlush();
  });
  TScFlushResult f = paused.Writer().Flush(5000);
  flushCanceller.join();
  EXPECT_TRUE(f.IsCanceled);

  // A token cancelled while the read waits.
  TScPipe tokenPipe;
  TScCancellationToken token;
  std::thread tokenCanceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    token.Cancel();
  });
  // Unlike CancelPendingRead, a cancelled token makes Read throw.
  EXPECT_EQ(ClassAndMessageOf([&] { tokenPipe.Reader().Read(5000, &token); }),
            "OperationCanceledException: Operation canceled");
  tokenCanceller.join();
}

// The wake-up a blocking side waits on mirrors the pipe's event; a wait times out no earlier than asked.
TEST(Pipe, SignalsMirrorTheEventsAndTimeOut) {
  // Starts unset, so both the signal and its event time out.
  TScPipeSignal signal(false);
  EXPECT_EQ(signal.Wait(0), wrTimeout);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(signal.Wait(40), wrTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(signal.Event().WaitFor(0), wrTimeout);
  signal.Set();
  EXPECT_EQ(signal.Wait(0), wrSignaled);
  EXPECT_EQ(signal.Event().WaitFor(0), wrSignaled);
  signal.Reset();
  EXPECT_FALSE(signal.IsSet());
  EXPECT_EQ(signal.Event().WaitFor(0), wrTimeout);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal.Set();
  });
  // An INFINITE wait can return only through the other thread's Set.
  EXPECT_EQ(signal.Wait(INFINITE), wrSignaled);
  setter.join();
}

// Two threads answer each other through a pipe pair, one byte at a time, so that nearly every read
// waits and the other side's flush has to wake it: a lost wake-up shows as a time-out.
TEST(Pipe, PingPongWakesBothSides) {
  TScDuplexPipePair pair = CreatePipePair();
  constexpr int Rounds = 3000;
  // The starting side writes first; the other begins by reading. Each side answers with what it
  // read plus one, so at most one byte is ever in flight, which the length-1 assertion checks.
  auto exchange = [](TScDuplexPipe &end, bool starts) {
    uint8_t value = 0;
    for (int i = 0; i < Rounds; ++i) {
      if (starts || i > 0) {
        end.Output->Write(TScMemoryRef{&value, 0, 1}, 5000);
      }
      TScReadResult r = end.Input->Read(5000);
      ASSERT_TRUE(r.Sequence);
      ASSERT_EQ(r.Sequence->Length(), 1);
      value = static_cast<uint8_t>(r.Sequence->First().Data()[0] + 1);
      end.Input->AdvanceTo(r.Sequence->GetEnd());
    }
    // The first side reads Rounds times, but the second side writes only from its second round on.
    // This last write answers the first side's final read.
    if (!starts)
      end.Output->Write(TScMemoryRef{&value, 0, 1}, 5000);
  };
  std::thread second([&] { exchange(*pair.Second, false); });
  exchange(*pair.First, true);
  second.join();
}

TEST(Pipe, CompletionCarriesTheExceptionOnce) {
  TScPipe pipe;
  WriteFlush(pipe, 3);
  pipe.Writer().Complete(std::make_exception_ptr(InvalidDataException("broken source")));
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.Reader().Read(0); }), "InvalidDataException: broken source");
  // The exception is thrown only once; the same 3 bytes are still readable afterwards, now flagged
  // as completed.
  TScReadResult r = pipe.Reader().Read(0);
  EXPECT_TRUE(r.IsCompleted);
  EXPECT_EQ(r.Sequence->Length(), 3);
  pipe.Reader().AdvanceTo(r.Sequence->GetEnd());
  EXPECT_TRUE(pipe.Reader().Read(0).IsCompleted); // completed: no waiting after everything was examined
  EXPECT_EQ(ClassAndMessageOf([&] { pipe.GetMemory(0); }),
            "InvalidOperationException: Writing is not allowed after writer was completed");
  EXPECT_EQ(
      ClassAndMessageOf([&] { pipe.Reset(); }),
      "InvalidOperationException: Both reader and writer has to be completed to be able to reset the pipe");

  // With a completed callback the callback gets the exception and reads only report completion.
  TScPipe withCallback;
  Recorder rec;
  // A registered callback takes the exception in place of the next Read, which then only reports
  // completion.
  withCallback.Reader().RegisterWriterCompletedCallback(TScOnCompleted::Of<&Recorder::OnCompleted>(&rec));
  withCallback.Writer().Complete(std::make_exception_ptr(InvalidDataException("x")));
  EXPECT_EQ(rec.Calls, 1);
  EXPECT_TRUE(rec.Got);
  EXPECT_TRUE(withCallback.Reader().Read(0).IsCompleted);

  // The reader's failure reaches the writer's next flush; registering after completion calls at once.
  TScPipe readerFails;
  readerFails.Reader().Complete(std::make_exception_ptr(InvalidOperationException("consumer gone")));
  std::vector<uint8_t> data(10, 1);
  EXPECT_EQ(ClassAndMessageOf([&] { readerFails.Writer().Write(RefOf(data)); }),
            "InvalidOperationException: consumer gone");
  // The reader's failure is thrown only once; the next write reports completion.
  EXPECT_TRUE(readerFails.Writer().Write(RefOf(data)).IsCompleted);
  Recorder late;
  // Registered after the reader completed, the callback runs at once, and the test expects it to
  // receive no exception.
  readerFails.Writer().RegisterReaderCompletedCallback(TScOnCompleted::Of<&Recorder::OnCompleted>(&late));
  EXPECT_EQ(late.Calls, 1);
  EXPECT_FALSE(late.Got);
  EXPECT_EQ(ClassAndMessageOf([&] { readerFails.Reader().Read(0); }),
            "InvalidOperationException: Reading is not allowed after reader was completed");
  readerFails.Writer().Complete();
  // Reset needs both sides completed; after it, the pipe accepts and delivers new data.
  readerFails.Reset();
  EXPECT_FALSE(WriteFlush(readerFails, 5));
  EXPECT_EQ(readerFails.Reader().Read(0).Sequence->Length(), 5);
}

TEST(Pipe, WriterStreamAndPipePairs) {
  TScPipe pipe;
  TScPipeWriterStream stream(&pipe.Writer());
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7);
  // The stream reports all 10000 bytes as written, but they stay in the writer until the flush.
  EXPECT_EQ(stream.Write(data.data(), 10000), 10000);
  TScReadResult r;
  EXPECT_FALSE(pipe.Reader().TryRead(r)); // nothing is readable before the flush
  pipe.Writer().Flush(0);
  r = pipe.Reader().Read(0);
  TBytes got;
  r.Sequence->ToArray(got);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_EQ(std::memcmp(got.data(), data.data(), data.size()), 0);
  EXPECT_EQ(ClassAndMessageOf([&] { stream.Read(data.data(), 1); }), "Exception: The stream is write-only");

  TScDuplexPipePair pair = CreatePipePair();
  std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  pair.First->Output->Write(RefOf(hello));
  TScReadResult fromFirst = pair.Second->Input->Read(0);
  EXPECT_EQ(fromFirst.Sequence->Length(), 5);
  TScReadResult none;
  // First's output feeds only Second's input; First's own input stays empty.
  EXPECT_FALSE(pair.First->Input->TryRead(none));
}

TEST(Pipe, SixtyFourMebibytesBetweenTwoThreads) {
  constexpr int64_t Total = 64ll << 20;
  int64_t outstanding = TScMemoryPool::Instance()->Outstanding();
  // Small thresholds (pause at 32768, resume under 8192) make the writer pause again and again
  // during the transfer. The unique_ptr lets the pipe be destroyed before the pool check.
  auto pipe_ = std::make_unique<TScPipe>(TScPipeOptions{4096, 32768, 8192});
  TScPipe &pipe = *pipe_;
  THash_SHA2_256 sent, received;
  std::exception_ptr writerError;
  std::thread writer([&] {
    try {
      std::mt19937 rng(7);
      std::vector<uint8_t> chunk(70000);
      int64_t left = Total;
      while (left > 0) {
        // Chunk sizes run from 1 to 70000 bytes and never exceed what is left of Total.
        int32_t n = static_cast<int32_t>(std::min<int64_t>(left, 1 + rng() % chunk.size()));
        for (int32_t i = 0; i < n; i += 4) {
          uint32_t v = rng();
          // In a chunk whose size is not a multiple of 4, the last word copies only the remaining
          // 1 to 3 bytes.
          std::memcpy(chunk.data() + i, &v, std::min(4, n - i));
        }
        // The hash covers the bytes before they enter the pipe, so any change inside the pipe
        // shows up as a mismatch.
        sent.TransformBlock(chunk.data(), 0, n);
        if (rng() % 2) {
          pipe.Writer().Write(TScMemoryRef{chunk.data(), 0, n});
        } else { // through GetMemory/Advance in pieces
          int32_t done = 0;
          while (done < n) {
            // Each piece fills at most the memory the pipe hands out, so a 70000-byte chunk takes
            // several GetMemory/Advance rounds before its single Flush.
            TScMemoryRef m = pipe.Writer().GetMemory(0);
            int32_t k = std::min(n - done, m.Count);
            std::memcpy(m.Data(), chunk.data() + done, k);
            pipe.Writer().Advance(k);
            done += k;
          }
          pipe.Writer().Flush();
        }
        left -= n;
      }
      pipe.Writer().Complete();
    } catch (...) {
      writerError = std::current_exception();
      // Completing with the error makes the reader's next Read throw, instead of waiting 10 s for
      // data that will not come.
      pipe.Writer().Complete(writerError);
    }
  });
  int64_t got = 0;
  std::mt19937 rng(11);
  while (true) {
    TScReadResult r = pipe.Reader().Read(10000);
    int64_t length = r.Sequence ? r.Sequence->Length() : 0;
    // Consume a random part of what is there, examining everything.
    int64_t take = (r.IsCompleted || length == 0) ? length : 1 + rng() % length;
    // Until completion, a random 1 to length bytes are consumed while everything is examined, so
    // the rest comes back with new data. Once completed, everything left is taken so the loop can
    // end.
    if (take) {
      auto part = r.Sequence->Slice(0, take);
      TScSequencePosition p = part->GetStart();
      TScMemoryRef m;
      while (part->TryGetNext(p, m))
        received.TransformBlock(m.Data(), 0, m.Count);
      got += take;
      pipe.Reader().AdvanceToExamined(part->GetEnd(), r.Sequence->GetEnd());
    } else if (r.Sequence) {
      // An empty sequence still needs an advance to close the read before the next Read.
      pipe.Reader().AdvanceTo(r.Sequence->GetStart());
    }
    // The loop ends only when the writer has completed and nothing is left unconsumed.
    if (r.IsCompleted && take == length)
      break;
  }
  writer.join();
  ASSERT_FALSE(writerError);
  EXPECT_EQ(got, Total);
  uint8_t none = 0;
  // Zero-length final blocks only finish both digests.
  sent.TransformFinalBlock(&none, 0, 0);
  received.TransformFinalBlock(&none, 0, 0);
  EXPECT_EQ(StringOf(sent.HashValue), StringOf(received.HashValue));
  // The reader completes before destruction so the pipe can return all its blocks to the pool.
  pipe.Reader().Complete();
  // Every block went back to the pool.
  pipe_.reset();
  EXPECT_EQ(TScMemoryPool::Instance()->Outstanding(), outstanding);
}
