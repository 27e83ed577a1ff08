// The TLS client component.
#include "tls/ssl_client.h"

#include <cstring>

#include "certs/crl_list.h"
#include "certs/storage.h"
#include "net/async_events.h"
#include "rtl/startup.h"
#include "rtl/strings.h"
#include "tls/extensions_connection.h"
#include "tls/host_name_match.h"

namespace bigcommerce {

void TScSSLClient::Register() {
  RegisterSSLClientFactory([] { return std::make_unique<TScSSLClient>(); });
  RegisterSSLOptionsKey([](const TScSSLClientOptions &Options) { return Options.KeyText(); });
}

// Registration runs in the sbTls + 40 start-up slot; the second lambda undoes it at shut-down by
// registering null for both hooks.
BC_STARTUP(tls_ssl_client, sbTls + 40, TScSSLClient::Register, [] {
  RegisterSSLClientFactory(nullptr);
  RegisterSSLOptionsKey(nullptr);
});

TScSSLClient::TScSSLClient(TComponent *AOwner)
    : FProxyOptions(std::make_unique<TProxyOptions>()), HttpOptions(std::make_unique<THttpOptions>()),
      FClientHelloExtensions(std::make_unique<TTLSHelloExtensions>()),
      FServerHelloExtensions(std::make_unique<TTLSHelloExtensions>()),
      CipherSuites(std::make_unique<TScSSLCipherSuites>(this)) {
  if (AOwner)
    AOwner->InsertComponent(this);
  // The HTTP options and the client share one proxy options object, owned by the client.
  HttpOptions->SetProxyOptions(FProxyOptions.get());
  // The security options are given the same extension list that BuildSecurityOptions later hands
  // to the handshake as ClientHelloExtensions.
  FSecurityOptions = std::make_unique<TScSSLSecurityOptions>(FClientHelloExtensions.get());
  FillDefaultCipherSuites(*CipherSuites);
}

TScSSLClient::~TScSSLClient() {
  try {
    DoDisconnect();
  } catch (...) {
    // nobody is left to report a failing close to
  }
  // The connection's receive thread ends with the connection; then no delivery can be queued any more.
  FConnection.reset();
  CancelAsyncEvent(TMethod::Of<&TScSSLClient::DeliverAsyncReceive>(this));
  // Without this the storage would still call Notification on a destroyed client.
  if (Storage)
    Storage->RemoveFreeNotification(this);
}

// ---- guards and settings ----

void TScSSLClient::CheckInactive() {
  // Connection settings (host, port, bind address, transport) cannot change while any connection
  // is up.
  if (Connected())
    throw EScError(seClientOpened);
}

void TScSSLClient::CheckSecureInactive() {
  // TLS settings stay changeable over a plain connection, because BuildSecurityOptions reads them
  // only when SetIsSecure(true) runs.
  if (Connected() && GetIsSecure())
    throw EScError(seClientOpened);
}

void TScSSLClient::SetBindAddress(const std::string &Value) {
  const std::string v = Trim(Value);
  // Setting the current value returns before the guard, so it never raises while connected.
  if (v == BindAddress)
    return;
  CheckInactive();
  BindAddress = v;
}

void TScSSLClient::SetHostName(const std::string &Value) {
  const std::string v = Trim(Value);
  if (v == HostName)
    return;
  CheckInactive();
  HostName = v;
}

void TScSSLClient::SetPort(int32_t Value) {
  if (Value == Port)
    return;
  CheckInactive();
  Port = Value;
}

void TScSSLClient::SetIPVersion(TIPVersion Value) {
  if (Value == IPVersion)
    return;
  CheckInactive();
  IPVersion = Value;
}

void TScSSLClient::SetTimeout(int32_t Seconds) {
  // Time-out changes apply at once to a live connection; 0 or less reaches it as 0.
  Timeout = Seconds;
  if (FConnection)
    FConnection->SetTimeout(Seconds <= 0 ? 0 : Seconds);
}

void TScSSLClient::SetTransportFlag(bool Value) {
  if (Value == TransportFlag)
    return;
  CheckInactive();
  TransportFlag = Value;
}

void TScSSLClient::SetEventsCallMode(TScEventCallMode Value) {
  if (Value == EventsCallMode)
    return;
  CheckInactive();
  EventsCallMode = Value;
}

void TScSSLClient::SetHttpOptions(const THttpOptions *Value) {
  CheckInactive();
  HttpOptions->Assign(Value);
  // After Assign the HTTP options are linked again to this client's proxy options, as in the
  // constructor.
  HttpOptions->SetProxyOptions(FProxyOptions.get());
}

void TScSSLClient::SetProxyOptions(const TProxyOptions *Value) {
  CheckInactive();
  FProxyOptions->Assign(Value);
}

void TScSSLClient::SetSecurityOptions(const TScSSLSecurityOptions *Value) {
  CheckSecureInactive();
  FSecurityOptions->Assign(Value);
}

void TScSSLClient::SetCipherSuites(const TScSSLCipherSuites *Value) {
  CheckSecureInactive();
  // Null is ignored, and assigning the client's own list onto itself is skipped.
  if (Value && Value != CipherSuites.get())
    CipherSuites->Assign(Value);
}

void TScSSLClient::SetCompression(TScCompression Value) {
  if (Value == Compression)
    return;
  CheckSecureInactive();
  Compression = Value;
}

void TScSSLClient::SetProtocols(TScSSLProtocols Value) {
  if (Value == FProtocols)
    return;
  CheckSecureInactive();
  FProtocols = Value;
}

void TScSSLClient::SetDisableInsertEmptyFragment(bool Value) {
  if (Value == DisableInsertEmptyFragment)
    return;
  CheckSecureInactive();
  DisableInsertEmptyFragment = Value;
}

void TScSSLClient::SetDisableCloseSocketOnShutdownAlert(bool Value) {
  // No guard here: the flag goes straight to a live connection's options.
  DisableCloseSocketOnShutdownAlert = Value;
  if (FConnection)
    FConnection->GetOptions().DisableCloseSocketOnShutdownAlert = Value;
}

void TScSSLClient::SetMinDHEKeyLength(int32_t Value) {
  if (Value == MinDHEKeyLength)
    return;
  CheckSecureInactive();
  MinDHEKeyLength = Value;
}

void TScSSLClient::SetStorage(TScStorage *Value) {
  if (Value == Storage)
    return;
  // Changing the storage drops the connection first, since certificates may come from the old
  // storage.
  Disconnect();
  if (Storage)
    Storage->RemoveFreeNotification(this);
  Storage = Value;
  if (Storage)
    Storage->FreeNotification(this);
}

void TScSSLClient::Notification(TComponent *Component, TOperation Operation) {
  TCustomSSLClient::Notification(Component, Operation);
  // Clears the reference when the storage is destroyed, so no later call reaches a freed storage.
  if (Operation == opRemove && Component == Storage)
    Storage = nullptr;
}

void TScSSLClient::SetCertName(const std::string &Value) {
  if (Value == CertName)
    return;
  CheckSecureInactive();
  CertName = Value;
}

void TScSSLClient::SetCACertName(const std::string &Value) {
  if (Value == CACertName)
    return;
  CheckSecureInactive();
  CACertName = Value;
}

void TScSSLClient::SetOnAsyncReceive(TNotifyEvent Handler) {
  OnAsyncReceive = Handler;
  if (FConnection) {
    if (Handler) {
      // A live connection is rewired at once; the event processor is started only in
      // ecAsynchronous mode.
      PrepareAsyncEvents();
      FConnection->SetOnAsyncReceive([this](TObject *Sender) { DispatchAsyncReceive(Sender); });
    } else {
      FConnection->SetOnAsyncReceive(nullptr);
    }
  }
}

void TScSSLClient::AssignClientOptions(const TScSSLClientOptions *Options) {
  CheckSecureInactive();
  if (!Options)
    return;
  SetCipherSuites(&Options->GetCipherSuites());
  SetProtocols(Options->Protocols);
  SetStorage(Options->GetStorage());
  SetCertName(Options->ClientCertificateName);
  SetCACertName(Options->CACertificateName);
  TScSSLSecurityOptions &s = *FSecurityOptions;
  s.AssignChecks(*Options);
  s.ServerNameIndication = Options->ServerNameIndication;
  s.SetUseSecureSessionResumption(Options->UseSecureSessionResumption);
  SetDisableInsertEmptyFragment(Options->DisableInsertEmptyFragment);
  OnServerCertificateValidation = Options->OnServerCertificateValidation;
  OnObtainCRL = Options->OnObtainCRL;
  const TTLSHelloExtensions &list = Options->GetClientHelloExtensions();
  // Extensions are merged by class: one of the same class is overwritten from the options, and any
  // others already in the list stay.
  for (int i = 0; i < list.Count(); ++i) {
    TTLSHelloExtension *source = list.GetItem(i);
    FClientHelloExtensions->FindOrAdd(source->ClassType())->Assign(source);
  }
}

void TScSSLClient::AssignTo(TPersistent *Dest) const {
  auto *d = dynamic_cast<TScSSLClient *>(Dest);
  if (!d) {
    TCustomSSLClient::AssignTo(Dest);
    return;
  }
  // Each setter below keeps its own guard, so assigning onto a connected client raises at the
  // first changed setting whose guard applies; a different storage disconnects the destination.
  if (d == this)
    return;
  d->SetBindAddress(BindAddress);
  d->SetHostName(HostName);
  d->SetPort(Port);
  d->SetTimeout(Timeout);
  d->SetIPVersion(IPVersion);
  d->SetCipherSuites(CipherSuites.get());
  d->SetCompression(Compression);
  d->SetProtocols(FProtocols);
  d->SetDisableInsertEmptyFragment(DisableInsertEmptyFragment);
  d->SetDisableCloseSocketOnShutdownAlert(DisableCloseSocketOnShutdownAlert);
  d->SetMinDHEKeyLength(MinDHEKeyLength);
  d->SetEventsCallMode(EventsCallMode);
  d->SetStorage(Storage);
  d->SetCertName(CertName);
  d->SetCACertName(CACertName);
  d->SetHttpOptions(HttpOptions.get());
  d->SetProxyOptions(FProxyOptions.get());
  d->SetSecurityOptions(FSecurityOptions.get());
}

// ---- connecting ----

bool TScSSLClient::Connected() {
  return FConnection && FConnection->IsConnected();
}

void TScSSLClient::SetConnected(bool Value, TScCancellationToken *Token) {
  // While streaming, the wanted state is only recorded; Loaded connects afterwards.
  if (ComponentState() & csLoading) {
    StreamedConnected = Value;
    return;
  }
  if (Value) {
    if (Connected())
      return;
    if (BeforeConnect)
      BeforeConnect(this);
    DoConnect(Token);
    // AfterConnect fires only when DoConnect did not raise; AfterDisconnect comes later from
    // ConnectionClosed through the connection's OnClose.
    if (AfterConnect)
      AfterConnect(this);
  } else if (Connected()) {
    if (BeforeDisconnect)
      BeforeDisconnect(this);
    DoDisconnect();
  }
}

void TScSSLClient::Loaded() {
  TCustomSSLClient::Loaded();
  if (StreamedConnected) {
    StreamedConnected = false;
    SetConnected(true);
  }
}

void TScSSLClient::Connect(TScCancellationToken *Token) {
  SetConnected(true, Token);
}

void TScSSLClient::Disconnect() {
  SetConnected(false);
}

void TScSSLClient::PrepareAsyncEvents() {
  if (EventsCallMode == ecAsynchronous && OnAsyncReceive)
    InitAsyncEventProcessor();
}

void TScSSLClient::PrepareConnection(std::unique_ptr<TCustomSecureConnection> Connection) {
  // The old connection is destroyed before the new one takes its place.
  FConnection.reset();
  FConnection = std::move(Connection);
  FConnection->SetTimeout(Timeout <= 0 ? 0 : Timeout);
  // OnClose is how the AfterDisconnect event is reached.
  FConnection->SetOnClose([this](TObject *Sender) { ConnectionClosed(Sender); });
}

void TScSSLClient::DoConnect(TScCancellationToken *Token) {
  if (HostName.empty())
    throw EScError(seWrongHostname);
  if (Port == 0)
    throw EScError(seWrongPort);
  PrepareAsyncEvents();
  try {
    PrepareConnection(std::make_unique<TSecureSocket>(HttpOptions.get(), FProxyOptions.get(), std::string(),
                                                      HostName, Port, IPVersion, TransportFlag));
    auto *socket = static_cast<TSecureSocket *>(FConnection.get());
    socket->SetBindAddress(BindAddress);
    socket->Connect(Token);
    if (OnAsyncReceive)
      socket->SetOnAsyncReceive([this](TObject *Sender) { DispatchAsyncReceive(Sender); });
  } catch (...) {
    // A failed connect leaves no connection, so Connected() is false and IsClosed() true.
    FConnection.reset();
    throw;
  }
}

void TScSSLClient::DoDisconnect() {
  if (!FConnection)
    return;
  // Shutdown is tried only on a live connection; Close runs in both cases.
  if (Connected()) {
    try {
      FConnection->Shutdown();
    } catch (...) {
      // an orderly close is a courtesy; the transport is closed below either way
    }
  }
  FConnection->Close();
}

void TScSSLClient::ConnectionClosed(TObject *) {
  if (AfterDisconnect)
    AfterDisconnect(this);
}

bool TScSSLClient::IsClosed() {
  // A connection that has dropped but still holds received data is not closed, so reads can drain
  // it.
  return !FConnection || (!FConnection->IsConnected() && !FConnection->HasData());
}

// ---- data ----

int32_t TScSSLClient::ReadBuffer(uint8_t *Buffer, int32_t Count) {
  // A closed client reads 0 bytes instead of raising.
  if (IsClosed())
    return 0;
  return FConnection->ReadData(Buffer, 0, Count);
}

int32_t TScSSLClient::ReadBuffer(TBytes &Buffer, int32_t Offset, int32_t Count) {
  // The sum is taken in size_t so large values cannot wrap: Offset 4 and Count 8 on a 10-byte
  // buffer give 12 > 10 and raise.
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + static_cast<size_t>(Count) > Buffer.size())
    throw EScError(seInvalidInputArgs);
  return ReadBuffer(Buffer.data() + Offset, Count);
}

