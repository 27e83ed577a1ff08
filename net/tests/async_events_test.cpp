// Asynchronous events from many threads, with and without the pump, cancellation of queued, running and
// self-cancelling calls, and the interval thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/async_events.h"
#include "net/interval_thread.h"

using namespace bigcommerce;
using namespace std::chrono_literals;

namespace {

// Tests the async event processor through its global calls and through one processor the test
// owns. Small helper types record which thread ran a call, hold a call running until a flag is set
// so it can be cancelled mid-run, or cancel themselves from inside the call. WaitUntil polls a
// condition once per millisecond, so no test depends on how fast the handler thread is.
// ProcessorScope starts the global processor for one test and frees it when the test ends, even on
// an early return. The last test drives the interval processor and thread: it checks ticking,
// disabling, quick destruction and a throwing handler.
struct Counter {
  std::atomic<int> Runs{0};
  // Id of the thread that made the last run; tests compare it with the test thread to tell the
  // handler thread from the pump.
  std::atomic<TThreadID> RanOn{0};
  void Run() {
    RanOn = GetCurrentThreadId();
    ++Runs;
  }
};

// A call that blocks until released, to cancel it while it runs.
struct Blocker {
  // Started tells the test the call is running, Release lets it end, and Finished shows it
  // returned.
  std::atomic<bool> Started{false}, Release{false}, Finished{false};
  void Run() {
    Started = true;
    // Polls every millisecond, so the call ends within about 1 ms of Release being set.
    while (!Release)
      std::this_thread::sleep_for(1ms);
    Finished = true;
  }
};

struct SelfCanceller {
  std::atomic<bool> Returned{false};
  void Run() {
    // Cancels its own running call from inside that call; the test only checks that this returns.
    CancelAsyncEvent(TMethod::Of<&SelfCanceller::Run>(this));
    Returned = true;
  }
};

// Returns true as soon as p() holds and false once the limit has passed (5 s by default). p runs
// again after each 1 ms sleep, so a condition with side effects, such as one that pumps events,
// acts on every round.
template <class P> bool WaitUntil(P p, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!p()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct ProcessorScope {
  // The destructor frees the processor even when an assertion ends the test early.
  ProcessorScope() { InitAsyncEventProcessor(); }
  ~ProcessorScope() { FreeAsyncEventProcessor(); }
};

} // namespace

TEST(AsyncEvents, PostingNeedsAStartedProcessor) {
  // Frees any processor left running, so the post below meets the not-started case.
  FreeAsyncEventProcessor();
  Counter c;
  try {
    PostAsyncEvent(TMethod::Of<&Counter::Run>(&c));
    // Reached only if PostAsyncEvent returned without throwing.
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Async event processor must be started");
  }
  // Cancelling with no processor must return without throwing.
  CancelAsyncEvent(TMethod::Of<&Counter::Run>(&c)); // no processor: nothing happens
}

TEST(AsyncEvents, QueueHoldsEachMethodOnceAndGrows) {
  // A processor owned by the test, separate from the global one, so its queue can be inspected
  // directly.
  TScAsyncEventProcessor processor;
  Blocker gate;
  processor.Enqueue(TMethod::Of<&Blocker::Run>(&gate));
  // The blocker keeps the handler thread busy, so every Enqueue below stays queued until the gate
  // opens.
  ASSERT_TRUE(WaitUntil([&] { return gate.Started.load(); }));
  std::vector<Counter> counters(33);
  for (auto &c : counters) {
    processor.Enqueue(TMethod::Of<&Counter::Run>(&c));
    // Enqueueing the same method a second time adds no entry, so these 66 calls leave 33 entries
    // queued.
    processor.Enqueue(TMethod::Of<&Counter::Run>(&c));
  }
  EXPECT_EQ(processor.QueuedCount(), 33);
  // After 33 entries the queue has grown, and its capacity is expected to be 64.
  EXPECT_EQ(processor.QueueCapacity(), 64u);
  // Removing a queued entry drops it: counter 5 must end with zero runs.
  processor.Remove(TMethod::Of<&Counter::Run>(&counters[5]));
  gate.Release = true;
  ASSERT_TRUE(WaitUntil([&] { return processor.QueuedCount() == 0; }));
  // QueuedCount can reach zero before the last call finishes, so the test also waits for the last
  // counter's run.
  ASSERT_TRUE(WaitUntil([&] { return counters[32].Runs.load() == 1; }));
  for (size_t i = 0; i < counters.size(); ++i)
    EXPECT_EQ(counters[i].Runs.load(), i == 5 ? 0 : 1) << i;
}

TEST(AsyncEvents, ManyThreadsPostAndCancelWithoutAPump) {
  ProcessorScope scope;
  std::vector<Counter> counters(64);
  std::vector<std::thread> threads;
  // Thread t owns counters t, t+8, …, 56+t, so no two threads post the same method.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (int i = t; i < 64; i += 8) {
          PostAsyncEvent(TMethod::Of<&Counter::Run>(&counters[i]));
          // Rounds 0, 3, …, 48 cancel right after posting, but round 49 does not. Each counter's
          // last post therefore stands, which is why every count must be at least 1.
          if (round % 3 == 0)
            CancelAsyncEvent(TMethod::Of<&Counter::Run>(&counters[i]));
        }
    });
  for (auto &th : threads)
    th.join();
  ASSERT_TRUE(WaitUntil([&] { return AsyncEventProcessor()->QueuedCount() == 0; }));
  TThreadID here = GetCurrentThreadId();
  for (auto &c : counters) {
    // After cancelling, nothing runs later; every run happened on the handler thread.
    CancelAsyncEvent(TMethod::Of<&Counter::Run>(&c));
    int runs = c.Runs.load();
    EXPECT_GE(runs, 1);
    // Without a registered pump, calls run on the handler thread, never on the test thread.
    EXPECT_NE(c.RanOn.load(), here);
    // Gives a late run time to appear before the count is compared again.
    std::this_thread::sleep_for(1ms);
    EXPECT_EQ(c.Runs.load(), runs);
  }
}

