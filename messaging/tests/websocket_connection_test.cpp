// The WebSocket client across its connections: a failure that came with the handshake answer, the send
// state of a new connection, a reconnection that Abort and the destructor end at once, queued message
// deliveries the destructor drops, and what a message in progress may cost. Peers on 127.0.0.1: the
// raw-socket server of websocket_peers.h and Node's ws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "messaging/tests/websocket_peers.h"
#include "messaging/websocket_client.h"
#include "testing/oracle.h"

namespace bigcommerce {
namespace {

using testing::Has;
using testing::PythonPeer;
using testing::Url;
using testing::WaitUntil;

// The resident memory of this process now, in KiB.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  ADD_FAILURE() << "no VmRSS in /proc/self/status";
  return 0;
}

TEST(WebSocketConnection, FailureThatCameWithTheHandshakeAnswerFailsConnect) {
  struct Case {
    const char *frame;
    const char *close;
    const char *error;
  } cases[] = {
      {"masked", "close 1002 ", "The client detects a masked frame from the server"},
      {"badutf8", "close 1007 ", "The text message is not valid UTF-8"},
  };
  for (const auto &c : cases) {
    PythonPeer peer(testing::kRawServer, std::string("answerwith ") + c.frame);
    TScWebSocketClient client(Url(peer.Port()));
    client.SetEventsCallMode(ecDirectly);
    std::atomic<int> connects{0};
    client.AfterConnect = [&](TScWebSocketClient *) { ++connects; };
    std::string error = "connected";
    try {
      client.Connect();
    } catch (const WebSocketException &e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.frame;
    EXPECT_EQ(connects.load(), 0) << c.frame;
    EXPECT_EQ(client.State(), sAborted) << c.frame;
    std::string log = peer.Finish();
    EXPECT_TRUE(Has(log, c.close)) << c.frame << "\n" << log;
  }
}

TEST(WebSocketConnection, UnfinishedMessageEndsWithItsConnection) {
  // Node's ws closes with 1002 a connection whose first data frame is a continuation.
  auto first = std::make_unique<PythonPeer>(testing::kNodeRelay, testing::NodeServerScript() + " echo");
  auto second = std::make_unique<PythonPeer>(testing::kNodeRelay, testing::NodeServerScript() + " echo");
  TScWebSocketClient client(Url(first->Port()));
  client.Connect();
  client.Send(BytesOf("left unfinished"), 0, 15, mtText, false);
  client.Close();
  first->Finish();

  client.SetRequestUri(Url(second->Port()));
  client.Connect();
  client.SendText("a new message");
  TBytes echo;
  TScWebSocketMessageType type = mtBinary;
  EXPECT_NO_THROW(client.ReceiveMessage(echo, 10000, type));
  EXPECT_EQ(type, mtText);
  EXPECT_EQ(StringOf(echo), "a new message");
  if (client.State() == sOpen)
    client.Close();
  std::string log = second->Finish();
  EXPECT_TRUE(Has(log, "message text 13")) << log;
  EXPECT_TRUE(Has(log, "close 1000 ")) << log;
}

TEST(WebSocketConnection, DestructorDropsQueuedMessageDeliveries) {
  PythonPeer peer(testing::kRawServer, "burst 100");
  auto client = std::make_unique<TScWebSocketClient>(Url(peer.Port())); // asynchronous deliveries
  TEvent started(true, false), release(true, false);
  std::atomic<int> delivered{0};
  client->OnMessage = [&](TScWebSocketClient *, const TBytes &, TScWebSocketMessageType, bool) {
    if (delivered++ == 0) {
      started.SetEvent();
      release.WaitFor(20000);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  client->Connect();
  ASSERT_EQ(started.WaitFor(10000), wrSignaled);
  // The pong follows the burst, so every message is queued once it is here.
  client->Ping();
  release.SetEvent();
  client.reset();
  const int after = delivered.load();
  EXPECT_LT(after, 50);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(delivered.load(), after); // nothing runs once the client is gone
  peer.Finish();
}

TEST(WebSocketWatchDog, AbortAndTheDestructorEndAReconnectionAtOnce) {
  // The server drops the first connection and never answers a reconnection: each attempt would wait
  // for the handshake answer up to its time-out (30 s, or without limit).
  struct Case {
    bool abort;
    int32_t timeout;
  } cases[] = {{false, 30}, {false, -1}, {true, 30}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.abort ? "Abort" : "destructor") + " " + std::to_string(c.timeout));
    PythonPeer peer(testing::kRawServer, "dropsilent");
    auto client = std::make_unique<TScWebSocketClient>(Url(peer.Port()));
    client->WatchDogOptions().SetEnabled(true);
    client->WatchDogOptions().SetInterval(0);
    client->Options().SetReadWriteTimeout(c.timeout);
    client->SetEventsCallMode(ecDirectly);
    std::atomic<int> attempts{0};
    client->BeforeConnect = [&](TScWebSocketClient *) { ++attempts; };
    client->Connect();
    ASSERT_TRUE(WaitUntil([&] { return attempts.load() >= 2; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the attempt waits for its answer
    const auto start = std::chrono::steady_clock::now();
    if (c.abort) {
      client->Abort();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      const int stopped = attempts.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_EQ(attempts.load(), stopped); // no attempt after Abort
      EXPECT_NE(client->State(), sOpen);
    }
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.abort ? 6 : 5));
  }
}

TEST(WebSocketMessageLimits, ContinuationFramesCountAgainstTheMessageLimit) {
  // Empty continuation frames carry no bytes, but each costs the client memory: it counts
  // FrameOverhead bytes against the limit.
  struct Case {
    int frames;
    const char *close;
  } cases[] = {
      {1000, "close 1009 "}, // 1000 frames count 64000 bytes
      {100, "close 1000 "},  // 100 frames count 6400: the message arrives whole
  };
  for (const auto &c : cases) {
    PythonPeer peer(testing::kRawServer, "continuations " + std::to_string(c.frames));
    TScWebSocketClient client(Url(peer.Port()));
    client.Options().SetMaxMessageSize(16 * 1024);
    TBytes data;
    TScWebSocketMessageType type;
    try {
      client.Connect(); // raises when the frames came with the handshake answer
      client.ReceiveMessage(data, 10000, type);
      EXPECT_EQ(StringOf(data), "ab");
      client.Close();
    } catch (const WebSocketException &) {
      // the connection was failed
    }
    std::string log = peer.Finish();
    EXPECT_TRUE(Has(log, c.close)) << c.frames << "\n" << log;
  }
}

TEST(WebSocketMessageLimits, DeclaredLengthIsNotTakenAhead) {
  // A raised limit lets a header declare 512 MiB; memory follows the bytes that arrive (three).
  PythonPeer peer(testing::kRawServer, "answerwith len2p29");
  TScWebSocketClient client(Url(peer.Port()));
  client.Options().SetMaxMessageSize(1ull << 30);
  const long before = ResidentKb();
  client.Connect(); // the header came with the answer and was read here
  const long during = ResidentKb();
  EXPECT_LT(during - before, 32 * 1024);
  client.Close();
  peer.Finish();
}

} // namespace
} // namespace bigcommerce
