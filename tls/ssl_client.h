// The TLS client component: opens a TCP connection (directly, through a proxy or an HTTP tunnel) as a
// secure socket in the clear, switches it to TLS when IsSecure is set, with security options built
// from its own settings, and offers reads, writes, renegotiation, resumption and events.
// TScSSLClientUtils attaches a client to a connected transport or to application callbacks.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "net/ssl_client_slot.h"
#include "net/transport_options.h"
#include "tls/secure_socket.h"
#include "tls/session_info.h"
#include "tls/ssl_client_options.h"

namespace bigcommerce {

class TScStorage;

// Sender and the failure of an asynchronous delivery.
using TScErrorEvent = std::function<void(TObject *Sender, const Exception &E)>;

class TScSSLClient : public TCustomSSLClient {
  BC_CLASS(TScSSLClient, TCustomSSLClient)
public:
  explicit TScSSLClient(TComponent *Owner = nullptr);
  ~TScSSLClient() override;

  // Fills the secure connections' factory slot and pool-key function of net/ (also a start-up step).
  static void Register();

  // Connection state: setting Connected connects or disconnects.
  bool Connected() override;
  void SetConnected(bool Value, TScCancellationToken *Token = nullptr);
  void Connect(TScCancellationToken *Token = nullptr) override;
  void Disconnect() override;
  bool IsClosed();

  // TCP settings; changing them while connected raises seClientOpened.
  const std::string &GetBindAddress() const { return BindAddress; }
  void SetBindAddress(const std::string &Value) override;
  const std::string &GetHostName() const { return HostName; }
  void SetHostName(const std::string &Value) override;
  int32_t GetPort() const { return Port; }
  void SetPort(int32_t Value) override;
  TIPVersion GetIPVersion() const { return IPVersion; }
  void SetIPVersion(TIPVersion Value) override;
  // Seconds; 0 or less: no limit. Also applied to an open connection.
  int32_t GetTimeout() const { return Timeout; }
  void SetTimeout(int32_t Seconds) override;
  bool GetTransportFlag() const { return TransportFlag; }
  void SetTransportFlag(bool Value) override;
  TScEventCallMode GetEventsCallMode() const { return EventsCallMode; }
  void SetEventsCallMode(TScEventCallMode Value) override;
  THttpOptions &GetHttpOptions() { return *HttpOptions; }
  void SetHttpOptions(const THttpOptions *Value);
  TProxyOptions &ProxyOptions() override { return *FProxyOptions; }
  void SetProxyOptions(const TProxyOptions *Value);

  // TLS settings; changing them while connected securely raises seClientOpened.
  TScSSLSecurityOptions &SecurityOptions() { return *FSecurityOptions; }
  void SetSecurityOptions(const TScSSLSecurityOptions *Value);
  const TScSSLCipherSuites &GetCipherSuites() const { return *CipherSuites; }
  void SetCipherSuites(const TScSSLCipherSuites *Value);
  TScCompression GetCompression() const { return Compression; }
  void SetCompression(TScCompression Value);
  TScSSLProtocols GetProtocols() const { return FProtocols; }
  void SetProtocols(TScSSLProtocols Value);
  bool GetDisableInsertEmptyFragment() const { return DisableInsertEmptyFragment; }
  void SetDisableInsertEmptyFragment(bool Value);
  bool GetDisableCloseSocketOnShutdownAlert() const { return DisableCloseSocketOnShutdownAlert; }
  void SetDisableCloseSocketOnShutdownAlert(bool Value) override;
  int32_t GetMinDHEKeyLength() const { return MinDHEKeyLength; }
  void SetMinDHEKeyLength(int32_t Value);
  TScStorage *GetStorage() const { return Storage; }
  // Another storage disconnects the client first.
  void SetStorage(TScStorage *Value);
  const std::string &GetCertName() const { return CertName; }
  void SetCertName(const std::string &Value);
  const std::string &GetCACertName() const { return CACertName; }
  void SetCACertName(const std::string &Value);
  TTLSHelloExtensions &ClientHelloExtensions() { return *FClientHelloExtensions; }
  TTLSHelloExtensions &ServerHelloExtensions() { return *FServerHelloExtensions; }
  void AssignClientOptions(const TScSSLClientOptions *Options) override;

  // Data: the number of bytes moved; 0 when closed (reads) or not connected (writes).
  int32_t ReadBuffer(uint8_t *Buffer, int32_t Count) override;
  int32_t ReadBuffer(TBytes &Buffer, int32_t Offset, int32_t Count);
  int32_t ReadFullBuffer(uint8_t *Buffer, int32_t Count);
  int32_t ReadFullBuffer(TBytes &Buffer, int32_t Offset, int32_t Count);
  int32_t WriteBuffer(const uint8_t *Buffer, int32_t Count) override;
  int32_t WriteBuffer(const TBytes &Buffer, int32_t Offset, int32_t Count);
  bool WaitForData(int32_t Milliseconds) override;
  int64_t GetAvailable();

