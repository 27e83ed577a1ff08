// WebSocket code tables, client frame writing and the checked, incremental server frame reader.
#include "messaging/websocket_frame.h"

#include <algorithm>
#include <cstring>

#include "messaging/byte_cursor.h"

namespace bigcommerce {

namespace {

// Pairs each frame type with its wire opcode; both lookups scan kOpcodes, so a type or opcode
// missing from the table raises instead of mapping silently.
struct TOpcodeEntry {
  TScWebSocketFrameType Type;
  uint8_t Opcode;
};
constexpr TOpcodeEntry kOpcodes[] = {{ftContinue, 0}, {ftText, 1}, {ftBinary, 2},
                                     {ftClose, 8},    {ftPing, 9}, {ftPong, 10}};
// Indexed by the ordinal of TScWebSocketCloseStatus: CloseStatusCode reads it directly,
// CloseStatusFromCode searches indices 0 through csUnknown.
constexpr int32_t kCloseCodes[] = {1000, 1001, 1002, 1003, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1015, 0};

// Folds bytes most significant first, e.g. {0x01, 0x02} gives 0x0102 = 258; callers pass 2 or 8
// bytes, so nothing is shifted out.
uint64_t BigEndian(std::span<const uint8_t> b) {
  uint64_t v = 0;
  for (uint8_t x : b)
    v = (v << 8) | x;
  return v;
}

bool IsControl(TScWebSocketFrameType t) {
  return t == ftClose || t == ftPing || t == ftPong;
}

} // namespace

// An opcode that is not listed, such as 3, raises here, which is how ParseHeader rejects reserved
// opcodes.
uint8_t FrameTypeOpcode(TScWebSocketFrameType frameType) {
  for (const auto &e : kOpcodes)
    if (e.Type == frameType)
      return e.Opcode;
  throw WebSocketException("Protocol error: frame type is invalid");
}

TScWebSocketFrameType FrameTypeFromOpcode(uint8_t opcode) {
  for (const auto &e : kOpcodes)
    if (e.Opcode == opcode)
      return e.Type;
  throw WebSocketException("Protocol error: frame type is invalid");
}

// Statuses past csUnknown give 0.
int32_t CloseStatusCode(TScWebSocketCloseStatus status) {
  return status <= csUnknown ? kCloseCodes[status] : 0;
}

// Codes not in the table, including any application code, come back as csUnknown.
TScWebSocketCloseStatus CloseStatusFromCode(int32_t code) {
  for (int i = 0; i <= csUnknown; ++i)
    if (kCloseCodes[i] == code)
      return static_cast<TScWebSocketCloseStatus>(i);
  return csUnknown;
}

// Accepts 3000 to 4999 and 1000 to 1014 except 1004, CloseCodeEmpty and CloseCodeAbnormal, so
// CheckClosePayload refuses those three when a peer puts them in a close frame.
bool IsValidWireCloseCode(int32_t code) {
  if (code >= 3000 && code <= 4999)
    return true;
  return code >= 1000 && code <= 1014 && code != 1004 && code != CloseCodeEmpty && code != CloseCodeAbnormal;
}

// Two base bytes, plus 2 for a 16-bit length or 8 for a 64-bit one, plus the 4-byte mask key: 100
// gives 6, 200 gives 8, 70000 gives 14.
size_t ClientFrameHeaderSize(uint64_t count) {
  return (count < 126 ? 2 : count < 65536 ? 4 : 10) + 4;
}

// Phase rotates the key so masking can resume at byte offset phase of a payload; e.g. phase 1
// builds k1 k2 k3 k0 k1 k2 k3 k0, an 8-byte pattern that the 64-bit XOR applies eight bytes at a
// time.
void MaskPayload(uint8_t *data, size_t count, const uint8_t maskKey[4], size_t phase) {
  uint8_t key[8];
  for (int i = 0; i < 8; ++i)
    key[i] = maskKey[(phase + i) & 3];
  uint64_t k;
  std::memcpy(&k, key, 8);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t v;
    std::memcpy(&v, data + i, 8);
    v ^= k;
    std::memcpy(data + i, &v, 8);
  }
  // i is a multiple of 8 when the tail starts, so i & 7 stays in step with the pattern.
  for (; i < count; ++i)
    data[i] ^= key[i & 7];
}

