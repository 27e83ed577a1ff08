// WebSocket framing without a network: code tables, client frame layout checked by Python's own
// decoding, the incremental reader on pieces and on hostile headers, UTF-8 checks against Python's
// decoder, option rules, and the client's events after it is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "messaging/tests/websocket_peers.h"
#include "messaging/websocket_client.h"
#include "rtl/strings.h"
#include "testing/oracle.h"

namespace bigcommerce {
namespace {

// Turns pairs of hex digits into bytes: "8105" gives {0x81, 0x05}. The loop needs i + 1 < size, so
// a trailing odd digit is dropped.
std::vector<uint8_t> Hex(const std::string &h) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

// Writes two lowercase hex digits per byte, high nibble first: 0xa5 gives "a5". Its output is what
// the Python script reads back through bytes.fromhex.
std::string ToHex(std::span<const uint8_t> b) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// Opcode 10 maps to a pong, and the unassigned opcode 3 throws. Close codes with no status of
// their own (1004, 0) map to csUnknown. The first list holds codes the wire check refuses, and the
// second holds codes it accepts, including both ends of the 3000-4999 range.
TEST(WebSocketFrame, CodeTables) {
  EXPECT_EQ(FrameTypeFromOpcode(10), ftPong);
  EXPECT_THROW(FrameTypeFromOpcode(3), WebSocketException);
  EXPECT_EQ(CloseStatusFromCode(1001), csEndpointUnavailable);
  EXPECT_EQ(CloseStatusFromCode(1004), csUnknown);
  EXPECT_EQ(CloseStatusFromCode(0), csUnknown);
  EXPECT_EQ(CloseStatusCode(csMessageTooBig), 1009);
  for (int32_t code : {1005, 1006, 1015, 0, 999, 1004, 2999, 5000})
    EXPECT_FALSE(IsValidWireCloseCode(code)) << code;
  for (int32_t code : {1000, 1002, 1011, 1014, 3000, 4999})
    EXPECT_TRUE(IsValidWireCloseCode(code)) << code;
}

TEST(WebSocketFrame, ClientFramesAsPythonDecodesThem) {
  // Header sizes of the 7-bit, 16-bit and 64-bit length forms, and the payload under its mask.
  struct Case {
    size_t count;
    size_t headerSize;
  } cases[] = {{0, 6}, {125, 6}, {126, 8}, {65535, 8}, {65536, 14}};
  const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  for (const auto &c : cases) {
    std::vector<uint8_t> payload(c.count);
    for (size_t i = 0; i < c.count; ++i)
      payload[i] = static_cast<uint8_t>(i * 7 + 3);
    // The buffer is sized to exactly header plus payload, so the write must fill it completely.
    std::vector<uint8_t> out(ClientFrameHeaderSize(c.count) + c.count);
    EXPECT_EQ(ClientFrameHeaderSize(c.count), c.headerSize);
    // Writes a binary frame with FIN set, under the fixed key. The script prints FIN bit, opcode,
    // mask bit, declared length, unmasked length and payload match, hence "1 2 1 n n True".
    size_t n = WriteClientFrame(out, payload, ftBinary, true, key);
    ASSERT_EQ(n, out.size());
    std::string script = R"PY(
import struct, sys
b = bytes.fromhex(open(sys.argv[1]).read().strip())
n = b[1] & 0x7f; p = 2
if n == 126: n = struct.unpack('>H', b[2:4])[0]; p = 4
elif n == 127: n = struct.unpack('>Q', b[2:10])[0]; p = 10
key = b[p:p+4]; data = bytes(x ^ key[i % 4] for i, x in enumerate(b[p+4:]))
print(b[0] >> 7, b[0] & 15, b[1] >> 7, n, len(data), data == bytes((i * 7 + 3) & 255 for i in range(n)))
)PY";
    testing::TempDir dir;
    std::string file = dir.Write("frame.hex", ToHex(std::span<const uint8_t>(out.data(), n)));
    std::string got = testing::RunPython(script, file);
    EXPECT_EQ(testing::Lines(got)[0],
              "1 2 1 " + std::to_string(c.count) + " " + std::to_string(c.count) + " True");
  }
}

// Masking 13 bytes and then the rest with a starting offset of 13 must equal masking all 37 at
// once. Byte 13 takes key[13 % 4] = 2 in both cases.
TEST(WebSocketFrame, MaskingKeepsItsPhaseAcrossCalls) {
  const uint8_t key[4] = {1, 2, 3, 4};
  std::vector<uint8_t> a(37, 0x55), b(37, 0x55);
  MaskPayload(a.data(), a.size(), key);
  MaskPayload(b.data(), 13, key);
  MaskPayload(b.data() + 13, 24, key, 13);
  EXPECT_EQ(a, b);
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i], 0x55 ^ key[i % 4]);
}

