// Threads, events, the synchronise queue and clocks.
#include "rtl/threads.h"

#include <chrono>
#include <deque>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

#include "rtl/strings.h"

namespace bigcommerce {

// Asks the kernel for its thread id through the raw syscall, so on the main thread the value
// equals getpid() and compares equal to MainThreadID().
TThreadID GetCurrentThreadId() { return static_cast<TThreadID>(::syscall(SYS_gettid)); }
// The main thread's id equals the process id.
TThreadID MainThreadID() { return static_cast<TThreadID>(::getpid()); }

void Sleep(uint32_t milliseconds) {
  // Splits the milliseconds into whole seconds and nanoseconds; for example, 1500 gives {1,
  // 500000000}.
  struct timespec ts {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  // On a signal interruption nanosleep writes the time still left back into ts, so the loop sleeps
  // only for the remainder rather than starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t GetTickCount() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole seconds become milliseconds and the nanoseconds are truncated; for example, tv_sec 12
  // with tv_nsec 345678901 gives 12345.
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// --- TEvent ---------------------------------------------------------------------------------------
void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(m_);
    signaled_ = true;
  }
  // The flag is set under the lock but waiters are woken after it is released. A manual-reset
  // event wakes every waiter because the signal stays. An auto-reset event wakes one, because only
  // one waiter can consume the signal.
  if (manualReset_) cv_.notify_all();
  else cv_.notify_one();
}
void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(m_);
  signaled_ = false;
}
TWaitResult TEvent::WaitFor(uint32_t timeout) {
  std::unique_lock<std::mutex> g(m_);
  if (timeout == INFINITE) {
    // The predicate guards against spurious wakeups and returns at once if the event is already
    // set.
    cv_.wait(g, [this] { return signaled_; });
  } else if (!cv_.wait_for(g, std::chrono::milliseconds(timeout), [this] { return signaled_; })) {
    // wait_for with a predicate reports false only if the event is still unset when time runs out,
    // so a timeout of 0 just tests the current state.
    return wrTimeout;
  }
  // The waiter clears the flag under the same lock it waited on, so an auto-reset signal releases
  // exactly one waiter.
  if (!manualReset_) signaled_ = false;
  return wrSignaled;
}

// --- synchronise queue ----------------------------------------------------------------------------
namespace {
struct SyncQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<std::function<void()>, std::shared_ptr<TEvent>>> calls;
  std::recursive_mutex direct;  // serialises direct calls when there is no pump
  // Read by Synchronize and Queue without taking m, so the flag is atomic.
  std::atomic<bool> pump{false};
};
SyncQueue &Sync() {
  // A function-local static is built on first use, so the queue exists before any thread calls
  // into it.
  static SyncQueue q;
  return q;
}
} // namespace

void TThread::SetSynchronizePump(bool enabled) { Sync().pump = enabled; }

void TThread::Synchronize(const std::function<void()> &method) {
  SyncQueue &q = Sync();
  // A main-thread caller runs the call itself, because waiting would block on an event that only
  // its own CheckSynchronize sets.
  if (!q.pump || GetCurrentThreadId() == MainThreadID()) {
    // The mutex is recursive so that a direct call which synchronises again from inside does not
    // deadlock.
    std::lock_guard<std::recursive_mutex> g(q.direct);
    method();
    return;
  }
  // The event is shared between the queue entry and this waiter, so it outlives whichever side
  // finishes last.
  auto done = std::make_shared<TEvent>();
  {
    std::lock_guard<std::mutex> g(q.m);
    q.calls.emplace_back(method, done);
  }
  q.cv.notify_all();
  // Blocks until the pump has run the call and set the event. The pump swallows exceptions from
  // the call, so none reach this caller.
  done->WaitFor();
}

void TThread::Queue(const std::function<void()> &method) {
  SyncQueue &q = Sync();
  // Unlike Synchronize, this queues even from the main thread, and it queues no event, so the
  // caller never waits.
  if (!q.pump) {
    std::lock_guard<std::recursive_mutex> g(q.direct);
    method();
    return;
  }
  {
    std::lock_guard<std::mutex> g(q.m);
    q.calls.emplace_back(method, nullptr);
  }
  q.cv.notify_all();
}

