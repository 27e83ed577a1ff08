// The byte buffers of the TLS engine. THandshakeMessage builds one handshake message and is the
// bounds-checked big-endian cursor through which every received handshake message and extension body
// is read: each read checks the bytes left before the end of data and raises seInvalidMessage
// instead of reading past it. TRecordMessage gathers received record bytes; TRecordMessageInfo holds
// the header of the record being sent.
#pragma once
#include <cstdint>
#include <span>

#include "tls/tls_types.h"

namespace bigcommerce {

class THandshakeMessage {
public:
  static constexpr int InitialCapacity = 18432;
  static constexpr int GrowthStep = 8192;

  // An empty message to build (18432 bytes reserved, body at 4).
  THandshakeMessage();
  // A message to read that shares Buffer: type at Offset, 24-bit body length after it. A buffer
  // shorter than the header or the stated body raises seInvalidInputArgs.
  static THandshakeMessage CreateFromBuffer(const TBytes &Buffer, int Offset);
  // A message to read over a body alone (no header), for tests and for extension bodies kept apart.
  static THandshakeMessage CreateFromBody(TScHandshakeType Type, const TBytes &Body);

  void Init(TScHandshakeType AType);
  // Writes the 4-byte header: type and the 24-bit body length.
  void Complete();
  void EnsureCapacity(int Count);

  // Writing at WritePosition.
  void WriteBytes(const TBytes &Bytes);
  void WriteBuffer(const uint8_t *Buffer, int Offset, int Count);
  void WriteBuffer(const TBytes &Buffer, int Offset, int Count) { WriteBuffer(Buffer.data(), Offset, Count); }
  void WriteVector8(const TBytes &Bytes);
  void WriteVector16(const TBytes &Bytes);
  void WriteVector24(const TBytes &Bytes);
  void WriteUInt8(uint8_t Value);
  void WriteUInt16(uint16_t Value);
  void WriteUInt24(uint32_t Value);
  void WriteUInt32(uint32_t Value);
  void WriteUInt64(uint64_t Value);
  void SkipWrite(int Count);
  // Overwrite a field that lies wholly before WritePosition; otherwise seInvalidInputArgs.
  void WriteUInt8At(uint8_t Value, int Position);
  void WriteUInt16At(uint16_t Value, int Position);
  void WriteUInt24At(uint32_t Value, int Position);

  // Reading at ReadPosition; a short message raises seInvalidMessage and the position stays.
  uint8_t ReadUInt8();
  uint16_t ReadUInt16();
  uint32_t ReadUInt24();
  uint32_t ReadUInt32();
  uint64_t ReadUInt64();
  TBytes ReadBytes(int Count);
  void ReadBuffer(TBytes &Buffer, int Offset, int Count);
  void Skip(int Count);
  int GetRestCount() const { return WritePosition - ReadPosition; }
  // The unread bytes, without moving.
  std::span<const uint8_t> Rest() const;

  // Narrows the readable end to Position (a nested length-prefixed field) and returns the previous
  // end for RestoreEnd. A Position past the current end raises seInvalidMessage.
  int LimitEnd(int Count);
  void RestoreEnd(int PreviousEnd) { WritePosition = PreviousEnd; }

  TScHandshakeType Type = htNothing;
  TBytes Data;
  int BodyOffset = 4;
  int ReadPosition = 4;
  int WritePosition = 4;
  int Capacity = 0;

  // The whole built message, header included (after Complete).
  TBytes GetMessageBytes() const { return Data.Copy(0, static_cast<size_t>(WritePosition)); }
  // The body bytes from BodyOffset to the end of data.
  TBytes GetBody() const {
    return Data.Copy(static_cast<size_t>(BodyOffset), static_cast<size_t>(WritePosition - BodyOffset));
  }

private:
  void Need(int Count) const;
  void CheckPatch(int Position, int Size) const;
  uint64_t ReadBE(int Size);
  void WriteBE(uint64_t Value, int Size);
};

// Narrows a message to a nested field for the life of a scope; the end is put back on every path.
class TMessageLimit {
public:
  TMessageLimit(THandshakeMessage &Message, int Count) : M(Message), Saved(Message.LimitEnd(Count)) {}
  ~TMessageLimit() { M.RestoreEnd(Saved); }
  TMessageLimit(const TMessageLimit &) = delete;
  TMessageLimit &operator=(const TMessageLimit &) = delete;

private:
  THandshakeMessage &M;
  int Saved;
};

class TRecordMessage {
public:
  static constexpr int InitialSize = 3 * 18432;

  TRecordMessage();
  void EnsureCapacity(int Count);
  void Compact();
  // The 5-byte header of ContentType, Major, Minor and Length (mod 65536) at Data[ReadOffset].
  void WriteHeader(int Length);

  TScContentType ContentType = ctUnknown;
  uint8_t Major = 0;
  uint8_t Minor = 0;
  TBytes Data;
  TBytes FragmentData;
  int ReadOffset = 0;
  int WriteOffset = 0;
  int RecordLength = 0;
  int FragmentLength = 0;
};

struct TRecordMessageInfo {
  TScContentType ContentType = ctUnknown;
  uint8_t Major = 0;
  uint8_t Minor = 0;
  int RecordLength = 0;
  int FragmentLength = 0;
  // The 5-byte header into Destination (at least 5 bytes).
  void WriteHeaderTo(std::span<uint8_t> Destination, int Length) const;
};

} // namespace bigcommerce
