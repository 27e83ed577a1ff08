// The result object of an asynchronous operation: completed once, with an optional failure that the
// waiting side raises, a callback run outside the owner's lock, and a wait event made on request.
#pragma once
#include <exception>
#include <memory>

#include "foundation/shared_types.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TScAsyncResult : public TObject, public TInterfacedObject, public IScAsyncResult {
  BC_CLASS(TScAsyncResult, TObject)
public:
  // Lock (borrowed, may be nil) is the owner's lock, held by the caller of SetCompleted.
  TScAsyncResult(AsyncCallback ACallback, void *AAsyncState, TCriticalSection *ALock)
      : Callback(ACallback), AsyncState(AAsyncState), Lock(ALock) {}

  // Once only: stores Error, marks the result completed, runs the callback with the owner's lock left
  // (taken again on every path; a failure of the callback goes on to the caller), then sets the wait
  // event when it exists.
  void SetCompleted(std::exception_ptr Error);
  void Complete() { SetCompleted(Error); }
  // Raises the stored failure (once); nothing when there is none.
  void CheckError();

  void *GetAsyncState() override { return AsyncState; }
  TEvent *GetAsyncWaitHandle() override;
  bool GetIsCompleted() override { return Completed; }

private:
  AsyncCallback Callback;
  void *AsyncState;
  TCriticalSection *Lock;
  std::unique_ptr<TEvent> WaitEvent;
  std::mutex EventLock;
  std::exception_ptr Error;
  bool Completed = false;
};

} // namespace bigcommerce
