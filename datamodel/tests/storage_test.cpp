// The block manager's items and blocks and the string heap's size classes and reference counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "datamodel/block_manager.h"
#include "datamodel/string_heap.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

int FreeListLength(const TBlockManager &bm) {
  int n = 0;
  for (PItemHeader it = bm.FirstFree; it; it = it->Next)
    ++n;
  return n;
}

TEST(BlockManager, ItemsComeFromBlocksOf25AndBlocksReturnWhenEmpty) {
  TBlockManager bm;
  bm.RecordSize = 12;
  std::vector<PItemHeader> items(26);
  for (auto &it : items)
    bm.AllocItem(it);
  // The free list is last-in first-out: a fresh block hands out its items from the highest address.
  EXPECT_GT(reinterpret_cast<uintptr_t>(items[0]), reinterpret_cast<uintptr_t>(items[1]));
  EXPECT_EQ(items[0]->Block, items[24]->Block);
  EXPECT_NE(items[0]->Block, items[25]->Block);
  EXPECT_EQ(items[25]->Block, bm.FirstBlock); // newest block heads the list
  EXPECT_EQ(items[0]->Block->UsedItems, 25);
  EXPECT_EQ(FreeListLength(bm), 24);
  for (auto *it : items)
    EXPECT_EQ(it->Marker, TBlockManager::UsedMarker);

  const uint8_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  bm.PutRecord(items[3], record);
  bm.CopyRecord(items[3], items[25]);
  uint8_t back[12] = {};
  bm.GetRecord(items[25], back);
  EXPECT_EQ(std::memcmp(back, record, 12), 0);

  // Emptying the first block releases it and takes its free items off the free list.
  PBlockHeader second = items[25]->Block;
  for (int i = 0; i < 25; ++i)
    bm.FreeItem(items[i]);
  EXPECT_EQ(bm.FirstBlock, second);
  EXPECT_EQ(bm.FirstBlock->Next, nullptr);
  EXPECT_EQ(FreeListLength(bm), 24);
  bm.FreeItem(items[25]);
  EXPECT_EQ(bm.FirstBlock, nullptr);
  EXPECT_EQ(bm.FirstFree, nullptr);
  PItemHeader a, b;
  bm.AllocItem(a);
  bm.AllocItem(b);
  EXPECT_EQ(FreeListLength(bm), 23);
  bm.FreeItem(a);
  EXPECT_THROW(bm.FreeItem(a), EAssertionFailed); // freed twice: the marker says so
  EXPECT_EQ(FreeListLength(bm), 24);
  bm.FreeItem(b);
}

TEST(BlockManager, BlockListAndReallocation) {
  TBlockManager bm;
  bm.RecordSize = 100;
  PBlockHeader b1, b2, b3, alone;
  bm.AllocBlock(b1, 4);
  bm.AllocBlock(b2, 4);
  bm.AllocBlock(b3, 4);
  bm.AllocBlock(alone, 2, true);
  EXPECT_EQ(bm.FirstBlock, b3);
  EXPECT_EQ(alone->Prev, nullptr);
  EXPECT_EQ(alone->Next, nullptr);
  // The middle block is replaced in place; the list still reads b3, new, b1.
  PBlockHeader middle = b2;
  bm.ReallocBlock(middle, 50);
  EXPECT_EQ(middle->ItemCount, 50);
  EXPECT_EQ(middle->UsedItems, 0);
  EXPECT_EQ(b3->Next, middle);
  EXPECT_EQ(middle->Next, b1);
  EXPECT_EQ(b1->Prev, middle);
  std::memset(bm.FirstItem(middle), 0, size_t(50) * bm.ItemSize()); // all 50 items fit (ASan)
  PBlockHeader head = b3;
  bm.ReallocBlock(head, 1);
  EXPECT_EQ(bm.FirstBlock, head);
  bm.ReallocBlock(alone, 3); // stand-alone: the list is not touched
  EXPECT_EQ(bm.FirstBlock, head);
  bm.FreeBlock(middle);
  EXPECT_EQ(head->Next, b1);
  EXPECT_EQ(b1->Prev, head);
  bm.FreeBlock(alone, true);
}

