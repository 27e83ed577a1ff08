// The TCP connection object and the accepting server thread.
#include "net/tcp_server.h"

#include "crypto/sc_errors.h"

namespace bigcommerce {

// The close of the owned transport is routed to DoClose.
TScTCPConnection::TScTCPConnection() : vio_(new TCRVioTcp()), ownsVio_(true) {
  vio_->SetOnClose(TNotifyEvent::Of<&TScTCPConnection::DoClose>(this));
}

TScTCPConnection::TScTCPConnection(TCRVioTcp *vio, bool ownsVio) : vio_(vio), ownsVio_(ownsVio) {
  if (!vio)
    throw EScError(seInvalidInputArgs);
  // Keeps the transport's earlier close handler, so DoClose can chain to it and the destructor can
  // put it back.
  savedClose_ = vio->GetOnClose();
  vio->SetOnClose(TNotifyEvent::Of<&TScTCPConnection::DoClose>(this));
}

TScTCPConnection::~TScTCPConnection() {
  // The handler is cleared first, so deleting the transport cannot call back into this object
  // while it is being destroyed.
  if (ownsVio_) {
    vio_->SetOnClose(TNotifyEvent());
    delete vio_;
  } else if (vio_->GetOnClose() == TNotifyEvent::Of<&TScTCPConnection::DoClose>(this)) {
    // A transport that outlives this object must not call back into it.
    vio_->SetOnClose(savedClose_);
  }
}

void TScTCPConnection::DoClose(TObject *sender) {
  // The saved handler runs in chain's destructor, so it is called after onClose_ even when
  // onClose_ throws.
  struct Chain {
    TNotifyEvent saved;
    TObject *sender;
    ~Chain() {
      if (saved)
        saved(sender);
    }
  } chain{savedClose_, sender};
  if (onClose_)
    onClose_(this);
}

TScTCPServerThread::TScTCPServerThread(const std::string &bindAddress, int32_t port, TIPVersion ipVersion,
                                       int32_t receiveTimeout, bool keepAlive, int32_t backlog,
                                       TScTCPServerEvents events, int32_t maxConnections)
    : events_(std::move(events)), maxConnections_(maxConnections), listener_(std::make_unique<TCRVioTcp>()) {
  // The listener is configured, bound and listening before the thread starts, so bind and listen
  // errors throw from the constructor. BeforeBind may still change the listener's settings before
  // Bind.
  listener_->SetBindAddress(bindAddress);
  listener_->SetBindPort(port);
  listener_->SetIPVersion(ipVersion);
  listener_->SetReceiveTimeout(receiveTimeout);
  if (events_.BeforeBind)
    events_.BeforeBind(*this);
  listener_->Bind();
  listener_->SetSocketOption(SOL_SOCKET, SO_KEEPALIVE, keepAlive ? 1 : 0);
  listener_->Listen(backlog);
  // The thread runs, but Execute blocks on startEvent_ until Start is called or the object is
  // destroyed.
  TThread::Start();
}

TScTCPServerThread::~TScTCPServerThread() {
  // Terminate comes before the event is set. An Execute whose Start was never called then sees
  // started_ false and only closes the listener.
  Terminate();
  startEvent_.SetEvent();
  // Wakes a wait for the next client: the listener's socket is shut down and closed.
  listener_->CloseSocket();
  // Waits for Execute to return before the members it uses are destroyed.
  TerminateAndWait();
}

void TScTCPServerThread::Start() {
  started_ = true;
  startEvent_.SetEvent();
}

bool TScTCPServerThread::NeedStop() {
  // A maxConnections_ below 1 means no limit. With 3, the loop stops before a fourth accept.
  if (maxConnections_ >= 1 && acceptedCount_ >= maxConnections_)
    return true;
  bool stop = false;
  if (events_.OnCheckStop)
    events_.OnCheckStop(*this, stop);
  return stop;
}

void TScTCPServerThread::Execute() {
  startEvent_.WaitFor(INFINITE);
  if (!started_) {
    listener_->Close();
    finished_ = true;
    return;
  }
  // On every way out of the loop, including an exception from OnStart, this closes the listener,
  // fires OnStop and sets finished_.
  struct StopOnExit {
    TScTCPServerThread &t;
    ~StopOnExit() {
      try {
        t.listener_->Close();
      } catch (...) {
      }
      if (t.events_.OnStop)
        t.events_.OnStop(t);
      t.finished_ = true;
    }
  } stopOnExit{*this};
  if (events_.OnStart)
    events_.OnStart(*this);
  while (!Terminated()) {
    if (NeedStop())
      break;
    try {
      if (!listener_->GetConnected())
        break;
      // A close by the destructor ends this wait within one slice, and the next pass then sees
      // Terminated.
      if (!listener_->WaitForData(-1) || Terminated())
        continue;
      TSocketHandle h;
      TSockAddrPtr addr;
      listener_->Accept(h, addr);
      ++acceptedCount_;
      // The transport for the accepted descriptor is moved to OnAccept.
      auto vio = listener_->CreateAcceptedVio(h, std::move(addr));
      if (events_.OnAccept)
        events_.OnAccept(*this, std::move(vio));
    } catch (const Exception &e) {
      // Errors raised during shutdown end the loop without reporting. Other errors go to OnError,
      // and the loop keeps accepting.
      if (Terminated())
        break;
      if (events_.OnError)
        events_.OnError(*this, e);
    }
  }
}

} // namespace bigcommerce
