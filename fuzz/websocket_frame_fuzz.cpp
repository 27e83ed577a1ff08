// Server frames read from arbitrary bytes, fed in pieces whose size the first byte chooses: the reader
// fails only with WebSocketException, never hands out a payload over its limit, a control frame over
// 125 bytes or a text message that is not UTF-8; frames written again and read by a second reader come
// back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "messaging/websocket_frame.h"

using namespace bigcommerce;

namespace {

constexpr uint64_t kLimit = 1 << 16;

std::vector<uint8_t> ServerFrame(const TScWebSocketFrame &f) {
  std::vector<uint8_t> out(ClientFrameHeaderSize(f.Payload.Length()) + f.Payload.Length());
  const uint8_t zero[4] = {0, 0, 0, 0};
  size_t n = WriteClientFrame(out, std::span<const uint8_t>(f.Payload.data(), f.Payload.Length()),
                              f.FrameType, f.Final, zero);
  out.resize(n);
  // Drop the mask bit and the (all-zero) key: what a server writes.
  size_t header = n - f.Payload.Length() - 4;
  out[1] &= 0x7F;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(header),
            out.begin() + static_cast<std::ptrdiff_t>(header + 4));
  return out;
}

bool IsControl(TScWebSocketFrameType t) {
  return t == ftClose || t == ftPing || t == ftPong;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const size_t piece = data[0] % 17 + 1;
  TScWebSocketFrameReader reader, again;
  reader.MaxMessageSize = again.MaxMessageSize = kLimit;
  std::vector<uint8_t> text;
  bool inText = false;
  try {
    for (size_t at = 1; at < size;) {
      size_t len = std::min(piece, size - at);
      at += reader.Consume(std::span<const uint8_t>(data + at, len));
      if (!reader.FrameReady())
        continue;
      TScWebSocketFrame f = reader.TakeFrame();
      if (f.Payload.Length() > kLimit)
        abort();
      if (IsControl(f.FrameType) && (f.Payload.Length() > 125 || !f.Final))
        abort();
      if (f.FrameType == ftText)
        inText = true, text.clear();
      else if (f.FrameType == ftBinary)
        inText = false;
      if (!IsControl(f.FrameType) && inText) {
        text.insert(text.end(), f.Payload.begin(), f.Payload.end());
        if (f.Final && !IsValidUtf8(text))
          abort();
      }
      auto bytes = ServerFrame(f);
      size_t used = again.Consume(bytes);
      if (used != bytes.size() || !again.FrameReady())
        abort();
      TScWebSocketFrame g = again.TakeFrame();
      if (g.FrameType != f.FrameType || g.Final != f.Final || !g.Payload.Equals(f.Payload))
        abort();
    }
  } catch (const WebSocketException &) {
  }
  return 0;
}
