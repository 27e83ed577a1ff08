// The socket transport: option setters, the readiness wait and closing under the socket lock.
#include "net/socket_transport.h"

#include <cerrno>

namespace bigcommerce {

TCRVioSocket::TCRVioSocket(std::string host, int32_t port, TIPVersion ipVersion)
    : host_(std::move(host)), port_(port), ipVersion_(ipVersion) {}

// Close may throw, and the exception is swallowed so the destructor completes. CloseDeferred then
// closes a descriptor that a close left parked.
TCRVioSocket::~TCRVioSocket() {
  try {
    Close();
  } catch (...) {
  }
  CloseDeferred();
}

// The value is stored even without a socket, since SetSendTimeoutOpt skips InvalidSocket. An equal
// value skips the system call.
void TCRVioSocket::SetSendTimeout(int32_t value) {
  if (value == sendTimeout_)
    return;
  sendTimeout_ = value;
  SetSendTimeoutOpt(Handle, value);
}

void TCRVioSocket::SetReceiveTimeout(int32_t value) {
  if (value == receiveTimeout_)
    return;
  receiveTimeout_ = value;
  SetReceiveTimeoutOpt(Handle, value);
}

void TCRVioSocket::SetSendBufferSize(int32_t value) {
  if (value == sendBufferSize_)
    return;
  sendBufferSize_ = value;
  SetSendBufferOpt(Handle, value);
}

void TCRVioSocket::SetReceiveBufferSize(int32_t value) {
  if (value == receiveBufferSize_)
    return;
  receiveBufferSize_ = value;
  SetReceiveBufferOpt(Handle, value);
}

void TCRVioSocket::Shutdown() {
  // SHUT_WR sends the end of the stream to the peer while reading can go on.
  if (Handle != InvalidSocket)
    ShutdownSocket(Handle, SHUT_WR);
}

void TCRVioSocket::CloseSocket() {
  std::lock_guard<TCriticalSection> g(SocketLock);
  Aborted = true;
  // exchange lets only one of several closing threads get the descriptor, and GetConnected turns
  // false at once.
  TSocketHandle h = Handle.exchange(InvalidSocket);
  if (h != InvalidSocket) {
    // Closing a descriptor does not wake a thread blocked in recv or poll on it; shutting it down does.
    ShutdownSocket(h, SHUT_RDWR);
    // The descriptor is parked in closingHandle_, and any descriptor parked before is closed here.
    // With no blocking call running it is closed now; otherwise the last SocketUse to finish
    // closes it.
    CloseSocketHandle(closingHandle_.exchange(h));
    if (ioUsers_ == 0)
      CloseDeferred();
  }
}

void TCRVioSocket::CloseDeferred() {
  // exchange hands the parked descriptor to one caller only.
  CloseSocketHandle(closingHandle_.exchange(InvalidSocket));
}

bool TCRVioSocket::WaitForData(int32_t timeout) {
  // SocketUse keeps this descriptor number from being closed and reused until the wait ends.
  SocketUse use(*this);
  TSocketHandle h = use.Handle;
  if (h == InvalidSocket)
    throw SocketException("Socket not connected");
  LastError.clear();
  // A wait without limit goes in slices, so that a socket closed by another thread ends it even if
  // its descriptor number has been reused meanwhile.
  constexpr int32_t slice = 250;
  int32_t code = 0;
  for (;;) {
    // A timeout of 0 only polls. A negative timeout waits in 250 ms slices until data arrives or
    // the socket is closed.
    int32_t step = timeout < 0 ? slice : timeout;
    bool ready = WaitForSocket(h, step, code);
    // A signal interrupted poll, so the step is retried. For a finite timeout this waits the whole
    // step again.
    if (code == EINTR)
      continue;
    LastErrorCode = code;
    if (code != 0) {
      // A failure after another thread closed the socket counts as the close: the method returns
      // false without throwing.
      if (Handle == InvalidSocket)
        return false;
      LastError = Format("Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                         {SocketErrorText(code), code, code});
      throw SocketException(LastError, code);
    }
    // Data counts only while the socket still holds the same descriptor. A finite wait that became
    // ready just as CloseSocket ran returns false.
    if (ready || timeout >= 0)
      return ready && Handle == h;
    // CloseSocket swapped the handle, which ends a wait without limit.
    if (Handle != h)
      return false;
  }
}

void TCRVioSocket::RaiseActive(const char *message) {
  LastErrorCode = 0;
  LastError = message;
  throw SocketException(message);
}

void TCRVioSocket::SetHost(const std::string &value) {
  // Each setter refuses changes while a socket is open, setting LastError through RaiseActive
  // before throwing.
  if (GetConnected())
    RaiseActive("Cannot change host for the active connection");
  host_ = value;
}

void TCRVioSocket::SetBindAddress(const std::string &value) {
  if (GetConnected())
    RaiseActive("Cannot change host for the active connection");
  bindAddress_ = value;
}

void TCRVioSocket::SetPort(int32_t value) {
  if (GetConnected())
    RaiseActive("Cannot change port for the active connection");
  port_ = value;
}

void TCRVioSocket::SetBindPort(int32_t value) {
  if (GetConnected())
    RaiseActive("Cannot change port for the active connection");
  bindPort_ = value;
}

void TCRVioSocket::SetIPVersion(TIPVersion value) {
  if (GetConnected())
    RaiseActive("Cannot change TCP/IP version for the active connection");
  ipVersion_ = value;
}

} // namespace bigcommerce