// Bytes of the process's mappings. Counting mapping lines instead would depend on whether freed
// neighbours happen to merge, which changes with the address layout of each run.
uint64_t MappedBytes() {
  FILE *f = std::fopen("/proc/self/maps", "r");
  uint64_t total = 0;
  unsigned long long from, to;
  char line[4096];
  while (f && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "%llx-%llx", &from, &to) == 2)
      total += to - from;
  if (f)
    std::fclose(f);
  return total;
}

// What is mapped apart from the mappings kept for reuse: a list or heap holding one of its 8 MiB
// mappings (not given back) would leave at least this much more mapped.
uint64_t MappedNotKept() {
  return MappedBytes() - KeptHugePageChunkBytes();
}
constexpr uint64_t MappingSlack = uint64_t(4) << 20;

TEST(BlockManager, LargeListsKeepEveryRecordApartAndGiveTheirMemoryBack) {
  // Tens of MiB of rows: the blocks past the first MiBs come from large mappings. Every record keeps
  // its own bytes through frees and new items in between, and emptying the list returns the mappings.
  const uint64_t baseline = MappedNotKept();
  TBlockManager bm;
  bm.RecordSize = 1000;
  std::vector<PItemHeader> items(60000);
  const auto fill = [&](size_t i) { std::memset(TBlockManager::GetItemData(items[i]), int(i * 7 % 251), 1000); };
  const auto intact = [&](size_t i) {
    const uint8_t *p = TBlockManager::GetItemData(items[i]);
    return p[0] == uint8_t(i * 7 % 251) && p[999] == uint8_t(i * 7 % 251) && p[500] == uint8_t(i * 7 % 251);
  };
  for (size_t i = 0; i < items.size(); ++i) {
    bm.AllocItem(items[i]);
    fill(i);
  }
  EXPECT_GT(MappedNotKept(), baseline + MappingSlack) << "a list of 60 MiB maps memory of its own";
  for (size_t i = 0; i < items.size(); ++i)
    ASSERT_TRUE(intact(i)) << i;
  // Whole blocks freed here and there (every other group of 25), then new items in their place.
  for (size_t i = 0; i < items.size(); ++i)
    if ((i / 25) % 2 == 1)
      bm.FreeItem(items[i]);
  for (size_t i = 0; i < items.size(); ++i)
    if ((i / 25) % 2 == 1) {
      bm.AllocItem(items[i]);
      fill(i);
    }
  for (size_t i = 0; i < items.size(); ++i)
    ASSERT_TRUE(intact(i)) << i;
  for (auto *it : items)
    bm.FreeItem(it);
  EXPECT_EQ(bm.FirstBlock, nullptr);
  EXPECT_LT(MappedNotKept(), baseline + MappingSlack) << "the list's mappings go back with its last block";
  // Filled again after it was emptied, then freed at once.
  for (size_t i = 0; i < items.size(); ++i) {
    bm.AllocItem(items[i]);
    fill(i);
  }
  for (size_t i = 0; i < items.size(); i += 997)
    ASSERT_TRUE(intact(i)) << i;
  bm.FreeAllBlocks();
  EXPECT_LT(MappedNotKept(), baseline + MappingSlack);
}

TEST(BlockManager, MappingsGivenBackAreKeptUpToABoundAndReused) {
  // A mapping given back is handed out again for the next request of its size; past the bound the rest
  // go back to the system.
  const size_t size = size_t(2) << 20;
  const uint64_t baseline = MappedNotKept();
  void *first = MapHugePageChunk(size);
  ASSERT_NE(first, nullptr);
  static_cast<uint8_t *>(first)[0] = 1;
  UnmapHugePageChunk(first, size);
  void *again = MapHugePageChunk(size);
  EXPECT_EQ(again, first);
  UnmapHugePageChunk(again, size);
  std::vector<void *> many(40);
  for (void *&m : many)
    ASSERT_NE(m = MapHugePageChunk(size), nullptr);
  for (void *m : many)
    UnmapHugePageChunk(m, size);
  EXPECT_LE(KeptHugePageChunkBytes(), size_t(64) << 20);
  EXPECT_LT(MappedNotKept(), baseline + MappingSlack);
}

