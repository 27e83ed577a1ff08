// The process-wide block pool, window operations and buffer segments of the byte pipes.
#include "net/memory_pool.h"

#include <cstring>

#include "foundation/framework_exceptions.h"
#include "rtl/memory.h"
#include "rtl/startup.h"

namespace bigcommerce {

namespace {

std::mutex InstanceLock;
// Owns the pool; PoolPointer only publishes the same address for reads without the lock.
std::unique_ptr<TScMemoryPool> PoolInstance;
// The published instance, read without the lock by every segment that rents or returns a block.
std::atomic<TScMemoryPool *> PoolPointer{nullptr};
// Once FreeInstance has run, Instance stops creating a pool and returns null; only CreateInstance
// clears this flag.
bool PoolFinalized = false;

uint8_t *HeapBlock(int32_t Size) {
  return static_cast<uint8_t *>(GetMem(static_cast<size_t>(Size)));
}

void FreeBlock(uint8_t *Memory) {
  FreeMem(Memory);
}

} // namespace

// Frees only the cached blocks; blocks still rented out are not reached from here.
TScMemoryPool::~TScMemoryPool() {
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < Counts[c]; ++i)
      FreeBlock(Cache[c][i].Memory);
}

// Example: 100 becomes 4096, 5000 becomes 16384, 40000 becomes 65536, while 70000 is kept as
// asked.
int32_t TScMemoryPool::RoundSize(int32_t Size) {
  if (Size <= 4096)
    return 4096;
  if (Size <= 16384)
    return 16384;
  if (Size <= 32768)
    return 32768;
  return Size > 65536 ? Size : 65536;
}

// Returns -1 for any size outside ClassSizes; such blocks bypass the cache both when rented and
// when returned.
int TScMemoryPool::GetSizeIndex(int32_t Size) {
  for (int i = 0; i < 4; ++i)
    if (Size == ClassSizes[i])
      return i;
  return -1;
}

TScMemoryPiece TScMemoryPool::Rent(int32_t Size) {
  TScMemoryPiece piece;
  RentMany(Size, &piece, 1);
  return piece;
}

void TScMemoryPool::Return(uint8_t *Memory, int32_t Size) {
  TScMemoryPiece piece{Memory, Size};
  ReturnMany(&piece, 1);
}

// A negative size throws and a non-positive count rents nothing; cached blocks of the rounded size
// are taken first, newest first.
void TScMemoryPool::RentMany(int32_t Size, TScMemoryPiece *Pieces, int Count) {
  if (Size < 0)
    throw ArgumentException("Size");
  if (Count <= 0)
    return;
  Size = RoundSize(Size);
  int index = GetSizeIndex(Size);
  int cached = 0;
  if (index >= 0) {
    std::lock_guard<std::mutex> guard(Lock);
    for (; cached < Count && Counts[index] > 0; ++cached) {
      Pieces[cached] = Cache[index][--Counts[index]];
      // Clears the vacated slot so the cache keeps no pointer to a block now in use.
      Cache[index][Counts[index]] = TScMemoryPiece{};
    }
  }
  FOutstanding += cached;
  // Fresh blocks come from the heap outside the lock; a failure gives back what was already rented.
  for (int i = cached; i < Count; ++i) {
    try {
      Pieces[i] = TScMemoryPiece{HeapBlock(Size), Size};
    } catch (...) {
      // Counts the blocks already made, so that the ReturnMany below, which subtracts every block
      // it gets back, leaves the total as it was before the call.
      FOutstanding += i - cached;
      ReturnMany(Pieces, i);
      throw;
    }
  }
  FOutstanding += Count - cached;
}

void TScMemoryPool::ReturnMany(const TScMemoryPiece *Pieces, int Count) {
  int returned = 0;
  // Blocks the cache has no room for (or of no class size) are collected and freed after the lock.
  uint8_t *spill[64];
  int spilled = 0;
  auto flush = [&] {
    for (int i = 0; i < spilled; ++i)
      FreeBlock(spill[i]);
    spilled = 0;
  };
  // Works in batches of at most 64 spilled blocks: the lock is dropped to free each full batch,
  // then taken again for the rest.
  for (int from = 0; from < Count;) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      for (; from < Count && spilled < 64; ++from) {
        const TScMemoryPiece &p = Pieces[from];
        // Null pieces are skipped and not counted, so returning a partly filled array is allowed.
        if (!p.Memory)
          continue;
        ++returned;
        int index = GetSizeIndex(p.Size);
        // Example: with the 4096 class already holding CacheDepth blocks, a further 4096 block is
        // freed instead of cached.
        if (index >= 0 && Counts[index] < CacheDepth) {
          Cache[index][Counts[index]++] = p;
        } else {
          spill[spilled++] = p.Memory;
        }
      }
    }
    flush();
  }
  FOutstanding -= returned;
}

