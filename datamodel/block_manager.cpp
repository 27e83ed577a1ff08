// The block manager (see block_manager.h).
#include "datamodel/block_manager.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <pthread.h>
#include <sys/mman.h>

#include "datamodel/mem_data_assert.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace bigcommerce {

// Block sizes are computed in 64 bits for every item count, so a request that does not fit is
// refused instead of allocating a block smaller than its items.
PBlockHeader TBlockManager::NewBlock(uint16_t itemCount) {
  const uint64_t bytes = sizeof(TBlockHeader) + uint64_t(itemCount) * ItemSize();
  if (bytes > 2147483647u)
    throw Exception(Format("Memory can't be allocated for %s rows, size of %s each",
                           {std::to_string(itemCount), std::to_string(RecordSize)}));
  auto *block = static_cast<PBlockHeader>(AllocBlockMemory(size_t(bytes)));
  if (!block)
    throw std::bad_alloc();
  return block;
}

namespace {
// Mappings given back are kept, up to a bound, for the next result: their pages are in memory already,
// so filling them again costs no page faults (a large result read again and again would otherwise map,
// fault in and clear its memory every time).
constexpr size_t KeptMappingBytes = size_t(64) << 20;
std::mutex KeptLock;
std::vector<std::pair<void *, size_t>> KeptMappings;
size_t KeptBytes = 0;

// A fork waits until no thread holds the lock, so the child's copy of it is free.
std::unique_lock<std::mutex> HoldKept() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork([] { KeptLock.lock(); }, [] { KeptLock.unlock(); }, [] { KeptLock.unlock(); });
  });
  return std::unique_lock<std::mutex>(KeptLock);
}
} // namespace

void *MapHugePageChunk(size_t bytes) {
  {
    auto hold = HoldKept();
    for (size_t i = KeptMappings.size(); i-- > 0;)
      if (KeptMappings[i].second == bytes) {
        void *base = KeptMappings[i].first;
        KeptMappings.erase(KeptMappings.begin() + std::ptrdiff_t(i));
        KeptBytes -= bytes;
        return base;
      }
  }
  void *base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED)
    return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the chunk is ordinary memory.
  madvise(base, bytes, MADV_HUGEPAGE);
#endif
  return base;
}

void UnmapHugePageChunk(void *base, size_t bytes) {
  {
    auto hold = HoldKept();
    if (KeptBytes + bytes <= KeptMappingBytes) {
      KeptMappings.emplace_back(base, bytes);
      KeptBytes += bytes;
      return;
    }
  }
  munmap(base, bytes);
}

size_t KeptHugePageChunkBytes() {
  auto hold = HoldKept();
  return KeptBytes;
}

namespace {
constexpr size_t ChunkSize = size_t(8) << 20;
// Block bytes a list takes from the C heap before its blocks come from chunks: small lists (most
// results) never map a chunk, and a large one leaves little of the C heap to be given back and faulted
// in again by the next one (chunks are kept for reuse, see MapHugePageChunk).
constexpr uint64_t HeapBytesBeforeChunks = uint64_t(256) << 10;
} // namespace

void *TBlockManager::AllocBlockMemory(size_t bytes) {
  bytes = (bytes + 15) & ~size_t(15);
  if (FHeapBytes < HeapBytesBeforeChunks || bytes > ChunkSize / 4) {
    FHeapBytes += bytes;
    return std::malloc(bytes);
  }
  if (FChunks.empty() || FChunks.back().Size - FChunks.back().Used < bytes) {
    void *base = MapHugePageChunk(ChunkSize);
    if (!base)
      return std::malloc(bytes);
    FChunks.push_back({static_cast<uint8_t *>(base), ChunkSize, 0, 0});
  }
  TChunk &chunk = FChunks.back();
  void *block = chunk.Base + chunk.Used;
  chunk.Used += bytes;
  ++chunk.Live;
  return block;
}

void TBlockManager::FreeBlockMemory(void *block) {
  auto *p = static_cast<uint8_t *>(block);
  for (size_t i = FChunks.size(); i-- > 0;) {
    TChunk &chunk = FChunks[i];
    if (p < chunk.Base || p >= chunk.Base + chunk.Size)
      continue;
    if (--chunk.Live == 0) {
      UnmapHugePageChunk(chunk.Base, chunk.Size);
      FChunks.erase(FChunks.begin() + std::ptrdiff_t(i));
    }
    return;
  }
  std::free(block);
}

PItemHeader TBlockManager::ItemAt(PBlockHeader block, int index) const {
  return reinterpret_cast<PItemHeader>(reinterpret_cast<uint8_t *>(block) + sizeof(TBlockHeader) +
                                       size_t(index) * ItemSize());
}

