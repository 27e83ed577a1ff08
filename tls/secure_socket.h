// Byte streams that run in the clear or through TLS over a carrier: TCustomSecureConnection (options,
// controller, data routing), TSecureSocket over a transport of net/ (TCP or HTTP tunnel), with
// TSecureSocketController keeping an asynchronous receive running when asked, and TSecureConnection
// over two application callbacks.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/shared_types.h"
#include "net/transport_options.h"
#include "net/vio.h"
#include "tls/secure_controller.h"

namespace bigcommerce {

class TScCancellationToken;

class TCustomSecureConnection : public TObject {
  BC_CLASS(TCustomSecureConnection, TObject)
public:
  TCustomSecureConnection();
  ~TCustomSecureConnection() override;
  TCustomSecureConnection(const TCustomSecureConnection &) = delete;
  TCustomSecureConnection &operator=(const TCustomSecureConnection &) = delete;

  virtual void SetTimeout(int32_t Seconds);
  virtual void StartHandshake();
  virtual void SetOnAsyncReceive(const std::function<void(TObject *)> &Callback);
  virtual std::function<void(TObject *)> GetOnClose() = 0;
  virtual void SetOnClose(const std::function<void(TObject *)> &Handler) = 0;
  virtual std::unique_ptr<TSecureController> CreateController(THandshakeLayerClass LayerClass) = 0;
  virtual void WriteRaw(const uint8_t *Buffer, int Offset, int Count) = 0;
  virtual void CloseTransport() = 0;
  virtual int ReadRaw(TBytes &Buffer, int Offset, int Count) = 0;
  virtual int64_t GetAvailable();
  virtual bool IsConnected() = 0;
  virtual bool HasData() { return GetAvailable() > 0; }
  virtual void Connect(TScCancellationToken *Token) = 0;
  virtual bool WaitForData(int Milliseconds);
  virtual void Shutdown();
  virtual void Close() = 0;
  virtual const Exception *GetLastException();

  int WriteData(const uint8_t *Buffer, int Offset, int Count);
  int ReadData(uint8_t *Buffer, int Offset, int Count);
  int ReadFull(uint8_t *Buffer, int Offset, int Count);
  void Renegotiate();
  TScSSLSessionInfo *GetSessionInfo() const { return Controller ? Controller->GetSessionInfo() : nullptr; }
  void SetIsSecure(bool Value);
  bool GetIsSecure() const { return IsSecure; }
  void AssignOptions(const TScSecurityOptions &Source) { Options->Assign(&Source); }
  TScSecurityOptions &GetOptions() { return *Options; }
  TSecureController *GetController() const { return Controller.get(); }
  int32_t GetTimeout() const { return Timeout; }
  // False when the secured stream ended without the peer's close_notify (a cut-off stream): the
  // reader's own framing must then decide whether what it got is whole.
  bool CloseNotifyReceived() const { return Controller && Controller->CloseNotifyReceived(); }

  // The client handshake layer by default; the server side registers its own.
  static THandshakeLayerClass ServerHandshakeLayerClass;

protected:
  void KeepException(const Exception &E) { LastException = CloneTlsException(&E); }

  std::unique_ptr<TScSecurityOptions> Options;
  std::unique_ptr<Exception> LastException;
  bool IsSecure = false;
  int32_t Timeout = 0;
  std::function<void(TObject *)> OnAsyncReceive;
  std::unique_ptr<TSecureController> Controller;
};

class TSecureSocketController : public TSecureController {
  BC_CLASS(TSecureSocketController, TSecureController)
public:
  using TSecureController::TSecureController;
  ~TSecureSocketController() override;
  void SetVio(TCRVio *AVio) { Vio = AVio; }
  void Start() override;

protected:
  bool CanReadNow() override;
  std::unique_ptr<Exception> ReceivePeerAlert(const Exception &Failure) override;

private:
  // Whether a receive thread other than the calling one owns the transport's incoming side.
  bool ReceivesElsewhere() const;
  void BeginNextReceive();
  void ReceiveCompleted(const IScAsyncResultPtr &Result);
  // Receiving pauses while more than PauseAbove decrypted bytes wait for the reader, and goes on once
  // the reader has taken them down to ResumeBelow, so a slow reader does not make memory grow.
  static constexpr int64_t PauseAbove = 4 << 20;
  static constexpr int64_t ResumeBelow = 1 << 20;
  void DataTaken(int64_t Left);