int TScMemoryPool::CachedCount(int SizeIndex) {
  std::lock_guard<std::mutex> guard(Lock);
  return Counts[SizeIndex];
}

TScMemoryPool *TScMemoryPool::Instance() {
  // The acquire load pairs with the release stores below, so a pointer seen here refers to a fully
  // built pool.
  if (TScMemoryPool *pool = PoolPointer.load(std::memory_order_acquire))
    return pool;
  std::lock_guard<std::mutex> guard(InstanceLock);
  // Rechecked under the lock so two racing callers create only one pool.
  if (!PoolInstance && !PoolFinalized) {
    PoolInstance = std::make_unique<TScMemoryPool>();
    PoolPointer.store(PoolInstance.get(), std::memory_order_release);
  }
  return PoolInstance.get();
}

void TScMemoryPool::CreateInstance() {
  std::lock_guard<std::mutex> guard(InstanceLock);
  PoolFinalized = false;
  if (!PoolInstance)
    PoolInstance = std::make_unique<TScMemoryPool>();
  PoolPointer.store(PoolInstance.get(), std::memory_order_release);
}

void TScMemoryPool::FreeInstance() {
  // The pool is destroyed after the lock is released, when this holder leaves scope.
  std::unique_ptr<TScMemoryPool> gone;
  {
    std::lock_guard<std::mutex> guard(InstanceLock);
    PoolFinalized = true;
    PoolPointer.store(nullptr, std::memory_order_release);
    gone = std::move(PoolInstance);
  }
}

BC_STARTUP(ScMemoryPool, sbNet + 50, TScMemoryPool::CreateInstance, TScMemoryPool::FreeInstance);

// --- windows ----------------------------------------------------------------------------------------

int32_t TScMemoryRefHelper::IndexOf(const TScMemoryRef &Ref, uint8_t Value) {
  return IndexOf(Ref, 0, Ref.Count, Value);
}

int32_t TScMemoryRefHelper::IndexOf(const TScMemoryRef &Ref, int32_t Start, int32_t Count, uint8_t Value) {
  // Start and Count must lie within the window; the result counts from Start, so a hit at Start
  // returns 0.
  if (!Ref.Memory || Count <= 0)
    return -1;
  const uint8_t *from = Ref.Memory + Ref.Offset + Start;
  const void *hit = std::memchr(from, Value, static_cast<size_t>(Count));
  return hit ? static_cast<int32_t>(static_cast<const uint8_t *>(hit) - from) : -1;
}

TScMemoryRef TScMemoryRefHelper::Slice(const TScMemoryRef &Ref, int32_t Start, int32_t Length) {
  // Written as subtractions so Start plus Length cannot overflow; for example, Count 10 allows
  // Start 4 with a Length of up to 6.
  if (Start < 0 || Length < 0 || Ref.Count < Start || Ref.Count - Start < Length)
    throw ArgumentException("Offset");
  return TScMemoryRef{Ref.Memory, Ref.Offset + Start, Length};
}

TScMemoryRef TScMemoryRefHelper::Slice(const TScMemoryRef &Ref, int32_t Start) {
  if (Start < 0 || Ref.Count < Start)
    throw ArgumentException("Offset");
  return TScMemoryRef{Ref.Memory, Ref.Offset + Start, Ref.Count - Start};
}

void TScMemoryRefHelper::CopyTo(const TScMemoryRef &Source, const TScMemoryRef &Destination) {
  if (!Source.Memory || !Destination.Memory)
    throw ArgumentException("Memory");
  if (Destination.Count < Source.Count)
    throw ArgumentException("Destination too short");
  // memmove, so the two windows may overlap; only Source.Count bytes are written.
  std::memmove(Destination.Data(), Source.Data(), static_cast<size_t>(Source.Count));
}

