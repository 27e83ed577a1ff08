// The WebSocket client (RFC 6455) over the library's HTTP client: the opening handshake turns an
// HTTP/1.1 request into an open connection; messages go out as masked frames (fragmented when asked)
// and come in on the connection's receive thread, queued for Receive or delivered to OnMessage; pings
// are answered, the closing handshake runs in both directions, and an optional background thread sends
// heartbeat pings and reconnects after a loss (the watchdog).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "foundation/thread_utils.h"
#include "messaging/websocket_frame.h"
#include "messaging/websocket_options.h"
#include "net/async_events.h"
#include "net/http_utils.h"
#include "net/secure_connection.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/threads.h"

namespace bigcommerce {

enum TScWebSocketState : uint8_t { sConnecting, sOpen, sCloseSent, sCloseReceived, sClosed, sAborted };

class TScWebSocketClient;
class TScWSConnectionIntervalThread;
class TScHttpWebRequest;
class TScHttpWebResponse;

using TScWebSocketNotifyEvent = std::function<void(TScWebSocketClient *sender)>;
using TScWebSocketErrorEvent = std::function<void(TScWebSocketClient *sender, const Exception &e)>;
// One received data frame (or the close frame); EndOfMessage tells where a message ends.
using TScOnWebSocketMessageEvent = std::function<void(
    TScWebSocketClient *sender, const TBytes &data, TScWebSocketMessageType messageType, bool endOfMessage)>;
using TScOnWebSocketControlMessageEvent =
    std::function<void(TScWebSocketClient *sender, TScWebSocketControlMessageType controlMessageType)>;

class TScWebSocketClient : public TComponent {
  BC_CLASS(TScWebSocketClient, TComponent)
public:
  // At most this many pings and pongs wait for an OnControlMessage delivery; older ones are dropped.
  static constexpr size_t MaxPendingControl = 1024;
  // Longest close description sent (the close payload is at most 125 bytes with its code).
  static constexpr size_t MaxCloseDescription = 123;

  explicit TScWebSocketClient(TComponent *owner = nullptr);
  explicit TScWebSocketClient(const std::string &requestUri);
  // Stops the background thread, drops the connection and cancels every queued event delivery.
  ~TScWebSocketClient() override;

  // The opening handshake; returns with State() == sOpen or raises (State() is then sAborted).
  void Connect(TScCancellationToken *cancellationToken = nullptr);
  void ConnectTo(const std::string &requestUri, TScCancellationToken *cancellationToken = nullptr);
  // The closing handshake started here: waits for the server's close frame up to ReadWriteTimeoutMs.
  void Close() { Close(csNormalClosure, ""); }
  void Close(TScWebSocketCloseStatus status, const std::string &description);
  // Drops the connection without a closing handshake.
  void Abort();

  // Count bytes of buffer from offset as (part of) a message of type mtBinary or mtText.
  void Send(const TBytes &buffer, int32_t offset, int32_t count, TScWebSocketMessageType messageType,
            bool endOfMessage = true);
  void Send(const uint8_t *data, int32_t count, TScWebSocketMessageType messageType,
            bool endOfMessage = true);
  void SendText(const std::string &text);
  void SendFrame(const uint8_t *data, uint32_t count, TScWebSocketFrameType frameType, bool final);
  void SendPing();
  void SendPong();
  void SendPong(const TBytes &data);
  // Sends a ping and waits up to ReadWriteTimeoutMs for a pong.
  void Ping();
  void Ping(const TBytes &data);

  // Copies queued bytes of one message (never of two); waits up to ReadWriteTimeoutMs while open and
  // returns 0 when nothing came. Not allowed while OnMessage is assigned.
  int32_t Receive(TBytes &buffer, int32_t offset, int32_t count, TScWebSocketMessageType &messageType,
                  bool &endOfMessage);
  int32_t Receive(uint8_t *buffer, int32_t count, TScWebSocketMessageType &messageType, bool &endOfMessage);
  // One whole message; timeout in ms (-1 without limit), ReadWriteTimeoutMs when not given.
  void ReceiveMessage(TStream *stream, TScWebSocketMessageType &messageType);
  void ReceiveMessage(TStream *stream, int32_t timeout, TScWebSocketMessageType &messageType);
  void ReceiveMessage(TBytes &data, TScWebSocketMessageType &messageType);
  void ReceiveMessage(TBytes &data, int32_t timeout, TScWebSocketMessageType &messageType);

  // Raises "Changing an option is not allowed when the client is open" unless closed or aborted.
  void CheckInactive() const;

  TScWebSocketState State() const;
  TScWebSocketCloseStatus CloseStatus() const;
  int32_t CloseStatusCodeValue() const;
  std::string CloseStatusDescription() const;
  std::string AcceptedSubProtocol() const;
  std::string AcceptedExtensions() const;
  const TScWebHeaderCollection &ResponseHeaders() const { return responseHeaders_; }
  bool IsSecure() const;
  // The Sec-WebSocket-Key of the latest handshake.
  std::string Key() const;

  const std::string &GetRequestUri() const { return requestUri_; }
  void SetRequestUri(const std::string &value);
  TScEventCallMode GetEventsCallMode() const { return eventsCallMode_; }
  void SetEventsCallMode(TScEventCallMode value);
  TScWebSocketClientOptions &Options() { return options_; }
  TScHeartBeatOptions &HeartBeatOptions() { return heartBeatOptions_; }
  TScWatchDogOptions &WatchDogOptions() { return watchDogOptions_; }
  const TScWebProxy &GetProxy() const { return proxy_; }
  void SetProxy(const TScWebProxy &value);
  std::shared_ptr<const TScSSLClientOptions> GetSSLOptions() const { return sslOptions_; }
  void SetSSLOptions(std::shared_ptr<const TScSSLClientOptions> value);

