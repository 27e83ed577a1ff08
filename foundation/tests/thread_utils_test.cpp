/*
 * Checks TScCancellationToken: callback order, dropped duplicates, callbacks that call back into
 * the token, registration after cancel, Reset, failures gathered into one AggregateException, and
 * waiting from another thread; then the thread identity, event and synchronise helpers. Recorder
 * appends a letter per call, so the call order can be compared as one string.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "foundation/framework_exceptions.h"
#include "foundation/thread_utils.h"

using namespace bigcommerce;

namespace {

// log records the calls, fail is the message Fail throws, and token lets Nested call back into the
// token under test.
struct Recorder {
  std::string log;
  std::string fail;
  TScCancellationToken *token = nullptr;
  void A() { log += "a"; }
  void B() { log += "b"; }
  void Fail() {
    log += "f";
    throw InvalidOperationException(fail);
  }
  void Nested() {
    log += "n";
    token->Cancel();                                  // returns at once: cancellation is under way
    token->Register(TMethod::Of<&Recorder::A>(this)); // called at once
  }
  void Foreign() { throw std::runtime_error("not a system exception"); }
};

} // namespace

// Trace: A runs ("a"); Nested logs "n", its inner Cancel returns, and its new A runs at once
// ("a"); B was unregistered and the second A was dropped, giving "ana".
TEST(CancellationToken, CallbacksRunOnceInOrder) {
  TScCancellationToken t;
  Recorder r;
  r.token = &t;
  t.Register(TMethod::Of<&Recorder::A>(&r));
  t.Register(TMethod::Of<&Recorder::A>(&r)); // the same method again: ignored
  t.Register(TMethod::Of<&Recorder::Nested>(&r));
  t.Register(TMethod::Of<&Recorder::B>(&r));
  t.Register(TMethod());
  t.Unregister(TMethod::Of<&Recorder::B>(&r));
  EXPECT_FALSE(t.IsCancellationRequested());
  t.Cancel();
  EXPECT_EQ(r.log, "ana");
  EXPECT_EQ(t.State(), ctsCanceled);
  t.Cancel();
  EXPECT_EQ(r.log, "ana");
  // Reset re-arms the token: B is then kept and runs only at the next Cancel.
  t.Register(TMethod::Of<&Recorder::B>(&r)); // after cancellation: called at once, not kept
  EXPECT_EQ(r.log, "anab");
  t.Reset();
  EXPECT_FALSE(t.IsCancellationRequested());
  t.Register(TMethod::Of<&Recorder::B>(&r));
  EXPECT_EQ(r.log, "anab");
  t.Cancel();
  EXPECT_EQ(r.log, "anabb");
}

// Cancel runs every callback, then throws one AggregateException whose message joins the inner
// messages with CRLF; an empty message is left out of the text but still counted.
TEST(CancellationToken, FailuresAreCollectedIntoOneAggregate) {
  struct Case {
    const char *first, *second, *message;
  } cases[] = {{"a", "b", "a\r\nb"}, {"", "b", "b"}};
  for (const Case &c : cases) {
    TScCancellationToken t;
    Recorder r1, r2, r3;
    r1.fail = c.first;
    r2.fail = c.second;
    t.Register(TMethod::Of<&Recorder::Fail>(&r1));
    t.Register(TMethod::Of<&Recorder::A>(&r3));
    t.Register(TMethod::Of<&Recorder::Fail>(&r2));
    try {
      t.Cancel();
      FAIL();
    } catch (const AggregateException &e) {
      EXPECT_EQ(e.Message, c.message);
      ASSERT_EQ(e.InnerExceptions.Length(), 2u);
      EXPECT_STREQ(e.InnerExceptions[0]->ClassName(), "InvalidOperationException");
    }
    EXPECT_EQ(r1.log + r3.log + r2.log, "faf"); // every callback ran
    EXPECT_EQ(t.State(), ctsCanceled);
    // The token is canceled even though the callbacks failed, and a second Cancel runs nothing, so
    // it does not throw.
    EXPECT_NO_THROW(t.Cancel());
  }
  TScCancellationToken t;
  Recorder r;
  t.Register(TMethod::Of<&Recorder::Foreign>(&r));
  // An exception that is not a framework exception is not gathered; it passes out of Cancel as it
  // is.
  EXPECT_THROW(t.Cancel(), std::runtime_error);
  Recorder late;
  late.fail = "x";
  t.Reset();
  t.Cancel();
  // Registering after Cancel runs the callback at once, and its exception reaches the caller
  // directly.
  EXPECT_THROW(t.Register(TMethod::Of<&Recorder::Fail>(&late)), InvalidOperationException);
}

TEST(CancellationToken, WaitingAndPolling) {
  TScCancellationToken t;
  EXPECT_NO_THROW(t.WaitOrThrow(0));
  EXPECT_NO_THROW(t.ThrowIfCancellationRequested());
  EXPECT_TRUE(t.CanBeCanceled());

  std::string caught;
  // Whether Cancel comes before or after the wait begins, WaitOrThrow ends by throwing
  // OperationCanceledException, so the join cannot hang.
  std::thread waiter([&] {
    try {
      t.WaitOrThrow(INFINITE);
    } catch (const OperationCanceledException &e) {
      caught = e.Message;
    }
  });
  t.Cancel();
  waiter.join();
  EXPECT_EQ(caught, "Operation canceled");
  try {
    t.ThrowIfCancellationRequested();
    FAIL();
  } catch (const OperationCanceledException &e) {
    EXPECT_EQ(e.Message, "Operation canceled");
  }
}

TEST(ThreadUtils, IdentityEventsAndMainThreadHandOver) {
  // The test body runs on the main thread; another thread is neither the main thread nor the
  // thread MainThreadID names.
  EXPECT_TRUE(IsMainThread());
  EXPECT_TRUE(IsCurrentThread(GetCurrentThreadId()));
  bool otherIsMain = true, otherIsCurrent = false;
  std::thread([&] {
    otherIsMain = IsMainThread();
    otherIsCurrent = IsCurrentThread(MainThreadID());
  }).join();
  EXPECT_FALSE(otherIsMain);
  EXPECT_FALSE(otherIsCurrent);

  // CreateEvent(true) is signalled at once, and it stays signalled across waits; the event from
  // false times out at once.
  auto e = CreateEvent(true);
  EXPECT_EQ(e->WaitFor(0), wrSignaled);
  EXPECT_EQ(e->WaitFor(0), wrSignaled); // manual reset: stays signalled
  e->ResetEvent();
  EXPECT_EQ(CreateEvent(false)->WaitFor(0), wrTimeout);

  Recorder r;
  // Called on the main thread, both synchronise calls have run by the time they return.
  SynchronizeMethod(TMethod::Of<&Recorder::A>(&r));
  EXPECT_EQ(r.log, "a");
  static int procCalls = 0;
  SynchronizeProc([] { ++procCalls; });
  EXPECT_EQ(procCalls, 1);
  // SameMethod compares the target object as well as the method, so the same method on another
  // Recorder differs.
  EXPECT_TRUE(SameMethod(TMethod::Of<&Recorder::A>(&r), TMethod::Of<&Recorder::A>(&r)));
  EXPECT_FALSE(SameMethod(TMethod::Of<&Recorder::A>(&r), TMethod::Of<&Recorder::B>(&r)));
  Recorder other;
  EXPECT_FALSE(SameMethod(TMethod::Of<&Recorder::A>(&r), TMethod::Of<&Recorder::A>(&other)));
  // TFakeThread's class info reports that it cannot be created.
  EXPECT_FALSE(TFakeThread::ClassInfo()->CanCreate());
}
