// The block pool behind the JSON value objects: size classes of 8 bytes up to 256, a free list and a
// run of fresh memory per class in each thread, and a shared depot that takes and lends whole lists of
// freed blocks, so a thread that frees what another made does not hoard memory. Once the pool holds
// more than a few MiB, its further chunks are large and backed by huge pages where the system offers
// them: a large document then touches its memory in a few hundred faults instead of one per 4 KiB page,
// which is most of the time of a first parse on a virtual machine.
#include "messaging/json_value_pool.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace bigcommerce {

#if defined(__SANITIZE_ADDRESS__)
#define BC_JSON_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BC_JSON_POOL_OFF 1
#endif
#endif

#if defined(BC_JSON_POOL_OFF)
bool JSONValuePoolInUse() {
  return false;
}
void *JSONValueAlloc(size_t size) {
  return ::operator new(size);
}
void JSONValueFree(void *block, size_t) noexcept {
  ::operator delete(block);
}
#else

namespace {

constexpr size_t kGrain = 8;
constexpr size_t kMaxPooled = 256;
constexpr size_t kClasses = kMaxPooled / kGrain;
// Blocks travel between a thread and the depot in whole lists of this many, handed over in one step.
constexpr uint32_t kBatch = 512;
constexpr size_t kRunSize = 32 * 1024;
constexpr size_t kChunkSize = 1024 * 1024;
// Past this much pool memory, chunks of kLargeChunkSize come straight from the system, aligned to
// and advised for huge pages.
constexpr size_t kLargeFrom = 8 * 1024 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;
constexpr size_t kLargeChunkSize = 8 * 1024 * 1024;

// A chunk of `size` bytes (a multiple of kHugePage) aligned to kHugePage, advised for huge pages;
// nullptr when the system refuses the mapping.
char *MapLargeChunk(size_t size) {
  void *m = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED)
    return nullptr;
  auto base = reinterpret_cast<uintptr_t>(m);
  uintptr_t aligned = (base + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > base)
    munmap(m, aligned - base);
  if (uintptr_t tail = base + size + kHugePage - (aligned + size))
    munmap(reinterpret_cast<void *>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<char *>(aligned);
}

struct TFreeBlock {
  TFreeBlock *Next;
};

struct TFreeList {
  TFreeBlock *Head = nullptr;
  uint32_t Count = 0;
};

// Shared by all threads; never destroyed, so blocks freed during the process's exit still have a home.
struct TDepot {
  std::mutex Lock;
  std::vector<TFreeList> Batches[kClasses];
  char *ChunkPos = nullptr;
  char *ChunkEnd = nullptr;
  size_t Total = 0;

  // A list of freed blocks of class `c`; false when there is none.
  bool TakeBatch(size_t c, TFreeList &to) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Batches[c].empty())
      return false;
    to = Batches[c].back();
    Batches[c].pop_back();
    return true;
  }
  void GiveBatch(size_t c, const TFreeList &list) {
    if (!list.Head)
      return;
    std::lock_guard<std::mutex> guard(Lock);
    Batches[c].push_back(list);
  }
  // Fresh memory for a thread to cut blocks from.
  char *NewRun() {
    std::lock_guard<std::mutex> guard(Lock);
    if (static_cast<size_t>(ChunkEnd - ChunkPos) < kRunSize) {
      char *chunk = Total >= kLargeFrom ? MapLargeChunk(kLargeChunkSize) : nullptr;
      size_t size = kLargeChunkSize;
      if (!chunk) {
        chunk = static_cast<char *>(::operator new(kChunkSize, std::align_val_t(kGrain)));
        size = kChunkSize;
      }
      ChunkPos = chunk;
      ChunkEnd = chunk + size;
      Total += size;
    }
    char *run = ChunkPos;
    ChunkPos += kRunSize;
    return run;
  }
};

TDepot &Depot() {
  static TDepot *depot = new TDepot;
  return *depot;
}