  TScWebSocketNotifyEvent BeforeConnect;
  TScWebSocketNotifyEvent AfterConnect;
  TScWebSocketNotifyEvent AfterDisconnect;
  TScWebSocketErrorEvent OnAsyncError;
  TScWebSocketNotifyEvent OnConnectFail;
  TScOnWebSocketMessageEvent OnMessage;
  TScOnWebSocketControlMessageEvent OnControlMessage;

  // Passes a changed read/write time-out to the open connection (called by the options).
  void ApplyTimeout(int32_t seconds);

protected:
  void AssignTo(TPersistent *dest) const override;

private:
  friend class TScWSConnectionIntervalThread;
  struct TDataFrame {
    TBytes Data;
    int32_t Offset = 0;
    TScWebSocketMessageType MessageType = mtBinary;
    bool EndOfMessage = false;
  };

  void ComputeAcceptKey();
  void CheckHandshake(TScHttpWebResponse &response);
  // The connection with one more reference (released by the caller), or null.
  TScSecureConnection *HoldConnection();
  void DropConnection();
  void CheckOpen() const;
  void SendControl(TScWebSocketFrameType frameType, const uint8_t *data, uint32_t count);
  void WriteOneFrame(const uint8_t *data, uint32_t count, TScWebSocketFrameType frameType, bool final);
  void DoAsyncReceive(TObject *sender);
  // Takes the frames that are there; the failure met on the way (with the close code it asks for), or
  // null. Reports nothing.
  std::unique_ptr<Exception> ReceiveFrames(int32_t &code);
  // Ends the handshake exchange in progress, if any.
  void AbortAttempt();
  void ReceiveAvailable();
  void ProcessFrame(TScWebSocketFrame &frame);
  void ProcessDataFrame(TBytes payload, TScWebSocketFrameType frameType, bool final);
  void ProcessControlMessage(const TBytes &payload, TScWebSocketFrameType frameType);
  void ProcessCloseFrame(const TBytes &payload);
  // Sends a close frame with code (codes that only name a local state go as an empty close frame).
  void SendCloseFrame(int32_t code, const std::string &description);
  void FailConnection(int32_t code);
  void WakeWaiters();
  void DoAfterDisconnect(TObject *sender);
  void DoAsyncError(const Exception &e);
  void DoConnectFail();
  void StopIntervalThread();
  bool WaitData(int32_t timeout);
  void Deliver(const TMethod &call);
  void CallOnMessage();
  void CallOnControlMessage();
  void CallOnAsyncError();
  void CallAfterDisconnect();
  void CallConnectFail();
  void NextMaskKey(uint8_t key[4]);

  // Locks, taken in this order when several are held: connect, state, send; frames alone.
  mutable TCriticalSection connectLock_, stateLock_, sendLock_, framesLock_, receiveLock_;
  // Guards attemptRequest_, the exchange of the handshake in progress; taken alone.
  TCriticalSection attemptLock_;
  TScHttpWebRequest *attemptRequest_ = nullptr;
  std::atomic<bool> destroying_{false};
  TScSecureConnection *connection_ = nullptr;
  std::string requestUri_;
  std::string key_, expectedAccept_, acceptedSubProtocol_, acceptedExtensions_;
  int32_t closeStatusCode_ = 0;
  std::string closeStatusDescription_;
  std::atomic<TScWebSocketState> state_{sClosed};
  bool lastSendFinal_ = true;
  TScWebSocketFrameType sendFrameType_ = ftBinary;
  TScWebSocketMessageType receiveMessageType_ = mtBinary;
  TScEventCallMode eventsCallMode_ = ecAsynchronous;
  TBytes sendBuffer_ = TBytes(1024);
  uint8_t maskPool_[256] = {};
  size_t maskPos_ = sizeof(maskPool_);
  TBytes receiveBuffer_;
  size_t readPos_ = 0, writePos_ = 0;
  TScWebSocketFrameReader reader_;
  bool receiveFailed_ = false;
  std::unique_ptr<Exception> receiveFailure_;
  bool closeAfterReceive_ = false; // a close frame was answered: close once the receive lock is free
  std::deque<TDataFrame> frames_;
  // Counts the takings from frames_ (frames removed, bytes handed out), so a receiver that waits for
  // the rest of a message knows whether the frames it has looked at are still the first ones.
  uint64_t framesTaken_ = 0;
  std::deque<TDataFrame> pendingMessages_;
  std::deque<TScWebSocketControlMessageType> pendingControl_;
  TEvent dataEvent_{true, false}, pongEvent_{true, false}, closeEvent_{true, false};
  std::atomic<uint32_t> lastPingTick_{0}, lastPongTick_{0};
  std::atomic<bool> abnormalClose_{false};
  TScWebHeaderCollection responseHeaders_;
  TScWebSocketClientOptions options_{this};
  TScWebProxy proxy_;
  std::shared_ptr<const TScSSLClientOptions> sslOptions_;
  TScHeartBeatOptions heartBeatOptions_{this};
  TScWatchDogOptions watchDogOptions_{this};
  std::unique_ptr<TScWSConnectionIntervalThread> intervalThread_;
  std::unique_ptr<Exception> pendingError_;
};

} // namespace bigcommerce
