// Engine calls outside the interpreter lock: the lock that serialises the calls of one connection
// (shared by its cursors, so it outlives a connection closed by another thread), and running a native
// call with the interpreter lock released.
#pragma once
#include <Python.h>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/process_fork.h"

namespace bigcommerce {

using TCallLock = std::shared_ptr<std::recursive_mutex>;

// Holds a connection's call lock for a scope. A thread never waits for it while holding the
// interpreter lock: the holder may need the interpreter lock back before it lets go.
class TCallLockGuard {
public:
  explicit TCallLockGuard(TCallLock lock) : FLock(std::move(lock)) {
    if (!FLock || FLock->try_lock())
      return;
    if (!PyGILState_Check()) {
      FLock->lock();
      return;
    }
    PyThreadState *state = PyEval_SaveThread();
    FLock->lock();
    PyEval_RestoreThread(state);
  }
  ~TCallLockGuard() {
    if (FLock)
      FLock->unlock();
  }
  TCallLockGuard(const TCallLockGuard &) = delete;
  TCallLockGuard &operator=(const TCallLockGuard &) = delete;

private:
  TCallLock FLock;
};

// Runs f with the interpreter lock released; f must touch no Python object. Its exception, if any, is
// raised again once the lock is back. A fork (made by a thread holding the interpreter lock) waits until
// f is done, so a child never inherits an engine call cut in half.
template <class F> decltype(auto) WithoutGil(F &&f) {
  if (!PyGILState_Check())
    return std::forward<F>(f)();
  PyThreadState *state = PyEval_SaveThread();
  struct TRestore {
    PyThreadState *State;
    ~TRestore() { PyEval_RestoreThread(State); }
  } restore{state};
  const TEngineCallScope engineCall;
  return std::forward<F>(f)();
}

} // namespace bigcommerce