int32_t TScSSLClient::ReadFullBuffer(uint8_t *Buffer, int32_t Count) {
  if (IsClosed())
    return 0;
  return FConnection->ReadFull(Buffer, 0, Count);
}

int32_t TScSSLClient::ReadFullBuffer(TBytes &Buffer, int32_t Offset, int32_t Count) {
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + static_cast<size_t>(Count) > Buffer.size())
    throw EScError(seInvalidInputArgs);
  return ReadFullBuffer(Buffer.data() + Offset, Count);
}

int32_t TScSSLClient::WriteBuffer(const uint8_t *Buffer, int32_t Count) {
  // Writes need a live connection; buffered received data does not count here as it does for
  // reads.
  if (!Connected())
    return 0;
  return FConnection->WriteData(Buffer, 0, Count);
}

int32_t TScSSLClient::WriteBuffer(const TBytes &Buffer, int32_t Offset, int32_t Count) {
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + static_cast<size_t>(Count) > Buffer.size())
    throw EScError(seInvalidInputArgs);
  return WriteBuffer(Buffer.data() + Offset, Count);
}

bool TScSSLClient::WaitForData(int32_t Milliseconds) {
  if (IsClosed())
    return false;
  return FConnection->WaitForData(Milliseconds);
}

int64_t TScSSLClient::GetAvailable() {
  if (IsClosed())
    return 0;
  return FConnection->GetAvailable();
}

