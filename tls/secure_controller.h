// The engine of one TLS connection as the rest of the library sees it: given the connection's options
// and three callbacks (send raw bytes, receive raw bytes, closed) it runs the handshake, protects and
// sends application data, and unprotects received records into a receive buffer that the reader
// drains. A failure on the sending path closes the controller and is raised by the next call.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rtl/threads.h"
#include "tls/handshake_layer.h"
#include "tls/record_layer.h"

namespace bigcommerce {

class TStream;

// An unbounded FIFO of bytes kept in equal blocks; one writer thread, one reader thread.
class TReceiveBuffer {
public:
  explicit TReceiveBuffer(int ABlockSize);
  TReceiveBuffer(const TReceiveBuffer &) = delete;
  TReceiveBuffer &operator=(const TReceiveBuffer &) = delete;

  void Write(const uint8_t *Data, int Offset, int Count);
  // Copies up to Count bytes (a null Buffer discards them); returns the number taken.
  int Read(uint8_t *Buffer, int Offset, int Count);
  int64_t ReadToStream(TStream &Stream);
  int64_t DataLength();
  // Whether Count bytes are there within Timeout ms; Reason is 0, seConnectionTimeout or seSocketClosed.
  bool WaitForData(int Count, uint32_t Timeout, TScErrorCode &Reason);
  bool WaitForData(int Count, uint32_t Timeout) {
    TScErrorCode r;
    return WaitForData(Count, Timeout, r);
  }
  uint8_t PeekByte(int Index);
  int IndexOf(uint8_t Value, int StartIndex);
  void Close();
  bool IsClosed();

  std::function<void(TObject *Sender)> OnDataReceived;
  // Called after a read has taken bytes (outside the buffer's lock), with what is left.
  std::function<void(int64_t Left)> OnDataTaken;

private:
  int64_t DataLengthLocked() const;
  int ReadLocked(uint8_t *Buffer, int Offset, int Count, int64_t &Left);

  const int BlockSize;
  std::deque<std::vector<uint8_t>> Blocks; // oldest first: the read block is the front
  int ReadPosition = 0;
  int WritePosition = 0;
  bool Closed = false;
  TEvent DataEvent{true, false};
  TCriticalSection DataLock;
  TCriticalSection EventLock;
};

using TSendDataEvent = std::function<void(const uint8_t *Buffer, int Offset, int Count)>;
using TReceiveDataEvent = std::function<int(TBytes &Buffer, int Offset, int Count)>;

class TSecureController : public TObject {
  BC_CLASS(TSecureController, TObject)
public:
  static constexpr int ReceiveChunk = 36864;

  TSecureController(TScSecurityOptions &AOptions, THandshakeLayerClass HandshakeLayerClass);
  ~TSecureController() override;
  TSecureController(const TSecureController &) = delete;
  TSecureController &operator=(const TSecureController &) = delete;

  virtual void Start();
  void Restart();
  int Write(const uint8_t *Buffer, int Offset, int Count);
  int Read(uint8_t *Buffer, int Offset, int Count);
  bool WaitForData(int Count, uint32_t Timeout) { return ReceiveBuffer->WaitForData(Count, Timeout); }
  int64_t DataLength() { return ReceiveBuffer->DataLength(); }
  void Renegotiate();
  void Shutdown();
  void Close(const Exception *E);
  void Disconnect();
  void CheckException();
  const Exception *GetPendingException() const { return PendingException.get(); }
  // Whether a failure waits to be raised by the next operation.
  bool HasPendingException();
  bool IsClosed();
  TScSSLStatus ProcessIncoming();
  void ReadFromTransport(int Count);
  void Flush();

  TScSSLSessionInfo *GetSessionInfo() const { return RecordLayer->GetHandshakeLayer().SessionInfo.get(); }
  TScCertificate *GetPeerCertificate() const { return RecordLayer->GetHandshakeLayer().PeerCertificate.get(); }
  TRecordLayer &GetRecordLayer() { return *RecordLayer; }
  TRecordMessage &GetRecordMessage() { return *RecordMessage; }
  TReceiveBuffer &GetReceiveBuffer() { return *ReceiveBuffer; }
  // Whether the peer ended the connection with close_notify (false after a bare transport close).
  bool CloseNotifyReceived() const { return FCloseNotifyReceived; }

  TSendDataEvent OnSendData;
  TReceiveDataEvent OnReceiveData;
  std::function<void(TObject *Sender)> OnClose;

protected:
  void DoHandshake();
  // Sends what the record layer has queued; a failure is returned, not acted on.
  std::unique_ptr<Exception> SendPending();
  // A send failed: the connection closes with the peer's fatal alert when one has arrived, otherwise
  // with Failure. A peer that ends the connection with an alert closes its socket at once, so the
  // write that follows fails; what the peer said is the better report.
  void SendFailed(const Exception &Failure);
  // Whether bytes of the peer can be read on this thread now without waiting and without disturbing
  // a receive in progress elsewhere. The base cannot tell (the application's callback may block).
  virtual bool CanReadNow() { return false; }
  // After the send failure Failure: reads and processes what the peer has sent while CanReadNow
  // holds; returns the peer's fatal alert, if one is among it.
  virtual std::unique_ptr<Exception> ReceivePeerAlert(const Exception &Failure);
  // Serialises the readers of the record buffer (the caller's thread in Read and during the
  // handshake, a failed send looking for the peer's alert).
  std::recursive_mutex IncomingLock;
  // Notes the peer's close_notify; returns whether the connection is over. Up to TLS 1.2 the handshake
  // layer has answered it. In TLS 1.3 it ends only the peer's direction: the receive buffer is closed,
  // so reads end after the data already received, and writes go on until Shutdown or Disconnect sends
  // this side's close_notify.
  bool PeerClosed();
  // Whether the peer's direction has ended while this side's is still open (TLS 1.3).
  bool ReadSideClosed();

  TScSecurityOptions &Options;
  std::unique_ptr<TRecordMessage> RecordMessage;
  std::unique_ptr<TRecordLayer> RecordLayer;
  std::unique_ptr<TReceiveBuffer> ReceiveBuffer;
  TCriticalSection Lock;
  bool Closed = false;
  bool FCloseNotifyReceived = false;
  // The peer's close_notify ended only its direction (TLS 1.3); this side may still write.
  bool ReadEnded = false;
  std::unique_ptr<Exception> PendingException;
};

// A copy of an exception that keeps the class and code of the TLS engine's own exceptions.
std::unique_ptr<Exception> CloneTlsException(const Exception *E);

} // namespace bigcommerce
