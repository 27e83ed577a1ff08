// The WebSocket transport of the hub tests: the connection negotiated over HTTP, then the WebSocket
// client opened with the connection token; each record batch goes out as one text message.
#include "messaging/tests/signalr_hub_fixture.h"
#include "messaging/websocket_client.h"

namespace bigcommerce::testing {

namespace {

class TWebSocketTransport : public THubTransport {
public:
  TWebSocketTransport(const std::string &BaseUrl, const std::string &Query) {
    std::string url = BaseUrl + "/hub?id=" + Negotiate(BaseUrl, Query) + Query;
    Client.ConnectTo("ws" + url.substr(4));
  }
  ~TWebSocketTransport() override {
    try {
      if (Client.State() == sOpen)
        Client.Close();
    } catch (const Exception &) {
      // The hub may already be gone.
    }
  }
  void Send(const std::string &Records) override { Client.SendText(Records); }
  std::string Receive(int TimeoutMs, bool &Closed) override {
    TBytes data;
    TScWebSocketMessageType type = mtText;
    try {
      Client.ReceiveMessage(data, TimeoutMs, type);
    } catch (const Exception &) {
      // Nothing in time, or the connection ended.
      Closed = Client.State() != sOpen;
      return std::string();
    }
    if (type == mtClose) {
      Closed = true;
      return std::string();
    }
    return std::string(reinterpret_cast<const char *>(data.data()), data.size());
  }

private:
  TScWebSocketClient Client;
};

} // namespace

std::unique_ptr<THubTransport> MakeWebSocketTransport(const std::string &BaseUrl, const std::string &Query) {
  return std::make_unique<TWebSocketTransport>(BaseUrl, Query);
}

} // namespace bigcommerce::testing
