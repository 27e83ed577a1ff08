// The interval thread and its owner.
#include "net/interval_thread.h"

#include "net/async_events.h"

namespace bigcommerce {

TScIntervalThread::TScIntervalThread() {}

// Disabling first makes Idle true, so the loop cannot start another tick while termination is
// under way.
TScIntervalThread::~TScIntervalThread() {
  FEnabled = false;
  TerminateAndWait();
}

TNotifyEvent TScIntervalThread::GetOnInterval() {
  std::lock_guard<std::mutex> guard(HandlerLock);
  return FOnInterval;
}

// With a zero interval, disabled, or no handler set, the loop waits without a timeout until a
// setter or termination wakes it.
bool TScIntervalThread::Idle() {
  return FInterval.load() == 0 || !FEnabled.load() || !GetOnInterval();
}

void TScIntervalThread::Wake() {
  // Skipped when the new settings leave the thread idle; a wait already in progress then runs out
  // on its own.
  if (!Idle())
    WakeEvent.SetEvent();
}

void TScIntervalThread::SetEnabled(bool Value) {
  if (FEnabled.exchange(Value) != Value)
    Wake();
}

void TScIntervalThread::SetInterval(uint32_t Value) {
  if (FInterval.exchange(Value) != Value)
    Wake();
}

void TScIntervalThread::SetOnInterval(const TNotifyEvent &Handler) {
  {
    std::lock_guard<std::mutex> guard(HandlerLock);
    if (FOnInterval == Handler)
      return;
    FOnInterval = Handler;
  }
  Wake();
}

void TScIntervalThread::Execute() {
  while (!Terminated()) {
    if (Idle()) {
      WakeEvent.WaitFor(INFINITE);
    } else if (WakeEvent.WaitFor(FInterval.load()) == wrTimeout && !Terminated() && FEnabled.load()) {
      // The handler is copied under the lock and called outside it, so a setter is not blocked
      // while the handler runs.
      TNotifyEvent handler = GetOnInterval();
      if (handler) {
        try {
          handler(this);
        } catch (...) {
          // A failing handler is reported once and ends the ticks.
          ReportBackgroundException(std::current_exception());
          return;
        }
      }
    }
    WakeEvent.ResetEvent();
  }
}

TScIntervalProcessor::TScIntervalProcessor() : Thread(std::make_unique<TScIntervalThread>()) {
  Thread->Start();
}

} // namespace bigcommerce
