// The whitened generators: determinism after an explicit seed, the register's output order, and the
// operating system's generator behind unseeded objects.
#include <gtest/gtest.h>

#include <thread>

#include "crypto/random_generator.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Exposes the register step, without whitening, to check the output order and the feedback.
class RawLFSR : public TScRandomLFSR {
public:
  using TScRandomLFSR::StepBytes;
};

TEST(RandomGenerator, SeedingIsDeterministicPerObject) {
  for (bool lfsr : {false, true}) {
    std::unique_ptr<TScRandom> g = lfsr ? std::make_unique<TScRandomLFSR>() : std::make_unique<TScRandom>();
    const TBytes seed = BytesOf("some seed material");
    g->Seed(seed);
    TBytes a(40), b(40);
    g->RandomRange(a, 0, 40);
    g->Seed(seed);
    g->RandomRange(b, 0, 40);
    EXPECT_TRUE(a.Equals(b)) << lfsr;
    // The empty seed is the default state; two seedings from the operating system differ.
    g->Seed(TBytes());
    g->Random(a.data(), 40);
    g->SeedRange(nullptr, 0, 0);
    g->Random(b.data(), 40);
    EXPECT_TRUE(a.Equals(b));
    g->SeedRange(nullptr, 0, -1);
    g->Random(a.data(), 40);
    g->SeedRange(nullptr, 0, -1);
    g->Random(b.data(), 40);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_EQ(g->GetProduced(), 240u);
  }
  // Two fresh objects draw different bytes (keys and seeds come from the operating system).
  TScRandomLFSR x, y;
  TBytes a(32), b(32);
  x.Random(a.data(), 32);
  y.Random(b.data(), 32);
  EXPECT_FALSE(a.Equals(b));
}

TEST(RandomGenerator, SeedFromStream) {
  TScRandomLFSR g;
  TMemoryStream stream;
  const std::string seed = "seed material from a stream";
  stream.WriteBuffer(seed.data(), static_cast<int64_t>(seed.size()));
  g.SeedFromStream(stream);
  TBytes a(24), b(24);
  g.Random(a.data(), 24);
  g.Seed(BytesOf(seed));
  g.Random(b.data(), 24);
  EXPECT_TRUE(a.Equals(b));
}

TEST(RandomGenerator, CountsBelowOneLeaveTheBuffer) {
  TScRandomLFSR g;
  TBytes buf = BytesOf("untouched");
  g.RandomRange(buf, 0, 0);
  g.Random(buf.data(), -5);
  EXPECT_EQ(StringOf(buf), "untouched");
  EXPECT_EQ(g.GetProduced(), 0u);
}

TEST(RandomGenerator, RegisterStepsFromTheEnd) {
  RawLFSR g;
  g.Seed(BytesOf("x"));
  TBytes one(20), two(20);
  g.Seed(BytesOf("x"));
  g.StepBytes(one.data(), 20);
  g.Seed(BytesOf("x"));
  g.StepBytes(two.data(), 10);
  g.StepBytes(two.data() + 10, 10);
  // The first produced byte lands at the end: one call of 20 equals two calls of 10 placed in reverse.
  EXPECT_EQ(ToHex(one.data() + 10, 10), ToHex(two.data(), 10));
  EXPECT_EQ(ToHex(one.data(), 10), ToHex(two.data() + 10, 10));

  // Any register size keeps 128 bits and does not reseed once set.
  TBytes a(16), b(16);
  g.Seed(BytesOf("y"));
  g.Random(a.data(), 16);
  g.Seed(BytesOf("y"));
  g.SetRegisterSize(32);
  g.Random(b.data(), 16);
  EXPECT_TRUE(a.Equals(b));
}

TEST(RandomGenerator, SharedInstanceAcrossThreads) {
  StartRandomGenerators();
  ASSERT_TRUE(ScRandomGenerator);
  std::vector<std::thread> threads;
  std::vector<TBytes> out;
  for (int i = 0; i < 4; ++i)
    out.emplace_back(4096);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&out, i] {
      for (int k = 0; k < 16; ++k)
        ScRandomGenerator->RandomRange(out[i], k * 256, 256);
    });
  for (auto &t : threads)
    t.join();
  for (int i = 1; i < 4; ++i)
    EXPECT_FALSE(out[i].Equals(out[0]));
  StopRandomGenerators();
  EXPECT_FALSE(ScRandomGenerator);
}

} // namespace
} // namespace bigcommerce