void TScMemoryRefHelper::CopyFrom(const void *Buffer, int32_t Count, const TScMemoryRef &Destination) {
  if (!Buffer || !Destination.Memory)
    throw ArgumentException("Memory");
  if (Count < 0 || Destination.Count < Count)
    throw ArgumentException("Destination too short");
  std::memcpy(Destination.Data(), Buffer, static_cast<size_t>(Count));
}

void TScMemoryRefHelper::CopyToBuffer(const TScMemoryRef &Source, int32_t Start, void *Buffer,
                                      int32_t Count) {
  if (!Source.Memory || !Buffer)
    throw ArgumentException("Memory");
  // Start and Count must stay inside Source; a non-positive Count copies nothing.
  if (Count > 0)
    std::memcpy(Buffer, Source.Data() + Start, static_cast<size_t>(Count));
}

// --- segments ---------------------------------------------------------------------------------------

TScBufferSegment::~TScBufferSegment() {
  // A pool already freed at shutdown yields null, and the block is then not returned.
  if (OwnedMemory.Memory)
    if (TScMemoryPool *pool = TScMemoryPool::Instance())
      pool->Return(OwnedMemory.Memory, OwnedMemory.Size);
}

void TScBufferSegment::SetOwnedMemory(const TScMemoryPiece &Piece) {
  OwnedMemory = Piece;
  AvailableMemory = TScMemoryRef{Piece.Memory, 0, Piece.Size};
}

void TScBufferSegment::SetEnd(int32_t Value) {
  if (Value < 0 || Value > AvailableMemory.Count)
    throw ArgumentException("");
  End = Value;
  // Memory is the used part of the block, its first Value bytes.
  Memory = TScMemoryRefHelper::Slice(AvailableMemory, 0, Value);
}

void TScBufferSegment::SetNext(TScBufferSegment *Segment) {
  NextSegment = Segment;
  // Recomputes RunningIndex along the rest of the chain. Example: this segment at 0 with End 100
  // gives the next one 100; if that one has End 50, the one after gets 150.
  for (TScBufferSegment *s = this; s->NextSegment; s = s->NextSegment)
    s->NextSegment->RunningIndex = s->RunningIndex + s->End;
}

void TScBufferSegment::ResetMemory() {
  if (OwnedMemory.Memory)
    if (TScMemoryPool *pool = TScMemoryPool::Instance())
      pool->Return(OwnedMemory.Memory, OwnedMemory.Size);
  OwnedMemory = TScMemoryPiece{};
  NextSegment = nullptr;
  RunningIndex = 0;
  End = 0;
  Memory = TScMemoryRef{};
  AvailableMemory = TScMemoryRef{};
}

TScMemoryPiece TScBufferSegment::DetachMemory() {
  TScMemoryPiece piece = OwnedMemory;
  OwnedMemory = TScMemoryPiece{};
  // Ownership is cleared first so ResetMemory does not return the block to the pool; the caller
  // now owns it.
  ResetMemory();
  return piece;
}

int64_t TScBufferSegment::GetLength(const TScBufferSegment *StartSegment, int32_t StartIndex,
                                    const TScBufferSegment *EndSegment, int32_t EndIndex) {
  // Positions are absolute, as running index plus index within the segment. Example: a start of
  // 100+10 and an end of 150+20 give 60.
  return (EndSegment->RunningIndex + EndIndex) - (StartSegment->RunningIndex + StartIndex);
}

int64_t TScBufferSegment::GetLength(int64_t StartPosition, const TScBufferSegment *EndSegment,
                                    int32_t EndIndex) {
  return EndSegment->RunningIndex + EndIndex - StartPosition;
}

TScBufferSegmentStack::TScBufferSegmentStack(int32_t Capacity)
    : Items(Capacity < 4 ? 4 : Capacity, nullptr) {}

TScBufferSegmentStack::~TScBufferSegmentStack() {
  // The stack owns the segments it holds; popped ones pass to the caller.
  for (int32_t i = 0; i < FCount; ++i)
    delete Items[i];
}

void TScBufferSegmentStack::Push(TScBufferSegment *Segment) {
  if (FCount == static_cast<int32_t>(Items.size()))
    Items.resize(Items.size() * 2, nullptr);
  Items[FCount++] = Segment;
}

bool TScBufferSegmentStack::TryPop(TScBufferSegment *&Segment) {
  if (FCount == 0) {
    Segment = nullptr;
    return false;
  }
  Segment = Items[--FCount];
  Items[FCount] = nullptr;
  return true;
}

} // namespace bigcommerce
