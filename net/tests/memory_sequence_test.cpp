// The block pool, windows and segments, and read-only sequences checked against a flat copy of the
// same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/sc_errors.h"
#include "foundation/framework_exceptions.h"
#include "net/read_only_sequence.h"
#include "net/tests/net_test_util.h"

using namespace bigcommerce;

namespace {

using bigcommerce::testing::ClassAndMessageOf;

// A chain of segments holding the given committed lengths, filled from `bytes` in order.
struct Chain {
  std::vector<std::unique_ptr<TScBufferSegment>> Segments;
  std::vector<uint8_t> Bytes;

  // Each segment's block comes from the shared pool, and only the first length bytes are filled.
  // SetNext links each segment to the one before it, so RunningIndex counts the bytes that come
  // earlier in the chain.
  Chain(const std::vector<int32_t> &lengths, std::mt19937 &rng) {
    for (int32_t length : lengths) {
      auto s = std::make_unique<TScBufferSegment>();
      s->SetOwnedMemory(TScMemoryPool::Instance()->Rent(length));
      for (int32_t i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(rng() % 16); // a small alphabet, so searches hit and miss
        s->AvailableMemory.Memory[i] = b;
        Bytes.push_back(b);
      }
      s->SetEnd(length);
      if (!Segments.empty())
        Segments.back()->SetNext(s.get());
      Segments.push_back(std::move(s));
    }
  }
  TScBufferSegment *operator[](size_t i) { return Segments[i].get(); }
};

// A flat copy via ToArray, for comparison with the model.
std::vector<uint8_t> Flat(const TScReadOnlySequence &s) {
  TBytes b;
  s.ToArray(b);
  return std::vector<uint8_t>(b.data(), b.data() + b.size());
}

// Offset from the chain's first byte, so positions in different segments can be compared.
int64_t Abs(const TScSequencePosition &p) {
  return p.Segment->RunningIndex + p.Index;
}

} // namespace

TEST(MemoryPool, SizeClassesAndReuse) {
  TScMemoryPool pool;
  struct {
    int32_t asked, got;
  } cases[] = {{0, 4096}, {1, 4096}, {4096, 4096}, {4097, 16384}, {32769, 65536}, {70000, 70000}};
  for (auto c : cases) {
    TScMemoryPiece p = pool.Rent(c.asked);
    EXPECT_EQ(p.Size, c.got) << c.asked;
    pool.Return(p.Memory, p.Size);
  }
  // The 70000-byte block was freed, the class blocks are cached and come back last-in first-out.
  EXPECT_EQ(pool.CachedCount(0), 1);
  TScMemoryPiece a = pool.Rent(10), b = pool.Rent(10);
  pool.Return(b.Memory, b.Size);
  // Rent(100) gets back b, the last block returned, since the cache is last-in first-out.
  EXPECT_EQ(pool.Rent(100).Memory, b.Memory);
  pool.Return(b.Memory, b.Size);
  pool.Return(a.Memory, a.Size);
  // A null return is ignored, so the count stays 2.
  pool.Return(nullptr, 4096);
  EXPECT_EQ(pool.CachedCount(0), 2);

  std::vector<TScMemoryPiece> many;
  // CacheDepth+1 blocks come back, but the cache keeps only CacheDepth and frees the extra one.
  for (int i = 0; i < TScMemoryPool::CacheDepth + 1; ++i)
    many.push_back(pool.Rent(16384));
  for (auto &p : many)
    pool.Return(p.Memory, p.Size);
  EXPECT_EQ(pool.CachedCount(1), TScMemoryPool::CacheDepth);
  EXPECT_EQ(ClassAndMessageOf([&] { pool.Rent(-1); }), "ArgumentException: Size");
}