bool TThread::CheckSynchronize(uint32_t timeout) {
  SyncQueue &q = Sync();
  std::deque<std::pair<std::function<void()>, std::shared_ptr<TEvent>>> batch;
  {
    std::unique_lock<std::mutex> g(q.m);
    // Waits only when the queue is empty and a timeout was given; with 0 it takes whatever is
    // already queued.
    if (q.calls.empty() && timeout) q.cv.wait_for(g, std::chrono::milliseconds(timeout), [&] { return !q.calls.empty(); });
    // Taking the whole queue lets the calls run outside m. Calls queued while this batch runs wait
    // for the next CheckSynchronize.
    batch.swap(q.calls);
  }
  for (auto &c : batch) {
    try {
      c.first();
    } catch (...) {
      // A failing call must not stop the pump or leave its caller waiting.
    }
    // The event is set after the call whether it returned or threw.
    if (c.second) c.second->SetEvent();
  }
  return !batch.empty();
}

// --- TThread --------------------------------------------------------------------------------------
TThread::~TThread() {
  // Cleans up only a thread that was started, not yet joined and not self-freeing; a self-freeing
  // thread deletes itself in Entry.
  if (started_ && !joined_ && !FreeOnTerminate) {
    Terminate();
    // When the destructor runs on the thread itself, joining would wait forever, so the thread is
    // detached instead.
    if (pthread_equal(handle_, pthread_self())) pthread_detach(handle_);
    else pthread_join(handle_, nullptr);
  }
}

void TThread::Start() {
  if (started_) throw EThread("Cannot call Start on a running or suspended thread");
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize_);
  // Set before creation and undone if creation fails, so a failed Start can be retried.
  started_ = true;
  int rc = pthread_create(&handle_, &attr, &TThread::Entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    started_ = false;
    throw EThread("Thread creation error: " + SysErrorMessage(rc));
  }
}

void *TThread::Entry(void *self) {
  auto *t = static_cast<TThread *>(self);
  t->threadId_ = GetCurrentThreadId();
  try {
    // A Terminate before the thread begins makes it skip Execute entirely.
    if (!t->terminated_) t->Execute();
  } catch (...) {
    // The exception is kept and ReturnValue stays unchanged.
    t->FatalException = std::current_exception();
  }
  if (t->OnTerminate) {
    try {
      // With the pump enabled, the worker blocks here until the main thread runs CheckSynchronize.
      Synchronize([t] { t->OnTerminate(*t); });
    } catch (...) {
    }
  }
  // The flag is copied before finished_ is set, since once Finished() is true the owner may
  // destroy the object.
  bool freeIt = t->FreeOnTerminate;
  t->finished_ = true;
  if (freeIt) {
    // Detaching releases the thread's resources without a join. Setting joined_ stops the
    // destructor from trying one.
    pthread_detach(pthread_self());
    t->joined_ = true;
    delete t;
  }
  return nullptr;
}

void TThread::Terminate() {
  // The exchange makes TerminatedSet run only for the first call, even when calls race.
  if (!terminated_.exchange(true)) TerminatedSet();
}

int32_t TThread::WaitFor() {
  // For a thread that was never started, this returns the current ReturnValue without blocking.
  if (!started_) return ReturnValue;
  if (FreeOnTerminate) throw EThread("Cannot wait for a thread that frees itself");
  if (pthread_equal(handle_, pthread_self())) throw EThread("A thread cannot wait for itself");
  // A thread can be joined only once, so later calls just return ReturnValue.
  if (!joined_) {
    pthread_join(handle_, nullptr);
    joined_ = true;
  }
  return ReturnValue;
}

void TThread::TerminateAndWait() {
  Terminate();
  // The guards leave out the cases in which WaitFor would throw: self-freeing threads and a thread
  // waiting for itself.
  if (started_ && !joined_ && !FreeOnTerminate && !pthread_equal(handle_, pthread_self())) WaitFor();
}

// --- TThreadList ----------------------------------------------------------------------------------
void TThreadList::Add(void *item) {
  std::lock_guard<TCriticalSection> g(lock_);
  // The lookup and the add happen under one lock, so two threads adding the same item still store
  // it once.
  if (list_.IndexOf(item) < 0) list_.Add(item);
}
void TThreadList::Remove(void *item) {
  std::lock_guard<TCriticalSection> g(lock_);
  list_.Remove(item);
}
void TThreadList::Clear() {
  std::lock_guard<TCriticalSection> g(lock_);
  list_.Clear();
}
int TThreadList::Count() {
  std::lock_guard<TCriticalSection> g(lock_);
  return list_.Count();
}

} // namespace bigcommerce