TEST(BlockManager, OversizedBlocksAreRefused) {
  TBlockManager bm;
  bm.RecordSize = 2147483647u / 201; // 201 items overflow 31 bits with their headers
  PBlockHeader block = nullptr;
  try {
    bm.AllocBlock(block, 201);
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Memory can't be allocated for 201 rows, size of 10683998 each");
  }
  EXPECT_EQ(bm.FirstBlock, nullptr);
  // Few items of a huge record overflow as well; a reallocation is refused and keeps its block.
  bm.RecordSize = 400000000;
  EXPECT_THROW(bm.AllocBlock(block, 6), Exception);
  bm.RecordSize = 10;
  bm.AllocBlock(block, 2);
  bm.RecordSize = 400000000;
  PBlockHeader kept = block;
  EXPECT_THROW(bm.ReallocBlock(block, 60), Exception);
  EXPECT_EQ(block, kept);
  EXPECT_EQ(bm.FirstBlock, kept);
}

TEST(StringHeap, SizeClassesAndReuse) {
  TStringHeap heap;
  EXPECT_TRUE(heap.IsEmpty());
  EXPECT_EQ(heap.AllocStr(0), nullptr);
  EXPECT_EQ(heap.AllocStr(-5), nullptr);
  heap.DisposeBuf(nullptr);
  heap.AddRefStr(nullptr);

  const struct {
    int32_t Request, BlockSize;
    bool Large;
  } cases[] = {{1, 8, false},       {8, 8, false},       {9, 16, false},
               {1999, 2000, false}, {2000, 2000, false}, {2001, 2001, true}};
  for (const auto &c : cases) {
    TStringHeap h;
    void *p = h.AllocStr(c.Request);
    EXPECT_EQ(TStringHeap::BlockSize(p), c.BlockSize) << c.Request;
    EXPECT_EQ(TStringHeap::RefCount(p), 101);
    EXPECT_EQ(h.GetHasLargeBlocks(), c.Large) << c.Request;
    std::memset(p, 0x5A, size_t(c.Request));
    h.DisposeBuf(p);
  }

  void *one = heap.AllocStr(1);
  heap.DisposeBuf(one);
  EXPECT_EQ(heap.AllocStr(5), one); // same class, same block

  heap.AddRefStr(one);
  EXPECT_EQ(TStringHeap::RefCount(one), 102);
  heap.DisposeBuf(one);
  EXPECT_EQ(TStringHeap::RefCount(one), 101);
  EXPECT_NE(heap.AllocStr(8), one); // still in use
  heap.DisposeBuf(one);
  EXPECT_EQ(TStringHeap::RefCount(one), 100);
  EXPECT_THROW(heap.DisposeBuf(one), EAssertionFailed);
  EXPECT_THROW(heap.AddRefStr(one), EAssertionFailed);
  EXPECT_EQ(heap.AllocStr(8), one);
}

TEST(StringHeap, ChunkTailsAndLastBlockGrowth) {
  TStringHeap heap;
  // 16376 bytes per chunk: eight 2000-byte blocks take 16048, leaving 328.
  std::vector<void *> blocks;
  for (int i = 0; i < 8; ++i)
    blocks.push_back(heap.AllocStr(2000));
  // A request that no longer fits turns the 328-byte tail into a free block of class 40 (320 bytes).
  void *big = heap.AllocStr(1000);
  void *tail = heap.AllocStr(320);
  EXPECT_EQ(static_cast<uint8_t *>(tail), static_cast<uint8_t *>(blocks[7]) + 2000 + 6);
  EXPECT_EQ(TStringHeap::BlockSize(tail), 320);
  EXPECT_NE(tail, big);

  // A block carved with fewer than 14 bytes left takes over the remaining 8: 16376 = 8 * 2006 + 328,
  // then 312 + 6 leaves 10 bytes, of which 8 join the block.
  TStringHeap h2;
  for (int i = 0; i < 8; ++i)
    h2.AllocStr(2000);
  void *last = h2.AllocStr(312);
  EXPECT_EQ(TStringHeap::BlockSize(last), 320);
  void *next = h2.AllocStr(8);
  EXPECT_NE(static_cast<uint8_t *>(next), static_cast<uint8_t *>(last) + 326); // a new chunk was started
  h2.DisposeBuf(last);
  EXPECT_EQ(h2.AllocStr(313), last); // filed under the larger class it grew into
}