PItemHeader TBlockManager::FirstItem(PBlockHeader block) const {
  return ItemAt(block, 0);
}

void TBlockManager::AllocBlock(PBlockHeader &block, uint16_t itemCount, bool standAlone) {
  block = NewBlock(itemCount);
  block->ItemCount = itemCount;
  block->UsedItems = 0;
  block->Prev = nullptr;
  block->Next = nullptr;
  if (!standAlone) {
    block->Next = FirstBlock;
    if (FirstBlock)
      FirstBlock->Prev = block;
    FirstBlock = block;
  }
}

void TBlockManager::ReallocBlock(PBlockHeader &block, uint16_t itemCount) {
  PBlockHeader fresh = NewBlock(itemCount);
  std::memcpy(fresh, block, sizeof(TBlockHeader));
  fresh->ItemCount = itemCount;
  fresh->UsedItems = 0;
  if (fresh->Prev)
    fresh->Prev->Next = fresh;
  else if (FirstBlock == block)
    FirstBlock = fresh;
  if (fresh->Next)
    fresh->Next->Prev = fresh;
  FreeBlockMemory(block);
  block = fresh;
}

void TBlockManager::FreeBlock(PBlockHeader block, bool standAlone) {
  if (!standAlone) {
    if (block == FirstBlock) {
      FirstBlock = block->Next;
      if (FirstBlock)
        FirstBlock->Prev = nullptr;
    } else {
      if (block->Prev)
        block->Prev->Next = block->Next;
      if (block->Next)
        block->Next->Prev = block->Prev;
    }
  }
  FreeBlockMemory(block);
}

void TBlockManager::FreeAllBlocks() {
  // Oldest first: the newest blocks lie at the top of the heap, so freeing them last lets the C library
  // give the memory back in one trim instead of shrinking the heap once per block.
  PBlockHeader block = FirstBlock;
  while (block && block->Next)
    block = block->Next;
  while (block) {
    PBlockHeader newer = block->Prev;
    FreeBlockMemory(block);
    block = newer;
  }
  FirstBlock = nullptr;
  FirstFree = nullptr;
  FHeapBytes = 0;
}

void TBlockManager::AllocItem(PItemHeader &item) {
  if (!FirstFree) {
    PBlockHeader block;
    AllocBlock(block, DefaultItemCount);
    for (int i = 0; i < DefaultItemCount; ++i) {
      PItemHeader it = ItemAt(block, i);
      it->Prev = nullptr;
      it->Next = FirstFree;
      it->Block = block;
      it->Marker = FreeMarker;
      if (FirstFree)
        FirstFree->Prev = it;
      FirstFree = it;
    }
    block->UsedItems = 0;
  }
  item = FirstFree;
  MemDataAssert(item->Marker == FreeMarker, "AllocItem failed");
  item->Marker = UsedMarker;
  FirstFree = item->Next;
  if (FirstFree)
    FirstFree->Prev = nullptr;
  item->Block->UsedItems++;
}

void TBlockManager::FreeItem(PItemHeader item) {
  MemDataAssert(item->Marker == UsedMarker, "FreeItem failed");
  PBlockHeader block = item->Block;
  if (block->UsedItems != 1) {
    item->Marker = FreeMarker;
    item->Prev = nullptr;
    item->Next = FirstFree;
    if (FirstFree)
      FirstFree->Prev = item;
    FirstFree = item;
    block->UsedItems--;
    return;
  }
  // The block empties: check its other items first so a failed check leaves the lists intact.
  for (int i = 0; i < block->ItemCount; ++i) {
    PItemHeader it = ItemAt(block, i);
    if (it != item)
      MemDataAssert(it->Marker == FreeMarker, "FreeItem failed");
  }
  item->Marker = FreeMarker;
  for (int i = 0; i < block->ItemCount; ++i) {
    PItemHeader it = ItemAt(block, i);
    if (it == item)
      continue;
    if (it == FirstFree) {
      FirstFree = it->Next;
      if (FirstFree)
        FirstFree->Prev = nullptr;
    } else {
      if (it->Prev)
        it->Prev->Next = it->Next;
      if (it->Next)
        it->Next->Prev = it->Prev;
    }
  }
  FreeBlock(block);
}

void TBlockManager::PutRecord(PItemHeader item, const void *recBuf) const {
  std::memcpy(GetItemData(item), recBuf, RecordSize);
}

void TBlockManager::GetRecord(PItemHeader item, void *recBuf) const {
  std::memcpy(recBuf, GetItemData(item), RecordSize);
}

void TBlockManager::CopyRecord(PItemHeader sourceItem, PItemHeader destItem) const {
  std::memcpy(GetItemData(destItem), GetItemData(sourceItem), RecordSize);
}

} // namespace bigcommerce