// Renting and returning many blocks at once behaves as the same single calls in a row: last returned
// first rented, cached blocks before fresh ones, the 64-block depth, odd sizes freed, nil ignored.
TEST(MemoryPool, ManyAtOnceMatchSingleCalls) {
  TScMemoryPool pool;
  std::vector<TScMemoryPiece> blocks(5);
  for (auto &b : blocks)
    b = pool.Rent(4096);
  pool.ReturnMany(blocks.data(), 5);
  EXPECT_EQ(pool.CachedCount(0), 5);
  EXPECT_EQ(pool.Outstanding(), 0);

  TScMemoryPiece got[7];
  pool.RentMany(100, got, 7);
  // The five cached blocks come back in reverse order of return, and the last two are fresh
  // blocks.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(got[i].Memory, blocks[4 - i].Memory) << i;
  for (auto &g : got)
    EXPECT_EQ(g.Size, 4096);
  EXPECT_EQ(pool.CachedCount(0), 0);
  // Outstanding counts blocks rented and not yet returned.
  EXPECT_EQ(pool.Outstanding(), 7);

  // 7 class blocks, a nil entry and a 70000-byte block, with 60 cached already: four fit, the rest
  // are freed.
  std::vector<TScMemoryPiece> filler(60);
  pool.RentMany(4096, filler.data(), 60);
  pool.ReturnMany(filler.data(), 60);
  TScMemoryPiece odd[2];
  pool.RentMany(70000, &odd[1], 1);
  EXPECT_EQ(odd[1].Size, 70000);
  // Traced: 60 cached plus got[0..3] reaches the 64-block depth. got[4..6] are freed, odd[0] is
  // null and skipped, and odd[1] has an odd size and is freed.
  pool.ReturnMany(got, 7);
  pool.ReturnMany(odd, 2);
  EXPECT_EQ(pool.CachedCount(0), TScMemoryPool::CacheDepth);
  EXPECT_EQ(pool.Rent(1).Memory, got[3].Memory); // the last one that still fitted
  EXPECT_EQ(pool.Outstanding(), 1);
  EXPECT_EQ(ClassAndMessageOf([&] { pool.RentMany(-1, got, 1); }), "ArgumentException: Size");
  // A count of zero rents nothing.
  pool.RentMany(4096, got, 0);
  EXPECT_EQ(pool.Outstanding(), 1);
}

TEST(MemoryPool, WindowsSegmentsAndStack) {
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A window of 4 bytes starting at offset 2 covers values 3 to 6. IndexOf counts from the
  // window's start, so 5 is at 2 and 8, outside the window, gives -1.
  TScMemoryRef ref{block, 2, 4};
  EXPECT_EQ(TScMemoryRefHelper::IndexOf(ref, 5), 2);
  EXPECT_EQ(TScMemoryRefHelper::IndexOf(ref, 8), -1);
  EXPECT_EQ(TScMemoryRefHelper::IndexOf(TScMemoryRef{}, 0), -1);
  // Slicing at offset == Count gives an empty window. A larger offset, or offset plus count past
  // the end, throws.
  EXPECT_EQ(TScMemoryRefHelper::Slice(ref, 4).Count, 0);
  EXPECT_EQ(ClassAndMessageOf([&] { TScMemoryRefHelper::Slice(ref, 5); }), "ArgumentException: Offset");
  EXPECT_EQ(ClassAndMessageOf([&] { TScMemoryRefHelper::Slice(ref, 1, 4); }), "ArgumentException: Offset");
  uint8_t small[2];
  EXPECT_EQ(ClassAndMessageOf([&] {
              // The destination must be at least as long as the source, and an empty destination
              // is reported as "Memory".
              TScMemoryRefHelper::CopyTo(ref, TScMemoryRef{small, 0, 2});
            }),
            "ArgumentException: Destination too short");
  EXPECT_EQ(ClassAndMessageOf([&] { TScMemoryRefHelper::CopyTo(ref, TScMemoryRef{}); }),
            "ArgumentException: Memory");

  TScBufferSegment a, b, c;
  // Rent(0) gives a 4096-byte block, so the end may be 4096 but not 4097.
  a.SetOwnedMemory(TScMemoryPool::Instance()->Rent(0));
  a.SetEnd(4096);
  EXPECT_EQ(ClassAndMessageOf([&] { a.SetEnd(4097); }), "ArgumentException: ");
  a.SetEnd(10);
  // b is empty, so c begins at the same running index as b, 10.
  b.SetEnd(0);
  a.SetNext(&b);
  b.SetNext(&c);
  EXPECT_EQ(b.RunningIndex, 10);
  EXPECT_EQ(c.RunningIndex, 10);
  a.SetEnd(25);
  a.SetNext(&b); // relinking in the middle renumbers every later segment
  EXPECT_EQ(c.RunningIndex, 25);
  a.SetNext(nullptr);
  b.SetNext(nullptr);

  TScBufferSegmentStack stack(2);
  // A request for 2 gets capacity 4, which grows to 8 once 5 segments are pushed.
  EXPECT_EQ(stack.Capacity(), 4);
  TScBufferSegment *popped = &a;
  // A failed pop sets the output to nullptr.
  EXPECT_FALSE(stack.TryPop(popped));
  EXPECT_EQ(popped, nullptr);
  for (int i = 0; i < 5; ++i)
    stack.Push(new TScBufferSegment());
  EXPECT_EQ(stack.Capacity(), 8);
  ASSERT_TRUE(stack.TryPop(popped));
  delete popped; // the rest are freed by the stack
}

