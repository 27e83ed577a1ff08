// The background thread of a WebSocket client with heartbeat or watchdog: while the connection is open
// it pings every Interval seconds and closes the connection as abnormal when a ping stays unanswered
// past Timeout; after a loss it waits a delay and reconnects, up to Attempts times.
#pragma once
#include <atomic>

#include "rtl/threads.h"

namespace bigcommerce {

class TScWebSocketClient;

class TScWSConnectionIntervalThread : public TThread {
  BC_CLASS(TScWSConnectionIntervalThread, TThread)
public:
  explicit TScWSConnectionIntervalThread(TScWebSocketClient *client);
  // Tells the thread to terminate, wakes it and waits until it has ended.
  ~TScWSConnectionIntervalThread() override;
  void Wake() { WakeEvent.SetEvent(); }
  // The interval thread that runs the calling code, or null on any other thread.
  static TScWSConnectionIntervalThread *Current();

  // Set when Execute has left its loop.
  std::atomic<bool> Done{false};
  TEvent WakeEvent{true, false};

protected:
  void Execute() override;

private:
  void HeartBeatStep(uint32_t &wait, int32_t &ticks);
  TScWebSocketClient *client_;
};

} // namespace bigcommerce
