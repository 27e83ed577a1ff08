// Pluggable I/O handlers: a component the user plugs into a provider connection so that its traffic
// goes through the user's own code, and the transport that forwards every operation to it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/transport_options.h"
#include "net/vio.h"
#include "rtl/classes.h"

namespace bigcommerce {

// The contract of a handler; every base operation reports that it must be overridden. Handles are
// objects the handler makes in Connect; the transport owns the one it holds.
class TCRIOHandler : public TComponent {
  BC_CLASS(TCRIOHandler, TComponent)
public:
  explicit TCRIOHandler(TComponent *owner = nullptr) : TComponent(owner) {}

  virtual void SetIsSecure(TObject *handle, bool value);
  virtual bool GetIsSecure(TObject *handle);
  virtual void Renegotiate(TObject *handle);
  virtual std::string GetHandlerName() { return ""; }
  virtual std::unique_ptr<TObject> Connect(const std::string &host, int32_t port, THttpOptions *httpOptions,
                                           TProxyOptions *proxyOptions, TSSLOptions *sslOptions,
                                           TSSHOptions *sshOptions, TIPVersion ipVersion) = 0;
  virtual void Disconnect(TObject *handle);
  virtual void ReleaseHandle(TObject *handle);
  virtual int32_t ReadNoWait(TObject *handle, TByteSpan buffer, int32_t offset, int32_t count);
  virtual int32_t Read(TObject *handle, TByteSpan buffer, int32_t offset, int32_t count);
  virtual int32_t Write(TObject *handle, TByteSpan buffer, int32_t offset, int32_t count);
  virtual bool WaitForData(TObject *handle, int32_t timeout);
  virtual int32_t GetTimeout(TObject *handle);
  virtual void SetTimeout(TObject *handle, int32_t value);

  // The connections that use this handler (not owned; the same client may appear twice).
  void RegisterClient(TObject *client) { clients_.push_back(client); }
  void UnregisterClient(TObject *client);
  const std::vector<TObject *> &Clients() const { return clients_; }

private:
  std::vector<TObject *> clients_;
};

class TCRIOHandlerUtils {
public:
  static void RegisterClient(TCRIOHandler *handler, TObject *client) { handler->RegisterClient(client); }
  static void UnregisterClient(TCRIOHandler *handler, TObject *client) { handler->UnregisterClient(client); }
};

// The transport over a handler: each operation goes to the handler with the handle that its Connect
// returned, and does nothing before there is one.
class TCRVioHandler : public TCRVio {
  BC_CLASS(TCRVioHandler, TCRVio)
public:
  TCRVioHandler(std::string host, int32_t port, TCRIOHandler *handler, const THttpOptions *httpOptions,
                const TProxyOptions *proxyOptions, const TSSLOptions *sslOptions,
                const TSSHOptions *sshOptions, TIPVersion ipVersion);
  ~TCRVioHandler() override;

  int32_t GetTimeout() override;
  void SetTimeout(int32_t value) override;
  int32_t GetReceiveTimeout() override { return GetTimeout(); }
  void SetReceiveTimeout(int32_t value) override { SetTimeout(value); }
  void Connect() override;
  // Asks the handler to disconnect; the handle stays until the next Connect or destruction.
  void Close() override;
  int32_t ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t Write(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
  using TCRVio::Read;
  using TCRVio::Write;
  bool WaitForData(int32_t timeout) override;
  void BeginReceive(IScAsyncResultPtr &asyncResult, TBytes &buffer, int32_t offset, int32_t count,
                    void *state, AsyncCallback callback) override;
  int32_t EndReceive(const IScAsyncResultPtr &asyncResult) override;

  void ReleaseHandle();
  void Renegotiate();
  void SetIsSecure(bool value);
  bool GetIsSecure();

  TObject *Handle() const { return handle_.get(); }
  THttpOptions HttpOptions;
  TProxyOptions ProxyOptions;
  TSSLOptions SSLOptions;
  TSSHOptions SSHOptions;

private:
  TCRIOHandler *handler_;
  std::unique_ptr<TObject> handle_;
  std::string host_;
  int32_t port_;
  int32_t storedTimeout_ = 0;
  TIPVersion ipVersion_;
};

} // namespace bigcommerce
