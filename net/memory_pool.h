// The storage under the byte pipes: a process-wide pool of blocks in four size classes, windows into
// blocks, the buffer segment that owns one block and links to the next segment of a chain, and a stack
// of spare segment objects.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace bigcommerce {

// One block handed out by the pool.
struct TScMemoryPiece {
  uint8_t *Memory = nullptr;
  int32_t Size = 0;
};

// A window into a block: Memory[Offset] .. Memory[Offset + Count - 1]. The empty reference is nil, 0, 0.
struct TScMemoryRef {
  uint8_t *Memory = nullptr;
  int32_t Offset = 0;
  int32_t Count = 0;

  uint8_t *Data() const { return Memory + Offset; }
};

// Blocks of 4096, 16384, 32768 and 65536 bytes are cached (64 per class, the last returned is the first
// rented again); other sizes come from and go back to the heap. One instance serves the process.
class TScMemoryPool {
public:
  static constexpr int32_t ClassSizes[4] = {4096, 16384, 32768, 65536};
  static constexpr int CacheDepth = 64;

  TScMemoryPool() = default;
  ~TScMemoryPool();
  TScMemoryPool(const TScMemoryPool &) = delete;
  TScMemoryPool &operator=(const TScMemoryPool &) = delete;

  static int32_t RoundSize(int32_t Size);
  static int GetSizeIndex(int32_t Size);

  // At least Size bytes; a negative Size raises ArgumentException "Size".
  TScMemoryPiece Rent(int32_t Size);
  void Return(uint8_t *Memory, int32_t Size);
  // Count blocks of at least Size bytes each, or Count blocks back: the same as Count single calls in
  // a row (same order, same cache rules), with one round trip through the lock.
  void RentMany(int32_t Size, TScMemoryPiece *Pieces, int Count);
  void ReturnMany(const TScMemoryPiece *Pieces, int Count);

  // Blocks cached in a class, and blocks rented and not yet returned (for tests and statistics).
  int CachedCount(int SizeIndex);
  int64_t Outstanding() const { return FOutstanding.load(); }

  // The process-wide pool: made by the library's start-up step (or on first use before it), gone after
  // the shut-down step, when this answers null. Takes no lock once the pool exists.
  static TScMemoryPool *Instance();
  static void CreateInstance();
  static void FreeInstance();

private:
  std::mutex Lock;
  std::array<std::array<TScMemoryPiece, CacheDepth>, 4> Cache{};
  std::array<int32_t, 4> Counts{};
  std::atomic<int64_t> FOutstanding{0};
};

// Window operations; failures raise ArgumentException with the texts "Offset", "Memory" and
// "Destination too short".
struct TScMemoryRefHelper {
  static int32_t IndexOf(const TScMemoryRef &Ref, uint8_t Value);
  static int32_t IndexOf(const TScMemoryRef &Ref, int32_t Start, int32_t Count, uint8_t Value);
  static TScMemoryRef Slice(const TScMemoryRef &Ref, int32_t Start, int32_t Length);
  static TScMemoryRef Slice(const TScMemoryRef &Ref, int32_t Start);
  static void CopyTo(const TScMemoryRef &Source, const TScMemoryRef &Destination);
  static void CopyFrom(const void *Buffer, int32_t Count, const TScMemoryRef &Destination);
  // Copies Count bytes from Source.Offset + Start; the caller guarantees the window holds them.
  static void CopyToBuffer(const TScMemoryRef &Source, int32_t Start, void *Buffer, int32_t Count);
};

// A segment of a chain: one pooled block, the committed part of it, and the absolute position of its
// first byte in the byte stream that runs through the chain.
class TScBufferSegment {
public:
  TScBufferSegment() = default;
  ~TScBufferSegment();
  TScBufferSegment(const TScBufferSegment &) = delete;
  TScBufferSegment &operator=(const TScBufferSegment &) = delete;

  void SetOwnedMemory(const TScMemoryPiece &Piece);
  int32_t GetEnd() const { return End; }
  // A value above the block's size raises ArgumentException with an empty message.
  void SetEnd(int32_t Value);
  int32_t WritableBytes() const { return AvailableMemory.Count - End; }
  // Links Segment after this one and renumbers the running index of every later segment.
  void SetNext(TScBufferSegment *Segment);
  // Gives the block back to the pool and empties the segment for reuse.
  void ResetMemory();
  // Hands the block over to the caller (who gives it back to the pool) and empties the segment.
  TScMemoryPiece DetachMemory();

  static int64_t GetLength(const TScBufferSegment *StartSegment, int32_t StartIndex,
                           const TScBufferSegment *EndSegment, int32_t EndIndex);
  static int64_t GetLength(int64_t StartPosition, const TScBufferSegment *EndSegment, int32_t EndIndex);

  TScMemoryPiece OwnedMemory;
  TScMemoryRef Memory;
  TScMemoryRef AvailableMemory;
  TScBufferSegment *NextSegment = nullptr;
  int64_t RunningIndex = 0;

private:
  int32_t End = 0;
};

// Spare segment objects; owns what it holds, not what was popped.
class TScBufferSegmentStack {
public:
  explicit TScBufferSegmentStack(int32_t Capacity);
  ~TScBufferSegmentStack();
  TScBufferSegmentStack(const TScBufferSegmentStack &) = delete;
  TScBufferSegmentStack &operator=(const TScBufferSegmentStack &) = delete;

  void Push(TScBufferSegment *Segment);
  bool TryPop(TScBufferSegment *&Segment);
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(Items.size()); }

private:
  std::vector<TScBufferSegment *> Items;
  int32_t FCount = 0;
};

} // namespace bigcommerce
