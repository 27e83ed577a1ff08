// Thread identity, main-thread hand-over and the cancellation token.
#include "foundation/thread_utils.h"

#include <mutex>

#include "foundation/framework_exceptions.h"

namespace bigcommerce {

bool IsMainThread() {
  return GetCurrentThreadId() == MainThreadID();
}

bool IsCurrentThread(TThreadID threadId) {
  return threadId == GetCurrentThreadId();
}

// The thread argument is unused; the lambda captures a copy of method, so the call does not depend
// on the caller's reference.
void SynchronizeThreadMethod(TThread *, const TMethod &method) {
  TThread::Synchronize([method] { method(); });
}

void SynchronizeMethod(const TMethod &method) {
  SynchronizeThreadMethod(nullptr, method);
}

void SynchronizeProc(TProcedure proc) {
  TThread::Synchronize([proc] { proc(); });
}

std::unique_ptr<TEvent> CreateEvent(bool initialState) {
  return std::make_unique<TEvent>(true, initialState);
}

TScCancellationToken::TScCancellationToken() : shared_(std::make_shared<Shared>()) {}

TScCancellationToken::~TScCancellationToken() {
  // Waiters hold their own reference to Shared. A waiter woken here finds the state still
  // ctsInited, so it resets the event and returns instead of raising.
  shared_->event.SetEvent();
}

void TScCancellationToken::Reset() {
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    shared_->state = ctsInited;
    // Callbacks are dropped under the lock. The event is reset only after the lock is released.
    callbacks_ = TMethodArray();
  }
  shared_->event.ResetEvent();
}

void TScCancellationToken::Cancel() {
  TMethodArray taken;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    // A second Cancel returns at once, including while the first is still notifying.
    if (shared_->state != ctsInited)
      return;
    // The event is set and the state leaves ctsInited before any callback runs. Waiters and
    // IsCancellationRequested therefore already see cancellation, and Register calls a late
    // callback directly.
    shared_->event.SetEvent();
    shared_->state = ctsNotifying;
    // The list is taken out under the lock and run after it is released, so a callback that
    // registers or unregisters does not change the list being iterated.
    taken = callbacks_;
    callbacks_ = TMethodArray();
  }
  ExceptionArray failures;
  for (const TMethod &callback : taken) {
    // Only Exception-derived errors are collected; the remaining callbacks still run after one
    // fails.
    try {
      callback();
    } catch (const Exception &e) {
      failures.SetLength(failures.Length() + 1);
      failures[failures.Length() - 1] = CopyException(&e);
    }
  }
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    // The token ends as ctsCanceled even when callbacks failed, before the aggregate is thrown.
    shared_->state = ctsCanceled;
  }
  if (failures.Length())
    throw AggregateException::CreateFromInner(failures);
}

void TScCancellationToken::ThrowIfCancellationRequested() const {
  if (IsCancellationRequested())
    throw OperationCanceledException("Operation canceled");
}

void TScCancellationToken::WaitOrThrow(uint32_t timeout) {
  ThrowIfCancellationRequested();
  std::shared_ptr<Shared> shared = shared_; // the token may be destroyed while this thread waits
  // A timeout or any other wait result returns without raising.
  if (shared->event.WaitFor(timeout) != wrSignaled)
    return;
  if (shared->state.load() != ctsInited)
    throw OperationCanceledException("Operation canceled");
  shared->event.ResetEvent();
}

void TScCancellationToken::Register(const TMethod &callback) {
  if (!callback.Code)
    return;
  bool callNow = false;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    if (shared_->state == ctsInited) {
      // A callback equal by SameMethod to one already present is ignored.
      for (const TMethod &m : callbacks_)
        if (SameMethod(m, callback))
          return;
      callbacks_.SetLength(callbacks_.Length() + 1);
      callbacks_[callbacks_.Length() - 1] = callback;
    } else {
      callNow = true;
    }
  }
  if (callNow)
    callback();
}

void TScCancellationToken::Unregister(const TMethod &callback) {
  if (!callback.Code)
    return;
  std::lock_guard<TCriticalSection> guard(lock_);
  // Only the first matching entry is removed; an emptied list becomes a default array.
  std::vector<TMethod> rest = callbacks_.ToVector();
  for (size_t i = 0; i < rest.size(); ++i)
    if (SameMethod(rest[i], callback)) {
      rest.erase(rest.begin() + long(i));
      callbacks_ = rest.empty() ? TMethodArray() : TMethodArray(std::move(rest));
      return;
    }
}

} // namespace bigcommerce
