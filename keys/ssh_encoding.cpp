// The SSH binary data representation: reader and writer.
#include "keys/ssh_encoding.h"

#include <cstring>

#include "foundation/encoding.h"

namespace bigcommerce {

TSSHDataReader::TSSHDataReader(const TBytes &Source)
    : Data(Source), Limit(static_cast<int32_t>(Source.Length())) {}

TSSHDataReader::TSSHDataReader(const TBytes &Source, int32_t Count) : Data(Source), Limit(Count) {
  // Count may be shorter than Source; the reader then sees only the first Count bytes, because
  // Need checks against Limit and not against the array length.
  if (Count < 0 || static_cast<size_t>(Count) > Source.Length())
    throw EScError(seInvalidInputArgs);
}

void TSSHDataReader::Need(int64_t Count) const {
  // Count is 64-bit, so Offset + Count cannot overflow. A negative Count counts as a short packet:
  // a length field of 0xFFFFFFFF read through ReadInt32 becomes -1 and is refused here.
  if (Count < 0 || Offset + Count > Limit)
    throw EScError(seUnexpectedEOP);
}

uint8_t TSSHDataReader::PeekByte() const {
  Need(1);
  return Data[Offset];
}

uint8_t TSSHDataReader::ReadByte() {
  Need(1);
  return Data[Offset++];
}

uint16_t TSSHDataReader::ReadUInt16() {
  Need(2);
  // Big-endian: bytes 0x01 0x02 give 0x0102 = 258.
  uint16_t v = static_cast<uint16_t>((Data[Offset] << 8) | Data[Offset + 1]);
  Offset += 2;
  return v;
}

uint32_t TSSHDataReader::ReadUInt32() {
  Need(4);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = (v << 8) | Data[Offset + i];
  Offset += 4;
  return v;
}

uint64_t TSSHDataReader::ReadUInt64() {
  Need(8);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v = (v << 8) | Data[Offset + i];
  Offset += 8;
  return v;
}

void TSSHDataReader::ReadBytes(TBytes &Result, int32_t Count) {
  Need(Count);
  // A zero count gives an empty array without touching Data.
  Result = Count ? TBytes(Data.data() + Offset, static_cast<size_t>(Count)) : TBytes();
  Offset += Count;
}

void TSSHDataReader::ReadString(TBytes &Result) {
  // An SSH string is a 32-bit length followed by that many bytes. A length with its top bit set
  // turns negative in ReadInt32, and Need refuses it.
  ReadBytes(Result, ReadInt32());
}

int32_t TSSHDataReader::ReadBuffer(TBytes &Buffer, int32_t BufOffset, int32_t MaxCount) {
  int32_t n = ReadInt32();
  // The caller's MaxCount is checked before the data, so an oversized length is refused even when
  // the bytes are present.
  if (n > MaxCount)
    throw EScError(seUnexpectedEOP);
  Need(n);
  // n is not negative here, because Need has already refused that.
  if (BufOffset < 0 || static_cast<size_t>(BufOffset) + n > Buffer.Length())
    throw EScError(seInvalidInputArgs);
  if (n)
    std::memcpy(Buffer.data() + BufOffset, Data.data() + Offset, static_cast<size_t>(n));
  Offset += n;
  return n;
}

TBigInteger TSSHDataReader::ReadMPInt() {
  TBytes b;
  ReadString(b);
  return TBigInteger::CreateFromBytes(b);
}

void TSSHDataReader::ReadToEnd(TBytes &Result) {
  // Takes everything up to Limit; when nothing is left, the result is empty.
  ReadBytes(Result, Limit - Offset);
}

TBigInteger TSSH2DataReader::ReadBitsMPInt() {
  int32_t bits = ReadInt32();
  if (bits < 0)
    throw EScError(seUnexpectedEOP);
  TBytes b;
  // The byte count is the bit count rounded up, computed in 64 bits so a count near INT32_MAX
  // cannot overflow. For example, 1025 bits give (1025 + 7) / 8 = 129 bytes.
  ReadBytes(b, static_cast<int32_t>((static_cast<int64_t>(bits) + 7) / 8));
  return TBigInteger::CreateFromBytes(b);
}

TSSHDataStream::TSSHDataStream(int32_t InitialCapacity)
    : Data(static_cast<size_t>(InitialCapacity)), Capacity(InitialCapacity) {}

void TSSHDataStream::EnsureCapacity(int32_t Count) {
  int64_t need = static_cast<int64_t>(Count) + Length - Capacity;
  // need is how far Length + Count passes the current capacity; zero or less means the data
  // already fits.
  if (need <= 0)
    return;
  // A small buffer at least doubles and a large one grows by at least 1024. For example, Capacity
  // 1024, Length 1000 and Count 100 give need 76, raised to 1024, so the new Capacity is 2048.
  if (Capacity < 1024)
    need = std::max<int64_t>(need, Capacity);
  else
    need = std::max<int64_t>(need, 1024);
  Capacity = static_cast<int32_t>(Capacity + need);
  Data.SetLength(static_cast<size_t>(Capacity));
}

void TSSHDataStream::ToBytes(TBytes &Result) const {
  // Only the written Length bytes are copied; the rest is spare capacity.
  Result = Length ? TBytes(Data.data(), static_cast<size_t>(Length)) : TBytes();
}

void TSSHDataStream::CheckRange(const TBytes &Source, int32_t Offset, int32_t Count) {
  // The sum is taken in size_t, so a large Offset + Count cannot wrap to a small value.
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + Count > Source.Length())
    throw EScError(seInvalidInputArgs);
}

