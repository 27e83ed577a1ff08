// A periodic timer for components without a message loop: a thread that calls a handler every Interval
// milliseconds while enabled. Changing a setting wakes the thread, which starts a fresh interval.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/method_ref.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TScIntervalThread : public TThread {
public:
  TScIntervalThread();
  ~TScIntervalThread() override;

  bool GetEnabled() const { return FEnabled.load(); }
  uint32_t GetInterval() const { return FInterval.load(); }
  TNotifyEvent GetOnInterval();
  void SetEnabled(bool Value);
  void SetInterval(uint32_t Value);
  void SetOnInterval(const TNotifyEvent &Handler);
  // Ends the current wait early (only while the thread is not idle).
  void Wake();

protected:
  void Execute() override;
  void TerminatedSet() override { WakeEvent.SetEvent(); }

private:
  bool Idle();
  TEvent WakeEvent{true, false};
  // Written by any thread, read by the interval thread once a pass.
  std::atomic<uint32_t> FInterval{1000};
  std::atomic<bool> FEnabled{true};
  std::mutex HandlerLock;
  TNotifyEvent FOnInterval;
};

// Owns an interval thread and exposes its settings.
class TScIntervalProcessor {
public:
  TScIntervalProcessor();
  bool GetEnabled() const { return Thread->GetEnabled(); }
  void SetEnabled(bool Value) { Thread->SetEnabled(Value); }
  uint32_t GetInterval() const { return Thread->GetInterval(); }
  void SetInterval(uint32_t Value) { Thread->SetInterval(Value); }
  TNotifyEvent GetOnInterval() { return Thread->GetOnInterval(); }
  void SetOnInterval(const TNotifyEvent &Handler) { Thread->SetOnInterval(Handler); }

private:
  std::unique_ptr<TScIntervalThread> Thread;
};

} // namespace bigcommerce