// Raises ERangeError unless out holds header and payload; the payload is copied into out and
// masked there, so the caller's bytes are untouched, and the frame length is returned.
size_t WriteClientFrame(std::span<uint8_t> out, std::span<const uint8_t> payload,
                        TScWebSocketFrameType frameType, bool final, const uint8_t maskKey[4]) {
  const uint64_t count = payload.size();
  const size_t headerSize = ClientFrameHeaderSize(count);
  if (out.size() < headerSize + count)
    throw ERangeError("WebSocket frame buffer is too small");
  uint8_t *p = out.data();
  // 0x80 is the final bit; the reserved bits stay zero.
  p[0] = static_cast<uint8_t>(FrameTypeOpcode(frameType) | (final ? 0x80 : 0));
  size_t pos = 2;
  if (count < 126) {
    // 0x80 is the mask bit every client frame carries; the length sits in the low seven bits.
    p[1] = static_cast<uint8_t>(0x80 | count);
  } else if (count < 65536) {
    p[1] = 0x80 | 126;
    p[2] = static_cast<uint8_t>(count >> 8);
    p[3] = static_cast<uint8_t>(count);
    pos = 4;
  } else {
    p[1] = 0x80 | 127;
    // The 64-bit length goes out most significant byte first.
    for (int i = 0; i < 8; ++i)
      p[2 + i] = static_cast<uint8_t>(count >> (56 - 8 * i));
    pos = 10;
  }
  std::memcpy(p + pos, maskKey, 4);
  pos += 4;
  if (count) {
    std::memcpy(p + pos, payload.data(), count);
    MaskPayload(p + pos, count, maskKey);
  }
  return pos + count;
}

// --- UTF-8 --------------------------------------------------------------------------------------------

bool TUtf8Validator::Feed(std::span<const uint8_t> bytes) {
  const uint8_t *p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  // need_, lo_ and hi_ live on between calls, so a character split across two frames is still
  // checked as one.
  while (i < n) {
    if (need_ == 0) {
      // Runs of ASCII eight bytes at a time.
      while (i + 8 <= n) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        // Any byte with its high bit set ends the fast path and is decoded singly.
        if (v & 0x8080808080808080ull)
          break;
        i += 8;
      }
      if (i >= n)
        break;
      uint8_t b = p[i++];
      if (b < 0x80)
        continue;
      lo_ = 0x80;
      hi_ = 0xBF;
      // Leads 0xC0, 0xC1 and above 0xF4 are refused; E0 and F0 raise the first continuation's
      // floor to forbid overlong forms, ED and F4 lower its ceiling.
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        if (b == 0xE0)
          lo_ = 0xA0;
        else if (b == 0xED)
          hi_ = 0x9F; // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0)
          lo_ = 0x90;
        else if (b == 0xF4)
          hi_ = 0x8F; // nothing above U+10FFFF
      } else {
        return false;
      }
    } else {
      uint8_t b = p[i++];
      if (b < lo_ || b > hi_)
        return false;
      // Only the first continuation byte has a narrowed range; later ones take 80 to BF.
      lo_ = 0x80;
      hi_ = 0xBF;
      --need_;
    }
  }
  // True only means no bad byte so far; an unfinished character is left for Complete, which
  // IsValidUtf8 also checks.
  return true;
}

bool IsValidUtf8(std::span<const uint8_t> bytes) {
  TUtf8Validator v;
  return v.Feed(bytes) && v.Complete();
}

