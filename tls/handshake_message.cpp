// Handshake and record message buffers: big-endian writers that grow the buffer, and readers that
// check every length against the end of data before touching a byte.
#include "tls/handshake_message.h"

#include <algorithm>
#include <cstring>

namespace bigcommerce {

// The buffer starts at InitialCapacity bytes. Capacity tracks Data's length, so EnsureCapacity can
// compare against it without asking Data.
THandshakeMessage::THandshakeMessage() : Data(InitialCapacity), Capacity(InitialCapacity) {}

// The checks run in 64 bits, so a large Offset plus the header cannot wrap. For example, Offset 10
// with a stated length of 258 puts the body at 14..272, so Buffer needs at least 272 bytes. The
// message reads over Buffer's bytes and keeps their whole length as Capacity.
THandshakeMessage THandshakeMessage::CreateFromBuffer(const TBytes &Buffer, int Offset) {
  int64_t size = static_cast<int64_t>(Buffer.Length());
  if (Offset < 0 || Offset + 4 > size)
    throw EScError(seInvalidInputArgs);
  const uint8_t *p = Buffer.data() + Offset;
  int length = (p[1] << 16) | (p[2] << 8) | p[3];
  if (Offset + 4 + static_cast<int64_t>(length) > size)
    throw EScError(seInvalidInputArgs);
  THandshakeMessage m;
  m.Data = Buffer;
  m.Capacity = static_cast<int>(size);
  m.Type = TScLayersHelper::HandshakeTypeFromByte(p[0]);
  m.BodyOffset = m.ReadPosition = Offset + 4;
  m.WritePosition = Offset + 4 + length;
  return m;
}

// The body is placed at offset 4 and the first four bytes are left for Complete, which fills in
// the type and length. Read and write positions then span exactly the body.
THandshakeMessage THandshakeMessage::CreateFromBody(TScHandshakeType Type, const TBytes &Body) {
  THandshakeMessage m;
  m.Data = TBytes(Body.Length() + 4);
  if (!Body.empty())
    std::memcpy(m.Data.data() + 4, Body.data(), Body.Length());
  m.Capacity = static_cast<int>(m.Data.Length());
  m.Type = Type;
  m.WritePosition = m.Capacity;
  m.Complete();
  return m;
}

// Only the positions are rewound. Data keeps its size, so a reused message does not reallocate,
// and older bytes past WritePosition are simply no longer counted.
void THandshakeMessage::Init(TScHandshakeType AType) {
  Type = AType;
  BodyOffset = ReadPosition = WritePosition = 4;
  if (Capacity < 4)
    EnsureCapacity(4);
}

// The length is taken from BodyOffset to WritePosition. It therefore has to run after the last
// write, or the header would understate the body.
void THandshakeMessage::Complete() {
  int length = WritePosition - BodyOffset;
  uint8_t *p = Data.data() + BodyOffset - 4;
  p[0] = static_cast<uint8_t>(Type);
  p[1] = static_cast<uint8_t>(length >> 16);
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
}

// When growing, the buffer grows by at least GrowthStep. For example, Capacity 18432,
// WritePosition 18000 and Count 1000 need 19000 bytes; the shortfall of 568 is below 8192, so
// Capacity becomes 26624. The sum is formed in 64 bits and refused above INT32_MAX, so int
// positions stay valid.
void THandshakeMessage::EnsureCapacity(int Count) {
  if (Count < 0)
    throw EScError(seInvalidInputArgs);
  int64_t need = static_cast<int64_t>(WritePosition) + Count;
  if (need > Capacity) {
    int64_t shortfall = need - Capacity;
    int64_t grown = Capacity + std::max<int64_t>(shortfall, GrowthStep);
    if (grown > INT32_MAX)
      throw EScError(seInvalidInputArgs);
    Capacity = static_cast<int>(grown);
    Data.SetLength(static_cast<size_t>(Capacity));
  }
}

// Bytes are filled from the last one backwards while Value is shifted down, giving big-endian
// order. For example, 0x0102 with Size 2 becomes 01 02.
void THandshakeMessage::WriteBE(uint64_t Value, int Size) {
  EnsureCapacity(Size);
  uint8_t *p = Data.data() + WritePosition;
  for (int i = Size - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(Value);
    Value >>= 8;
  }
  WritePosition += Size;
}

void THandshakeMessage::WriteBytes(const TBytes &Bytes) {
  WriteBuffer(Bytes.data(), 0, static_cast<int>(Bytes.Length()));
}

// memmove is used because Buffer may point into this message's own Data. A Count of zero or less
// writes nothing and does not grow the buffer.
void THandshakeMessage::WriteBuffer(const uint8_t *Buffer, int Offset, int Count) {
  if (Count <= 0)
    return;
  EnsureCapacity(Count);
  std::memmove(Data.data() + WritePosition, Buffer + Offset, static_cast<size_t>(Count));
  WritePosition += Count;
}

void THandshakeMessage::WriteVector8(const TBytes &Bytes) {
  int n = static_cast<int>(Bytes.Length() & 0xFF);
  WriteUInt8(static_cast<uint8_t>(n));
  WriteBuffer(Bytes.data(), 0, n);
}

void THandshakeMessage::WriteVector16(const TBytes &Bytes) {
  int n = static_cast<int>(Bytes.Length() & 0xFFFF);
  WriteUInt16(static_cast<uint16_t>(n));
  WriteBuffer(Bytes.data(), 0, n);
}

void THandshakeMessage::WriteVector24(const TBytes &Bytes) {
  int n = static_cast<int>(Bytes.Length() & 0xFFFFFF);
  WriteUInt24(static_cast<uint32_t>(n));
  WriteBuffer(Bytes.data(), 0, n);
}

void THandshakeMessage::WriteUInt8(uint8_t Value) {
  WriteBE(Value, 1);
}
void THandshakeMessage::WriteUInt16(uint16_t Value) {
  WriteBE(Value, 2);
}
void THandshakeMessage::WriteUInt24(uint32_t Value) {
  WriteBE(Value, 3);
}
void THandshakeMessage::WriteUInt32(uint32_t Value) {
  WriteBE(Value, 4);
}
void THandshakeMessage::WriteUInt64(uint64_t Value) {
  WriteBE(Value, 8);
}

// Reserves room for a length or field that is patched later through the WriteUInt*At methods, once
// its value is known.
void THandshakeMessage::SkipWrite(int Count) {
  EnsureCapacity(Count);
  WritePosition += Count;
}

// The patched bytes must already have been written, so a patch can never extend the message or
// land in reserved but unwritten space.
void THandshakeMessage::CheckPatch(int Position, int Size) const {
  if (Position < 0 || Position + Size > WritePosition)
    throw EScError(seInvalidInputArgs);
}

void THandshakeMessage::WriteUInt8At(uint8_t Value, int Position) {
  CheckPatch(Position, 1);
  Data[static_cast<size_t>(Position)] = Value;
}

void THandshakeMessage::WriteUInt16At(uint16_t Value, int Position) {
  CheckPatch(Position, 2);
  Data[static_cast<size_t>(Position)] = static_cast<uint8_t>(Value >> 8);
  Data[static_cast<size_t>(Position) + 1] = static_cast<uint8_t>(Value);
}

void THandshakeMessage::WriteUInt24At(uint32_t Value, int Position) {
  CheckPatch(Position, 3);
  Data[static_cast<size_t>(Position)] = static_cast<uint8_t>(Value >> 16);
  Data[static_cast<size_t>(Position) + 1] = static_cast<uint8_t>(Value >> 8);
  Data[static_cast<size_t>(Position) + 2] = static_cast<uint8_t>(Value);
}

// Negative counts are refused too, so Skip or ReadBytes can never move the read position
// backwards.
void THandshakeMessage::Need(int Count) const {
  if (Count < 0 || Count > WritePosition - ReadPosition)
    throw EScError(seInvalidMessage);
}

// Need runs before any byte is touched, so a short message leaves ReadPosition where it was.
uint64_t THandshakeMessage::ReadBE(int Size) {
  Need(Size);
  const uint8_t *p = Data.data() + ReadPosition;
  uint64_t v = 0;
  for (int i = 0; i < Size; ++i)
    v = (v << 8) | p[i];
  ReadPosition += Size;
  return v;
}

uint8_t THandshakeMessage::ReadUInt8() {
  return static_cast<uint8_t>(ReadBE(1));
}
uint16_t THandshakeMessage::ReadUInt16() {
  return static_cast<uint16_t>(ReadBE(2));
}
uint32_t THandshakeMessage::ReadUInt24() {
  return static_cast<uint32_t>(ReadBE(3));
}
uint32_t THandshakeMessage::ReadUInt32() {
  return static_cast<uint32_t>(ReadBE(4));
}
uint64_t THandshakeMessage::ReadUInt64() {
  return ReadBE(8);
}

TBytes THandshakeMessage::ReadBytes(int Count) {
  Need(Count);
  TBytes result(Data.data() + ReadPosition, static_cast<size_t>(Count));
  ReadPosition += Count;
  return result;
}

// Both sides are checked: the message must hold Count unread bytes, and Buffer must have room from
// Offset. The destination check uses size_t so it cannot wrap.
void THandshakeMessage::ReadBuffer(TBytes &Buffer, int Offset, int Count) {
  Need(Count);
  if (Offset < 0 || static_cast<size_t>(Offset) + static_cast<size_t>(Count) > Buffer.Length())
    throw EScError(seInvalidInputArgs);
  if (Count > 0)
    std::memcpy(Buffer.data() + Offset, Data.data() + ReadPosition, static_cast<size_t>(Count));
  ReadPosition += Count;
}

void THandshakeMessage::Skip(int Count) {
  Need(Count);
  ReadPosition += Count;
}

// The span points into Data and is only valid until Data is next resized or replaced.
std::span<const uint8_t> THandshakeMessage::Rest() const {
  return {Data.data() + ReadPosition, static_cast<size_t>(WritePosition - ReadPosition)};
}

// For example, ReadPosition 10, WritePosition 50 and Count 8 set the end to 18 and return 50.
// Reads inside the nested field then fail at its own end rather than at the message's end.
int THandshakeMessage::LimitEnd(int Count) {
  Need(Count);
  int previous = WritePosition;
  WritePosition = ReadPosition + Count;
  return previous;
}

// FragmentData starts out sharing Data's storage. EnsureCapacity relies on this to decide whether
// to re-point it after a resize.
TRecordMessage::TRecordMessage() : Data(InitialSize) {
  FragmentData = Data;
}

// If FragmentData was the same buffer as Data before the resize, it is pointed at the resized Data
// afterwards, so the two stay the same buffer.
void TRecordMessage::EnsureCapacity(int Count) {
  if (Count < 0)
    throw EScError(seInvalidInputArgs);
  size_t need = static_cast<size_t>(WriteOffset) + static_cast<size_t>(Count);
  if (need > Data.Length()) {
    bool shared = FragmentData.SameAs(Data);
    Data.SetLength(need);
    if (shared)
      FragmentData = Data;
  }
}

// A fully consumed buffer is rewound for free. Otherwise the unread tail is moved down only once
// at least 16384 bytes have been consumed, which limits how often bytes are copied.
void TRecordMessage::Compact() {
  if (ReadOffset == WriteOffset) {
    ReadOffset = WriteOffset = 0;
  } else if (ReadOffset >= 16384) {
    std::memmove(Data.data(), Data.data() + ReadOffset, static_cast<size_t>(WriteOffset - ReadOffset));
    WriteOffset -= ReadOffset;
    ReadOffset = 0;
  }
}

// The header goes at ReadOffset and must fit inside Data. Only the low 16 bits of Length are
// written.
void TRecordMessage::WriteHeader(int Length) {
  if (ReadOffset < 0 || static_cast<size_t>(ReadOffset) + 5 > Data.Length())
    throw EScError(seInvalidInputArgs);
  uint8_t *p = Data.data() + ReadOffset;
  p[0] = static_cast<uint8_t>(ContentType);
  p[1] = Major;
  p[2] = Minor;
  p[3] = static_cast<uint8_t>(Length >> 8);
  p[4] = static_cast<uint8_t>(Length);
}

// Same layout as TRecordMessage::WriteHeader, but written into a caller's buffer instead of the
// gathered record bytes.
void TRecordMessageInfo::WriteHeaderTo(std::span<uint8_t> Destination, int Length) const {
  if (Destination.size() < 5)
    throw EScError(seInvalidInputArgs);
  Destination[0] = static_cast<uint8_t>(ContentType);
  Destination[1] = Major;
  Destination[2] = Minor;
  Destination[3] = static_cast<uint8_t>(Length >> 8);
  Destination[4] = static_cast<uint8_t>(Length);
}

} // namespace bigcommerce
