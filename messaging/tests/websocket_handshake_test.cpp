// The opening handshake as servers answer it (sub-protocols, extensions, wrong or missing fields), the
// request head as the server receives it (cookies, headers, Origin, Basic credentials, through tinyproxy
// too), hostile frames from a raw server, the heartbeat and the watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <sys/resource.h>
#include <thread>

#include "messaging/tests/websocket_peers.h"
#include "messaging/websocket_client.h"
#include "testing/oracle.h"

namespace bigcommerce {
namespace {

using testing::Has;
using testing::Lines;
using testing::PythonPeer;
using testing::Url;
using testing::WaitUntil;

// Returns the exception text if Connect throws a WebSocketException, otherwise "connected". Other
// exception types propagate to the test.
std::string ConnectError(TScWebSocketClient &client) {
  try {
    client.Connect();
  } catch (const WebSocketException &e) {
    return e.what();
  }
  return "connected";
}

// Each case starts a fresh raw server whose handshake answer carries the extra fields. A field the
// client didn't ask for, one that differs from what it asked, or a changed accept value fails the
// handshake with the listed text and leaves the client aborted.
TEST(WebSocketHandshake, ServerAnswersAreChecked) {
  struct Case {
    std::string answer;       // extra arguments of the raw server
    std::string subProtocols; // asked for by the client
    std::string extensions;
    std::string error; // empty: the handshake succeeds
  } cases[] = {
      {"Sec-WebSocket-Protocol=superchat", "chat, superchat", "", ""},
      {"Sec-WebSocket-Protocol=superchat", "", "", "\"Sec-WebSocket-Protocol\" header field is incorrect"},
      {"Sec-WebSocket-Protocol=other", "chat, superchat", "",
       "\"Sec-WebSocket-Protocol\" header field is incorrect"},
      {"Sec-WebSocket-Extensions=x-test", "", "x-test, y-test", ""},
      {"Sec-WebSocket-Extensions=x-test", "", "", "\"Sec-WebSocket-Extensions\" header field is incorrect"},
      {"accept=wrong", "", "", "\"Sec-WebSocket-Accept\" header field is incorrect"},
      // Base64 is case-sensitive: a value that differs in letter case is another value.
      {"accept=upper", "", "", "\"Sec-WebSocket-Accept\" header field is incorrect"},
      {"upgrade=none", "", "", "\"Upgrade\" header field is not found"},
      {"Upgrade=WebSocket upgrade=none", "", "", ""},
      {"status=200_OK", "", "", "WebSocket protocol is not used by the server"},
  };
  for (const auto &c : cases) {
    // The peer splits the arguments into its argv, so "answer" selects the scenario and each
    // "Name=Value" becomes one field. In "200_OK", the underscore becomes a space in the status
    // line.
    std::string args = "answer " + c.answer;
    PythonPeer peer(testing::kRawServer, args);
    TScWebSocketClient client(Url(peer.Port()));
    client.Options().SetSubProtocols(c.subProtocols);
    client.Options().SetExtensions(c.extensions);
    std::string got = ConnectError(client);
    if (c.error.empty()) {
      EXPECT_EQ(got, "connected") << c.answer;
      EXPECT_EQ(client.State(), sOpen);
      // When sub-protocols were asked for, only "superchat" is accepted. When extensions were
      // offered, only "x-test" is accepted.
      if (!c.subProtocols.empty()) {
        EXPECT_EQ(client.AcceptedSubProtocol(), "superchat");
      }
      if (!c.extensions.empty()) {
        EXPECT_EQ(client.AcceptedExtensions(), "x-test");
      }
      client.Close();
    } else {
      EXPECT_EQ(got, c.error) << c.answer;
      EXPECT_EQ(client.State(), sAborted);
    }
    peer.Finish(3000);
  }
}

// The python3-websockets peer logs the path and every request header, lowercased, so the test can
// check each field as sent.
TEST(WebSocketHandshake, RequestHeadAsTheServerReceivesIt) {
  PythonPeer peer(testing::kPyWebsocketsServer, "echo");
  TScWebSocketClient client(Url(peer.Port(), "/room?id=7"));
  // The cookies arrive as "session=abc;theme=dark": the space and the trailing semicolon are gone.
  client.Options().SetCookies("session=abc; theme=dark;");
  client.Options().SetOrigin("http://app.example");
  client.Options().SetUserAgent("bc-test/1.0");
  client.Options().SetSubProtocols("chat");
  TScWebHeaderCollection extra;
  extra.Add("X-Trace", "t-42");
  client.Options().SetRequestHeaders(extra);
  TScNetworkCredential user;
  user.UserName = "alice";
  user.Password = "s3cret:pw";
  client.Options().SetCredentials(user);
  // The server does not pick the sub-protocol: no answer header, which is accepted.
  client.Connect();
  std::string key = client.Key();
  // 24 characters is the length of a Base64-encoded 16-byte value.
  EXPECT_EQ(key.size(), 24u);
  client.Close();
  std::string log = peer.Finish();
  EXPECT_TRUE(Has(log, "connection /room?id=7")) << log;
  EXPECT_TRUE(Has(log, "header cookie: session=abc;theme=dark")) << log;
  EXPECT_TRUE(Has(log, "header origin: http://app.example")) << log;
  EXPECT_TRUE(Has(log, "header user-agent: bc-test/1.0")) << log;
  EXPECT_TRUE(Has(log, "header x-trace: t-42")) << log;
  EXPECT_TRUE(Has(log, "header sec-websocket-protocol: chat")) << log;
  EXPECT_TRUE(Has(log, "header sec-websocket-version: 13")) << log;
  EXPECT_TRUE(Has(log, "header sec-websocket-key: " + key)) << log;
  // Python computes the expected Basic value. The colon inside the password is kept, since only
  // the first colon separates user and password.
  std::string basic =
      testing::RunPython("import base64; print(base64.b64encode(b'alice:s3cret:pw').decode())");
  EXPECT_TRUE(Has(log, "header authorization: Basic " + Lines(basic)[0])) << log;
}

// The connection to the echo server runs through tinyproxy, with proxy credentials set.
TEST(WebSocketHandshake, ThroughTinyproxyConnect) {
  testing::Tinyproxy proxy;
  ASSERT_TRUE(proxy.startError.empty()) << proxy.startError;
  PythonPeer peer(testing::kNodeRelay, testing::NodeServerScript() + " echo");
  TScWebSocketClient client(Url(peer.Port()));
  TScWebProxy settings;
  settings.Address = "127.0.0.1";
  settings.Port = proxy.port;
  settings.Credentials.UserName = "bcuser";
  settings.Credentials.Password = "secret-pw";
  client.SetProxy(settings);
  client.Connect();
  client.SendText("through the proxy");
  TBytes echo;
  TScWebSocketMessageType type;
  client.ReceiveMessage(echo, 10000, type);
  EXPECT_EQ(StringOf(echo), "through the proxy");
  client.Close();
  std::string log = peer.Finish();
  // "close 1000 " is the peer's log line for a normal close from the client.
  EXPECT_TRUE(Has(log, "close 1000 ")) << log;
  // The proxy's credentials stay with the proxy.
  EXPECT_EQ(log.find("header proxy-authorization"), std::string::npos) << log;
}

// ru_maxrss is the process's peak resident size, which on Linux is in kilobytes. The peak never
// falls, so a later difference bounds what was added in between.
long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// For each hostile frame, the peer must log the client's close with the listed code. The client
// must report an error, fire AfterDisconnect exactly once, and end aborted.
TEST(WebSocketHostileServer, FramesEndWithTheRightCloseCodeAndNoLargeAllocation) {
  struct Case {
    const char *name;
    int32_t code;
  } cases[] = {
      {"len2p32p5", 1009},    {"len2p31", 1009},      {"len2p63", 1002},      {"ping126", 1002},
      {"pingnofin", 1002},    {"masked", 1002},       {"rsv", 1002},          {"opcode3", 1002},
      {"badutf8", 1007},      {"cututf8", 1007},      {"continuation", 1002}, {"interleaved", 1002},
      {"closecode999", 1002}, {"closeonebyte", 1002}, {"closebadutf8", 1007},
  };
  const long before = PeakRssKb();
  for (const auto &c : cases) {
    PythonPeer peer(testing::kRawServer, std::string("hostile ") + c.name);
    TScWebSocketClient client(Url(peer.Port()));
    client.SetEventsCallMode(ecDirectly);
    std::string error;
    std::atomic<int> disconnects{0};
    // Errors found after Connect returns arrive here; ecDirectly runs the handler on the client's
    // own thread.
    client.OnAsyncError = [&](TScWebSocketClient *, const Exception &e) { error = e.what(); };
    client.AfterDisconnect = [&](TScWebSocketClient *) { ++disconnects; };
    try {
      client.Connect();
    } catch (const WebSocketException &e) {
      error = e.what(); // the frame came with the handshake answer
    }
    std::string log = peer.Finish();
    EXPECT_TRUE(Has(log, "close " + std::to_string(c.code) + " ")) << c.name << "\n" << log;
    EXPECT_TRUE(WaitUntil([&] { return disconnects.load() == 1; }, 3000)) << c.name;
    EXPECT_EQ(client.State(), sAborted) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // Lengths of 2 GiB and 4 GiB were refused before anything was allocated for them.
  EXPECT_LT(PeakRssKb() - before, 32 * 1024);
}

TEST(WebSocketHostileServer, MessageLimitIsASetting) {
  PythonPeer peer(testing::kRawServer, "frames");
  TScWebSocketClient client(Url(peer.Port()));
  client.Options().SetMaxMessageSize(1000);
  client.Connect();
  TBytes data(1001);
  // The limit applies only to received messages: the 1001 bytes are sent, and the peer's echo is
  // refused with 1009.
  client.Send(data, 0, 1001, mtBinary); // echoed back: one byte over the limit
  std::string log = peer.Finish();
  EXPECT_TRUE(Has(log, "close 1009 ")) << log;
}

// The peer never answers pings. With an interval of 1 s and a timeout of 2 s, the client gives up
// after more than 2.5 s and ends aborted.
TEST(WebSocketHeartBeat, ServerThatStopsAnsweringPingsIsClosedAsAbnormal) {
  PythonPeer peer(testing::kRawServer, "nopong");
  TScWebSocketClient client(Url(peer.Port()));
  client.HeartBeatOptions().SetEnabled(true);
  client.HeartBeatOptions().SetInterval(1);
  client.HeartBeatOptions().SetTimeout(2);
  client.SetEventsCallMode(ecDirectly);
  std::atomic<int> disconnects{0};
  client.AfterDisconnect = [&](TScWebSocketClient *) { ++disconnects; };
  client.Connect();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([&] { return disconnects.load() == 1; }, 10000));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_EQ(client.State(), sAborted);
  EXPECT_EQ(client.CloseStatusCodeValue(), 1006);
  std::string log = peer.Finish();
  int pings = 0;
  for (const auto &l : Lines(log))
    pings += l.rfind("ping ", 0) == 0;
  EXPECT_GE(pings, 2) << log;
  // 1006 is never written into a close frame: the client closes without a status.
  EXPECT_TRUE(Has(log, "close none ")) << log;
}

// The Node peer answers every ping. 3.5 s with a 1 s interval leaves room for at least two pings,
// and the 1 s timeout never runs out.
TEST(WebSocketHeartBeat, AnsweredPingsKeepTheConnection) {
  PythonPeer peer(testing::kNodeRelay, testing::NodeServerScript() + " echo");
  TScWebSocketClient client(Url(peer.Port()));
  client.HeartBeatOptions().SetEnabled(true);
  client.HeartBeatOptions().SetInterval(1);
  client.HeartBeatOptions().SetTimeout(1);
  client.Connect();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(client.State(), sOpen);
  client.Close();
  std::string log = peer.Finish();
  int pings = 0;
  for (const auto &l : Lines(log))
    pings += l == "ping ";
  EXPECT_GE(pings, 2) << log;
}

// The peer drops the first two connections 0.3 s after each handshake. An interval of 0 reconnects
// at once, and three distinct keys show each handshake used a new one.
TEST(WebSocketWatchDog, ReconnectsAfterADropWithAFreshKey) {
  PythonPeer peer(testing::kRawServer, "drop 3");
  TScWebSocketClient client(Url(peer.Port()));
  client.WatchDogOptions().SetEnabled(true);
  client.WatchDogOptions().SetInterval(0);
  client.WatchDogOptions().SetAttempts(5);
  client.SetEventsCallMode(ecDirectly);
  std::atomic<int> connects{0};
  client.AfterConnect = [&](TScWebSocketClient *) { ++connects; };
  client.Connect();
  EXPECT_TRUE(WaitUntil([&] { return connects.load() == 3 && client.State() == sOpen; }, 10000));
  client.Close();
  std::string log = peer.Finish();
  std::set<std::string> keys;
  for (const auto &l : Lines(log))
    if (l.rfind("key ", 0) == 0)
      keys.insert(l.substr(4));
  EXPECT_EQ(keys.size(), 3u) << log;
}

// The peer drops the connection and stops listening, so all three attempts, a second apart, are
// refused. OnConnectFail fires once after the last one.
TEST(WebSocketWatchDog, GivesUpAfterItsAttempts) {
  // The server drops the connection and goes away: every reconnection is refused.
  PythonPeer peer(testing::kRawServer, "dropexit");
  TScWebSocketClient client(Url(peer.Port()));
  client.WatchDogOptions().SetEnabled(true);
  client.WatchDogOptions().SetInterval(1);
  client.WatchDogOptions().SetAttempts(3);
  client.SetEventsCallMode(ecDirectly);
  std::atomic<int> errors{0}, fails{0};
  client.OnAsyncError = [&](TScWebSocketClient *, const Exception &) { ++errors; };
  client.OnConnectFail = [&](TScWebSocketClient *) { ++fails; };
  client.Connect();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([&] { return fails.load() == 1; }, 15000));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2500)); // three attempts a second apart
  EXPECT_EQ(errors.load(), 4);                      // the loss and three refused attempts
  EXPECT_EQ(client.State(), sAborted);
  peer.Finish(2000);
}

