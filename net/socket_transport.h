// The transport bound to one socket descriptor: connection target, bind address, time-outs and
// buffer sizes applied as socket options, a readiness wait, and closing the descriptor exactly once.
// Opening, reading and writing belong to the TCP transport that derives from it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "net/socket_routines.h"
#include "net/transport_options.h"
#include "net/vio.h"

namespace bigcommerce {

class TCRVioSocket : public TCRVio {
  BC_CLASS(TCRVioSocket, TCRVio)
public:
  TCRVioSocket() : TCRVioSocket("", 0, ivIPv4) {}
  TCRVioSocket(std::string host, int32_t port, TIPVersion ipVersion);
  ~TCRVioSocket() override;

  int32_t GetConnectionTimeout() override { return connectionTimeout_; }
  void SetConnectionTimeout(int32_t value) override { connectionTimeout_ = value; }
  int32_t GetSendTimeout() override { return sendTimeout_; }
  void SetSendTimeout(int32_t value) override;
  int32_t GetReceiveTimeout() override { return receiveTimeout_; }
  void SetReceiveTimeout(int32_t value) override;
  int32_t GetSendBufferSize() const { return sendBufferSize_; }
  void SetSendBufferSize(int32_t value);
  int32_t GetReceiveBufferSize() const { return receiveBufferSize_; }
  void SetReceiveBufferSize(int32_t value);
  bool GetConnected() override { return Handle != InvalidSocket; }
  // Half-closes the sending side.
  void Shutdown() override;
  void DoClose() override { CloseSocket(); }
  bool WaitForData(int32_t timeout) override;
  // Under SocketLock: marks the socket aborted, wakes every thread blocked on it and closes it once.
  virtual void CloseSocket();
  TSocketHandle GetSocketHandle() const { return Handle; }

  // The target and the local address; they cannot change while a socket is open.
  const std::string &GetHost() const { return host_; }
  void SetHost(const std::string &value);
  int32_t GetPort() const { return port_; }
  void SetPort(int32_t value);
  const std::string &GetBindAddress() const { return bindAddress_; }
  void SetBindAddress(const std::string &value);
  int32_t GetBindPort() const { return bindPort_; }
  void SetBindPort(int32_t value);
  TIPVersion GetIPVersion() const { return ipVersion_; }
  void SetIPVersion(TIPVersion value);

protected:
  // Marks a blocking call on the socket (a receive, send, wait or accept). A close meanwhile shuts the
  // socket down at once, which ends the call, and leaves closing the descriptor to the last such call
  // to finish, so the number can never be reused under a call still running.
  class SocketUse {
  public:
    explicit SocketUse(TCRVioSocket &s) : s_(s) {
      ++s_.ioUsers_;
      Handle = s_.Handle;
    }
    ~SocketUse() {
      if (--s_.ioUsers_ == 0)
        s_.CloseDeferred();
    }
    SocketUse(const SocketUse &) = delete;
    SocketUse &operator=(const SocketUse &) = delete;
    TSocketHandle Handle;

  private:
    TCRVioSocket &s_;
  };
  void CloseDeferred();

  [[noreturn]] void RaiseActive(const char *message);

  TCriticalSection SocketLock;
  std::atomic<TSocketHandle> Handle{InvalidSocket};
  std::atomic<bool> Aborted{false};
  std::atomic<int32_t> ioUsers_{0};
  std::atomic<TSocketHandle> closingHandle_{InvalidSocket};
  std::string host_;
  int32_t port_;
  std::string bindAddress_;
  int32_t bindPort_ = 0;
  TIPVersion ipVersion_;
  int32_t connectionTimeout_ = 0;
  int32_t sendTimeout_ = 0;
  int32_t receiveTimeout_ = 30;
  int32_t sendBufferSize_ = 8192;
  int32_t receiveBufferSize_ = 8192;
};

} // namespace bigcommerce