// ---- TLS ----

bool TScSSLClient::GetIsSecure() {
  return FConnection && FConnection->GetIsSecure();
}

void TScSSLClient::PutServerName(std::string Name) {
  TTLSHelloExtensions &list = *FClientHelloExtensions;
  if (Name.empty()) {
    // A name this client put there for an earlier host goes; one the application added stays.
    auto *sn = list.Find<TTLSServerNameExtension>();
    // The extension is removed only while it still holds exactly the one name this client put
    // there.
    if (sn && !PutServerNameValue.empty() && sn->ServerNames == std::vector<std::string>{PutServerNameValue})
      list.RemoveByClass(TTLSServerNameExtension::ClassInfo());
    PutServerNameValue.clear();
    return;
  }
  // One name: server_name may carry only one host name (RFC 6066 3), the one of this connection.
  list.FindOrAdd<TTLSServerNameExtension>()->ServerNames = {Name};
  PutServerNameValue = std::move(Name);
}

void TScSSLClient::BuildSecurityOptions(TScSecurityOptions &O) {
  const TScSSLSecurityOptions &s = *FSecurityOptions;
  // server_name carries the explicit name, else the host name; an IP literal is never sent (RFC 6066
  // 3). The certificate is checked against that name, or against the IP literal's iPAddress entries.
  std::string sni = s.ServerNameIndication;
  if (sni.empty() && !IsIPLiteral(HostName))
    sni = HostName;
  // With no ServerNameIndication and an IP literal as HostName, sni stays empty: an earlier name
  // this client put is removed and CertificateHostName is the literal itself.
  PutServerName(sni);
  O.CertificateHostName = sni.empty() ? HostName : sni;

  O.Protocols = FProtocols;
  O.SetCipherSuites(CipherSuites->GetCipherAlgorithms());
  O.Compression = Compression;
  O.IgnoreServerCertificateConstraints = s.IgnoreServerCertificateConstraints;
  O.IgnoreServerCertificateInsecurity = s.IgnoreServerCertificateInsecurity;
  O.IgnoreServerCertificateValidity = s.IgnoreServerCertificateValidity;
  O.TrustSelfSignedCertificate = s.TrustSelfSignedCertificate;
  O.TrustServerCertificate = s.TrustServerCertificate;
  O.UseClientInitiatedRenegotiation = s.UseClientInitiatedRenegotiation;
  O.ClientHelloExtensions = FClientHelloExtensions.get();
  O.ServerHelloExtensions = FServerHelloExtensions.get();
  O.DisableInsertEmptyFragment = DisableInsertEmptyFragment;
  O.DisableCloseSocketOnShutdownAlert = DisableCloseSocketOnShutdownAlert;
  O.MinDHEKeyLength = MinDHEKeyLength;
  // A blocking read waits for what a receive thread decrypts; over application callbacks there is no
  // such thread, and reads pull the callbacks on the caller's thread.
  const bool socket = dynamic_cast<TSecureSocket *>(FConnection.get()) != nullptr;
  O.BlockingRead = TransportFlag && socket;
  O.AsyncReceive = TransportFlag && socket;
  // 0 or less is no limit, as for the connection's own time-out.
  const int64_t ms = static_cast<int64_t>(Timeout) * 1000;
  // Timeout 30 gives 30000 ms; 0, a negative value or one over 2147483647 ms (3,000,000 s gives
  // 3,000,000,000) gives 2147483647.
  O.Timeout = Timeout <= 0 || ms > 2147483647 ? 2147483647 : static_cast<int32_t>(ms);

  // Turning resumption off drops the secrets and tickets of a saved pre-TLS 1.3 session; a TLS 1.3
  // session is kept.
  if (SessionInfo && SessionInfo->Protocol != spTls13 && !s.GetUseSecureSessionResumption())
    SessionInfo->SetResumable(false);
  O.SessionInfo = SessionInfo.get();

  if (Storage) {
    if (!CertName.empty()) {
      TScCertificate *cert = FindStorageCertificate(CertName);
      // A named client certificate without a private key raises here, before the handshake starts.
      if (cert && !cert->GetKey()->GetIsPrivate())
        throw EScError(seCertificateMustBePrivate);
    }
    O.OnCertificateRequest = TScCertificateRequestEvent::Of<&TScSSLClient::CertificateRequest>(this);
    O.CACertificate = CACertName.empty() ? nullptr : FindStorageCertificate(CACertName);
    if (s.TrustStorageCertificates)
      O.TrustedStorage = Storage;
  }
  O.OnRemoteCertificateValidation = [this](TObject *, TScCertificate *Remote,
                                           const std::vector<TScCertificate *> &List,
                                           TScCertificateStatusSet &Errors) {
    // The application handler sees this client as the sender, not the connection.
    if (OnServerCertificateValidation)
      OnServerCertificateValidation(this, Remote, List, Errors);
  };
  if (!s.DisableCRLValidation) {
    O.OnObtainCRL = [this](TObject *Sender, const TScGeneralNames &Point, bool Update,
                           std::shared_ptr<TScCRL> &CRL) {
      // CRLs come from the storage's list when a storage is set, else through the loader and the
      // OnObtainCRL handler.
      TScCRLList::ObtainCRL(Sender, Storage ? Storage->GetCRLs() : nullptr, FSecurityOptions->AllowLoadCRLByHttp,
                            FProxyOptions.get(), Point, OnObtainCRL, Update, CRL);
    };
  }
}

