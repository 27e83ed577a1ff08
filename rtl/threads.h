// Threads and synchronisation: TThread (4 MiB stacks, terminate flag, wait, free on terminate), a
// re-entrant critical section, manual-reset events with timed waits, a locked list, Sleep, thread ids,
// the monotonic tick count and 32-bit wrap-around tick intervals.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <pthread.h>

#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/lists.h"

namespace bigcommerce {

using TThreadID = uint64_t;
constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr size_t DefaultThreadStackSize = 4 * 1024 * 1024;

TThreadID GetCurrentThreadId();
TThreadID MainThreadID();
void Sleep(uint32_t milliseconds);
// Milliseconds from a monotonic clock (never steps back with the wall clock).
int64_t GetTickCount();
// Elapsed ticks between two 32-bit tick values, across the 32-bit wrap-around.
inline uint32_t GetTickInterval(uint32_t startTick, uint32_t finishTick) { return finishTick - startTick; }

// A re-entrant lock; usable with std::lock_guard.
class TCriticalSection : public TObject {
  BC_CLASS(TCriticalSection, TObject)
public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  bool TryEnter() { return m_.try_lock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

private:
  std::recursive_mutex m_;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A manual-reset event by default: once set it stays set until reset. An auto-reset event releases
// one waiter per SetEvent.
class TEvent : public TObject {
  BC_CLASS(TEvent, TObject)
public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : manualReset_(manualReset), signaled_(initialState) {}
  void SetEvent();
  void ResetEvent();
  // Waits up to `timeout` ms; INFINITE (0xFFFFFFFF) waits without limit, 0 only tests.
  TWaitResult WaitFor(uint32_t timeout = INFINITE);

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manualReset_;
  bool signaled_;
};
using TSimpleEvent = TEvent;

class TThread : public TObject {
  BC_CLASS(TThread, TObject)
public:
  // The thread starts with Start(); Create<T>(...) builds a thread object and starts it at once.
  explicit TThread(size_t stackSize = DefaultThreadStackSize) : stackSize_(stackSize) {}
  // Terminates and waits for a thread that is still running. A derived class whose Execute uses its
  // own members must call TerminateAndWait() in its own destructor.
  ~TThread() override;
  TThread(const TThread &) = delete;
  TThread &operator=(const TThread &) = delete;

  template <class T, class... Args> static T *Create(Args &&...args) {
    T *t = new T(std::forward<Args>(args)...);
    t->Start();
    return t;
  }
  void Start();
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  bool Started() const { return started_; }
  bool Finished() const { return finished_.load(); }
  // Waits for Execute to return; returns ReturnValue. Not for free-on-terminate threads.
  int32_t WaitFor();
  void TerminateAndWait();
  TThreadID ThreadID() const { return threadId_.load(); }
  size_t StackSize() const { return stackSize_; }
  // Set before the thread ends: the object deletes itself after Execute returns.
  std::atomic<bool> FreeOnTerminate{false};
  std::atomic<int32_t> ReturnValue{0};
  // An exception that escaped Execute (kept, not rethrown).
  std::exception_ptr FatalException;
  // Runs on the thread after Execute (through Synchronize).
  std::function<void(TThread &)> OnTerminate;

  // Calls from worker threads meant for the main thread. Without a pump they run at once on the
  // calling thread, one at a time; with the pump enabled they are queued for CheckSynchronize.
  static void Synchronize(const std::function<void()> &method);
  static void Queue(const std::function<void()> &method);
  static void SetSynchronizePump(bool enabled);
  // Runs queued calls (the pump); returns true when any ran. Call from the main thread.
  static bool CheckSynchronize(uint32_t timeout = 0);

protected:
  virtual void Execute() = 0;
  virtual void TerminatedSet() {}

private:
  static void *Entry(void *self);
  size_t stackSize_;
  pthread_t handle_{};
  bool started_ = false;
  bool joined_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<TThreadID> threadId_{0};
};

// A thread running a function (the platform's anonymous thread); frees itself when done unless told.
class TAnonymousThread : public TThread {
public:
  explicit TAnonymousThread(std::function<void(TThread &)> proc) : proc_(std::move(proc)) {}
  ~TAnonymousThread() override { TerminateAndWait(); }

protected:
  void Execute() override { proc_(*this); }

private:
  std::function<void(TThread &)> proc_;
};

// A pointer list shared between threads: lock it to use it.
class TThreadList : public TObject {
  BC_CLASS(TThreadList, TObject)
public:
  TList &LockList() {
    lock_.Enter();
    return list_;
  }
  void UnlockList() { lock_.Leave(); }
  void Add(void *item);  // once; a second Add of the same item is ignored
  void Remove(void *item);
  void Clear();
  int Count();

private:
  TCriticalSection lock_;
  TList list_;
};

} // namespace bigcommerce