struct TClassCache {
  TFreeList Free;
  char *RunPos;
  char *RunEnd;
};

// Plain per-thread data (no constructor or destructor, so reaching it costs nothing); the flusher
// below hands it back to the depot when the thread ends.
struct TThreadCache {
  TClassCache Classes[kClasses];
  bool Registered;
  bool Closed;
};
thread_local TThreadCache Cache;

struct TThreadCacheFlusher {
  ~TThreadCacheFlusher() {
    for (size_t c = 0; c < kClasses; ++c) {
      TClassCache &k = Cache.Classes[c];
      size_t blockSize = (c + 1) * kGrain;
      // The uncut rest of the thread's run goes back as free blocks too.
      for (; k.RunPos && static_cast<size_t>(k.RunEnd - k.RunPos) >= blockSize; k.RunPos += blockSize) {
        auto *b = reinterpret_cast<TFreeBlock *>(k.RunPos);
        b->Next = k.Free.Head;
        k.Free.Head = b;
        ++k.Free.Count;
      }
      Depot().GiveBatch(c, k.Free);
      k.Free = TFreeList();
    }
    Cache.Closed = true;
  }
};
thread_local TThreadCacheFlusher Flusher;

inline size_t ClassOf(size_t size) {
  return (size + kGrain - 1) / kGrain - 1;
}

// Reaching the flusher constructs it, so its destructor runs when the thread ends.
void Register() {
  Cache.Registered = true;
  TThreadCacheFlusher *volatile flusher = &Flusher;
  (void)flusher;
}

void *AllocSlow(size_t c) {
  size_t blockSize = (c + 1) * kGrain;
  if (Cache.Closed)
    return ::operator new(blockSize, std::align_val_t(kGrain));
  if (!Cache.Registered)
    Register();
  TClassCache &k = Cache.Classes[c];
  if (Depot().TakeBatch(c, k.Free)) {
    TFreeBlock *b = k.Free.Head;
    k.Free.Head = b->Next;
    --k.Free.Count;
    return b;
  }
  k.RunPos = Depot().NewRun();
  k.RunEnd = k.RunPos + kRunSize;
  void *b = k.RunPos;
  k.RunPos += blockSize;
  return b;
}

} // namespace

bool JSONValuePoolInUse() {
  return true;
}

void *JSONValueAlloc(size_t size) {
  if (size == 0 || size > kMaxPooled)
    return ::operator new(size);
  size_t c = ClassOf(size);
  TClassCache &k = Cache.Classes[c];
  if (TFreeBlock *b = k.Free.Head) {
    k.Free.Head = b->Next;
    --k.Free.Count;
    // The next block's link is read on the next allocation; fetch it while this one is filled.
    __builtin_prefetch(k.Free.Head);
    return b;
  }
  size_t blockSize = (c + 1) * kGrain;
  if (static_cast<size_t>(k.RunEnd - k.RunPos) >= blockSize) {
    void *b = k.RunPos;
    k.RunPos += blockSize;
    return b;
  }
  return AllocSlow(c);
}

void JSONValueFree(void *block, size_t size) noexcept {
  if (!block)
    return;
  if (size == 0 || size > kMaxPooled) {
    ::operator delete(block);
    return;
  }
  size_t c = ClassOf(size);
  auto *b = static_cast<TFreeBlock *>(block);
  if (Cache.Closed) {
    b->Next = nullptr;
    Depot().GiveBatch(c, TFreeList{b, 1});
    return;
  }
  // A thread that only frees (what others made) also hands its blocks back when it ends.
  if (!Cache.Registered)
    Register();
  TClassCache &k = Cache.Classes[c];
  if (k.Free.Count >= kBatch) {
    Depot().GiveBatch(c, k.Free);
    k.Free = TFreeList();
  }
  b->Next = k.Free.Head;
  k.Free.Head = b;
  ++k.Free.Count;
}

#endif

} // namespace bigcommerce
