// The socket an SSH packet layer runs on: a transport joined to a data handler, receiving on the
// transport's receive thread into one growing buffer, reading the missing bytes of a partial packet
// synchronously, and closing the transport and the handler together, once. TIPEndPoint holds one
// socket address.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>

#include "keys/ssh_packets.h"
#include "net/vio.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TPlainSocket : public TObject {
  BC_CLASS(TPlainSocket, TObject)
public:
  // Vio and DataHandler stay owned by the caller and must outlive the socket.
  TPlainSocket(TCRVio *AVio, TDataHandler *ADataHandler);
  ~TPlainSocket() override;
  TPlainSocket(const TPlainSocket &) = delete;
  TPlainSocket &operator=(const TPlainSocket &) = delete;

  void Close();
  bool IsClosed();
  void Write(const TBytes &Data, int32_t Offset, int32_t Count);
  // Reads until Count more bytes are buffered; with Count <= 0 and nothing buffered, one read.
  TDataPacket &Receive(int32_t Count);
  // Arms the asynchronous receive; each arrival is handed to the data handler.
  void BeginReceive();

  TDataPacket ReceiveBuffer;

private:
  void DoVioClose(TObject *Sender);
  void OnReceived(const IScAsyncResultPtr &AsyncResult);
  // One read into the buffer at WritePos; raises when nothing came.
  int32_t ReadSome(int32_t Count);
  [[noreturn]] void RaiseReadFailure();

  TCriticalSection Lock;
  TCRVio *Vio;
  TNotifyEvent SavedOnClose;
  TDataHandler *DataHandler;
  bool Closed = false;
};

class TIPEndPoint {
public:
  explicit TIPEndPoint(const sockaddr_storage *SockAddr);
  std::string GetAddress() const;
  int32_t GetPort() const;

private:
  std::unique_ptr<sockaddr_storage> Address;
};

} // namespace bigcommerce
