// The string heap: reference-counted storage for the values a record keeps outside its slot
// (heap strings, wide strings and binary values). Small values come from 16 KiB chunks by 8-byte
// size classes with free lists; values over 2000 bytes are allocated singly. A heap's first 256 KiB
// of chunks come from the C heap; further chunks are carved from 8 MiB huge-page mappings, so a
// large result's values fault their memory in per 2 MiB instead of per 4 KiB page (and not at all in
// a mapping kept from an earlier result).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace bigcommerce {

class TStringHeap {
public:
  static constexpr int32_t ChunkSize = 16384;
  static constexpr int32_t ChunkSpace = ChunkSize - 8; // the first 8 bytes link the chunks
  static constexpr int SmallClasses = 250;             // classes 1..250: 8..2000 data bytes
  static constexpr uint16_t FreeCount = 100;           // reference count of a free block
  static constexpr uint16_t FirstHolder = 101;         // reference count of a block with one holder

  TStringHeap() = default;
  ~TStringHeap();
  TStringHeap(const TStringHeap &) = delete;
  TStringHeap &operator=(const TStringHeap &) = delete;

  // A new value of at least `size` bytes with one holder; nullptr for a size of 0 or less.
  void *AllocStr(int32_t size);
  void DisposeBuf(void *buf);
  void AddRefStr(void *buf);
  char *NewStr(const char *src, int32_t len);
  char *NewStrTrimmed(const char *src, int32_t &len);
  char16_t *NewWideStr(const char16_t *src, int32_t len);
  char16_t *NewWideStrTrimmed(const char16_t *src, int32_t &len);
  // Releases every chunk at once; values allocated singly stay until they are disposed.
  void Clear();
  void SetThreadSafety(bool value);
  bool IsSmallIndex(int index) const { return index < SmallClasses + 1; }

  bool IsEmpty() const { return Empty; }
  bool GetHasLargeBlocks() const { return HasLargeBlocks; }
  bool GetThreadSafe() const { return Lock != nullptr; }
  // The size and reference count kept in front of a value.
  static int32_t BlockSize(const void *buf);
  static uint16_t RefCount(const void *buf);

private:
  void NewChunk();
  bool InMapping(const uint8_t *chunk) const;
  void PushFree(uint8_t *buf, int index);

  uint8_t *SmallTab[SmallClasses + 1] = {}; // entry 0 unused
  int32_t FreeSpace = ChunkSpace;
  uint8_t *Root = nullptr;
  int32_t HeapChunks = 0;               // chunks taken from the C heap since the last Clear
  std::vector<uint8_t *> Mappings;      // the huge-page mappings chunks are carved from, oldest first
  size_t MappingUsed = 0;               // bytes of the newest mapping handed out as chunks
  bool Empty = true;
  bool HasLargeBlocks = false;
  std::unique_ptr<std::recursive_mutex> Lock;
};

} // namespace bigcommerce
