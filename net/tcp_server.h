// A reference-counted connection over one TCP transport, and a listening thread that accepts TCP
// connections and hands each to an event.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/method_ref.h"
#include "net/tcp_transport.h"
#include "rtl/interfaces.h"
#include "rtl/threads.h"

namespace bigcommerce {

// The interface TScTCPConnection implements; every member of that class passes straight through to
// the TCP transport returned by GetVio.
class IScTCPConnection : public virtual IInterface {
public:
  virtual void Bind() = 0;
  virtual void Connect() = 0;
  virtual void Close() = 0;
  virtual bool GetIsClosed() = 0;
  // Returns the count received by one receive, which may be fewer than count: 0 when the peer has
  // closed, or 0 with GetLastError and GetLastErrorText set when the receive fails.
  virtual int32_t Read(TByteSpan buffer, int32_t count) = 0;
  virtual int32_t Write(TByteSpan buffer, int32_t count) = 0;
  virtual bool WaitForData(int32_t timeout) = 0;
  virtual std::string GetLocalAddress() = 0;
  virtual int32_t GetLocalPort() = 0;
  virtual std::string GetRemoteAddress() = 0;
  virtual int32_t GetRemotePort() = 0;
  virtual std::string GetLastErrorText() = 0;
  virtual int32_t GetLastError() = 0;
  virtual const sockaddr_storage *GetLocalSockAddr() = 0;
  virtual const sockaddr_storage *GetRemoteSockAddr() = 0;
  virtual std::string GetBindAddress() = 0;
  virtual void SetBindAddress(const std::string &value) = 0;
  virtual std::string GetHost() = 0;
  virtual void SetHost(const std::string &value) = 0;
  virtual int32_t GetPort() = 0;
  virtual void SetPort(int32_t value) = 0;
  virtual TIPVersion GetIPVersion() = 0;
  virtual void SetIPVersion(TIPVersion value) = 0;
  virtual int32_t GetConnectionTimeout() = 0;
  virtual void SetConnectionTimeout(int32_t value) = 0;
  virtual int32_t GetSendTimeout() = 0;
  virtual void SetSendTimeout(int32_t value) = 0;
  virtual int32_t GetReceiveTimeout() = 0;
  virtual void SetReceiveTimeout(int32_t value) = 0;
  virtual bool GetConnected() = 0;
  virtual TCRVioTcp *GetVio() = 0;
  virtual TNotifyEvent GetOnClose() = 0;
  virtual void SetOnClose(TNotifyEvent value) = 0;
};

// A thin wrapper in which every interface member is one call or field read on vio_, so vio_ must
// point to a live transport for the whole life of the object.
class TScTCPConnection : public TObject, public TInterfacedObject, public IScTCPConnection {
public:
  // Over a new transport of its own.
  TScTCPConnection();
  // Over vio (not absent: seInvalidInputArgs); the transport's close handler is chained after OnClose
  // and put back when this object goes.
  TScTCPConnection(TCRVioTcp *vio, bool ownsVio);
  ~TScTCPConnection() override;