void TScSSLClient::SetIsSecure(bool Value) {
  if (!FConnection)
    throw EScError(seClientClosed);
  // Options are built only when turning TLS on; asking for the current state does nothing.
  if (Value == FConnection->GetIsSecure())
    return;
  if (Value) {
    TScSecurityOptions options;
    BuildSecurityOptions(options);
    FConnection->AssignOptions(options);
  }
  FConnection->SetIsSecure(Value);
}

void TScSSLClient::Renegotiate() {
  if (Connected() && GetIsSecure())
    FConnection->Renegotiate();
}

TScSSLSessionInfo *TScSSLClient::GetSessionInfo() {
  return FConnection ? FConnection->GetSessionInfo() : nullptr;
}

std::shared_ptr<TScSSLSessionInfo> TScSSLClient::CopySessionInfo() {
  TScSSLSessionInfo *info = GetSessionInfo();
  if (!info)
    return nullptr;
  // The copy is owned by the caller and stays valid after the connection is replaced or destroyed.
  auto copy = std::make_shared<TScSSLSessionInfo>();
  copy->Assign(info);
  return copy;
}

bool TScSSLClient::ClosedWithoutCloseNotify() {
  // True only for a connection that ran TLS (it has a controller), is fully closed and never got
  // close_notify.
  return FConnection && FConnection->GetController() && IsClosed() && !FConnection->CloseNotifyReceived();
}

