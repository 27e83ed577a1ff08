// The value pool: blocks are distinct and aligned, and trees made on one thread and freed on another
// keep their contents intact while the freed blocks are reused.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "messaging/json_value_pool.h"

using namespace bigcommerce;

namespace {

TEST(JSONValuePool, BlocksAreDistinctAlignedAndReused) {
  for (size_t size : {1, 8, 9, 88, 120, 256, 257, 4000}) {
    std::vector<void *> blocks;
    std::set<void *> seen;
    for (int i = 0; i < 3000; ++i) {
      void *b = JSONValueAlloc(size);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
      ASSERT_TRUE(seen.insert(b).second) << "size " << size;
      std::memset(b, 0xA5, size);
      blocks.push_back(b);
    }
    for (void *b : blocks)
      JSONValueFree(b, size);
    // What was given back comes out again before fresh memory is cut.
    void *again = JSONValueAlloc(size);
    if (size <= 256 && JSONValuePoolInUse())
      EXPECT_TRUE(seen.count(again)) << "size " << size;
    JSONValueFree(again, size);
  }
}

// Blocks freed by a thread that never allocated go back to the shared depot when that thread ends, so
// another thread takes them up instead of fresh memory.
TEST(JSONValuePool, BlocksFreedByAnEndingThreadAreReused) {
  if (!JSONValuePoolInUse())
    GTEST_SKIP() << "sanitizer build: the general heap serves every block";
  const size_t size = 232; // a size no value class has, so only this test uses its blocks
  std::set<void *> made;
  std::vector<void *> blocks;
  for (int i = 0; i < 100; ++i) {
    blocks.push_back(JSONValueAlloc(size));
    made.insert(blocks.back());
  }
  std::thread([&] {
    for (void *b : blocks)
      JSONValueFree(b, size);
  }).join();
  void *taken = nullptr;
  std::thread([&] { taken = JSONValueAlloc(size); }).join();
  EXPECT_TRUE(made.count(taken));
  JSONValueFree(taken, size);
}

TEST(JSONValuePool, TreesCrossThreads) {
  std::string text = "[";
  for (int i = 0; i < 2000; ++i)
    text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"n\":\"name " +
            std::to_string(i) + "\",\"t\":[true,null,1.5]}";
  text += "]";
  for (int round = 0; round < 4; ++round) {
    // Made on a worker, checked and freed here; then made here and freed on a worker.
    TCRJSONValuePtr tree;
    std::thread([&] { tree = TJSONDeserializer().FromText(text); }).join();
    ASSERT_EQ(TJSONSerializer().ToText(tree.get()), text);
    std::thread([&] { tree.reset(); }).join();
    TCRJSONValuePtr local = TJSONDeserializer().FromText(text);
    ASSERT_EQ(TJSONSerializer().ToText(local.get()), text);
    std::thread([&] { local.reset(); }).join();
  }
}

} // namespace