TEST(AsyncEvents, CancellingARunningCallWaitsForItAndASelfCancelReturns) {
  ProcessorScope scope;
  Blocker blocker;
  PostAsyncEvent(TMethod::Of<&Blocker::Run>(&blocker));
  // Waits until the call is running, so the cancel below meets a running call and not a queued
  // one.
  ASSERT_TRUE(WaitUntil([&] { return blocker.Started.load(); }));
  std::thread releaser([&] {
    // Sets Release 50 ms later from another thread while the test thread is blocked in the cancel.
    std::this_thread::sleep_for(50ms);
    blocker.Release = true;
  });
  CancelAsyncEvent(TMethod::Of<&Blocker::Run>(&blocker));
  EXPECT_TRUE(blocker.Finished.load()); // returned only after the call ended
  releaser.join();

  SelfCanceller self;
  // The call cancels itself on the handler thread. If that cancel waited for the running call,
  // Returned would never be set and the wait would time out.
  PostAsyncEvent(TMethod::Of<&SelfCanceller::Run>(&self));
  EXPECT_TRUE(WaitUntil([&] { return self.Returned.load(); }));
}

TEST(AsyncEvents, ThePumpRunsHandedOverCallsOnItsThread) {
  ProcessorScope scope;
  // With the pump registered, calls handed over to it run only when this thread calls
  // PumpAsyncEvents.
  RegisterAsyncEventPump();
  Counter c;
  PostAsyncEvent(TMethod::Of<&Counter::Run>(&c));
  ASSERT_TRUE(WaitUntil([&] {
    // Pumps inside the condition, so every 1 ms round gives the handed-over call a chance to run.
    PumpAsyncEvents(10);
    return c.Runs.load() == 1;
  }));
  EXPECT_EQ(c.RanOn.load(), GetCurrentThreadId());

  // A call waiting for the pump that the pump thread cancels is skipped without waiting.
  Counter skipped;
  PostAsyncEvent(TMethod::Of<&Counter::Run>(&skipped));
  // An empty queue means the call has already been handed to the pump, so the cancel below meets a
  // call that is waiting for the pump.
  ASSERT_TRUE(WaitUntil([&] { return AsyncEventProcessor()->QueuedCount() == 0; }));
  CancelAsyncEvent(TMethod::Of<&Counter::Run>(&skipped));
  // A pump after the cancel must not run it.
  PumpAsyncEvents(20);
  EXPECT_EQ(skipped.Runs.load(), 0);

  // A synchronous notification from another thread runs on the pump too.
  struct Event : TScAsyncEvent {
    std::atomic<TThreadID> *On;
    explicit Event(std::atomic<TThreadID> *on) : On(on) {}
    // Records the thread that ran Execute.
    void Execute() override { *On = GetCurrentThreadId(); }
  };
  std::atomic<TThreadID> on{0};
  std::thread notifier([&] { TScAsyncEvent::Notify(std::make_unique<Event>(&on), ecSynchronous); });
  ASSERT_TRUE(WaitUntil([&] {
    PumpAsyncEvents(10);
    return on.load() != 0;
  }));
  notifier.join();
  EXPECT_EQ(on.load(), GetCurrentThreadId());
  // Unregistered here because the checks below expect the behaviour without a pump.
  UnregisterAsyncEventPump();

  // Without the pump a direct notification runs at once and an asynchronous one on the handler thread.
  on = 0;
  // With ecDirectly, Execute runs inside Notify, so the id is set by the time Notify returns.
  TScAsyncEvent::Notify(std::make_unique<Event>(&on), ecDirectly);
  EXPECT_EQ(on.load(), GetCurrentThreadId());
  on = 0;
  TScAsyncEvent::Notify(std::make_unique<Event>(&on), ecAsynchronous);
  ASSERT_TRUE(WaitUntil([&] { return on.load() != 0; }));
  EXPECT_NE(on.load(), GetCurrentThreadId());
}