TEST(ReadOnlySequence, TenAndFiveBytes) {
  std::mt19937 rng(1);
  Chain chain({10, 5}, rng);
  TScReadOnlySequence seq(chain[0], 0, chain[1], 5);
  EXPECT_EQ(seq.Length(), 15);
  // Offset 10 resolves to the start of the second segment, while Slice(0, 10) ends at offset 10 of
  // the first.
  EXPECT_EQ(seq.GetPosition(10), (TScSequencePosition{chain[1], 0}));
  EXPECT_EQ(seq.Slice(0, 10)->GetEnd(), (TScSequencePosition{chain[0], 10}));
  EXPECT_EQ(ClassAndMessageOf([&] { seq.GetPosition(16); }), "ArgumentException: ");
  // A negative start is refused, and so is an end position placed before the start.
  EXPECT_EQ(ClassAndMessageOf([&] { seq.Slice(-1, 0); }), "ArgumentException: Start, Count");
  EXPECT_EQ(ClassAndMessageOf([&] { seq.Slice(seq.GetEnd(), seq.GetStart()); }),
            "ArgumentException: Position out of range");

  // An empty sequence yields one empty piece, then reports that no more follow.
  TScReadOnlySequence empty(chain[0], 3, chain[0], 3);
  TScSequencePosition p = empty.GetStart();
  TScMemoryRef m;
  EXPECT_TRUE(empty.TryGetNext(p, m));
  EXPECT_EQ(m.Count, 0);
  EXPECT_FALSE(empty.TryGetNext(p, m));

  // An end segment that cannot be reached from the start.
  Chain other({4}, rng);
  TScReadOnlySequence broken(chain[1], 0, other[0], 2);
  TBytes out;
  EXPECT_EQ(ClassAndMessageOf([&] { broken.ToArray(out); }),
            "InvalidOperationException: End position was not reached during enumeration");
}