void TScSSLClient::SetSessionInfo(const TScSSLSessionInfo *Info) {
  if (!Info)
    throw EScError(seInvalidInputArgs);
  if (!SessionInfo)
    SessionInfo = std::make_unique<TScSSLSessionInfo>();
  SessionInfo->Assign(Info);
  SessionInfo->SetResumable(true);
  // The next handshake is narrowed to the session's own suite, compression and protocol, so only
  // what the session used can be offered.
  CipherSuites->Clear();
  CipherSuites->Add(SessionInfo->CipherAlgorithm);
  Compression = SessionInfo->Compression;
  DisableInsertEmptyFragment = SessionInfo->DisableInsertEmptyFragment;
  FProtocols = ProtocolBit(SessionInfo->Protocol);
  if (SessionInfo->Protocol != spTls13) {
    FSecurityOptions->SetUseSecureSessionResumption(true);
    auto *ext = FClientHelloExtensions->Find<TTLSSessionTicketExtension>();
    // For pre-TLS 1.3 sessions, session_ticket must already be in the ClientHello list; it gets
    // the first saved ticket, or an empty one when there is none.
    if (!ext)
      throw EScError(seMissingExtension);
    ext->Ticket = SessionInfo->Tickets.Count() > 0 ? SessionInfo->Tickets.GetItem(0)->Ticket : TBytes();
  }
}

