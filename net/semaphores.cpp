// The timed re-entrant semaphore and the busy marker.
#include "net/semaphores.h"

namespace bigcommerce {

// Fails without any change when no count is left. Otherwise it records the caller as owner and
// counts its first entry, so every successful take needs its own Release.
bool TSimpleSemaphore::TakeFree(TThreadID me) {
  if (count_ <= 0)
    return false;
  ownerThread_ = me;
  ++recursionCount_;
  --count_;
  return true;
}

bool TSimpleSemaphore::Acquire(uint32_t timeout) {
  TThreadID me = GetCurrentThreadId();
  {
    std::lock_guard<TCriticalSection> g(lock_);
    // A thread that already holds the semaphore only deepens its recursion and never waits. Two
    // Acquire calls then need two Release calls before another thread can take it.
    if (ownerThread_ == me && recursionCount_ > 0) {
      ++recursionCount_;
      return true;
    }
    if (TakeFree(me))
      return true;
    // The event is reset while the lock is still held. A Release that comes after this point
    // therefore sets it again, and the wait below sees that release.
    wake_.ResetEvent();
  }
  if (timeout == 0)
    return false;
  // -1 marks a wait without limit. A finite timeout is counted in ms and reduced by the time each
  // wait took.
  int64_t remaining = timeout == INFINITE ? -1 : int64_t(timeout);
  for (;;) {
    int64_t start = GetTickCount();
    wake_.WaitFor(remaining < 0 ? INFINITE : static_cast<uint32_t>(remaining));
    std::lock_guard<TCriticalSection> g(lock_);
    if (TakeFree(me))
      return true;
    // Another waiter took the count first, so the event is re-armed and the wait repeats with what
    // is left. For example, 500 ms with 120 ms spent leaves 380 ms.
    wake_.ResetEvent();
    if (remaining >= 0) {
      int64_t elapsed = GetTickCount() - start;
      remaining = elapsed >= remaining ? 0 : remaining - elapsed;
      if (remaining == 0)
        return false;
    }
  }
}

void TSimpleSemaphore::Release() {
  std::lock_guard<TCriticalSection> g(lock_);
  // Only the release that matches the first acquire frees the semaphore. It clears the owner and
  // sets the event so that every waiting thread checks again.
  if (--recursionCount_ <= 0) {
    recursionCount_ = 0;
    ++count_;
    ownerThread_ = 0;
    wake_.SetEvent();
  }
}

void TScSemaphore::Lock() {
  std::lock_guard<TCriticalSection> g(lock_);
  // The first Lock records the owner and resets free_, which makes WaitForUnlock in other threads
  // block. Nested locks only raise the count.
  if (lockCount_ == 0) {
    ownerThread_ = GetCurrentThreadId();
    free_.ResetEvent();
  }
  ++lockCount_;
}

void TScSemaphore::Unlock() {
  std::lock_guard<TCriticalSection> g(lock_);
  if (lockCount_ == 0)
    return;
  if (--lockCount_ == 0) {
    ownerThread_ = 0;
    free_.SetEvent();
  }
}

void TScSemaphore::WaitForUnlock() {
  TThreadID owner;
  {
    std::lock_guard<TCriticalSection> g(lock_);
    owner = ownerThread_;
  }
  // The owner is read under the lock but waited on outside it, so Unlock can take the lock and set
  // free_ in the meantime.
  if (owner != 0 && owner != GetCurrentThreadId())
    free_.WaitFor(INFINITE);
}

} // namespace bigcommerce
