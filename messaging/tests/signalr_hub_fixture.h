// The C# SignalR hub of the messaging tests (tests/signalr_hub, started on 127.0.0.1 at a free port)
// and a small hub client over our framing: records go out through the JSON hub protocol and come in
// through a pipe, whatever the transport that carries them.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "messaging/json_deserializer.h"
#include "messaging/tests/signalr_test_util.h"
#include "net/pipe_io.h"

namespace bigcommerce::testing {

// A port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// One HTTP exchange through our HTTP client (GET, POST with Body, or DELETE); the response body.
// NoContent tells a 204 answer apart. Kept in its own unit: the HTTP client's headers and the pipe's do not
// mix.
std::string HttpExchange(const std::string &Method, const std::string &Url, const std::string &Body,
                         int32_t TimeoutSeconds = 30, bool *NoContent = nullptr);

// The hub process: runs while its standard input is open; its output goes to a log file.
class THubProcess {
public:
  THubProcess() {
    Port = FreeLoopbackPort();
    LogFile = std::string(BC_BINARY_DIR) + "/signalr_hub_" + std::to_string(Port) + ".log";
    std::string cmd = "DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 exec dotnet '" +
                      std::string(BC_SIGNALR_HUB_DLL) + "' " + std::to_string(Port) + " > '" + LogFile +
                      "' 2>&1";
    Input = ::popen(cmd.c_str(), "w");
  }
  ~THubProcess() {
    if (Input)
      ::pclose(Input); // closing its input stops the hub; pclose waits for it
  }
  // Waits until the hub answers a negotiation; false after the time-out.
  bool WaitReady(int Seconds = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < until) {
      try {
        HttpExchange("POST", BaseUrl() + "/hub/negotiate?negotiateVersion=1", "", 5);
        return true;
      } catch (const Exception &e) {
        LastError = e.Message;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    return false;
  }
  std::string Log() const {
    std::ifstream f(LogFile);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(Port); }

  int Port = 0;
  std::string LogFile;
  std::string LastError;
  FILE *Input = nullptr;
};

// What carries records between the client and the hub.
class THubTransport {
public:
  virtual ~THubTransport() = default;
  virtual void Send(const std::string &Records) = 0;
  // The next bytes from the hub (empty when none came in time); Closed when the hub ended the connection.
  virtual std::string Receive(int TimeoutMs, bool &Closed) = 0;
};

// The connection token of a new connection, from the negotiation answer.
inline std::string Negotiate(const std::string &BaseUrl, const std::string &Query) {
  std::string answer = HttpExchange("POST", BaseUrl + "/hub/negotiate?negotiateVersion=1" + Query, "");
  TJSONDeserializer d;
  TCRJSONValuePtr v = d.FromText(answer);
  auto *o = dynamic_cast<TCRJSONObject *>(v.get());
  if (!o)
    throw Exception("negotiation answer is no object: " + answer);
  TCRJSONPair *token = o->GetPairByName("connectionToken");
  auto *text = token ? dynamic_cast<TCRJSONString *>(token->GetValue()) : nullptr;
  if (!text)
    throw Exception("negotiation answer without a token: " + answer);
  return text->GetAsString();
}

// HTTP long polling: records are posted, and a poll is always out, on a thread of its own, gathering
// what the hub has queued. The hub answers a post only once it has taken the records in, and it takes
// no more while its answers wait for a poll: a post of many records waits for the polls.
class TLongPollingTransport : public THubTransport {
public:
  TLongPollingTransport(const std::string &BaseUrl, const std::string &Query = "") {
    Url = BaseUrl + "/hub?id=" + Negotiate(BaseUrl, Query) + Query;
    HttpExchange("GET", Url, "", 5); // the first poll only opens the connection
    Poller = std::thread([this] { Poll(); });
  }
  ~TLongPollingTransport() override {
    // Ending the connection answers the poll that is out.
    try {
      HttpExchange("DELETE", Url, "", 5);
    } catch (const Exception &) {
      // the hub may have ended it already
    }
    Poller.join();
  }
  void Send(const std::string &Records) override { HttpExchange("POST", Url, Records); }
  // What the polls gathered, waiting up to TimeoutMs for something; a failed poll raises its error
  // once everything before it was handed out.
  std::string Receive(int TimeoutMs, bool &Closed) override {
    std::unique_lock<std::mutex> lock(Lock);
    Arrived.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return !Data.empty() || Ended; });
    std::string data;
    data.swap(Data);
    if (data.empty() && !Failure.empty())
      throw Exception(Failure);
    Closed = data.empty() && Ended;
    return data;
  }

private:
  void Poll() {
    for (;;) {
      bool noContent = false;
      std::string body, failure;
      try {
        body = HttpExchange("GET", Url, "", 120, &noContent);
      } catch (const Exception &e) {
        failure = e.Message;
      }
      std::lock_guard<std::mutex> lock(Lock);
      Data += body;
      Failure = failure;
      Ended = noContent || !failure.empty();
      Arrived.notify_all();
      if (Ended)
        return;
    }
  }

