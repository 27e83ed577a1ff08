// The settings of a WebSocket client: the connection options of its opening handshake and of its waits,
// the heartbeat (periodic pings) and the watchdog (reconnection after a loss). Most settings refuse a
// change while their client is active, so a running connection never sees a half-changed configuration.
#pragma once
#include <cstdint>
#include <string>

#include "net/http_headers.h"
#include "net/http_utils.h"
#include "net/transport_options.h"
#include "rtl/classes.h"

namespace bigcommerce {

class TScWebSocketClient;

class TScWebSocketClientOptions : public TPersistent {
  BC_CLASS(TScWebSocketClientOptions, TPersistent)
public:
  static constexpr uint64_t DefaultMaxMessageSize = 64ull << 20;

  explicit TScWebSocketClientOptions(TScWebSocketClient *owner);
  TScWebSocketClient *Owner() const { return owner_; }

  TIPVersion GetIPVersion() const { return ipVersion_; }
  void SetIPVersion(TIPVersion value);
  // Seconds; negative waits without limit. May change while open: the open connection takes it at once.
  int32_t GetReadWriteTimeout() const { return readWriteTimeout_; }
  void SetReadWriteTimeout(int32_t value);
  // Milliseconds derived from ReadWriteTimeout: -1 without limit, at most 2147483647.
  int32_t GetReadWriteTimeoutMs() const { return readWriteTimeoutMs_; }
  const TScNetworkCredential &GetCredentials() const { return credentials_; }
  // Copies the contents of value.
  void SetCredentials(const TScNetworkCredential &value);
  const std::string &GetOrigin() const { return origin_; }
  void SetOrigin(const std::string &value);
  const std::string &GetSubProtocols() const { return subProtocols_; }
  void SetSubProtocols(const std::string &value);
  const std::string &GetExtensions() const { return extensions_; }
  void SetExtensions(const std::string &value);
  const std::string &GetCookies() const { return cookies_; }
  void SetCookies(const std::string &value);
  const std::string &GetUserAgent() const { return userAgent_; }
  void SetUserAgent(const std::string &value);
  const TScWebHeaderCollection &GetRequestHeaders() const { return requestHeaders_; }
  // Copies the headers of value.
  void SetRequestHeaders(const TScWebHeaderCollection &value);
  // Largest payload of one outgoing data frame; 0 sends every message in one frame. May change at any time.
  uint32_t MaxFragmentSize = 0;
  // Largest received message (all its fragments) or frame in bytes; a larger one closes the connection
  // with 1009 before its payload is allocated.
  uint64_t GetMaxMessageSize() const { return maxMessageSize_; }
  void SetMaxMessageSize(uint64_t value);

protected:
  void AssignTo(TPersistent *dest) const override;

private:
  void CheckInactive() const;

  TScWebSocketClient *owner_;
  TIPVersion ipVersion_ = ivIPv4;
  int32_t readWriteTimeout_ = 30;
  int32_t readWriteTimeoutMs_ = 30000;
  TScNetworkCredential credentials_;
  std::string origin_, subProtocols_, extensions_, cookies_, userAgent_;
  TScWebHeaderCollection requestHeaders_;
  uint64_t maxMessageSize_ = DefaultMaxMessageSize;
};

class TScHeartBeatOptions : public TPersistent {
  BC_CLASS(TScHeartBeatOptions, TPersistent)
public:
  explicit TScHeartBeatOptions(TScWebSocketClient *owner);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Seconds between two pings.
  int32_t GetInterval() const { return interval_; }
  void SetInterval(int32_t value);
  // Seconds a ping may stay unanswered before the connection is closed as abnormal.
  int32_t GetTimeout() const { return timeout_; }
  void SetTimeout(int32_t value);

protected:
  void AssignTo(TPersistent *dest) const override;

private:
  TScWebSocketClient *owner_;
  bool enabled_ = false;
  int32_t interval_ = 15;
  int32_t timeout_ = 120;
};

class TScWatchDogOptions : public TPersistent {
  BC_CLASS(TScWatchDogOptions, TPersistent)
public:
  explicit TScWatchDogOptions(TScWebSocketClient *owner);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Reconnection attempts after a loss; 0 or less: without limit.
  int32_t GetAttempts() const { return attempts_; }
  void SetAttempts(int32_t value);
  // Seconds before each attempt; negative: a random first delay of 1 to 5000 ms growing by half.
  int32_t GetInterval() const { return interval_; }
  void SetInterval(int32_t value);

protected:
  void AssignTo(TPersistent *dest) const override;

private:
  TScWebSocketClient *owner_;
  bool enabled_ = false;
  int32_t attempts_ = 0;
  int32_t interval_ = -1;
};

class TScWebSocketClientUtils {
public:
  static TScWebSocketClient *GetClient(const TScWebSocketClientOptions *options) { return options->Owner(); }
};

} // namespace bigcommerce