TEST(AsyncEvents, FailuresAreReportedAndTheNextCallRuns) {
  ProcessorScope scope;
  std::atomic<int> reported{0};
  // Counts each failure passed to the application handler. The handler is cleared at the end so
  // nothing later reports into this test's locals.
  SetApplicationExceptionHandler([&](std::exception_ptr) { ++reported; });
  struct Failing {
    void Abort() { throw EAbort("quiet"); }
    void Fail() { throw Exception("loud"); }
  } failing;
  Counter after;
  PostAsyncEvent(TMethod::Of<&Failing::Abort>(&failing));
  PostAsyncEvent(TMethod::Of<&Failing::Fail>(&failing));
  // Posted after both failing calls; its run shows the handler thread carried on past both throws.
  PostAsyncEvent(TMethod::Of<&Counter::Run>(&after));
  ASSERT_TRUE(WaitUntil([&] { return after.Runs.load() == 1; }));
  EXPECT_EQ(reported.load(), 1); // the abort is dropped silently
  SetApplicationExceptionHandler(nullptr);
}

TEST(IntervalThread, TicksStopsAndEndsPromptly) {
  struct Ticks {
    std::atomic<int> Count{0};
    void OnTick(TObject *) { ++Count; }
    void Fail(TObject *) {
      ++Count;
      throw Exception("tick failed");
    }
  } ticks;
  TScIntervalProcessor processor;
  // The test waits for at least three ticks before disabling.
  processor.SetInterval(20);
  processor.SetOnInterval(TNotifyEvent::Of<&Ticks::OnTick>(&ticks));
  ASSERT_TRUE(WaitUntil([&] { return ticks.Count.load() >= 3; }));
  // After disabling, 30 ms lets a tick already under way finish; the count must then stay the same
  // for 80 ms more.
  processor.SetEnabled(false);
  std::this_thread::sleep_for(30ms);
  int stopped = ticks.Count.load();
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(ticks.Count.load(), stopped);

  // A long interval: destruction does not wait for it.
  auto thread = std::make_unique<TScIntervalThread>();
  thread->Start();
  // A long interval keeps the thread waiting when it is destroyed; the reset must still return
  // within one second.
  thread->SetInterval(60000);
  thread->SetOnInterval(TNotifyEvent::Of<&Ticks::OnTick>(&ticks));
  auto before = std::chrono::steady_clock::now();
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);

  // A failing handler is reported once and ends the ticks.
  std::atomic<int> reported{0};
  SetApplicationExceptionHandler([&](std::exception_ptr) { ++reported; });
  Ticks failing;
  TScIntervalProcessor failer;
  failer.SetInterval(10);
  // This handler counts and then throws on its very first tick.
  failer.SetOnInterval(TNotifyEvent::Of<&Ticks::Fail>(&failing));
  ASSERT_TRUE(WaitUntil([&] { return reported.load() == 1; }));
  // Leaves time for more ticks to appear if the failure had not stopped them.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(failing.Count.load(), 1);
  SetApplicationExceptionHandler(nullptr);
}