void TSSHDataStream::WriteRaw(const uint8_t *Source, int32_t Count) {
  // Zero or negative counts write nothing, so Source is not read.
  if (Count <= 0)
    return;
  EnsureCapacity(Count);
  std::memcpy(Data.data() + Length, Source, static_cast<size_t>(Count));
  Length += Count;
}

void TSSHDataStream::WriteBytesRange(const TBytes &Source, int32_t Offset, int32_t Count) {
  CheckRange(Source, Offset, Count);
  WriteRaw(Source.data() + Offset, Count);
}

void TSSHDataStream::WriteUInt16(uint16_t Value) {
  uint8_t b[2] = {static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)};
  WriteRaw(b, 2);
}

void TSSHDataStream::WriteUInt32(uint32_t Value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<uint8_t>(Value >> (24 - 8 * i));
  WriteRaw(b, 4);
}

void TSSHDataStream::WriteUInt64(uint64_t Value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = static_cast<uint8_t>(Value >> (56 - 8 * i));
  WriteRaw(b, 8);
}

void TSSHDataStream::WriteString(const std::string &Text) {
  // The length prefix is the byte count of the text, not its character count.
  WriteUInt32(static_cast<uint32_t>(Text.size()));
  WriteRaw(reinterpret_cast<const uint8_t *>(Text.data()), static_cast<int32_t>(Text.size()));
}

void TSSHDataStream::WriteWideString(const std::u16string &Text) {
  WriteAsString(Text.empty() ? TBytes() : Encoding::GetUTF8()->GetBytes(Text));
}

void TSSHDataStream::WriteAsStringRange(const TBytes &Source, int32_t Offset, int32_t Count) {
  CheckRange(Source, Offset, Count);
  WriteUInt32(static_cast<uint32_t>(Count));
  WriteRaw(Source.data() + Offset, Count);
}

void TSSHDataStream::WriteMPIntBytesRange(const TBytes &Source, int32_t Offset, int32_t Count) {
  CheckRange(Source, Offset, Count);
  if (Count == 0) {
    WriteUInt32(0);
    return;
  }
  // A leading byte of 0x80 or more would read as negative in the two's-complement mpint form, so a
  // zero byte is prepended and counted. For example, 80 01 is written with length 3 as 00 80 01. A
  // Count of 0 writes only the zero length, the encoding of zero.
  if (Source[Offset] < 0x80) {
    WriteUInt32(static_cast<uint32_t>(Count));
  } else {
    WriteUInt32(static_cast<uint32_t>(Count + 1));
    WriteByte(0);
  }
  WriteRaw(Source.data() + Offset, Count);
}

void TSSH2DataStream::WriteBitsMPInt(const TBigInteger &Value) {
  int32_t bits = Value.BitCount();
  // Unlike an mpint, no byte-length prefix follows the bit count; a zero value writes only the
  // count.
  WriteUInt32(static_cast<uint32_t>(bits));
  if (bits)
    WriteBytes(Value.GetBytes());
}

} // namespace bigcommerce
