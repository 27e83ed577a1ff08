// The WebSocket base framing (RFC 6455) as the client speaks it: the code tables, the exception of the
// WebSocket client, writing one masked client frame, and an incremental reader that cuts server frames
// out of received bytes, checking every length against a limit before anything is allocated.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "rtl/dynarray.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

enum TScWebSocketFrameType : uint8_t { ftContinue, ftText, ftBinary, ftClose, ftPing, ftPong };
enum TScWebSocketMessageType : uint8_t { mtBinary, mtText, mtClose };
enum TScWebSocketControlMessageType : uint8_t { cmtPing, cmtPong };
enum TScWebSocketCloseStatus : uint8_t {
  csNormalClosure,
  csEndpointUnavailable,
  csProtocolError,
  csUnsupportedData,
  csEmpty,
  csAbnormalClosure,
  csInvalidPayloadData,
  csPolicyViolation,
  csMessageTooBig,
  csMandatoryExtension,
  csInternalServerError,
  csTLSHandshakeError,
  csUnknown
};

// Close codes that only describe a local state and never travel in a close frame.
constexpr int32_t CloseCodeEmpty = 1005;
constexpr int32_t CloseCodeAbnormal = 1006;

// The failure of the WebSocket client. CloseCode is the status the client sends when the failure ends
// the connection (a protocol error unless said otherwise).
class WebSocketException : public Exception {
public:
  explicit WebSocketException(std::string msg, int32_t closeCode = 1002)
      : Exception(std::move(msg)), CloseCode(closeCode) {}
  const char *ClassName() const noexcept override { return "WebSocketException"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "WebSocketException" || Exception::InheritsFrom(name);
  }
  int32_t CloseCode;
};

uint8_t FrameTypeOpcode(TScWebSocketFrameType frameType);
// Raises WebSocketException "Protocol error: frame type is invalid" for an opcode not in the table.
TScWebSocketFrameType FrameTypeFromOpcode(uint8_t opcode);
int32_t CloseStatusCode(TScWebSocketCloseStatus status);
// csUnknown for a code not in the table (and for 0).
TScWebSocketCloseStatus CloseStatusFromCode(int32_t code);
// True for a code a peer may put in a close frame (RFC 6455 7.4).
bool IsValidWireCloseCode(int32_t code);

// Size of the header of a client frame (masking key included) for a payload of count bytes.
size_t ClientFrameHeaderSize(uint64_t count);
// Writes the header and the payload masked with maskKey into out, which must hold
// ClientFrameHeaderSize(count) + count bytes; returns the bytes written.
size_t WriteClientFrame(std::span<uint8_t> out, std::span<const uint8_t> payload,
                        TScWebSocketFrameType frameType, bool final, const uint8_t maskKey[4]);
// XORs data with the key, starting at key byte `phase`.
void MaskPayload(uint8_t *data, size_t count, const uint8_t maskKey[4], size_t phase = 0);

// Checks UTF-8 in pieces: a character may be split between two calls.
class TUtf8Validator {
public:
  // False as soon as the bytes cannot be UTF-8.
  bool Feed(std::span<const uint8_t> bytes);
  // True when no character is left unfinished.
  bool Complete() const { return need_ == 0; }
  void Reset() {
    need_ = 0;
    lo_ = 0x80;
    hi_ = 0xBF;
  }

private:
  uint8_t need_ = 0, lo_ = 0x80, hi_ = 0xBF;
};
bool IsValidUtf8(std::span<const uint8_t> bytes);

// Cuts text to at most maxBytes bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string &text, size_t maxBytes);

struct TScWebSocketFrame {
  TScWebSocketFrameType FrameType = ftContinue;
  bool Final = false;
  TBytes Payload;
};

// Reads server frames from bytes that arrive in pieces. Every check that the client makes of a frame
// and of the sequence of frames lives here, so the fuzz target sees the same reader:
// a masked frame, an unknown opcode, RSV bits without an extension, a control frame without FIN or over
// 125 bytes, a continuation without a message, a new message inside a fragmented one and a bad close
// payload raise WebSocketException with 1002; a frame that would make its message exceed MaxMessageSize
// raises with 1009 before its payload is allocated; text that is not UTF-8 raises with 1007.
// Every frame of a message after the first counts FrameOverhead bytes more than its payload, so a peer
// cannot grow a message without end from empty or tiny continuation frames. A payload's memory grows
// as its bytes arrive, not at once to the length its header declares.
class TScWebSocketFrameReader {
public:
  // What a queued frame costs beyond its payload, roughly.
  static constexpr uint64_t FrameOverhead = 64;
  // The payload memory first taken for a frame; it doubles as bytes arrive, up to the frame's length.
  static constexpr size_t InitialPayloadSize = 64 * 1024;
  uint64_t MaxMessageSize = 64ull << 20;
  bool AllowReservedBits = false;

  // Takes bytes from the front of data; returns how many it took. Stops after a complete frame, which
  // FrameReady() then reports until TakeFrame.
  size_t Consume(std::span<const uint8_t> data);
  bool FrameReady() const { return ready_; }
  TScWebSocketFrame TakeFrame();
  // While a payload is being gathered: room for the next bytes of it (never past its end), which a
  // caller may fill directly and report with PayloadFilled.
  bool InPayload() const { return state_ == sPayload; }
  std::span<uint8_t> PayloadSpace();
  void PayloadFilled(size_t count);
  // Back to the start of a connection.
  void Reset();

private:
  enum TReadState { sHeader, sPayload };
  void ParseHeader();
  void FinishFrame();
  void CheckClosePayload();

  TReadState state_ = sHeader;
  uint8_t header_[14] = {};
  size_t headerCount_ = 0;
  TScWebSocketFrame frame_;
  uint64_t payloadLength_ = 0;
  size_t payloadFilled_ = 0;
  bool ready_ = false;
  // The data message being received in fragments.
  bool inMessage_ = false;
  bool messageIsText_ = false;
  // Payload bytes of the message so far, plus FrameOverhead for each of its frames after the first.
  uint64_t messageBytes_ = 0;
  TUtf8Validator utf8_;
};

} // namespace bigcommerce
