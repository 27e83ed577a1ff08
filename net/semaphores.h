// A re-entrant lock with a timed acquire, and a busy marker that other threads can wait on.
#pragma once
#include <cstdint>

#include "rtl/interfaces.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TSimpleSemaphore : public TObject {
  BC_CLASS(TSimpleSemaphore, TObject)
public:
  // The holder re-enters at once; others wait up to timeout ms (0: only try; INFINITE: no limit).
  bool Acquire(uint32_t timeout);
  // Frees the semaphore after as many releases as acquisitions.
  void Release();

private:
  // Under the lock: takes the semaphore when it is free.
  bool TakeFree(TThreadID me);
  TCriticalSection lock_;
  TEvent wake_{true, false};
  int32_t count_ = 1;
  int32_t recursionCount_ = 0;
  TThreadID ownerThread_ = 0;
};

class IScSemaphore : public virtual IInterface {
public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Waits while another thread holds the marker; returns at once for the holder itself.
  virtual void WaitForUnlock() = 0;
};

class TScSemaphore : public TInterfacedObject, public IScSemaphore {
public:
  ~TScSemaphore() override { free_.SetEvent(); }
  void Lock() override;
  void Unlock() override;
  void WaitForUnlock() override;

private:
  TEvent free_{true, true};
  TCriticalSection lock_;
  int32_t lockCount_ = 0;
  TThreadID ownerThread_ = 0;
};

} // namespace bigcommerce