// The stream is 0x81 (FIN, text) with length 5 "hello", then 0x89 (FIN, ping) with length 0, then
// 0x82 (FIN, binary) with 0x7e, so a 16-bit length follows: 0x012c = 300. In total it is 313
// bytes.
TEST(WebSocketFrame, ReaderTakesFramesInAnyPieces) {
  // A text frame, a ping and a 300-byte binary frame in one stream, fed in every piece size.
  std::vector<uint8_t> stream = Hex("8105"
                                    "68656c6c6f"
                                    "8900"
                                    "827e012c");
  for (int i = 0; i < 300; ++i)
    stream.push_back(static_cast<uint8_t>(i));
  // Piece sizes run 1 through 20, then 117, 214 and 311, so each frame boundary falls inside some
  // piece.
  for (size_t piece = 1; piece <= stream.size(); piece += (piece < 20 ? 1 : 97)) {
    TScWebSocketFrameReader reader;
    std::vector<TScWebSocketFrame> frames;
    for (size_t at = 0; at < stream.size();) {
      size_t len = std::min(piece, stream.size() - at);
      // Consume may stop at the end of a frame and leave the rest of the piece, so the loop
      // advances only by what was used.
      size_t used = reader.Consume(std::span<const uint8_t>(stream.data() + at, len));
      at += used;
      // When no frame is ready, the reader must have taken the whole piece; it may keep back bytes
      // only after finishing a frame.
      if (reader.FrameReady())
        frames.push_back(reader.TakeFrame());
      else
        ASSERT_EQ(used, len);
    }
    ASSERT_EQ(frames.size(), 3u) << piece;
    EXPECT_EQ(frames[0].FrameType, ftText);
    EXPECT_EQ(StringOf(frames[0].Payload), "hello");
    EXPECT_EQ(frames[1].FrameType, ftPing);
    EXPECT_EQ(frames[2].Payload.Length(), 300u);
    // Byte 299 was pushed as 299 truncated to 8 bits, which is 43.
    EXPECT_EQ(frames[2].Payload[299], 299 & 255);
  }
}

// Each header is refused by Consume with the listed close code. The 1009 cases are lengths above
// the 1 MiB limit set below, and the 1002 cases break framing rules.
TEST(WebSocketFrame, ReaderRefusesHostileHeadersBeforeAllocating) {
  struct Case {
    const char *hex;
    int32_t code;
  } cases[] = {
      {"827f0000000100000005", 1009}, // 2^32 + 5: all 64 bits count
      {"827f0000000080000000", 1009}, // 2^31 does not turn negative
      {"827f8000000000000007", 1002}, // the top bit must be 0
      {"897e007e", 1002},             // a 126-byte ping
      {"0900", 1002},                 // a ping without FIN
      {"828400000000", 1002},         // masked by the server
      {"c100", 1002},                 // RSV1 without an extension
      {"8300", 1002},                 // opcode 3
      {"8000", 1002},                 // continuation without a message
      {"81028ff0", 1007},             // not UTF-8
      {"8801"
       "03",
       1002}, // a one-byte close payload
      {"8802"
       "03e7",
       1002}, // close code 999
      {"8802"
       "03ed",
       1002}, // 1005 may not travel
  };
  for (const auto &c : cases) {
    TScWebSocketFrameReader reader;
    // 1 << 20 = 1048576 bytes, far below 2^31, so both oversized lengths hit the limit rather than
    // some wider check.
    reader.MaxMessageSize = 1 << 20;
    auto bytes = Hex(c.hex);
    try {
      reader.Consume(bytes);
      // Reaching this means the reader accepted a header it should have refused.
      FAIL() << c.hex;
    } catch (const WebSocketException &e) {
      EXPECT_EQ(e.CloseCode, c.code) << c.hex << ": " << e.what();
    }
  }
}

// The first frame is binary without FIN and carries 6 bytes, with a limit of 10. The continuation
// header "8005" announces 5 more, making 11 > 10, so it is refused at its header, before any
// payload arrives.
TEST(WebSocketFrame, MessageLimitCountsEveryFragment) {
  TScWebSocketFrameReader reader;
  reader.MaxMessageSize = 10;
  auto first = Hex("0206"
                   "000000000000");
  reader.Consume(first);
  ASSERT_TRUE(reader.FrameReady());
  reader.TakeFrame();
  auto second = Hex("8005");
  try {
    reader.Consume(second);
    FAIL();
  } catch (const WebSocketException &e) {
    EXPECT_EQ(e.CloseCode, 1009);
  }
}