  TCRVio *Vio = nullptr;
  TCriticalSection PauseLock;
  bool Paused = false;
  // Whether a receive was ever begun: a handshake that failed in Start began none, and nothing would
  // ever signal its end.
  std::atomic<bool> ReceiveBegun{false};
};

class TSecureSocket : public TCustomSecureConnection {
  BC_CLASS(TSecureSocket, TCustomSecureConnection)
public:
  TSecureSocket(const THttpOptions *HttpOptions, const TProxyOptions *ProxyOptions, const std::string &UserAgent,
                const std::string &HostName, int32_t Port, TIPVersion IPVersion, bool TransportFlag);
  TSecureSocket(TCRVio *AVio, bool AOwnsVio);
  ~TSecureSocket() override;

  void SetTimeout(int32_t Seconds) override;
  void StartHandshake() override;
  void SetOnAsyncReceive(const std::function<void(TObject *)> &Callback) override;
  std::function<void(TObject *)> GetOnClose() override { return CloseHandler; }
  void SetOnClose(const std::function<void(TObject *)> &Handler) override;
  std::unique_ptr<TSecureController> CreateController(THandshakeLayerClass LayerClass) override;
  void WriteRaw(const uint8_t *Buffer, int Offset, int Count) override;
  void CloseTransport() override;
  int ReadRaw(TBytes &Buffer, int Offset, int Count) override;
  int64_t GetAvailable() override;
  bool IsConnected() override;
  bool HasData() override;
  void Connect(TScCancellationToken *Token) override;
  bool WaitForData(int Milliseconds) override;
  void Shutdown() override;
  void Close() override;
  const Exception *GetLastException() override;

  TCRVio *GetVio() const { return Vio; }
  // Over a TCP transport: the local address to bind to (set and bound at once; empty: nothing), a
  // socket option, and the addresses and ports of both ends. Over another transport they do nothing
  // and answer "" or 0.
  void SetBindAddress(const std::string &Address);
  void SetSocketOption(int32_t Level, int32_t Name, int32_t Value);
  std::string GetLocalAddress();
  int32_t GetLocalPort();
  std::string GetRemoteAddress();
  int32_t GetRemotePort();

private:
  void OnVioClosed(TObject *Sender);
  void OnVioData(TObject *Sender);

  TCRVio *Vio = nullptr;
  bool OwnsVio = false;
  std::function<void(TObject *)> CloseHandler;
};

class TSecureConnection : public TCustomSecureConnection {
  BC_CLASS(TSecureConnection, TCustomSecureConnection)
public:
  TSecureConnection() = default;
  ~TSecureConnection() override;

  void StartHandshake() override;
  std::function<void(TObject *)> GetOnClose() override { return OnClose; }
  void SetOnClose(const std::function<void(TObject *)> &Handler) override { OnClose = Handler; }
  std::unique_ptr<TSecureController> CreateController(THandshakeLayerClass LayerClass) override;
  void WriteRaw(const uint8_t *Buffer, int Offset, int Count) override;
  void CloseTransport() override;
  int ReadRaw(TBytes &Buffer, int Offset, int Count) override;
  bool IsConnected() override { return Connected; }
  void Connect(TScCancellationToken *Token) override;
  void Close() override;

  std::function<void(TObject *)> OnConnect;
  std::function<void(TObject *)> OnClose;
  std::function<void(const TBytes &Buffer, int Offset, int Count)> OnSendDataToTarget;
  std::function<int(TBytes &Buffer, int Offset, int Count)> OnReceiveDataFromSource;

private:
  bool Connected = false;
};

} // namespace bigcommerce
