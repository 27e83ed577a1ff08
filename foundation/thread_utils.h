// Thread identity, handing work to the main thread, events, and the cancellation token that lets one
// thread cancel operations that other threads poll, wait on or registered callbacks with.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/byte_conversion.h"
#include "foundation/method_ref.h"
#include "rtl/threads.h"

namespace bigcommerce {

bool IsMainThread();
bool IsCurrentThread(TThreadID threadId);
// Runs method in the main thread through the thread class's synchronisation and returns after it ran.
void SynchronizeThreadMethod(TThread *thread, const TMethod &method);
void SynchronizeMethod(const TMethod &method);
void SynchronizeProc(TProcedure proc);

// A thread class that adds and overrides nothing.
class TFakeThread : public TThread {
  BC_CLASS(TFakeThread, TThread)
};

// A new unnamed manual-reset event in the given state; the caller owns it.
std::unique_ptr<TEvent> CreateEvent(bool initialState);

enum TScCancellationTokenState : uint8_t { ctsInited, ctsNotifying, ctsCanceled };

class TScCancellationToken : public TObject {
  BC_CLASS(TScCancellationToken, TObject)
public:
  TScCancellationToken();
  // Wakes every waiter before the token goes.
  ~TScCancellationToken() override;
  TScCancellationToken(const TScCancellationToken &) = delete;
  TScCancellationToken &operator=(const TScCancellationToken &) = delete;

  // Back to not cancelled, with no callbacks and the event reset.
  void Reset();
  bool CanBeCanceled() const { return true; }
  // Requests cancellation once: calls the registered callbacks in order, outside the lock; failures of
  // callbacks are collected and raised together as an AggregateException.
  void Cancel();
  bool IsCancellationRequested() const { return shared_->state.load() != ctsInited; }
  // OperationCanceledException "Operation canceled" once cancellation was requested.
  void ThrowIfCancellationRequested() const;
  // Waits up to timeout ms for cancellation (raising as above); a wake-up without a cancellation
  // request resets the event and returns.
  void WaitOrThrow(uint32_t timeout);
  // Adds a callback (once); after cancellation was requested it is instead called at once.
  void Register(const TMethod &callback);
  void Unregister(const TMethod &callback);
  TScCancellationTokenState State() const { return shared_->state.load(); }

private:
  // What a waiter still touches after the token is gone.
  struct Shared {
    std::atomic<TScCancellationTokenState> state{ctsInited};
    TEvent event{true, false};
  };
  std::shared_ptr<Shared> shared_;
  TCriticalSection lock_;
  TMethodArray callbacks_;
};

} // namespace bigcommerce