// "010161" is a text frame without FIN carrying "a". Each "0000" is an empty continuation without
// FIN. Only further frames add FrameOverhead: after three continuations the total is exactly the
// limit, and the fourth exceeds it by FrameOverhead.
TEST(WebSocketFrame, EveryFurtherFrameOfAMessageCountsItsOverhead) {
  // A text message "a" not yet ended, then empty continuation frames: the limit allows three of them.
  const uint64_t limit = 1 + 3 * TScWebSocketFrameReader::FrameOverhead;
  for (int continuations : {3, 4}) {
    TScWebSocketFrameReader reader;
    reader.MaxMessageSize = limit;
    std::string hex = "010161";
    for (int i = 0; i < continuations; ++i)
      hex += "0000";
    auto bytes = Hex(hex);
    int frames = 0;
    int32_t code = 0;
    try {
      for (size_t at = 0; at < bytes.size();) {
        // Bytes are fed from the current position on. A call may stop after a finished frame, so
        // the loop feeds the remainder again.
        at += reader.Consume(std::span<const uint8_t>(bytes.data() + at, bytes.size() - at));
        if (reader.FrameReady()) {
          reader.TakeFrame();
          ++frames;
        }
      }
    } catch (const WebSocketException &e) {
      code = e.CloseCode;
    }
    EXPECT_EQ(frames, 4) << continuations; // the fourth continuation is refused at its header
    // With three continuations every byte is consumed and no exception is thrown, so code stays 0.
    EXPECT_EQ(code, continuations == 3 ? 0 : 1009) << continuations;
  }
}

// Python's strict decoder is the reference for every sample. "plain" stands for the ASCII word
// itself, both in the script and in the byte vector below.
TEST(WebSocketFrame, Utf8AgreesWithPython) {
  const char *samples[] = {"",       "plain",    "c3a9",   "e282ac",   "f09f9880", "c0af",
                           "eda080", "f4908080", "ed9fbf", "f0908080", "e080af",   "ff",
                           "c3",     "e282",     "80",     "efbfbf",   "f48fbfbf", "c328"};
  std::string script =
      "import sys\nfor h in sys.argv[1:]:\n    try:\n"
      "        bytes.fromhex(h if h != 'plain' else b'plain'.hex()).decode('utf-8'); print(1)\n"
      "    except UnicodeDecodeError:\n        print(0)\n";
  std::string args;
  for (auto s : samples)
    args += std::string(" '") + (*s ? s : "") + "'";
  auto expect = testing::Lines(testing::RunPython(script, args));
  size_t i = 0;
  for (auto s : samples) {
    auto b = std::string(s) == "plain" ? std::vector<uint8_t>{'p', 'l', 'a', 'i', 'n'} : Hex(s);
    EXPECT_EQ(IsValidUtf8(b) ? "1" : "0", expect.at(i++)) << s;
    // Split at every point: the validator carries an unfinished character over.
    for (size_t cut = 0; cut <= b.size(); ++cut) {
      TUtf8Validator v;
      bool ok = v.Feed(std::span<const uint8_t>(b.data(), cut)) &&
                v.Feed(std::span<const uint8_t>(b.data() + cut, b.size() - cut)) && v.Complete();
      EXPECT_EQ(ok, IsValidUtf8(b)) << s << " cut " << cut;
    }
  }
  // The euro sign takes three bytes. A 4-byte cut would split it, so the result falls back to
  // "ab"; at 5 bytes the whole string fits.
  EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 4), "ab");
  EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
}

TEST(WebSocketOptions, DefaultsAndTimeoutArithmetic) {
  TScWebSocketClient client;
  EXPECT_EQ(client.Options().GetReadWriteTimeoutMs(), 30000);
  EXPECT_FALSE(client.HeartBeatOptions().GetEnabled());
  EXPECT_EQ(client.HeartBeatOptions().GetInterval(), 15);
  EXPECT_EQ(client.HeartBeatOptions().GetTimeout(), 120);
  EXPECT_EQ(client.WatchDogOptions().GetAttempts(), 0);
  EXPECT_EQ(client.WatchDogOptions().GetInterval(), -1);
  EXPECT_EQ(client.Options().GetMaxMessageSize(), 64u << 20);
  struct {
    int32_t seconds, ms;
  } cases[] = {
      {-1, -1}, {0, 0}, {7, 7000}, {2147483, 2147483000}, {2147484, 2147483647}, {INT32_MAX, 2147483647}};
  for (auto c : cases) {
    client.Options().SetReadWriteTimeout(c.seconds);
    EXPECT_EQ(client.Options().GetReadWriteTimeoutMs(), c.ms) << c.seconds;
  }
  // The options object maps back to the client that owns it.
  EXPECT_EQ(TScWebSocketClientUtils::GetClient(&client.Options()), &client);
}