TEST(WebSocketWatchDog, CloseFrameWithTheHandshakeAnswerDoesNotHang) {
  // The close frame comes with the handshake answer, so the connecting thread handles it; the handler
  // holds it there until the server's next frame has woken the connection's receive thread. Closing
  // the connection waits for that thread, which must not be left waiting for the connecting thread.
  PythonPeer peer(testing::kRawServer, "closewithanswer");
  TScWebSocketClient client(Url(peer.Port()));
  client.WatchDogOptions().SetEnabled(true);
  client.WatchDogOptions().SetInterval(0);
  client.SetEventsCallMode(ecDirectly);
  // Only the thread that called Connect sleeps in the handler, so the delay applies just to the
  // close frame that came with the answer.
  const auto connecting = std::this_thread::get_id();
  std::atomic<int> closes{0};
  client.OnMessage = [&](TScWebSocketClient *, const TBytes &, TScWebSocketMessageType type, bool) {
    if (type == mtClose && ++closes == 1 && std::this_thread::get_id() == connecting)
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
  };
  client.Connect();
  std::string log = peer.Finish();
  // The close must be delivered once even though two threads could see it.
  EXPECT_EQ(closes.load(), 1);
  EXPECT_TRUE(Has(log, "close 1000 ")) << log;
  // The peer logs the client's 1000 answer, and the client must then settle as closed within 2 s
  // rather than hang.
  EXPECT_TRUE(WaitUntil([&] { return client.State() == sClosed; }, 2000));
}

TEST(WebSocketWatchDog, ServerCloseFrameEndsTheWatchDog) {
  // The payload 03e8 is close code 1000 in big-endian order.
  PythonPeer peer(testing::kRawServer, "serverclose 03e8");
  TScWebSocketClient client(Url(peer.Port()));
  client.WatchDogOptions().SetEnabled(true);
  client.WatchDogOptions().SetInterval(0);
  client.SetEventsCallMode(ecDirectly);
  std::atomic<int> connects{0};
  client.AfterConnect = [&](TScWebSocketClient *) { ++connects; };
  client.Connect();
  peer.Finish();
  // Waits 500 ms so that a watchdog reconnection, if one were started, would have shown up in the
  // connect count.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(connects.load(), 1);
  EXPECT_EQ(client.State(), sClosed);
}

} // namespace
} // namespace bigcommerce
