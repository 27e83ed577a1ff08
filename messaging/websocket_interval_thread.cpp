// Heartbeat pings and watchdog reconnections of a WebSocket client, on one thread per client.
#include "messaging/websocket_interval_thread.h"

#include <climits>

#include "crypto/os_random.h"
#include "messaging/websocket_client.h"

namespace bigcommerce {

namespace {

constexpr size_t kIntervalThreadStack = 4u << 20;
// How often a wait for the connection's loss looks at the terminate request.
constexpr uint32_t kLossPollMs = 200;

uint32_t Tick32() {
  return static_cast<uint32_t>(GetTickCount());
}

thread_local TScWSConnectionIntervalThread *tCurrent = nullptr;

} // namespace

TScWSConnectionIntervalThread *TScWSConnectionIntervalThread::Current() {
  return tCurrent;
}

TScWSConnectionIntervalThread::TScWSConnectionIntervalThread(TScWebSocketClient *client)
    : TThread(kIntervalThreadStack), client_(client) {}

TScWSConnectionIntervalThread::~TScWSConnectionIntervalThread() {
  Terminate();
  WakeEvent.SetEvent();
  TerminateAndWait();
}

void TScWSConnectionIntervalThread::HeartBeatStep(uint32_t &wait, int32_t &ticks) {
  TScWebSocketClient &c = *client_;
  if (wait == INFINITE)
    ticks = 0; // the first step after a pause
  wait = 1000;
  ++ticks;
  const uint32_t ping = c.lastPingTick_, pong = c.lastPongTick_;
  // A pong tick below the ping tick still answers it when the counter wrapped in between.
  const bool answered = !(pong < ping) || (ping > 0xF0000000u && pong >= 1 && pong <= 0x0FFFFFFFu);
  const uint32_t now = Tick32();
  const int32_t timeout = c.heartBeatOptions_.GetTimeout();
  if (!answered && static_cast<int64_t>((now - ping) / 1000) > timeout) {
    c.FailConnection(CloseCodeAbnormal);
    return;
  }
  if (ticks >= c.heartBeatOptions_.GetInterval()) {
    if (answered)
      c.lastPingTick_ = now; // an unanswered ping keeps counting from the first one
    ticks = 0;
    try {
      c.SendPing();
    } catch (const Exception &e) {
      try {
        c.DoAsyncError(e);
      } catch (...) {
      }
    }
  }
}

void TScWSConnectionIntervalThread::Execute() {
  tCurrent = this;
  TScWebSocketClient &c = *client_;
  uint32_t wait = INFINITE;
  int32_t ticks = 0;
  bool reconnecting = false;
  int64_t attemptsLeft = 0; // meaningful while reconnecting; INT64_MAX stands for no limit
  while (!Terminated()) {
    WakeEvent.WaitFor(wait);
    WakeEvent.ResetEvent();
    if (Terminated())
      break;
    if (c.heartBeatOptions_.GetEnabled() && c.state_ == sOpen) {
      reconnecting = false;
      HeartBeatStep(wait, ticks);
      continue;
    }
    if (!c.watchDogOptions_.GetEnabled()) {
      wait = INFINITE;
      continue;
    }
    if (!reconnecting) {
      // Wait for the loss itself (a close frame or the transport's disconnection).
      while (!Terminated() && c.closeEvent_.WaitFor(kLossPollMs) != wrSignaled) {
      }
      if (Terminated())
        break;
      if (c.state_ == sOpen) {
        wait = INFINITE;
        continue;
      }
      reconnecting = true;
      const int32_t attempts = c.watchDogOptions_.GetAttempts();
      attemptsLeft = attempts > 0 ? attempts : INT64_MAX;
      const int32_t interval = c.watchDogOptions_.GetInterval();
      if (interval >= 0) {
        wait = static_cast<uint32_t>(std::min<int64_t>(int64_t(interval) * 1000, INFINITE - 1));
      } else {
        uint32_t r;
        OSRandomBytes(&r, sizeof r);
        wait = r % 5000 + 1;
      }
      continue;
    }
    // One reconnection attempt.
    if (attemptsLeft != INT64_MAX)
      --attemptsLeft;
    try {
      if (c.state_ != sOpen)
        c.Connect();
      wait = INFINITE;
      reconnecting = false;
    } catch (const Exception &e) {
      if (c.state_ == sOpen) {
        wait = INFINITE;
        reconnecting = false;
      } else {
        try {
          c.DoAsyncError(e);
        } catch (...) {
        }
        if (attemptsLeft < 1) {
          c.DoConnectFail();
          break;
        }
        if (c.watchDogOptions_.GetInterval() < 0 && wait < 120000)
          wait += wait / 2;
      }
    }
  }
  Done = true;
}

} // namespace bigcommerce
