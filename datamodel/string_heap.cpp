// The string heap (see string_heap.h). A value is preceded by a 32-bit size and a 16-bit reference
// count; values are not aligned, so every header and link access goes through memcpy.
#include "datamodel/string_heap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "datamodel/block_manager.h"
#include "datamodel/data_helpers.h"
#include "datamodel/mem_data_assert.h"

namespace bigcommerce {

namespace {
constexpr int HeaderSize = 6;
constexpr size_t MappingSize = size_t(8) << 20;
// Chunks a heap takes from the C heap before it carves them from mappings: small results never map, and
// a large one leaves little of the C heap to be given back and faulted in again by the next one (the
// mappings are kept for reuse, see MapHugePageChunk).
constexpr int32_t HeapChunksBeforeMappings = int32_t((size_t(256) << 10) / TStringHeap::ChunkSize);

template <typename T> T Load(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T> void Store(uint8_t *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

int32_t SizeOf(const uint8_t *buf) {
  return Load<int32_t>(buf - 6);
}
void SetSize(uint8_t *buf, int32_t size) {
  Store(buf - 6, size);
}
uint16_t CountOf(const uint8_t *buf) {
  return Load<uint16_t>(buf - 2);
}
void SetCount(uint8_t *buf, uint16_t count) {
  Store(buf - 2, count);
}

// Holds the heap's lock, when it has one, for the scope.
class HeapGuard {
public:
  explicit HeapGuard(std::recursive_mutex *lock) : Lock(lock) {
    if (Lock)
      Lock->lock();
  }
  ~HeapGuard() {
    if (Lock)
      Lock->unlock();
  }

private:
  std::recursive_mutex *Lock;
};
} // namespace

TStringHeap::~TStringHeap() {
  Clear();
}

int32_t TStringHeap::BlockSize(const void *buf) {
  return SizeOf(static_cast<const uint8_t *>(buf));
}
uint16_t TStringHeap::RefCount(const void *buf) {
  return CountOf(static_cast<const uint8_t *>(buf));
}

void TStringHeap::NewChunk() {
  uint8_t *chunk = nullptr;
  if (HeapChunks >= HeapChunksBeforeMappings) {
    if (Mappings.empty() || MappingSize - MappingUsed < size_t(ChunkSize)) {
      Mappings.reserve(Mappings.size() + 1);
      if (void *base = MapHugePageChunk(MappingSize)) {
        Mappings.push_back(static_cast<uint8_t *>(base));
        MappingUsed = 0;
      }
    }
    if (!Mappings.empty() && MappingSize - MappingUsed >= size_t(ChunkSize)) {
      chunk = Mappings.back() + MappingUsed;
      MappingUsed += size_t(ChunkSize);
    }
  }
  if (!chunk) {
    chunk = static_cast<uint8_t *>(std::malloc(ChunkSize));
    if (!chunk)
      throw std::bad_alloc();
    ++HeapChunks;
  }
  Store(chunk, Root);
  Root = chunk;
  FreeSpace = ChunkSpace;
}

bool TStringHeap::InMapping(const uint8_t *chunk) const {
  for (const uint8_t *mapping : Mappings)
    if (chunk >= mapping && chunk < mapping + MappingSize)
      return true;
  return false;
}

void TStringHeap::PushFree(uint8_t *buf, int index) {
  Store(buf, SmallTab[index]);
  SmallTab[index] = buf;
}

void *TStringHeap::AllocStr(int32_t size) {
  if (size <= 0)
    return nullptr;
  HeapGuard guard(Lock.get());
  Empty = false;
  const int index = int((int64_t(size) + 7) / 8);
  uint8_t *buf;
  if (IsSmallIndex(index)) {
    if (SmallTab[index]) {
      buf = SmallTab[index];
      SmallTab[index] = Load<uint8_t *>(buf);
      SetCount(buf, uint16_t(CountOf(buf) + 1));
      return buf;
    }
    size = index * 8;
    if (!Root) {
      NewChunk();
    } else if (FreeSpace < size + HeaderSize) {
      // The unused tail of the chunk becomes a free block of the largest class that fits.
      const int tailIndex = (FreeSpace - HeaderSize) / 8;
      if (tailIndex > 0) {
        uint8_t *tail = Root + (ChunkSpace + 8 - FreeSpace) + HeaderSize;
        SetSize(tail, tailIndex * 8);
        SetCount(tail, FreeCount);
        PushFree(tail, tailIndex);
      }
      NewChunk();
    }
    buf = Root + (ChunkSpace + 8 - FreeSpace) + HeaderSize;
    SetSize(buf, size);
    FreeSpace -= size + HeaderSize;
    if (FreeSpace < 14) {
      // Too little is left for another block: the last block takes the rest when it stays small.
      const int32_t rest = FreeSpace & ~7;
      if (size + rest <= 2000)
        SetSize(buf, size + rest);
      NewChunk();
    }
  } else {
    auto *block = static_cast<uint8_t *>(std::malloc(size_t(size) + HeaderSize));
    if (!block)
      throw std::bad_alloc();
    buf = block + HeaderSize;
    SetSize(buf, size);
    HasLargeBlocks = true;
  }
  SetCount(buf, FirstHolder);
  return buf;
}

void TStringHeap::DisposeBuf(void *p) {
  if (!p)
    return;
  HeapGuard guard(Lock.get());
  auto *buf = static_cast<uint8_t *>(p);
  const uint16_t count = CountOf(buf);
  if (count < FirstHolder)
    MemDataAssertFailed("DisposeBuf failed");
  if (count > FirstHolder) {
    SetCount(buf, uint16_t(count - 1));
    return;
  }
  const int index = int((int64_t(SizeOf(buf)) + 7) / 8);
  if (index == 0)
    MemDataAssertFailed("SmallTab in DisposeBuf failed");
  SetCount(buf, FreeCount);
  if (IsSmallIndex(index))
    PushFree(buf, index);
  else
    std::free(buf - HeaderSize);
}

void TStringHeap::AddRefStr(void *p) {
  if (!p)
    return;
  auto *buf = static_cast<uint8_t *>(p);
  const uint16_t count = CountOf(buf);
  if (count < FirstHolder)
    MemDataAssertFailed("AddRefStr failed");
  SetCount(buf, uint16_t(count + 1));
}

char *TStringHeap::NewStr(const char *src, int32_t len) {
  if (!src)
    return nullptr;
  if (len < 0)
    len = int32_t(std::strlen(src));
  auto *dest = static_cast<char *>(AllocStr(len + 1));
  std::memcpy(dest, src, size_t(len));
  dest[len] = 0;
  return dest;
}

char *TStringHeap::NewStrTrimmed(const char *src, int32_t &len) {
  if (!src)
    return nullptr;
  if (len < 0)
    len = int32_t(std::strlen(src));
  while (len > 0 && (src[len - 1] == ' ' || src[len - 1] == 0))
    --len;
  return NewStr(src, len);
}

char16_t *TStringHeap::NewWideStr(const char16_t *src, int32_t len) {
  if (!src)
    return nullptr;
  if (len < 0)
    len = WideStrLen(src);
  auto *dest = static_cast<char16_t *>(AllocStr((len + 1) * 2));
  std::memcpy(dest, src, size_t(len) * 2);
  dest[len] = 0;
  return dest;
}

char16_t *TStringHeap::NewWideStrTrimmed(const char16_t *src, int32_t &len) {
  if (!src)
    return nullptr;
  if (len < 0)
    len = WideStrLen(src);
  while (len > 0 && (src[len - 1] == u' ' || src[len - 1] == 0))
    --len;
  return NewWideStr(src, len);
}

void TStringHeap::Clear() {
  if (Empty)
    return;
  HeapGuard guard(Lock.get());
  // Chunks are freed oldest first. The newest chunk usually borders the top of the C heap: freed
  // first, each chunk after it would shrink the heap again by one chunk, a system call (and a TLB
  // flush on every processor the process runs on) per chunk. Oldest first, the freed chunks join
  // one free area that the newest chunk's free returns in a single shrink.
  uint8_t *oldest = nullptr;
  while (Root) {
    uint8_t *prev = Load<uint8_t *>(Root);
    Store(Root, oldest);
    oldest = Root;
    Root = prev;
  }
  while (oldest) {
    uint8_t *next = Load<uint8_t *>(oldest);
    if (!InMapping(oldest))
      std::free(oldest);
    oldest = next;
  }
  for (uint8_t *mapping : Mappings)
    UnmapHugePageChunk(mapping, MappingSize);
  Mappings.clear();
  MappingUsed = 0;
  HeapChunks = 0;
  FreeSpace = ChunkSpace;
  std::memset(SmallTab, 0, sizeof SmallTab);
  Empty = true;
  HasLargeBlocks = false;
}

void TStringHeap::SetThreadSafety(bool value) {
  if (value) {
    MemDataAssert(!Lock, "SetThreadSafety failed");
    Lock = std::make_unique<std::recursive_mutex>();
  } else {
    Lock.reset();
  }
}

} // namespace bigcommerce