TEST(StringHeap, LargeHeapsKeepEveryValueApartAndGiveTheirMemoryBack) {
  // 12 MiB of values: the chunks past the first 256 KiB are carved from mappings. Every value keeps its
  // own bytes through disposals and new values in between, and Clear returns the mappings; the heap
  // is filled again after each Clear.
  const uint64_t baseline = MappedNotKept();
  TStringHeap heap;
  std::vector<uint8_t *> values(60000);
  const auto size = [](size_t i) { return int32_t(120 + i % 97); };
  const auto fill = [&](size_t i) { std::memset(values[i], int(i * 7 % 251), size_t(size(i))); };
  const auto intact = [&](size_t i) {
    const uint8_t *p = values[i];
    const uint8_t mark = uint8_t(i * 7 % 251);
    return p[0] == mark && p[size(i) / 2] == mark && p[size(i) - 1] == mark &&
           TStringHeap::BlockSize(p) >= size(i) && TStringHeap::RefCount(p) == TStringHeap::FirstHolder;
  };
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<uint8_t *>(heap.AllocStr(size(i)));
      fill(i);
    }
    EXPECT_GT(MappedNotKept(), baseline + MappingSlack) << "a heap of 12 MiB maps memory of its own";
    for (size_t i = 0; i < values.size(); ++i)
      ASSERT_TRUE(intact(i)) << round << " " << i;
    for (size_t i = 1; i < values.size(); i += 3)
      heap.DisposeBuf(values[i]);
    for (size_t i = 1; i < values.size(); i += 3) {
      values[i] = static_cast<uint8_t *>(heap.AllocStr(size(i)));
      fill(i);
    }
    for (size_t i = 0; i < values.size(); ++i)
      ASSERT_TRUE(intact(i)) << round << " " << i;
    heap.Clear();
    EXPECT_TRUE(heap.IsEmpty());
    EXPECT_LT(MappedNotKept(), baseline + MappingSlack) << "Clear gives the mappings back";
  }
}

TEST(StringHeap, StringsAndClear) {
  TStringHeap heap;
  char *s = heap.NewStr("abc\0def", -1);
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(heap.NewStr(nullptr, 3), nullptr);
  int32_t len = 6;
  char *t = heap.NewStrTrimmed("ab \0 x", len);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(std::memcmp(t, "ab \0 x", 7), 0);
  len = 5;
  t = heap.NewStrTrimmed("ab \0 ", len);
  EXPECT_EQ(len, 2);
  EXPECT_STREQ(t, "ab");
  char16_t *w = heap.NewWideStr(u"h\u00e9llo", 3);
  EXPECT_EQ(std::u16string(w), u"h\u00e9l");
  len = -1;
  w = heap.NewWideStrTrimmed(u"xy  ", len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::u16string(w), u"xy");

  void *large = heap.AllocStr(5000);
  EXPECT_TRUE(heap.GetHasLargeBlocks());
  heap.Clear();
  EXPECT_TRUE(heap.IsEmpty());
  EXPECT_FALSE(heap.GetHasLargeBlocks());
  std::memset(large, 1, 5000); // large values survive Clear until disposed
  heap.DisposeBuf(large);
  heap.Clear(); // empty: nothing to do

  heap.SetThreadSafety(true);
  EXPECT_TRUE(heap.GetThreadSafe());
  EXPECT_THROW(heap.SetThreadSafety(true), EAssertionFailed);
  heap.DisposeBuf(heap.AllocStr(10));
  heap.SetThreadSafety(false);
  EXPECT_FALSE(heap.GetThreadSafe());
}

} // namespace
