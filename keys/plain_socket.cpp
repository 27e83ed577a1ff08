// A transport joined to a data handler; see plain_socket.h.
#include "keys/plain_socket.h"

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netinet/in.h>

#include "crypto/sc_errors.h"
#include "net/socket_routines.h"
#include "net/tcp_transport.h"

namespace bigcommerce {

// A null transport is refused; the transport's existing close handler is saved and replaced, so a
// close from the transport side runs Close, which then calls the saved handler.
TPlainSocket::TPlainSocket(TCRVio *AVio, TDataHandler *ADataHandler) : Vio(AVio), DataHandler(ADataHandler) {
  if (!Vio)
    throw EScError(seInvalidInputArgs);
  SavedOnClose = Vio->GetOnClose();
  Vio->SetOnClose(TNotifyEvent::Of<&TPlainSocket::DoVioClose>(this));
}

TPlainSocket::~TPlainSocket() {
  try {
    Close();
    // Closing an already closed transport waits for its receive thread, so no completion can still
    // be running inside this object when it goes.
    Vio->Close();
  } catch (const std::exception &) {
    // A transport failing to close while the socket goes away has nobody left to tell.
  }
  DataHandler = nullptr;
}

void TPlainSocket::DoVioClose(TObject *) {
  Close();
}

bool TPlainSocket::IsClosed() {
  // Reflects the transport's connection state, not the Closed flag.
  return !Vio->GetConnected();
}

void TPlainSocket::Close() {
  // The handler is removed first so that the Vio->Close below does not call back into DoVioClose.
  Vio->SetOnClose(TNotifyEvent());
  {
    std::lock_guard<TCriticalSection> guard(Lock);
    // Setting Closed under Lock makes the rest run once; later calls return here.
    if (Closed)
      return;
    Closed = true;
  }
  if (DataHandler) {
    try {
      // The data handler hears of the close before the transport is closed.
      DataHandler->ConnectionClosed();
    } catch (const std::exception &) {
      // The handler's own failure while closing does not stop the transport from closing.
    }
  }
  // Its destructor calls the saved close handler after Vio->Close, also when that throws.
  struct TRunSaved {
    TPlainSocket *Self;
    ~TRunSaved() {
      if (Self->SavedOnClose)
        Self->SavedOnClose(Self->Vio);
    }
  } runSaved{this};
  Vio->Close();
}

void TPlainSocket::Write(const TBytes &Data, int32_t Offset, int32_t Count) {
  TBytes data = Data;
  // A write reporting fewer than Count bytes raises SocketException with the transport's last
  // error.
  if (Vio->Write(data, Offset, Count) < Count)
    throw SocketException(Vio->LastError.str(), Vio->LastErrorCode);
}

void TPlainSocket::RaiseReadFailure() {
  // A transport error is reported as SocketException; no error text means the peer closed,
  // reported as seSocketClosed.
  if (!Vio->LastError.empty())
    throw SocketException(Vio->LastError.str(), Vio->LastErrorCode);
  throw EScError(seSocketClosed, "Socket closed. Cannot receive data");
}

int32_t TPlainSocket::ReadSome(int32_t Count) {
  const int32_t n = Vio->ReadNoWait(SpanOf(ReceiveBuffer.Data), ReceiveBuffer.WritePos, Count);
  // Zero or negative counts raise, so callers only ever see positive progress.
  if (n <= 0)
    RaiseReadFailure();
  ReceiveBuffer.WritePos += n;
  return n;
}

TDataPacket &TPlainSocket::Receive(int32_t Count) {
  // Loops until Count more bytes are appended, e.g. Count 100 met by reads of 60 and 40;
  // EnsureSpace first makes room for all of them.
  if (Count > 0) {
    ReceiveBuffer.EnsureSpace(Count);
    while (Count > 0)
      Count -= ReadSome(Count);
  } else if (!ReceiveBuffer.HasData()) {
    // With nothing asked and nothing buffered, a single read fills at most the buffer's free tail.
    ReceiveBuffer.EnsureSpace(4096);
    ReadSome(static_cast<int32_t>(ReceiveBuffer.Data.Length()) - ReceiveBuffer.WritePos);
  }
  return ReceiveBuffer;
}

void TPlainSocket::BeginReceive() {
  ReceiveBuffer.EnsureSpace(4096);
  IScAsyncResultPtr result;
  // Receives into the free tail after WritePos; the completion arrives in OnReceived.
  Vio->BeginReceive(result, ReceiveBuffer.Data, ReceiveBuffer.WritePos,
                    static_cast<int32_t>(ReceiveBuffer.Data.Length()) - ReceiveBuffer.WritePos, nullptr,
                    AsyncCallback::Of<&TPlainSocket::OnReceived>(this));
}

void TPlainSocket::OnReceived(const IScAsyncResultPtr &AsyncResult) {
  std::lock_guard<TCriticalSection> guard(Lock);
  try {
    const int32_t n = Vio->EndReceive(AsyncResult);
    if (n > 0 && DataHandler) {
      ReceiveBuffer.WritePos += n;
      int32_t needed = 0;
      // ProcessData consumes what it can and sets needed to the bytes still missing; those are
      // read synchronously, each request capped at MaxSsh2PacketSize, and handed over again until
      // nothing more is needed.
      DataHandler->ProcessData(ReceiveBuffer, needed);
      while (needed > 0) {
        if (needed > MaxSsh2PacketSize)
          throw EScError::CreateFmt(seInvalidPacketSize, {needed});
        ReceiveBuffer.EnsureSpace(needed);
        int32_t rest = needed;
        while (rest > 0) {
          const int32_t got = Vio->ReadNoWait(SpanOf(ReceiveBuffer.Data), ReceiveBuffer.WritePos, rest);
          if (got <= 0)
            throw SocketException(Vio->LastError.str(), Vio->LastErrorCode);
          ReceiveBuffer.WritePos += got;
          rest -= got;
        }
        DataHandler->ProcessData(ReceiveBuffer, needed);
      }
      // The asynchronous receive is re-armed only while the transport is still connected.
      if (IsClosed())
        Close();
      else
        BeginReceive();
    } else {
      // A receive of zero bytes, or one with no handler, closes the socket.
      Close();
    }
  } catch (const std::exception &e) {
    // The handler is told of an error only while the socket is open and not for SocketException.
    if (!Closed && DataHandler && !dynamic_cast<const SocketException *>(&e))
      DataHandler->HandleError(e);
    try {
      Close();
    } catch (const std::exception &) {
      // Failures of the receive thread do not propagate.
    }
  }
}

TIPEndPoint::TIPEndPoint(const sockaddr_storage *SockAddr) {
  if (SockAddr) {
    Address = std::make_unique<sockaddr_storage>();
    // Copies only the size of the address family's own structure.
    std::memcpy(Address.get(), SockAddr, TCRVioTcp::GetSockAddrSize(SockAddr));
  }
}

std::string TIPEndPoint::GetAddress() const {
  if (!Address)
    return "";
  if (Address->ss_family == AF_INET)
    return InAddrToStr(reinterpret_cast<const sockaddr_in *>(Address.get())->sin_addr.s_addr);
  if (Address->ss_family == AF_INET6) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(Address.get())->sin6_addr, text, sizeof text);
    return text;
  }
  // Other families give an empty string.
  return "";
}

int32_t TIPEndPoint::GetPort() const {
  if (!Address)
    return 0;
  if (Address->ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6 *>(Address.get())->sin6_port);
  // Any family other than IPv6 is read as an IPv4 port.
  return ntohs(reinterpret_cast<const sockaddr_in *>(Address.get())->sin_port);
}

} // namespace bigcommerce
