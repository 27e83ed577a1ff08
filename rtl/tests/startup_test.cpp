#include <gtest/gtest.h>

#include <cstring>

#include "rtl/rtl.h"  // the umbrella header compiles on its own

using namespace bigcommerce;

namespace {
std::vector<std::string> gLog;
void Step(const char *what) { gLog.push_back(what); }
}  // namespace

// Registered in reverse of their order numbers: the runner, not the registration order, decides.
BC_STARTUP(test_late, sbPython + 1, [] { Step("+late"); }, [] { Step("-late"); });
BC_STARTUP(test_early, sbRuntime + 1, [] { Step("+early"); }, [] { Step("-early"); });

TEST(Startup, RunsInOrderAndShutsDownInReverse) {
  // Names are unique per run and steps of earlier runs stay quiet, so the test can repeat in one process.
  static int run = 0;
  const int r = ++run;
  const std::string a = "test_mid_a" + std::to_string(r), b = "test_mid_b" + std::to_string(r);
  const std::string fails = "test_fails" + std::to_string(r);
  gLog.clear();
  EXPECT_TRUE(RegisterStartup(a, sbFoundation + 1, [r] {
    if (r != run) return;
    Step("+a");
    // Registering from a running step neither disturbs this run nor runs the new step in it.
    for (int i = 0; i < 50; ++i) RegisterStartup("test_added_" + std::to_string(i), sbPython + 2, nullptr, nullptr);
  }, [r] { if (r == run) Step("-a"); }));
  EXPECT_TRUE(RegisterStartup(b, sbFoundation + 1, [r] { if (r == run) Step("+b"); }, nullptr));  // ties: as registered
  EXPECT_FALSE(RegisterStartup(a, 0, nullptr, nullptr));
  EXPECT_FALSE(IsStartedUp("test_early"));
  RunStartup();
  RunStartup();  // once only
  EXPECT_TRUE(IsStartedUp("test_late"));
  RunShutdown();
  const std::vector<std::string> expected = {"+early", "+a", "+b", "+late", "-late", "-a", "-early"};
  EXPECT_EQ(gLog, expected);
  EXPECT_FALSE(IsStartedUp("test_early"));

  // A failing step undoes what this run started and reports the failure.
  gLog.clear();
  static bool failing;
  failing = true;
  RegisterStartup(fails, sbDataAccess, [] {
    if (failing) throw std::runtime_error("boom");
  }, [r] { if (r == run) Step("-fails"); });
  EXPECT_THROW(RunStartup(), std::runtime_error);
  failing = false;
  EXPECT_EQ(gLog, (std::vector<std::string>{"+early", "+a", "+b", "-a", "-early"}));
  EXPECT_FALSE(IsStartedUp("test_early"));
}

TEST(Memory, SecureZeroWipesSharedBytesAndStrings) {
  TBytes key{1, 2, 3, 4};
  TBytes alias = key;
  SecureZero(key);
  EXPECT_EQ(alias.ToVector(), (std::vector<uint8_t>{0, 0, 0, 0}));  // every holder sees the wipe
  std::string pw = "secret";
  const char *data = pw.data();
  SecureZero(pw);
  EXPECT_TRUE(pw.empty());
  EXPECT_EQ(std::string(data, 6), std::string(6, '\0'));  // the old characters are gone, not just hidden
  void *p = GetMem(16);
  ReallocMem(p, 64);
  FreeMem(p);
  EXPECT_EQ(GetMem(0), nullptr);
}

TEST(Memory, ExtendedValuesUseTheTenByteLayout) {
  struct Case {
    long double value;
    uint8_t bytes[10];
  };
  const Case cases[] = {
      {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {0.1L, {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
  };
  for (const auto &c : cases) {
    uint8_t out[12] = {};
    out[10] = out[11] = 0xEE;
    WriteExtended(out, c.value);
    EXPECT_EQ(std::memcmp(out, c.bytes, 10), 0);
    EXPECT_EQ(out[10], 0xEE);  // nothing past the ten bytes
    EXPECT_EQ(ReadExtended(c.bytes), c.value);
  }
}