TEST(ReadOnlySequence, MatchesAFlatModel) {
  // A fixed seed makes every round reproducible.
  std::mt19937 rng(20261212);
  for (int round = 0; round < 300; ++round) {
    std::vector<int32_t> lengths;
    int segments = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < segments; ++i)
      lengths.push_back(1 + static_cast<int32_t>(rng() % 40));
    Chain chain(lengths, rng);
    // The start falls inside the first segment. With one segment the end is kept at or after the
    // start; otherwise it may be anywhere in the last segment, up to its length.
    int32_t startIndex = static_cast<int32_t>(rng() % lengths.front());
    size_t last = segments - 1;
    int32_t endIndex = segments == 1
                           ? startIndex + static_cast<int32_t>(rng() % (lengths[0] - startIndex + 1))
                           : static_cast<int32_t>(rng() % (lengths[last] + 1));
    TScReadOnlySequence seq(chain[0], startIndex, chain[last], endIndex);
    std::vector<uint8_t> model(chain.Bytes.begin() + startIndex,
                               chain.Bytes.begin() + (chain[last]->RunningIndex + endIndex));
    ASSERT_EQ(seq.Length(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(Flat(seq), model);

    // Enumeration covers the bytes in order.
    std::vector<uint8_t> walked;
    TScSequencePosition pos = seq.GetStart();
    TScMemoryRef mem;
    while (seq.TryGetNext(pos, mem))
      walked.insert(walked.end(), mem.Data(), mem.Data() + mem.Count);
    EXPECT_EQ(walked, model);

    // Searches across segment boundaries.
    for (uint8_t v = 0; v < 17; ++v) {
      TScSequencePosition hit = seq.PositionOf(v);
      auto it = std::find(model.begin(), model.end(), v);
      if (it == model.end()) {
        EXPECT_EQ(hit.Segment, nullptr);
      } else {
        ASSERT_NE(hit.Segment, nullptr);
        EXPECT_EQ(Abs(hit) - Abs(seq.GetStart()), it - model.begin());
      }
    }

    // Random slices by count and by position.
    int64_t n = model.size();
    for (int k = 0; k < 5; ++k) {
      // a lies in [0, n] and c in [0, n-a], so each slice stays within the sequence.
      int64_t a = n ? rng() % (n + 1) : 0, c = (n - a) ? rng() % (n - a + 1) : 0;
      std::vector<uint8_t> want(model.begin() + a, model.begin() + a + c);
      EXPECT_EQ(Flat(*seq.Slice(a, c)), want);
      EXPECT_EQ(Flat(*seq.Slice(seq.GetPosition(a), c)), want);
      EXPECT_EQ(Flat(*seq.Slice(a)), std::vector<uint8_t>(model.begin() + a, model.end()));
      auto head = seq.Slice(0, a + c);
      // Here the slice runs from an offset to a position taken from another slice's end.
      EXPECT_EQ(Flat(*seq.Slice(a, head->GetEnd())), want);
    }
    EXPECT_THROW(seq.Slice(n + 1, 0), ArgumentException);
    EXPECT_THROW(seq.Slice(0, n + 1), ArgumentException);

    // The stream reads in pieces and seeks.
    TScReadOnlyStream stream(&seq);
    std::vector<uint8_t> read(model.size() + 8);
    int32_t got = 0;
    while (true) {
      // Random read sizes of 1 to 7 bytes cross segment boundaries in different places each round;
      // a read of 0 marks the end.
      int32_t r = stream.Read(read.data() + got, 1 + static_cast<int32_t>(rng() % 7));
      if (r == 0)
        break;
      got += r;
    }
    read.resize(got);
    EXPECT_EQ(read, model);
    int64_t to = n ? rng() % (n + 1) : 0;
    EXPECT_EQ(stream.Seek(to, soBeginning), to);
    uint8_t one;
    // At the end, Read returns 0.
    EXPECT_EQ(stream.Read(&one, 1), to < n ? 1 : 0);
    if (to < n)
      EXPECT_EQ(one, model[to]);
    EXPECT_EQ(stream.Seek(0, soEnd), n);
  }
}

TEST(ReadOnlyStream, StopsAtTheSequenceEndAndRefusesBadSeeks) {
  std::mt19937 rng(3);
  Chain chain({10, 5, 7}, rng); // the third segment follows the sequence's end
  TScReadOnlySequence seq(chain[0], 0, chain[1], 5);
  TScReadOnlyStream stream(&seq);
  uint8_t buf[100];
  // Reading stops at the sequence's 15 bytes, even though the chain continues into a third
  // segment.
  EXPECT_EQ(stream.Read(buf, 100), 15);
  EXPECT_EQ(stream.Seek(15, soBeginning), 15);
  EXPECT_EQ(stream.Read(buf, 100), 0);
  try {
    // A seek past the size throws EScError with its own code, not ArgumentException.
    stream.Seek(16, soBeginning);
    FAIL();
  } catch (const EScError &e) {
    EXPECT_EQ(e.ErrorCode, sePositionMoreSize);
    EXPECT_EQ(e.Message, "Position can not be more than Size");
  }
  // A negative offset from the current position is refused, even though 15 - 1 would be in range.
  EXPECT_EQ(ClassAndMessageOf([&] { stream.Seek(-1, soCurrent); }), "ArgumentException: Offset");
  // Writes are always refused.
  EXPECT_EQ(ClassAndMessageOf([&] { stream.Write(buf, 1); }), "Exception: The stream is read-only");
}
