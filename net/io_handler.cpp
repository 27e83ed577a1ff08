// The handler contract's base operations and the forwarding transport.
#include "net/io_handler.h"

#include <algorithm>

#include "rtl/system.h"

namespace bigcommerce {

namespace {
// Declared noreturn so the base functions below can end on the throw without returning a value.
[[noreturn]] void MustOverrideFunction(const char *name) {
  throw Exception(Format("The %s function must be overriden", {name}));
}
[[noreturn]] void MustOverrideProcedure(const char *name) {
  throw Exception(Format("The %s procedure must be overriden", {name}));
}
} // namespace

// The security and release operations are optional: by default they do nothing or report false,
// while the other base operations throw.
void TCRIOHandler::SetIsSecure(TObject *, bool) {}
bool TCRIOHandler::GetIsSecure(TObject *) {
  return false;
}
void TCRIOHandler::Renegotiate(TObject *) {
  MustOverrideProcedure("TCRIOHandler.Renegotiate");
}
void TCRIOHandler::Disconnect(TObject *) {
  MustOverrideProcedure("TCRIOHandler.Disconnect");
}
void TCRIOHandler::ReleaseHandle(TObject *) {}
int32_t TCRIOHandler::ReadNoWait(TObject *, TByteSpan, int32_t, int32_t) {
  MustOverrideFunction("TCRIOHandler.ReadNoWait");
}
int32_t TCRIOHandler::Read(TObject *, TByteSpan, int32_t, int32_t) {
  MustOverrideFunction("TCRIOHandler.Read");
}
int32_t TCRIOHandler::Write(TObject *, TByteSpan, int32_t, int32_t) {
  MustOverrideFunction("TCRIOHandler.Write");
}
bool TCRIOHandler::WaitForData(TObject *, int32_t) {
  MustOverrideFunction("TCRIOHandler.WaitForData");
}
int32_t TCRIOHandler::GetTimeout(TObject *) {
  MustOverrideFunction("TCRIOHandler.GetTimeout");
}
void TCRIOHandler::SetTimeout(TObject *, int32_t) {
  MustOverrideProcedure("TCRIOHandler.SetTimeout");
}

// Removes only the first matching entry, so a client registered twice stays listed once.
void TCRIOHandler::UnregisterClient(TObject *client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end())
    clients_.erase(it);
}

// Options given as null leave the transport's own option objects as constructed; the others are
// copied with Assign.
TCRVioHandler::TCRVioHandler(std::string host, int32_t port, TCRIOHandler *handler,
                             const THttpOptions *httpOptions, const TProxyOptions *proxyOptions,
                             const TSSLOptions *sslOptions, const TSSHOptions *sshOptions,
                             TIPVersion ipVersion)
    : handler_(handler), host_(std::move(host)), port_(port), ipVersion_(ipVersion) {
  Assert(handler != nullptr, "Handler", __FILE__, __LINE__);
  if (httpOptions)
    HttpOptions.Assign(httpOptions);
  if (proxyOptions)
    ProxyOptions.Assign(proxyOptions);
  if (sslOptions)
    SSLOptions.Assign(sslOptions);
  if (sshOptions)
    SSHOptions.Assign(sshOptions);
}

// Close may reach the handler's Disconnect, which can throw, and a destructor must not let that
// escape.
TCRVioHandler::~TCRVioHandler() {
  try {
    Close();
  } catch (...) {
  }
}

// Without a handle the value kept by SetTimeout is reported, so a timeout set before connecting
// reads back unchanged.
int32_t TCRVioHandler::GetTimeout() {
  return handle_ ? handler_->GetTimeout(handle_.get()) : storedTimeout_;
}

void TCRVioHandler::SetTimeout(int32_t value) {
  if (handle_)
    handler_->SetTimeout(handle_.get(), value);
  else
    storedTimeout_ = value;
}

void TCRVioHandler::Connect() {
  TCRVio::TryConnect();
  // The previous handle is destroyed before the handler makes a new one, so two handles never
  // exist at once.
  handle_.reset();
  handle_ =
      handler_->Connect(host_, port_, &HttpOptions, &ProxyOptions, &SSLOptions, &SSHOptions, ipVersion_);
  // A timeout set before connecting is passed on only when positive; zero leaves the handler's own
  // timeout.
  if (storedTimeout_ > 0)
    handler_->SetTimeout(handle_.get(), storedTimeout_);
}

void TCRVioHandler::Close() {
  // The handle is kept after disconnecting, so the forwarding methods below still reach the
  // handler.
  if (handle_)
    handler_->Disconnect(handle_.get());
}

int32_t TCRVioHandler::ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) {
  return handle_ ? handler_->ReadNoWait(handle_.get(), buffer, offset, count) : 0;
}

int32_t TCRVioHandler::WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) {
  // Writes have no separate waiting form here: both WriteNoWait and Write go to the handler's
  // Write.
  return handle_ ? handler_->Write(handle_.get(), buffer, offset, count) : 0;
}

int32_t TCRVioHandler::Write(TByteSpan buffer, int32_t offset, int32_t count) {
  return WriteNoWait(buffer, offset, count);
}

int32_t TCRVioHandler::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  // Goes through the base transport's Read rather than the handler's Read; without a handle it
  // reads nothing and returns 0.
  return handle_ ? TCRVio::Read(buffer, offset, count) : 0;
}

bool TCRVioHandler::WaitForData(int32_t timeout) {
  return handle_ ? handler_->WaitForData(handle_.get(), timeout) : false;
}

void TCRVioHandler::BeginReceive(IScAsyncResultPtr &, TBytes &, int32_t, int32_t, void *, AsyncCallback) {
  // Asynchronous receive is not offered over a handler; both halves always throw.
  throw Exception("Input/Output error");
}

int32_t TCRVioHandler::EndReceive(const IScAsyncResultPtr &) {
  throw Exception("Input/Output error");
}

void TCRVioHandler::ReleaseHandle() {
  if (handle_)
    handler_->ReleaseHandle(handle_.get());
}

void TCRVioHandler::Renegotiate() {
  if (handle_)
    handler_->Renegotiate(handle_.get());
}

void TCRVioHandler::SetIsSecure(bool value) {
  if (handle_)
    handler_->SetIsSecure(handle_.get(), value);
}

bool TCRVioHandler::GetIsSecure() {
  return handle_ ? handler_->GetIsSecure(handle_.get()) : false;
}

} // namespace bigcommerce