void TScSSLClient::AssignSessionFrom(TScSSLClient *Source) {
  if (!Source)
    throw EScError(seInvalidInputArgs);
  TScSSLSessionInfo *info = Source->GetSessionInfo();
  if (!info)
    throw EScError(seSourceConnectionNotSecure);
  // TLS 1.3 needs a saved ticket; earlier protocols need the server's session_ticket extension or
  // a session ID.
  const bool usable = info->Protocol == spTls13
                          ? info->Tickets.Count() > 0
                          : Source->ServerHelloExtensions().Find<TTLSSessionTicketExtension>() ||
                                !info->SessionId.empty();
  if (!usable)
    throw EScError(seSourceSessionTicketAbsent);
  SetSessionInfo(info);
}

const Exception *TScSSLClient::GetLastException() {
  return FConnection ? FConnection->GetLastException() : nullptr;
}

TScCertificate *TScSSLClient::FindStorageCertificate(const std::string &Name) {
  return Storage ? Storage->GetCertificates()->FindCertificate(Name) : nullptr;
}

void TScSSLClient::CertificateRequest(TObject *, const TScDistinguishedNameList *Issuers,
                                      std::vector<TScCertificate *> &Certificates) {
  if (!Storage)
    return;
  // A named certificate is used only when it has a private key, and no issuer search follows when
  // it does not.
  if (!CertName.empty()) {
    TScCertificate *cert = FindStorageCertificate(CertName);
    if (cert && cert->GetKey()->GetIsPrivate())
      Certificates.push_back(cert);
    return;
  }
  if (!Issuers)
    return;
  TScCertificateList *list = Storage->GetCertificates();
  // Otherwise the first private-key certificate issued by any requested issuer is taken, trying
  // issuers in their order; at most one certificate is returned.
  for (int i = 0; i < Issuers->GetCount(); ++i)
    for (int j = 0; j < list->Count(); ++j) {
      TScCertificate *cert = list->GetCertificate(j);
      if (cert && cert->GetIssuerName().Equals(Issuers->GetName(i)) && cert->GetKey()->GetIsPrivate()) {
        Certificates.push_back(cert);
        return;
      }
    }
}

