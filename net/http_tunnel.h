// A transport whose bytes travel through a tunnel script on a web server: every connect, read, write,
// wait and keep-alive is one HTTP request to the script, which relays to the target host and port.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/http_request.h"
#include "net/transport_options.h"
#include "net/vio.h"

namespace bigcommerce {

class TCRVioHttp : public TCRVio {
  BC_CLASS(TCRVioHttp, TCRVio)
public:
  TCRVioHttp(TObject *owner, const THttpOptions *httpOptions, const TProxyOptions *proxyOptions,
             std::string host, int32_t port, TIPVersion ipVersion);
  ~TCRVioHttp() override;

  int32_t GetConnectionTimeout() override { return connectionTimeout_; }
  void SetConnectionTimeout(int32_t value) override { connectionTimeout_ = value; }
  int32_t GetSendTimeout() override { return sendTimeout_; }
  void SetSendTimeout(int32_t value) override { sendTimeout_ = value; }
  int32_t GetReceiveTimeout() override { return receiveTimeout_; }
  void SetReceiveTimeout(int32_t value) override { receiveTimeout_ = value; }
  bool GetConnected() override { return !disconnected_; }
  void Connect() override;
  void Close() override;
  int32_t ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t Write(TByteSpan buffer, int32_t offset, int32_t count) override {
    return WriteNoWait(buffer, offset, count);
  }
  // Waits up to timeout ms (negative: while connected) for the script to report data; 0 only looks at
  // a reply already held.
  bool WaitForData(int32_t timeout) override;
  void SetIPVersion(TIPVersion value);

  const std::string &ScriptUrl() const { return scriptUrl_; }
  const std::string &ConnectUrl() const { return connectUrl_; }
  const std::string &ConnectionId() const { return connectionId_; }
  int32_t TunnelPort() const { return tunnelPort_; }
  int32_t KeepAliveInterval() const { return keepAliveInterval_; }
  // The keep-alive interval in ms for a script lifetime in seconds and a receive time-out in seconds.
  static int32_t KeepAliveIntervalFor(int32_t lifetime, int32_t receiveTimeout);

private:
  std::unique_ptr<TScHttpWebRequest> NewRequest(const std::string &url) const;
  std::string ShortUrl(char letter) const;
  std::string TransferUrlWithPort() const;
  std::unique_ptr<TScHttpWebResponse> SendCommand(const std::string &url, bool raiseSaved, int32_t timeout,
                                                  const TBytes *body = nullptr);
  void CheckReply(TScHttpWebResponse &response);
  void ReadTunnelParameters(TScHttpWebResponse &response);
  void RaiseSavedError();
  void StartTimer();
  void StopTimer();
  void TimerLoop();
  void ResetTimer() { lastTick_ = static_cast<uint32_t>(GetTickCount()); }
  void OnTimer();

  TObject *owner_;
  THttpOptions httpOptions_;
  TProxyOptions proxyOptions_;
  std::string host_;
  int32_t port_;
  std::string connectionId_;
  std::string scriptUrl_;
  std::string connectUrl_;
  std::string transferUrl_;
  std::atomic<int32_t> tunnelPort_{0};
  std::atomic<bool> disconnected_{true};
  std::unique_ptr<TScHttpWebResponse> pendingResponse_;
  int32_t connectionTimeout_ = 30;
  int32_t sendTimeout_ = 0;
  int32_t receiveTimeout_ = 30;
  int32_t keepAliveInterval_ = 0;
  TIPVersion ipVersion_;

  std::mutex savedLock_;
  std::unique_ptr<Exception> savedError_;

  std::mutex timerLock_;
  std::condition_variable timerWake_;
  bool timerStop_ = false;
  std::thread timer_;
  std::atomic<uint32_t> lastTick_{0};
};

} // namespace bigcommerce