TEST(WebSocketOptions, GuardedWhileOpen) {
  testing::PythonPeer peer(testing::kNodeRelay, testing::NodeServerScript() + " echo");
  TScWebSocketClient client("ws://127.0.0.1:" + std::to_string(peer.Port()) + "/");
  client.Options().SetOrigin("http://a.example");
  client.Connect();
  // Setting an equal value while open is accepted. A different value throws and leaves the old one
  // in place.
  client.Options().SetOrigin("http://a.example"); // the same value is no change
  EXPECT_THROW(client.Options().SetOrigin("http://b.example"), WebSocketException);
  EXPECT_EQ(client.Options().GetOrigin(), "http://a.example");
  EXPECT_THROW(client.HeartBeatOptions().SetEnabled(true), WebSocketException);
  EXPECT_THROW(client.SetRequestUri("ws://127.0.0.1:1/"), WebSocketException);
  client.Options().SetReadWriteTimeout(5); // allowed: reaches the open connection
  // The field is set directly, not through a guarded setter, while the connection is open.
  client.Options().MaxFragmentSize = 3;
  try {
    client.Connect();
    FAIL();
  } catch (const WebSocketException &e) {
    EXPECT_STREQ(e.what(), "The operation is not allowed when the client is open");
  }
  EXPECT_EQ(client.State(), sOpen);
  // Send refuses the close type while open, so a close message can't be sent as ordinary data.
  EXPECT_THROW(client.Send(nullptr, 0, mtClose), WebSocketException);
  client.SendText("part");
  client.Close();
  peer.Finish();
}

// The first handler call sleeps 200 ms, so the other echoes are still queued when the client is
// destroyed. Any call seen after destroyed is set marks a delivery that outlived the client.
TEST(WebSocketClientEvents, QueuedDeliveriesNeverOutliveTheClient) {
  // Many messages queued for the event thread; the client is destroyed while the first handler runs.
  testing::PythonPeer peer(testing::kNodeRelay, testing::NodeServerScript() + " echo");
  std::atomic<int> calls{0};
  std::atomic<bool> destroyed{false}, calledAfter{false};
  {
    auto client = std::make_unique<TScWebSocketClient>("ws://127.0.0.1:" + std::to_string(peer.Port()) + "/");
    client->OnMessage = [&](TScWebSocketClient *, const TBytes &, TScWebSocketMessageType, bool) {
      if (destroyed)
        calledAfter = true;
      if (calls++ == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    client->Connect();
    for (int i = 0; i < 20; ++i)
      client->SendText("message " + std::to_string(i));
    // Waits up to 200 * 5 ms = 1 s for the first handler call to start.
    for (int i = 0; i < 200 && calls.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client.reset();
    destroyed = true;
  }
  // Gives any stray queued delivery 300 ms to show itself before checking.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(calledAfter.load());
  EXPECT_GE(calls.load(), 1);
  peer.Finish();
}

TEST(WebSocketClientEvents, TransportLossGivesAbortedAndOneAfterDisconnect) {
  // The dropexit peer drops the connection 0.3 s after the handshake and stops listening.
  testing::PythonPeer peer(testing::kRawServer, "dropexit");
  TScWebSocketClient client("ws://127.0.0.1:" + std::to_string(peer.Port()) + "/");
  client.SetEventsCallMode(ecDirectly);
  std::atomic<int> disconnects{0};
  client.AfterDisconnect = [&](TScWebSocketClient *) { ++disconnects; };
  client.Connect();
  for (int i = 0; i < 300 && disconnects.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Waits a further 100 ms after the first disconnect, so a second AfterDisconnect would be
  // counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(disconnects.load(), 1);
  EXPECT_EQ(client.State(), sAborted);
  // A lost transport reports 1006, because no close frame was received.
  EXPECT_EQ(client.CloseStatusCodeValue(), 1006);
  TBytes buf(4);
  TScWebSocketMessageType type;
  bool end;
  EXPECT_THROW(client.Receive(buf, 0, 4, type, end), WebSocketException); // nothing queued
  peer.Finish();
}

} // namespace
} // namespace bigcommerce