  std::string Url;
  std::mutex Lock;
  std::condition_variable Arrived;
  std::string Data, Failure;
  bool Ended = false;
  std::thread Poller;
};

// The WebSocket client opened on a negotiated connection (signalr_hub_ws.cpp).
std::unique_ptr<THubTransport> MakeWebSocketTransport(const std::string &BaseUrl, const std::string &Query);

// A hub connection speaking through our framing: sent messages are written by the JSON hub protocol,
// received bytes go through a pipe and come out as parsed messages.
class THubClient {
public:
  explicit THubClient(std::unique_ptr<THubTransport> Transport) : Transport(std::move(Transport)) {}
  ~THubClient() {
    Pipe.Writer().Complete();
    Pipe.Reader().Complete();
  }

  void SendRaw(const std::string &Records) { Transport->Send(Records); }
  void Send(const TScHubMessage &Message) {
    TBytes b = Protocol.GetMessageBytes(Message);
    SendRaw(std::string(reinterpret_cast<const char *>(b.data()), b.size()));
  }
  void SendHandshake(const std::string &ProtocolName) {
    TMemoryStream s;
    TScHandshakeProtocol::WriteRequest(TScHandshakeRequestMessage(ProtocolName, 1), &s);
    SendRaw(std::string(static_cast<const char *>(s.Memory()), static_cast<size_t>(s.Size())));
  }
  // The handshake answer, or null when none came in time.
  std::unique_ptr<TScHandshakeResponseMessage> ReadHandshake(int TimeoutMs = 10000) {
    std::unique_ptr<TScHandshakeResponseMessage> r;
    Pump(TimeoutMs, [&](bool &Consumed) {
      Consumed = false; // the handshake parser raises or returns a message for every record
      return TScHandshakeProtocol::TryParseResponse(Buffer, r);
    });
    return r;
  }
  // The next hub message (records of unknown types are passed over), or null when none came in time
  // or the connection closed. A refused record raises and stays consumed.
  std::unique_ptr<TScHubMessage> Next(int TimeoutMs = 10000) {
    std::unique_ptr<TScHubMessage> m;
    Pump(TimeoutMs, [&](bool &Consumed) { return Protocol.TryParseMessage(Buffer, &Binder, m, Consumed); });
    return m;
  }
  // The next message that is not a ping.
  std::unique_ptr<TScHubMessage> NextNonPing(int TimeoutMs = 10000) {
    for (;;) {
      auto m = Next(TimeoutMs);
      if (!m || !dynamic_cast<TScPingMessage *>(m.get()))
        return m;
      ++Pings;
    }
  }
  // Opens the connection with the JSON protocol; false when the hub refused.
  bool Open() {
    SendHandshake("json");
    auto r = ReadHandshake();
    return r && r->Error.empty();
  }

  TScJsonHubProtocol Protocol;
  TTableBinder Binder;
  int Pings = 0;
  bool Closed = false;

private:
  template <class F> void Pump(int TimeoutMs, F TryParse) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      TScReadResult rr;
      if (Pipe.Reader().TryRead(rr) && rr.Sequence) {
        Buffer = std::move(rr.Sequence);
        // Every read ends with an advance, also when parsing raised (the refused record stays
        // consumed): after a record what is left is read again at once; having examined everything
        // without a whole record, the next read waits for new bytes.
        struct ReadEnd {
          THubClient &Client;
          bool Taken = true;
          ~ReadEnd() {
            if (Taken)
              Client.Pipe.Reader().AdvanceTo(Client.Buffer->GetStart());
            else
              Client.Pipe.Reader().AdvanceToExamined(Client.Buffer->GetStart(), Client.Buffer->GetEnd());
            Client.Buffer.reset();
          }
        } end{*this};
        bool consumed = false;
        bool found = TryParse(consumed);
        end.Taken = found || consumed;
        if (found)
          return;
        if (consumed)
          continue;
      }
      if (Closed || std::chrono::steady_clock::now() >= until)
        return;
      std::string bytes = Transport->Receive(TimeoutMs, Closed);
      if (!bytes.empty()) {
        TScMemoryRef m{reinterpret_cast<uint8_t *>(bytes.data()), 0, static_cast<int32_t>(bytes.size())};
        Pipe.Writer().Write(m, 5000);
      }
    }
  }

  std::unique_ptr<THubTransport> Transport;
  // Small segments, so records regularly span several of them.
  TScPipe Pipe{TScPipeOptions{16, 0, 0}};
  std::unique_ptr<TScReadOnlySequence> Buffer;
};

} // namespace bigcommerce::testing
