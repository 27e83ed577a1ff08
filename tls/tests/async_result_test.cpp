// The asynchronous result: completed once, callback outside the owner's lock, failure raised once.
#include <gtest/gtest.h>

#include "crypto/sc_errors.h"
#include "tls/async_result.h"

namespace bigcommerce {
namespace {

struct TListener {
  void Done(const IScAsyncResultPtr &R) {
    ++Calls;
    LockFree = Lock->TryEnter();
    if (LockFree)
      Lock->Leave();
    Completed = R->GetIsCompleted();
  }
  TCriticalSection *Lock = nullptr;
  int Calls = 0;
  bool LockFree = false, Completed = false;
};

TEST(AsyncResult, CompletesOnceOutsideTheOwnersLock) {
  TCriticalSection lock;
  TListener listener{&lock};
  int state = 7;
  auto *raw = new TScAsyncResult(AsyncCallback::Of<&TListener::Done>(&listener), &state, &lock);
  IScAsyncResultPtr result(raw);
  EXPECT_EQ(result->GetAsyncState(), &state);
  TEvent *event = result->GetAsyncWaitHandle();
  EXPECT_EQ(event->WaitFor(0), wrTimeout);
  lock.Enter();
  raw->SetCompleted(std::make_exception_ptr(EScError(seConnectionClosed)));
  raw->SetCompleted(nullptr); // a second completion changes nothing
  lock.Leave();
  EXPECT_EQ(listener.Calls, 1);
  EXPECT_TRUE(listener.LockFree);
  EXPECT_TRUE(listener.Completed);
  EXPECT_EQ(event->WaitFor(0), wrSignaled);
  try {
    raw->CheckError();
    FAIL();
  } catch (const EScError &e) {
    EXPECT_EQ(e.ErrorCode, seConnectionClosed);
  }
  raw->CheckError(); // raised once only

  // Asked for after completion, the wait event starts signalled.
  IScAsyncResultPtr plain(new TScAsyncResult(AsyncCallback(), nullptr, nullptr));
  static_cast<TScAsyncResult *>(plain.get())->SetCompleted(nullptr);
  EXPECT_EQ(plain->GetAsyncWaitHandle()->WaitFor(0), wrSignaled);
}

} // namespace
} // namespace bigcommerce