  void Bind() override { vio_->Bind(); }
  void Connect() override { vio_->Connect(); }
  void Close() override { vio_->Close(); }
  // The negation of GetConnected, so a transport that has not connected yet also counts as closed.
  bool GetIsClosed() override { return !vio_->GetConnected(); }
  // Starts at offset 0 and does not wait for data; callers that need a whole block call
  // WaitForData and loop.
  int32_t Read(TByteSpan buffer, int32_t count) override { return vio_->ReadNoWait(buffer, 0, count); }
  // When the transport has no socket this returns 0 with the error text "Invalid socket" and error
  // code 0, not an exception.
  int32_t Write(TByteSpan buffer, int32_t count) override { return vio_->Write(buffer, 0, count); }
  // These offset overloads are not in the interface, so they are reachable only through the class
  // type.
  int32_t Read(TBytes &bytes, int32_t offset, int32_t count) {
    return vio_->ReadNoWait(SpanOf(bytes), offset, count);
  }
  int32_t Write(TBytes &bytes, int32_t offset, int32_t count) {
    return vio_->Write(SpanOf(bytes), offset, count);
  }
  bool WaitForData(int32_t timeout) override { return vio_->WaitForData(timeout); }
  std::string GetLocalAddress() override { return vio_->GetLocalAddress(); }
  int32_t GetLocalPort() override { return vio_->GetLocalPort(); }
  std::string GetRemoteAddress() override { return vio_->GetRemoteAddress(); }
  int32_t GetRemotePort() override { return vio_->GetRemotePort(); }
  // Read straight from the transport fields, which each receive, send and connect attempt clears
  // first, so the text describes only the latest failure.
  std::string GetLastErrorText() override { return vio_->LastError; }
  int32_t GetLastError() override { return vio_->LastErrorCode; }
  const sockaddr_storage *GetLocalSockAddr() override { return vio_->GetLocalSockAddr(); }
  const sockaddr_storage *GetRemoteSockAddr() override { return vio_->GetRemoteSockAddr(); }
  std::string GetBindAddress() override { return vio_->GetBindAddress(); }
  void SetBindAddress(const std::string &value) override { vio_->SetBindAddress(value); }
  std::string GetHost() override { return vio_->GetHost(); }
  void SetHost(const std::string &value) override { vio_->SetHost(value); }
  int32_t GetPort() override { return vio_->GetPort(); }
  void SetPort(int32_t value) override { vio_->SetPort(value); }
  TIPVersion GetIPVersion() override { return vio_->GetIPVersion(); }
  void SetIPVersion(TIPVersion value) override { vio_->SetIPVersion(value); }
  int32_t GetConnectionTimeout() override { return vio_->GetConnectionTimeout(); }
  void SetConnectionTimeout(int32_t value) override { vio_->SetConnectionTimeout(value); }
  int32_t GetSendTimeout() override { return vio_->GetSendTimeout(); }
  void SetSendTimeout(int32_t value) override { vio_->SetSendTimeout(value); }
  int32_t GetReceiveTimeout() override { return vio_->GetReceiveTimeout(); }
  void SetReceiveTimeout(int32_t value) override { vio_->SetReceiveTimeout(value); }
  bool GetConnected() override { return vio_->GetConnected(); }
  // A raw pointer; it stays valid only while the transport does.
  TCRVioTcp *GetVio() override { return vio_; }
  TNotifyEvent GetOnClose() override { return onClose_; }
  void SetOnClose(TNotifyEvent value) override { onClose_ = value; }

private:
  void DoClose(TObject *sender);
  TCRVioTcp *vio_;
  bool ownsVio_;
  TNotifyEvent onClose_;
  TNotifyEvent savedClose_;
};

class TScTCPServerThread;

// The server thread's events; each runs on the server thread.
struct TScTCPServerEvents {
  // Each handler takes the thread itself, so it can read ListenPort or AcceptedCount or reach
  // Listener.
  std::function<void(TScTCPServerThread &)> BeforeBind, OnStart, OnStop;
  // Receives each accepted transport and owns it; without it the transport is closed at once.
  std::function<void(TScTCPServerThread &, std::unique_ptr<TCRVioTcp>)> OnAccept;
  // stop is passed by reference so a handler can give its answer through it.
  std::function<void(TScTCPServerThread &, bool &stop)> OnCheckStop;
  // Receives the exception by const reference; the handler cannot keep it past the call.
  std::function<void(TScTCPServerThread &, const Exception &)> OnError;
};

class TScTCPServerThread : public TThread {
  BC_CLASS(TScTCPServerThread, TThread)
public:
  // Binds and listens at once (failures reach the caller); the thread then waits for Start.
  TScTCPServerThread(const std::string &bindAddress, int32_t port, TIPVersion ipVersion,
                     int32_t receiveTimeout, bool keepAlive, int32_t backlog, TScTCPServerEvents events,
                     int32_t maxConnections);
  // Ends the thread even when it was never started or no client came.
  ~TScTCPServerThread() override;
  // Lets the thread begin accepting.
  void Start();
  bool NeedStop();
  int32_t AcceptedCount() const { return acceptedCount_; }
  // For a listener bound to port 0 this is the port the system chose: the bind stores the bound
  // address as the remote address, so GetLocalSockAddr fills the local address with getsockname.
  // Raises SocketException once the listener has no socket.
  int32_t ListenPort() { return listener_->GetLocalPort(); }
  // Dereferences listener_ without a check; the constructor binds it, so it is set for the life of
  // the thread.
  TCRVioTcp &Listener() { return *listener_; }
  // Atomic, so any thread can poll it while the server thread runs.
  bool ServerFinished() const { return finished_; }

protected:
  void Execute() override;

private:
  // Signalled by Start; Execute waits on it before it accepts anything.
  TEvent startEvent_{true, false};
  std::atomic<bool> started_{false};
  TScTCPServerEvents events_;
  int32_t maxConnections_;
  // Atomic because AcceptedCount is read from other threads while the server thread counts.
  std::atomic<int32_t> acceptedCount_{0};
  // The bound, listening transport; each accept on it becomes a new transport through
  // CreateAcceptedVio and goes to OnAccept.
  std::unique_ptr<TCRVioTcp> listener_;
  std::atomic<bool> finished_{false};
};

} // namespace bigcommerce
