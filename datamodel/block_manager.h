// The block manager: memory of the rows of an in-memory record list. Rows are items (an item header
// followed by one record buffer) carved from blocks of 25; unused items wait on a free list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bigcommerce {

// A private anonymous mapping of `bytes`, advised to be backed by huge pages (or one of that size given
// back before, with whatever it held); nullptr when the system gives none. Given back with
// UnmapHugePageChunk, which keeps a few for reuse and unmaps the rest.
void *MapHugePageChunk(size_t bytes);
void UnmapHugePageChunk(void *base, size_t bytes);
// Bytes of the mappings kept for reuse (64 MiB at the most).
size_t KeptHugePageChunkBytes();

enum TItemStatus : uint8_t { isUnmodified = 0, isUpdated = 1, isAppended = 2, isDeleted = 3 };
enum TUpdateRecAction : uint8_t {
  urFail = 0,
  urAbort = 1,
  urSkip = 2,
  urRetry = 3,
  urApplied = 4,
  urNone = 5,
  urSuspended = 6
};
enum TItemFilterState : uint8_t { fsNotChecked = 0, fsNotOmitted = 1, fsOmitted = 2 };

// Headers keep their natural alignment and items are laid out on 8-byte steps, so every record
// buffer starts 8-byte aligned.
struct TBlockHeader {
  uint16_t ItemCount;
  uint16_t UsedItems;
  TBlockHeader *Prev;
  TBlockHeader *Next;
};

struct TItemHeader {
  TBlockHeader *Block;
  TItemHeader *Prev;
  TItemHeader *Next;
  TItemHeader *Rollback;
  TItemStatus Status;
  TUpdateRecAction UpdateResult;
  int32_t Order;
  int32_t OriginalOrder;
  uint8_t Marker;
  TItemFilterState FilterState;
};

using PBlockHeader = TBlockHeader *;
using PItemHeader = TItemHeader *;

class TBlockManager {
public:
  static constexpr uint8_t FreeMarker = 221;
  static constexpr uint8_t UsedMarker = 238;

  TBlockManager() = default;
  ~TBlockManager() { FreeAllBlocks(); }
  TBlockManager(const TBlockManager &) = delete;
  TBlockManager &operator=(const TBlockManager &) = delete;

  // A block of itemCount items of RecordSize bytes each; listed unless standAlone.
  void AllocBlock(PBlockHeader &block, uint16_t itemCount, bool standAlone = false);
  // Replaces the block by one of itemCount items in the same list position; contents are not kept.
  void ReallocBlock(PBlockHeader &block, uint16_t itemCount);
  void FreeBlock(PBlockHeader block, bool standAlone = false);
  void FreeAllBlocks();

  void AllocItem(PItemHeader &item);
  void FreeItem(PItemHeader item);
  void PutRecord(PItemHeader item, const void *recBuf) const;
  void GetRecord(PItemHeader item, void *recBuf) const;
  void CopyRecord(PItemHeader sourceItem, PItemHeader destItem) const;
  static uint8_t *GetItemData(PItemHeader item) {
    return reinterpret_cast<uint8_t *>(item) + sizeof(TItemHeader);
  }
  // The first item of a block; the others follow at ItemSize() steps.
  PItemHeader FirstItem(PBlockHeader block) const;
  uint64_t ItemSize() const { return (sizeof(TItemHeader) + uint64_t(RecordSize) + 7) & ~uint64_t(7); }

  uint32_t RecordSize = 0;
  PItemHeader FirstFree = nullptr;
  PBlockHeader FirstBlock = nullptr;
  const uint16_t DefaultItemCount = 25;

private:
  PBlockHeader NewBlock(uint16_t itemCount);
  PItemHeader ItemAt(PBlockHeader block, int index) const;

  // Once a list's blocks pass 256 KiB, further blocks are carved from large private mappings that
  // the kernel may back with huge pages, so filling a large result costs one page fault per 2 MiB
  // instead of one per 4 KiB page (none in a mapping kept from an earlier result); a mapping is given
  // back with its last block.
  struct TChunk {
    uint8_t *Base;
    size_t Size;
    size_t Used;
    size_t Live;
  };
  void *AllocBlockMemory(size_t bytes);
  void FreeBlockMemory(void *block);
  std::vector<TChunk> FChunks;
  uint64_t FHeapBytes = 0; // block bytes taken from the C heap since the list was last emptied
};

} // namespace bigcommerce