// ---- events ----

void TScSSLClient::DispatchAsyncReceive(TObject *) {
  switch (EventsCallMode) {
  case ecAsynchronous:
    // Asynchronous mode queues the delivery, synchronous mode runs it on the pump, and direct mode
    // runs it on the calling thread.
    PostAsyncEvent(TMethod::Of<&TScSSLClient::DeliverAsyncReceive>(this));
    break;
  case ecSynchronous:
    SynchronizeWithPump([this] { DeliverAsyncReceive(); });
    break;
  case ecDirectly:
    DeliverAsyncReceive();
    break;
  }
}

void TScSSLClient::DeliverAsyncReceive() {
  try {
    if (OnAsyncReceive)
      OnAsyncReceive(this);
  } catch (const EAbort &) {
  } catch (const Exception &e) {
    if (OnAsyncError)
      OnAsyncError(this, e);
    // EAbort is dropped silently; other errors go to OnAsyncError and are raised again only in
    // direct mode, where the handler runs inside this call.
    if (EventsCallMode == ecDirectly)
      throw;
  }
}

// ---- other ends ----

void TScSSLClient::SetSocketOption(int32_t Level, int32_t Name, int32_t Value) {
  // The option reaches only a socket connection that is up; otherwise it is ignored.
  if (auto *s = dynamic_cast<TSecureSocket *>(FConnection.get()); s && Connected())
    s->SetSocketOption(Level, Name, Value);
}

