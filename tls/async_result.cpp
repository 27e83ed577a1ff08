// Completion, callback and wait event of an asynchronous result.
#include "tls/async_result.h"

namespace bigcommerce {

// Only the first completion counts. The lock is released around the callback, so the callback can
// take it without deadlock, and it is re-entered before a callback failure is rethrown.
void TScAsyncResult::SetCompleted(std::exception_ptr AError) {
  if (Completed)
    return;
  Error = std::move(AError);
  Completed = true;
  if (Callback) {
    if (Lock)
      Lock->Leave();
    std::exception_ptr failure;
    try {
      IScAsyncResultPtr self(this);
      Callback(self);
    } catch (...) {
      failure = std::current_exception();
    }
    if (Lock)
      Lock->Enter();
    if (failure)
      std::rethrow_exception(failure);
  }
  std::lock_guard<std::mutex> guard(EventLock);
  if (WaitEvent)
    WaitEvent->SetEvent();
}

void TScAsyncResult::CheckError() {
  if (!Error)
    return;
  // The error is cleared before it is rethrown, so it is raised once and a later call returns
  // normally.
  std::exception_ptr e = std::move(Error);
  Error = nullptr;
  std::rethrow_exception(e);
}

TEvent *TScAsyncResult::GetAsyncWaitHandle() {
  // EventLock pairs with SetCompleted: an event made here either sees Completed already set or is
  // set by SetCompleted afterwards.
  std::lock_guard<std::mutex> guard(EventLock);
  if (!WaitEvent)
    WaitEvent = std::make_unique<TEvent>(true, Completed);
  return WaitEvent.get();
}

} // namespace bigcommerce
