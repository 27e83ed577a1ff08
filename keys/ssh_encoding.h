// The SSH binary data representation (RFC 4251 section 5): a bounds-checked reader over a byte array
// and a growing writer, with the bit-count integer form of the IETF SSH2 private-key format in the
// SSH2 descendants. Every read that would pass the end raises seUnexpectedEOP.
#pragma once
#include <cstdint>
#include <string>

#include "keys/big_integer.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

class TSSHDataReader {
public:
  explicit TSSHDataReader(const TBytes &Data);
  // Reader over the first Count bytes of Data; a Count outside Data raises seInvalidInputArgs.
  TSSHDataReader(const TBytes &Data, int32_t Count);
  virtual ~TSSHDataReader() = default;

  virtual void Reset() { Offset = 0; }
  uint8_t PeekByte() const;
  bool ReadBool() { return ReadByte() != 0; }
  uint8_t ReadByte();
  uint16_t ReadUInt16();
  uint32_t ReadUInt32();
  int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
  uint64_t ReadUInt64();
  void ReadString(TBytes &Result);
  TBytes ReadString() {
    TBytes r;
    ReadString(r);
    return r;
  }
  void ReadBytes(TBytes &Result, int32_t Count);
  // Reads a string into Buffer from BufOffset on and returns its length.
  int32_t ReadBuffer(TBytes &Buffer, int32_t BufOffset, int32_t MaxCount);
  TBigInteger ReadMPInt();
  void ReadToEnd(TBytes &Result);
  int32_t GetRemaining() const { return Limit - Offset; }
  int32_t GetOffset() const { return Offset; }

protected:
  // Checks that Count more bytes are there.
  void Need(int64_t Count) const;

  TBytes Data;
  int32_t Offset = 0;
  int32_t Limit = 0;
};

class TSSH2DataReader : public TSSHDataReader {
public:
  using TSSHDataReader::TSSHDataReader;
  TBigInteger ReadBitsMPInt();
  uint8_t ReadUInt8() { return ReadByte(); }
};

class TSSHDataStream {
public:
  TSSHDataStream() : TSSHDataStream(1024) {}
  explicit TSSHDataStream(int32_t Capacity);
  virtual ~TSSHDataStream() = default;

  void EnsureCapacity(int32_t Count);
  void Clear() { Length = 0; }
  void ToBytes(TBytes &Result) const;
  TBytes ToBytes() const {
    TBytes r;
    ToBytes(r);
    return r;
  }
  int32_t GetLength() const { return Length; }
  int32_t GetCapacity() const { return Capacity; }

  void WriteBytes(const TBytes &Data) { WriteBytesRange(Data, 0, static_cast<int32_t>(Data.Length())); }
  void WriteBytesRange(const TBytes &Data, int32_t Offset, int32_t Count);
  void WriteRaw(const uint8_t *Data, int32_t Count);
  void WriteBool(bool Value) { WriteByte(Value ? 1 : 0); }
  void WriteByte(uint8_t Value) { WriteRaw(&Value, 1); }
  void WriteUInt16(uint16_t Value);
  void WriteUInt32(uint32_t Value);
  void WriteUInt64(uint64_t Value);
  // Native text is UTF-8: its bytes go out unchanged.
  void WriteString(const std::string &Text);
  void WriteWideString(const std::u16string &Text);
  void WriteAsString(const TBytes &Data) { WriteAsStringRange(Data, 0, static_cast<int32_t>(Data.Length())); }
  void WriteAsStringRange(const TBytes &Data, int32_t Offset, int32_t Count);
  void WriteMPIntBytes(const TBytes &Data) {
    WriteMPIntBytesRange(Data, 0, static_cast<int32_t>(Data.Length()));
  }
  void WriteMPIntBytesRange(const TBytes &Data, int32_t Offset, int32_t Count);
  void WriteMPInt(const TBigInteger &Value) { WriteMPIntBytes(Value.GetBytes()); }

protected:
  static void CheckRange(const TBytes &Data, int32_t Offset, int32_t Count);

  TBytes Data;
  int32_t Length = 0;
  int32_t Capacity = 0;
};

class TSSH2DataStream : public TSSHDataStream {
public:
  using TSSHDataStream::TSSHDataStream;
  void WriteBitsMPInt(const TBigInteger &Value);
  void WriteUInt8(uint8_t Value) { WriteByte(Value); }
};

} // namespace bigcommerce