namespace {
// The connection's socket while connected over one, else null.
TSecureSocket *SocketOf(TCustomSecureConnection *Connection, bool Connected) {
  return Connected ? dynamic_cast<TSecureSocket *>(Connection) : nullptr;
}
} // namespace

std::string TScSSLClient::GetLocalAddress() {
  TSecureSocket *s = SocketOf(FConnection.get(), Connected());
  return s ? s->GetLocalAddress() : std::string();
}

int32_t TScSSLClient::GetLocalPort() {
  TSecureSocket *s = SocketOf(FConnection.get(), Connected());
  return s ? s->GetLocalPort() : 0;
}

std::string TScSSLClient::GetRemoteAddress() {
  TSecureSocket *s = SocketOf(FConnection.get(), Connected());
  return s ? s->GetRemoteAddress() : std::string();
}

int32_t TScSSLClient::GetRemotePort() {
  TSecureSocket *s = SocketOf(FConnection.get(), Connected());
  return s ? s->GetRemotePort() : 0;
}

void TScSSLClient::CheckCertificateNames() {
  if ((!CACertName.empty() || !CertName.empty()) && !Storage)
    throw EScError(seStorageNoSet);
  if (!CACertName.empty())
    FindStorageCertificate(CACertName);
  if (!CertName.empty()) {
    TScCertificate *cert = FindStorageCertificate(CertName);
    if (cert && !cert->GetKey()->GetIsPrivate())
      throw EScError(seCertificateMustBePrivate);
  }
}

void TScSSLClient::SetVio(std::unique_ptr<TCRVio> Vio) {
  TScSSLClientUtils::SetVio(this, Vio.release());
}

void TScSSLClientUtils::SetVio(TScSSLClient *Client, TCRVio *Vio) {
  // Ownership is taken first, so the vio is freed when the checks below raise.
  std::unique_ptr<TCRVio> owned(Vio);
  if (!Client || !Vio)
    throw EScError(seInvalidInputArgs);
  Client->CheckCertificateNames();
  Client->PrepareAsyncEvents();
  Client->PrepareConnection(std::make_unique<TSecureSocket>(owned.release(), true));
  if (Client->OnAsyncReceive)
    Client->FConnection->SetOnAsyncReceive([Client](TObject *Sender) { Client->DispatchAsyncReceive(Sender); });
}

void TScSSLClientUtils::SetDataEvents(
    TScSSLClient *Client, const std::function<int(TBytes &Buffer, int Offset, int Count)> &OnReceive,
    const std::function<void(const TBytes &Buffer, int Offset, int Count)> &OnSend) {
  if (!Client)
    throw EScError(seInvalidInputArgs);
  Client->CheckCertificateNames();
  Client->PrepareAsyncEvents();
  // Over these callbacks BuildSecurityOptions sets BlockingRead and AsyncReceive to false, as the
  // connection is not a TSecureSocket.
  auto connection = std::make_unique<TSecureConnection>();
  connection->OnReceiveDataFromSource = OnReceive;
  connection->OnSendDataToTarget = OnSend;
  Client->PrepareConnection(std::move(connection));
  if (Client->OnAsyncReceive)
    Client->FConnection->SetOnAsyncReceive([Client](TObject *Sender) { Client->DispatchAsyncReceive(Sender); });
  // The connection is opened at once, with no cancellation token.
  Client->FConnection->Connect(nullptr);
}

} // namespace bigcommerce