  bool GetIsSecure() override;
  void SetIsSecure(bool Value) override;
  void Renegotiate() override;
  TScSSLSessionInfo *GetSessionInfo() override;
  std::shared_ptr<TScSSLSessionInfo> CopySessionInfo() override;
  void SetSessionInfo(const TScSSLSessionInfo *Info) override;
  bool ClosedWithoutCloseNotify() override;
  void AssignSessionFrom(TScSSLClient *Source);
  const Exception *GetLastException() override;

  void SetSocketOption(int32_t Level, int32_t Name, int32_t Value) override;
  std::string GetLocalAddress() override;
  int32_t GetLocalPort() override;
  std::string GetRemoteAddress() override;
  int32_t GetRemotePort() override;
  void SetVio(std::unique_ptr<TCRVio> Vio) override;
  // The connection (TSecureSocket or TSecureConnection); nil while disconnected.
  TCustomSecureConnection *GetConnection() const { return FConnection.get(); }

  // Events.
  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect;
  void SetAfterDisconnect(TNotifyEvent Handler) override { AfterDisconnect = Handler; }
  TNotifyEvent GetAfterDisconnect() override { return AfterDisconnect; }
  TScRemoteCertificateValidationEvent OnServerCertificateValidation;
  TScObtainCRLEvent OnObtainCRL;
  // Called when data arrives while no read is pending, in the EventsCallMode; passed on to an open
  // connection.
  void SetOnAsyncReceive(TNotifyEvent Handler) override;
  TNotifyEvent GetOnAsyncReceive() const { return OnAsyncReceive; }
  TScErrorEvent OnAsyncError;

  void Notification(TComponent *Component, TOperation Operation) override;
  // After loading: connects when Connected was set while loading.
  void Loaded() override;

protected:
  void AssignTo(TPersistent *Dest) const override;

private:
  friend class TScSSLClientUtils;
  void CheckInactive();      // seClientOpened while connected
  void CheckSecureInactive(); // seClientOpened while connected and secure
  void DoConnect(TScCancellationToken *Token);
  void DoDisconnect();
  void PrepareConnection(std::unique_ptr<TCustomSecureConnection> Connection);
  void PrepareAsyncEvents();
  void CheckCertificateNames();
  TScCertificate *FindStorageCertificate(const std::string &Name);
  void BuildSecurityOptions(TScSecurityOptions &Options);
  void PutServerName(std::string Name);
  void DispatchAsyncReceive(TObject *Sender);
  void DeliverAsyncReceive();
  void ConnectionClosed(TObject *Sender);
  void CertificateRequest(TObject *Sender, const TScDistinguishedNameList *Issuers,
                          std::vector<TScCertificate *> &Certificates);

  std::string BindAddress;
  std::string HostName;
  int32_t Port = 0;
  int32_t Timeout = 30;
  TIPVersion IPVersion = ivIPv4;
  bool TransportFlag = true;
  TScEventCallMode EventsCallMode = ecAsynchronous;
  std::unique_ptr<TProxyOptions> FProxyOptions;
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TTLSHelloExtensions> FClientHelloExtensions;
  std::unique_ptr<TTLSHelloExtensions> FServerHelloExtensions;
  std::unique_ptr<TScSSLSecurityOptions> FSecurityOptions;
  std::unique_ptr<TScSSLCipherSuites> CipherSuites;
  TScCompression Compression = csNone;
  TScSSLProtocols FProtocols = DefaultClientProtocols;
  bool DisableInsertEmptyFragment = false;
  bool DisableCloseSocketOnShutdownAlert = false;
  int32_t MinDHEKeyLength = 1024;
  TScStorage *Storage = nullptr;
  std::string CertName;
  std::string CACertName;
  std::unique_ptr<TScSSLSessionInfo> SessionInfo;
  TNotifyEvent AfterDisconnect;
  TNotifyEvent OnAsyncReceive;
  // The name this client last put into server_name (it goes when the next connection sends none).
  std::string PutServerNameValue;
  std::unique_ptr<TCustomSecureConnection> FConnection;
  bool StreamedConnected = false;
};

class TScSSLClientUtils {
public:
  TScSSLClientUtils() = delete;
  // Runs the client over an open transport (the client owns it from now on).
  static void SetVio(TScSSLClient *Client, TCRVio *Vio);
  // Runs the client over two application callbacks and connects it.
  static void SetDataEvents(TScSSLClient *Client,
                            const std::function<int(TBytes &Buffer, int Offset, int Count)> &OnReceive,
                            const std::function<void(const TBytes &Buffer, int Offset, int Count)> &OnSend);
};

} // namespace bigcommerce
