/*
 * Tests the thread wrapper. Threads run Execute on their own 4 MiB stack and hand a return value
 * back through WaitFor. A thread's loop can end after Terminate, and a thread can free itself. The
 * file also checks events, a reentrant critical section, Synchronize with and without a pump,
 * wrapping tick intervals, and a thread list that holds no duplicates.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include "rtl/threads.h"

using namespace bigcommerce;

namespace {

// Records the stack size and thread id from inside Execute, so the main thread can compare them
// after WaitFor.
class StackProbe : public TThread {
public:
  size_t stack = 0;
  TThreadID id = 0;
  ~StackProbe() override { TerminateAndWait(); }

protected:
  void Execute() override {
    pthread_attr_t attr;
    // pthread_getattr_np reports the attributes of the thread as it actually runs, including its
    // stack size.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    id = GetCurrentThreadId();
    // WaitFor hands this value back to the waiting thread, as the test checks.
    ReturnValue = 42;
  }
};

class Spinner : public TThread {
public:
  // Atomic because the main thread polls the count while the worker increments it.
  std::atomic<int> loops{0};
  ~Spinner() override { TerminateAndWait(); }

protected:
  void Execute() override {
    // Checks the flag about once a millisecond, so the loop ends on the first check after
    // Terminate.
    while (!Terminated()) {
      ++loops;
      Sleep(1);
    }
  }
};

class SelfFreeing : public TThread {
public:
  // With FreeOnTerminate set, the thread deletes itself after Execute ends. The destructor signals
  // the event so the test can see that the deletion happened.
  explicit SelfFreeing(TEvent *gone) : gone_(gone) { FreeOnTerminate = true; }
  ~SelfFreeing() override { gone_->SetEvent(); }

protected:
  // Throwing here checks that the exception is caught and the object is still freed.
  void Execute() override { throw EAbort("stop"); }

private:
  TEvent *gone_;
};

} // namespace

TEST(Threads, RunsOnAFourMebibyteStackAndReturnsItsValue) {
  StackProbe *t = TThread::Create<StackProbe>();
  EXPECT_EQ(t->WaitFor(), 42);
  // The size is read back from inside the thread, so this confirms the 4 MiB stack was applied.
  EXPECT_EQ(t->stack, 4u * 1024 * 1024);
  EXPECT_NE(t->id, GetCurrentThreadId());
  EXPECT_EQ(t->ThreadID(), t->id);
  EXPECT_TRUE(t->Finished());
  delete t;
  EXPECT_EQ(GetCurrentThreadId(), MainThreadID());
}

TEST(Threads, TerminateStopsTheLoopAndFreeOnTerminateDeletes) {
  Spinner s;
  s.Start();
  while (s.loops < 3) Sleep(1);
  s.Terminate();
  s.WaitFor();
  EXPECT_TRUE(s.Terminated());
  // A finished thread cannot be started again.
  EXPECT_THROW(s.Start(), EThread);

  TEvent gone;
  TThread::Create<SelfFreeing>(&gone);  // an exception in Execute is caught; the object frees itself
  EXPECT_EQ(gone.WaitFor(INFINITE), wrSignaled);
}

TEST(Threads, EventWaitsTimeOutAndSignal) {
  TEvent manual;
  int64_t start = GetTickCount();
  // A manual-reset event that starts unset times out, and the elapsed time is checked with a 1 ms
  // allowance for tick resolution.
  EXPECT_EQ(manual.WaitFor(50), wrTimeout);
  EXPECT_GE(GetTickCount() - start, 49);
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);
  TAnonymousThread setter([&](TThread &) {
    Sleep(10);
    manual.SetEvent();
  });
  setter.Start();
  EXPECT_EQ(manual.WaitFor(INFINITE), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);  // manual reset: stays set
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);
  // This event starts signalled.
  TEvent autoReset(false, true);
  EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
  EXPECT_EQ(autoReset.WaitFor(0), wrTimeout);  // released one waiter and reset itself
}

TEST(Threads, CriticalSectionIsReentrant) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();  // the same thread enters again
  // TryEnter has to run on another thread, because the owning thread would simply enter again. The
  // probe leaves at once if it got in.
  auto otherThreadEnters = [&cs] {
    std::atomic<bool> got{false};
    TAnonymousThread probe([&](TThread &) {
      got = cs.TryEnter();
      if (got) cs.Leave();
    });
    probe.Start();
    probe.WaitFor();
    return got.load();
  };
  EXPECT_FALSE(otherThreadEnters());
  cs.Leave();
  EXPECT_FALSE(otherThreadEnters());  // still held once
  cs.Leave();
  // The section is free only after both Leave calls.
  EXPECT_TRUE(otherThreadEnters());
}

TEST(Threads, SynchronizeRunsOnThePumpingThread) {
  // With the pump on, the main thread keeps calling CheckSynchronize with a 10 ms wait until it
  // reports true, and the queued call runs there.
  TThread::SetSynchronizePump(true);
  std::atomic<TThreadID> ranOn{0};
  TAnonymousThread worker([&](TThread &) { TThread::Synchronize([&] { ranOn = GetCurrentThreadId(); }); });
  worker.Start();
  while (!TThread::CheckSynchronize(10)) {
  }
  worker.WaitFor();
  TThread::SetSynchronizePump(false);
  EXPECT_EQ(ranOn, MainThreadID());
  // Without a pump the call runs at once on the calling thread.
  TAnonymousThread direct([&](TThread &) { TThread::Synchronize([&] { ranOn = GetCurrentThreadId(); }); });
  direct.Start();
  direct.WaitFor();
  EXPECT_NE(ranOn, MainThreadID());
}

TEST(Threads, TickIntervalsWrapAround) {
  struct Case {
    uint32_t start, finish, interval;
  };
  // Intervals are taken modulo 2^32, so a finish below the start means the counter wrapped: from
  // 0xFFFFFFF0 to 0x10 is 16 + 16 = 0x20 ticks.
  const Case cases[] = {{100, 250, 150}, {0xFFFFFFF0u, 0x10, 0x20}, {5, 5, 0}, {0xFFFFFFFFu, 0, 1}};
  for (const auto &c : cases) EXPECT_EQ(GetTickInterval(c.start, c.finish), c.interval);
  int64_t a = GetTickCount(), b = GetTickCount();
  EXPECT_LE(a, b);
  EXPECT_GT(a, 0);
}

TEST(Threads, ThreadListAddsOnce) {
  TThreadList l;
  int x = 0;
  // Adding the same pointer twice keeps one entry.
  l.Add(&x);
  l.Add(&x);
  EXPECT_EQ(l.Count(), 1);
  // LockList returns the inner list, and the list must be released with UnlockList.
  TList &locked = l.LockList();
  EXPECT_EQ(locked.Get(0), &x);
  l.UnlockList();
  l.Remove(&x);
  EXPECT_EQ(l.Count(), 0);
}