// For "aé" (61 C3 A9) with maxBytes 2, text[2] is the continuation A9, so end backs to 1 and "a"
// is returned; text[end] exists because text is longer than maxBytes.
std::string CutUtf8(const std::string &text, size_t maxBytes) {
  if (text.size() <= maxBytes)
    return text;
  size_t end = maxBytes;
  // Back off continuation bytes so the cut falls before the start of a character.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

// --- frame reader -------------------------------------------------------------------------------------

void TScWebSocketFrameReader::Reset() {
  state_ = sHeader;
  headerCount_ = 0;
  frame_ = TScWebSocketFrame();
  payloadLength_ = 0;
  payloadFilled_ = 0;
  ready_ = false;
  inMessage_ = false;
  messageIsText_ = false;
  messageBytes_ = 0;
  utf8_.Reset();
}

// Stops as soon as a frame is ready and returns the bytes used, so the caller must TakeFrame and
// feed the rest again.
size_t TScWebSocketFrameReader::Consume(std::span<const uint8_t> data) {
  size_t used = 0;
  while (!ready_ && used < data.size()) {
    if (state_ == sHeader) {
      // want is the whole header length, known once the second byte gives the 7-bit length.
      size_t want = 2;
      if (headerCount_ >= 2) {
        uint8_t l7 = header_[1] & 0x7F;
        want = l7 == 127 ? 10 : l7 == 126 ? 4 : 2;
      }
      size_t n = std::min(want - headerCount_, data.size() - used);
      std::memcpy(header_ + headerCount_, data.data() + used, n);
      headerCount_ += n;
      used += n;
      if (headerCount_ == 2)
        ParseHeader(); // the first two bytes already tell most faults
      if (headerCount_ < 2)
        continue;
      uint8_t l7 = header_[1] & 0x7F;
      size_t full = l7 == 127 ? 10 : l7 == 126 ? 4 : 2;
      // For an extended length the first ParseHeader returned early after its checks; this second
      // call reads the length and finishes the header.
      if (headerCount_ == full && full > 2)
        ParseHeader();
    } else {
      // Payload bytes go straight into the frame's buffer, which PayloadSpace grows.
      auto space = PayloadSpace();
      size_t n = std::min(space.size(), data.size() - used);
      std::memcpy(space.data(), data.data() + used, n);
      used += n;
      PayloadFilled(n);
    }
  }
  return used;
}

void TScWebSocketFrameReader::ParseHeader() {
  TByteCursor cursor(std::span<const uint8_t>(header_, headerCount_));
  const uint8_t b0 = cursor.Byte();
  const uint8_t b1 = cursor.Byte();
  const bool final = (b0 & 0x80) != 0;
  const TScWebSocketFrameType type = FrameTypeFromOpcode(b0 & 0x0F);
  if ((b0 & 0x70) && !AllowReservedBits)
    throw WebSocketException("Protocol error: reserved bits are set without a negotiated extension");
  if (b1 & 0x80)
    throw WebSocketException("The client detects a masked frame from the server");
  const uint8_t l7 = b1 & 0x7F;
  if (IsControl(type)) {
    if (!final)
      throw WebSocketException("Protocol error: a control frame is fragmented");
    if (l7 > 125)
      throw WebSocketException("Protocol error: a control frame is longer than 125 bytes");
  } else if (type == ftContinue) {
    if (!inMessage_)
      throw WebSocketException("Protocol error: a continuation frame without a message");
  } else if (inMessage_) {
    throw WebSocketException("Protocol error: a new message inside a fragmented message");
  }
  uint64_t length = l7;
  if (l7 == 126 || l7 == 127) {
    const size_t size = l7 == 126 ? 2 : 8;
    if (cursor.Remaining() < size)
      return; // the extended length has not arrived yet
    length = BigEndian(cursor.Take(size));
    // The top bit of a 64-bit length must be zero.
    if (l7 == 127 && (length >> 63))
      throw WebSocketException("Protocol error: the payload length is invalid");
  }
  // A continuation counts the message so far plus FrameOverhead per frame; comparing with
  // MaxMessageSize - length after length <= MaxMessageSize keeps the sum from overflowing.
  const uint64_t before = type == ftContinue ? messageBytes_ + FrameOverhead : 0;
  if (length > MaxMessageSize || before > MaxMessageSize - length)
    throw WebSocketException("The message is too big", 1009);

  frame_ = TScWebSocketFrame();
  frame_.FrameType = type;
  frame_.Final = final;
  payloadLength_ = length;
  payloadFilled_ = 0;
  headerCount_ = 0;
  if (length > 0) {
    // Allocates at most InitialPayloadSize up front, so a large announced length costs memory only
    // as bytes arrive.
    frame_.Payload.SetLength(static_cast<size_t>(std::min<uint64_t>(length, InitialPayloadSize)));
    state_ = sPayload;
  } else {
    // An empty payload completes the frame at once.
    FinishFrame();
  }
}

// Empty outside a payload; when the buffer is full it doubles up to payloadLength_, e.g. 300 of
// 1000 grows to 600, then 1000.
std::span<uint8_t> TScWebSocketFrameReader::PayloadSpace() {
  if (state_ != sPayload)
    return {};
  size_t allocated = frame_.Payload.Length();
  if (payloadFilled_ == allocated) {
    // Doubles, so the copies of a long payload stay linear in its length.
    allocated = static_cast<size_t>(std::min<uint64_t>(payloadLength_, uint64_t(allocated) * 2));
    frame_.Payload.SetLength(allocated);
  }
  return std::span<uint8_t>(frame_.Payload.data() + payloadFilled_, allocated - payloadFilled_);
}

// Raises when count exceeds the space PayloadSpace offered.
void TScWebSocketFrameReader::PayloadFilled(size_t count) {
  if (state_ != sPayload || count > frame_.Payload.Length() - payloadFilled_)
    throw ERangeError("WebSocket payload range out of bounds");
  payloadFilled_ += count;
  if (payloadFilled_ == payloadLength_)
    FinishFrame();
}

// A close payload is empty or a two-byte big-endian code followed by a UTF-8 reason; bad reasons
// raise with code 1007.
void TScWebSocketFrameReader::CheckClosePayload() {
  const size_t n = frame_.Payload.Length();
  if (n == 0)
    return;
  if (n == 1)
    throw WebSocketException("Protocol error: the close payload is one byte long");
  TByteCursor cursor(std::span<const uint8_t>(frame_.Payload.data(), n));
  const int32_t code = static_cast<int32_t>(BigEndian(cursor.Take(2)));
  if (!IsValidWireCloseCode(code))
    throw WebSocketException("Protocol error: the close code is invalid");
  if (!IsValidUtf8(cursor.Take(cursor.Remaining())))
    throw WebSocketException("The close reason is not valid UTF-8", 1007);
}

void TScWebSocketFrameReader::FinishFrame() {
  state_ = sHeader;
  headerCount_ = 0;
  const auto type = frame_.FrameType;
  std::span<const uint8_t> payload(frame_.Payload.data(), frame_.Payload.Length());
  if (type == ftClose) {
    CheckClosePayload();
  } else if (!IsControl(type)) {
    // A text or binary frame starts a message, so the byte count and UTF-8 state restart.
    if (type != ftContinue) {
      messageIsText_ = type == ftText;
      messageBytes_ = 0;
      utf8_.Reset();
    } else {
      messageBytes_ += FrameOverhead;
    }
    messageBytes_ += payload.size();
    if (messageIsText_ && !utf8_.Feed(payload))
      throw WebSocketException("The text message is not valid UTF-8", 1007);
    // Control frames leave inMessage_ untouched, so they may arrive between fragments.
    inMessage_ = !frame_.Final;
    if (frame_.Final && messageIsText_ && !utf8_.Complete())
      throw WebSocketException("The text message is not valid UTF-8", 1007);
  }
  // Reached only when every check passed; a failed check raises with ready_ still false.
  ready_ = true;
}

// Clearing ready_ lets Consume read the next frame.
TScWebSocketFrame TScWebSocketFrameReader::TakeFrame() {
  if (!ready_)
    throw EInvalidOperation("No WebSocket frame is ready");
  ready_ = false;
  TScWebSocketFrame f = std::move(frame_);
  frame_ = TScWebSocketFrame();
  return f;
}

} // namespace bigcommerce
