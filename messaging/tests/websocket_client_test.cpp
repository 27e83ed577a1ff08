// The WebSocket client against independent peers on 127.0.0.1: Node's ws server and python3-websockets
// for echoes of every length form, fragments, pings and both closing handshakes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "messaging/tests/websocket_peers.h"
#include "messaging/websocket_client.h"
#include "testing/oracle.h"

namespace bigcommerce {
namespace {

using testing::Has;
using testing::PythonPeer;
using testing::Url;

// Runs the Node ws server script through the relay peer, passing the mode word after the script
// path; the test then reaches the server at the port that Port() reports.
std::unique_ptr<PythonPeer> NodeServer(const std::string &mode) {
  return std::make_unique<PythonPeer>(testing::kNodeRelay, testing::NodeServerScript() + " " + mode);
}

// Gives deterministic bytes: the seed is scrambled once, then each byte takes bits 16 to 23 of a
// state stepped by multiply-and-add, so each seed yields its own contents and an echo of the wrong
// message cannot match.
TBytes Pattern(size_t n, uint32_t seed) {
  TBytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// Sends messages of every length form and checks each echo byte for byte.
void EchoLengths(TScWebSocketClient &client, std::string &log, std::unique_ptr<PythonPeer> &peer) {
  // Each length form appears at both edges: 0 and 125 fit the seven-bit length, 126 and 65535 need
  // the 16-bit extended length, and 65536 and up need the 64-bit one.
  const size_t sizes[] = {0, 125, 126, 65535, 65536, 1u << 20, 16u << 20};
  // Incremented per size so no two messages share contents.
  uint32_t seed = 1;
  for (size_t n : sizes) {
    TBytes data = Pattern(n, seed++);
    client.Send(data, 0, static_cast<int32_t>(n), mtBinary);
    TBytes echo;
    TScWebSocketMessageType type;
    // The wait is long because the largest echo is 16 MiB in each direction.
    client.ReceiveMessage(echo, 20000, type);
    EXPECT_EQ(type, mtBinary);
    // ASSERT rather than EXPECT, so a wrong length ends the case before the byte comparison.
    ASSERT_EQ(echo.Length(), n);
    EXPECT_TRUE(echo.Equals(data)) << n;
  }
  client.Close(csNormalClosure, "bye");
  EXPECT_EQ(client.State(), sClosed);
  // Finish returns the peer's log once it has ended; the server writes one line per message with
  // its type and length, which the loop below checks.
  log = peer->Finish();
  for (size_t n : sizes)
    EXPECT_TRUE(Has(log, "message binary " + std::to_string(n))) << n << "\n" << log;
}

TEST(WebSocketClient, EchoesEveryLengthFormWithNodeWs) {
  auto peer = NodeServer("echo");
  TScWebSocketClient client(Url(peer->Port()));
  client.Connect();
  EXPECT_EQ(client.State(), sOpen);
  std::string log;
  EchoLengths(client, log, peer);
  EXPECT_TRUE(Has(log, "close 1000 bye")) << log;
}

TEST(WebSocketClient, EchoesEveryLengthFormWithPythonWebsockets) {
  auto peer = std::make_unique<PythonPeer>(testing::kPyWebsocketsServer, "echo");
  TScWebSocketClient client(Url(peer->Port()));
  client.Connect();
  std::string log;
  EchoLengths(client, log, peer);
  EXPECT_TRUE(Has(log, "close 1000 bye")) << log;
}

TEST(WebSocketClient, TextSplitInsideCharactersCrossesFragments) {
  // Seven-byte fragments cut the two- and three-byte characters; the server joins and checks them.
  auto peer = NodeServer("echo");
  TScWebSocketClient client(Url(peer->Port()));
  client.Options().MaxFragmentSize = 7;
  client.Connect();
  // 26 bytes, so seven-byte fragments give 7, 7, 7 and 5, and several characters straddle a
  // fragment edge.
  const std::string text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC\xE2\x82\xAC \xF0\x9F\x98\x80!";
  client.SendText(text);
  TBytes echo;
  TScWebSocketMessageType type;
  client.ReceiveMessage(echo, 10000, type);
  EXPECT_EQ(type, mtText);
  EXPECT_EQ(StringOf(echo), text);
  client.Close();
  std::string log = peer->Finish();
  EXPECT_TRUE(Has(log, "message text " + std::to_string(text.size()))) << log;
}

TEST(WebSocketClient, MaxFragmentSizeIsSeenByTheServerAsFragments) {
  PythonPeer peer(testing::kRawServer, "frames");
  TScWebSocketClient client(Url(peer.Port()));
  // 25000 bytes at 10000 per fragment make three frames: 10000, 10000 and 5000.
  client.Options().MaxFragmentSize = 10000;
  client.Connect();
  TBytes data = Pattern(25000, 7);
  client.Send(data, 0, 25000, mtBinary);
  TBytes echo;
  TScWebSocketMessageType type;
  client.ReceiveMessage(echo, 10000, type);
  EXPECT_TRUE(echo.Equals(data));
  client.Close();
  std::string log = peer.Finish();
  // Each log line reads FIN bit, opcode, length: the first frame carries the binary opcode 2
  // without FIN, the middle one is a continuation (0), and only the last has FIN set.
  EXPECT_TRUE(Has(log, "frame 0 2 10000")) << log;
  EXPECT_TRUE(Has(log, "frame 0 0 10000")) << log;
  EXPECT_TRUE(Has(log, "frame 1 0 5000")) << log;
  EXPECT_TRUE(Has(log, "close 1000 ")) << log;
}

TEST(WebSocketClient, ReceivesTextSplitIntoOneByteFragments) {
  PythonPeer peer(testing::kRawServer, "splittext");
  TScWebSocketClient client(Url(peer.Port()));
  client.Connect();
  TBytes text;
  TScWebSocketMessageType type;
  client.ReceiveMessage(text, 10000, type);
  EXPECT_EQ(type, mtText);
  EXPECT_EQ(StringOf(text), "h\xC3\xA9llo \xE2\x82\xAC");
  client.Close();
  peer.Finish();
}

TEST(WebSocketClient, ReceiveHandsOutAMessageInPiecesButNeverTwoMessages) {
  auto peer = NodeServer("echo");
  TScWebSocketClient client(Url(peer->Port()));
  client.Connect();
  client.SendText("first message");
  client.SendText("second");
  TBytes buf(64);
  TScWebSocketMessageType type;
  bool end = false;
  // Asking for 5 bytes hands out the first 5 of the 13 in "first message", with end still false.
  EXPECT_EQ(client.Receive(buf, 0, 5, type, end), 5);
  EXPECT_FALSE(end);
  EXPECT_EQ(StringOf(buf.Copy(0, 5)), "first");
  // The remaining 8 bytes arrive with end set, although the buffer has room for 64, because the
  // next message is not joined to this one.
  EXPECT_EQ(client.Receive(buf, 0, 64, type, end), 8);
  EXPECT_TRUE(end);
  EXPECT_EQ(type, mtText);
  EXPECT_EQ(client.Receive(buf, 0, 64, type, end), 6);
  EXPECT_EQ(StringOf(buf.Copy(0, 6)), "second");
  client.Close();
  peer->Finish();
}

TEST(WebSocketClient, PingsAndPongsBothWays) {
  auto peer = NodeServer("ping");
  TScWebSocketClient client(Url(peer->Port()));
  client.SetEventsCallMode(ecDirectly);
  // Atomic because the callback runs directly on the client's receiving side while the test thread
  // polls the counts.
  std::atomic<int> pings{0}, pongs{0};
  client.OnControlMessage = [&](TScWebSocketClient *, TScWebSocketControlMessageType kind) {
    (kind == cmtPing ? pings : pongs)++;
  };
  client.Connect();
  client.Ping(BytesOf("are you there"));
  // The pong wakes Ping before it is reported, so the report may come a moment later.
  for (int i = 0; i < 100 && (pings.load() == 0 || pongs.load() == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pings.load(), 1);
  EXPECT_EQ(pongs.load(), 1);
  client.Close();
  std::string log = peer->Finish();
  EXPECT_TRUE(Has(log, "ping are you there")) << log;
  EXPECT_TRUE(Has(log, "pong hello")) << log; // the server's ping came back with its payload
}

TEST(WebSocketClient, ServerStartedCloseIsAnsweredAndQueued) {
  auto peer = std::make_unique<PythonPeer>(testing::kPyWebsocketsServer, "close");
  TScWebSocketClient client(Url(peer->Port()));
  client.Connect();
  client.SendText("bye please");
  TBytes data;
  TScWebSocketMessageType type;
  client.ReceiveMessage(data, 10000, type);
  EXPECT_EQ(type, mtClose);
  ASSERT_GE(data.Length(), 2u);
  // The close payload begins with the status code in two big-endian bytes.
  EXPECT_EQ(data[0] * 256 + data[1], 1001);
  std::string log = peer->Finish();
  // The client reaches sClosed only after its closing handshake ends, so the test polls for up to
  // 100 times 20 ms.
  for (int i = 0; i < 100 && client.State() != sClosed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(client.State(), sClosed);
  EXPECT_EQ(client.CloseStatus(), csEndpointUnavailable);
  EXPECT_EQ(client.CloseStatusDescription(), "going away");
  EXPECT_TRUE(Has(log, "close 1001 going away")) << log;
}

TEST(WebSocketClient, ServerCloseCodesAreEchoedAsReceived) {
  struct Case {
    // The first two bytes of the payload are the code; an empty frame has no code, which the
    // client reports as 1005 and answers with a close frame that has no code either.
    const char *payload; // hex, "-" for an empty close frame
    const char *answer;
    int32_t code;
  } cases[] = {
      {"03e9"
       "6279",
       "close 1001 by", 1001},
      {"-", "close none ", 1005},
      {"0fa0"
       "78",
       "close 4000 x", 4000},
  };
  for (const auto &c : cases) {
    PythonPeer peer(testing::kRawServer, std::string("serverclose ") + c.payload);
    TScWebSocketClient client(Url(peer.Port()));
    client.Connect();
    // The server closes just after the handshake, so Finish waits for the client's answer and
    // returns the log that holds it.
    std::string log = peer.Finish();
    EXPECT_TRUE(Has(log, c.answer)) << c.payload << "\n" << log;
    EXPECT_EQ(client.CloseStatusCodeValue(), c.code);
  }
}

TEST(WebSocketClient, CloseDescriptionIsCutOnACharacterBoundary) {
  PythonPeer peer(testing::kRawServer, "frames");
  TScWebSocketClient client(Url(peer.Port()));
  client.Connect();
  std::string longText;
  for (int i = 0; i < 100; ++i)
    longText += "\xE2\x82\xAC"; // 300 bytes of three-byte characters
  // A control payload holds at most 125 bytes, and the two-byte code leaves 123 for the
  // description.
  client.Close(csNormalClosure, longText);
  std::string log = peer.Finish();
  // 123 bytes is 41 whole characters.
  std::string expect = "close 1000 ";
  for (int i = 0; i < 41; ++i)
    expect += "\xE2\x82\xAC";
  EXPECT_TRUE(Has(log, expect)) << log;
}

TEST(WebSocketClient, WssRefusesWithoutATlsEngine) {
  // Connect fails before any socket is opened, so the unused port 1 is never reached.
  TScWebSocketClient client("wss://127.0.0.1:1/x");
  try {
    client.Connect();
    FAIL() << "connected without TLS";
  } catch (const Exception &e) {
    EXPECT_EQ(std::string(e.what()), "TLS is not available: no TLS engine is registered");
  }
  // A failed Connect leaves the client aborted rather than closed.
  EXPECT_EQ(client.State(), sAborted);
}

} // namespace
} // namespace bigcommerce
