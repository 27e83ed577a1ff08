// Connection pools and their managers over a fake provider: reuse, limits, lifetime, versions,
// validation, the manager's keyed pools and process-wide list, and the validation thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dataaccess/pool_manager.h"
#include "dataaccess/tests/fake_provider.h"
#include "dataaccess/tests/message_of.h"

using namespace bigcommerce;
using bigcommerce::testing::MessageOf;

namespace {

std::atomic<int> gLive{0};
std::atomic<int> gChecks{0};
std::atomic<int> gSerial{0};

// A connection that counts its instances and checks; its server "down" refuses to connect.
class TPoolTestConnection : public fake::TFakeConnection {
  BC_CLASS(TPoolTestConnection, fake::TFakeConnection)
public:
  TPoolTestConnection() : Serial(++gSerial) { ++gLive; }
  ~TPoolTestConnection() override { --gLive; }
  void Connect(const std::string &s) override {
    if (GetServer() == "down")
      throw Exception("server unreachable");
    fake::TFakeConnection::Connect(s);
  }
  bool CheckIsValid() override {
    ++gChecks;
    return Alive;
  }
  bool Alive = true;
  const int Serial;
};

int SerialOf(const std::unique_ptr<TCRConnection> &c) {
  return static_cast<TPoolTestConnection *>(c.get())->Serial;
}

class TTestPool : public TCRLocalConnectionPool {
public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;
  const TClass *GetConnectorClass() override { return TPoolTestConnection::ClassInfo(); }
};

class TTestManager : public TCRConnectionPoolManager {
public:
  // Validation runs only when a test calls it.
  explicit TTestManager(const TCRConnectionPoolManagerClass *cls)
      : TCRConnectionPoolManager(cls, 0xFFFFFFF0u) {}
  std::unique_ptr<TCRConnectionPool> CreatePool(const TCRConnectionParameters &p) override {
    return std::make_unique<TTestPool>(this, p);
  }
};

class TOverflowTestManager : public TCROverflowConnectionPoolManager {
public:
  explicit TOverflowTestManager(const TCRConnectionPoolManagerClass *cls)
      : TCROverflowConnectionPoolManager(cls, 0xFFFFFFF0u) {}
};

// A manager whose thread validates every few milliseconds.
class TFastThreadManager : public TCRConnectionPoolManager {
public:
  explicit TFastThreadManager(const TCRConnectionPoolManagerClass *cls)
      : TCRConnectionPoolManager(cls, 10, 2) {}
  std::unique_ptr<TCRConnectionPool> CreatePool(const TCRConnectionParameters &p) override {
    return std::make_unique<TTestPool>(this, p);
  }
};

const TCRPoolManagerClassOf<TTestManager> LocalClass("TTestManager");
const TCRPoolManagerClassOf<TOverflowTestManager> OverflowClass("TOverflowTestManager");
const TCRPoolManagerClassOf<TFastThreadManager> FastClass("TFastThreadManager");

TCRConnectionParameters Params(int32_t min, int32_t max, const std::string &server = "srv") {
  TCRConnectionParameters p;
  p.MinPoolSize = min;
  p.MaxPoolSize = max;
  p.Server = server;
  p.Username = "user";
  p.Password = "secret";
  return p;
}

// Hands a connection back to the pool it names, as a closing connection does.
bool Release(std::unique_ptr<TCRConnection> &c) {
  const std::weak_ptr<TCRConnectionPool> pool = c->Pool;
  return TCRConnectionPool::ReleaseConnection(pool, c.release());
}

// One manager-less pool per test; the manager pointer is only consulted by ReleaseConnection.
struct PoolFixture : ::testing::Test {
  void TearDown() override {
    FreePoolManagerList();
    EXPECT_EQ(gLive.load(), 0) << "connections leaked";
  }
};

TEST_F(PoolFixture, LocalPoolOpensReusesAndLimits) {
  auto pool = std::make_shared<TTestPool>(nullptr, Params(0, 2));
  auto a = pool->GetConnection();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->GetConnected());
  EXPECT_EQ(a->GetServer(), "srv");
  EXPECT_EQ(a->GetUsername(), "user");
  EXPECT_EQ(a->GetPassword(), "secret");
  EXPECT_EQ(a->Pool.lock(), pool);
  EXPECT_FALSE(a->Pooled);
  TCRConnection *first = a.get();
  EXPECT_TRUE(pool->PutConnection(a.release()));
  EXPECT_EQ(pool->GetIdleCount(), 1);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);

  auto b = pool->GetConnection();
  EXPECT_EQ(b.get(), first);
  EXPECT_TRUE(b->Pooled);
  auto c = pool->GetConnection();
  EXPECT_NE(c.get(), first);
  EXPECT_EQ(pool->GetTakenCount(), 2);

  // At the maximum a caller waits until a connection comes back, then gets that one.
  TCRConnection *backFirst = b.get();
  std::unique_ptr<TCRConnection> waited;
  std::thread waiter([&] { waited = pool->GetConnection(); });
  EXPECT_TRUE(pool->PutConnection(b.release()));
  waiter.join();
  EXPECT_EQ(waited.get(), backFirst);
  pool->PutConnection(waited.release());
  pool->PutConnection(c.release());
  EXPECT_EQ(pool->GetTakenCount(), 0);
}

TEST_F(PoolFixture, ReturnAfterThePoolWasFreedClosesTheConnection) {
  auto pool = std::make_shared<TTestPool>(nullptr, Params(0, 2));
  auto c = pool->GetConnection();
  ASSERT_TRUE(c);
  auto *raw = static_cast<TPoolTestConnection *>(c.get());
  ASSERT_TRUE(raw->GetConnected());
  pool.reset(); // the last holder lets the pool go while the connection is out
  EXPECT_TRUE(c->HasPool());
  EXPECT_FALSE(Release(c));
  EXPECT_EQ(gLive.load(), 0); // disconnected and freed, not queued into the freed pool
}

TEST_F(PoolFixture, NewConnectionsTakeTheTransportOptionsOfTheKey) {
  TCRConnectionParameters p = Params(0, 1);
  p.CreateOptions();
  const std::pair<int32_t, Variant> options[] = {{propSSLCA, Variant("ca.pem")},
                                                 {propSSLKeyPassword, Variant("kp")},
                                                 {propHttpUrl, Variant("https://gw.example/x")},
                                                 {propProxyHostname, Variant("proxy.local")},
                                                 {propProxyPort, Variant(int32_t(3128))}};
  for (const auto &[id, value] : options)
    p.SetProp(id, value);
  auto c = TCRConnectionPoolManager::GetConnection(LocalClass, p);
  for (const auto &[id, value] : options) {
    Variant got;
    c->GetProp(id, got);
    EXPECT_EQ(VarToStr(got), VarToStr(value)) << id;
  }
  // The pool's key keeps the options: the same key finds the same pool.
  TCRConnectionPool *pool = c->Pool.lock().get();
  Release(c);
  auto again = TCRConnectionPoolManager::GetConnection(LocalClass, p);
  EXPECT_EQ(again->Pool.lock().get(), pool);
  Release(again);
}

TEST_F(PoolFixture, FailedConnectReleasesCountAndConnection) {
  auto pool = std::make_shared<TTestPool>(nullptr, Params(0, 1, "down"));
  for (int i = 0; i < 3; ++i) // a lost count would block or refuse the later attempts
    EXPECT_EQ(MessageOf([&] { pool->GetConnection(); }), "server unreachable");
  EXPECT_EQ(pool->GetTakenCount(), 0);
  EXPECT_EQ(gLive.load(), 0);
}

TEST_F(PoolFixture, OverflowPoolHandsOutOnlyIdleConnections) {
  struct Case {
    int32_t Max;
    bool Kept;
  };
  for (const Case &k : {Case{1, true}, Case{0, false}}) {
    auto pool = std::make_shared<TCROverflowConnectionPool>(nullptr, Params(0, k.Max));
    EXPECT_EQ(pool->GetConnection(), nullptr);
    EXPECT_EQ(pool->GetConnection(), nullptr); // never blocks, even past the maximum
    EXPECT_EQ(pool->GetTakenCount(), 2);
    // The callers' own connections join the pool while it has room.
    auto own1 = TCRConnection::Create<TPoolTestConnection>();
    auto own2 = TCRConnection::Create<TPoolTestConnection>();
    own1->Pool = own2->Pool = pool;
    EXPECT_EQ(pool->PutConnection(own1.release()), k.Kept) << k.Max;
    EXPECT_FALSE(pool->PutConnection(own2.release())) << k.Max;
    EXPECT_EQ(pool->GetIdleCount(), k.Kept ? 1 : 0);
    EXPECT_EQ(pool->GetTakenCount(), 0);
    EXPECT_EQ(gLive.load(), k.Kept ? 1 : 0);
  }
}

TEST_F(PoolFixture, ReturnDiscardsExpiredInvalidAndInvalidated) {
  enum Spoil { Expired, Invalid, InvalidatedAll, FailsCheckAfterInvalidate };
  for (Spoil spoil : {Expired, Invalid, InvalidatedAll, FailsCheckAfterInvalidate}) {
    TCRConnectionParameters p = Params(0, 2);
    p.ConnectionLifeTime = 1000;
    auto pool = std::make_shared<TTestPool>(nullptr, p);
    auto c = pool->GetConnection();
    switch (spoil) {
    case Expired:
      c->ConnectTime = static_cast<uint32_t>(GetTickCount()) - 5000;
      break;
    case Invalid:
      c->IsValid = false;
      break;
    case InvalidatedAll:
      pool->InvalidateAll();
      break;
    case FailsCheckAfterInvalidate:
      pool->Invalidate();
      static_cast<TPoolTestConnection *>(c.get())->Alive = false;
      break;
    }
    EXPECT_FALSE(pool->PutConnection(c.release())) << spoil;
    EXPECT_EQ(pool->GetTotalConnectionsCount(), 0) << spoil;
  }
}

TEST_F(PoolFixture, TakingChecksByVersionAndValidateSetting) {
  struct Case {
    bool Validate;
    bool Invalidate;
    int Checks;
  };
  const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}};
  for (const Case &k : cases) {
    TCRConnectionParameters p = Params(0, 2);
    p.Validate = k.Validate;
    auto pool = std::make_shared<TTestPool>(nullptr, p);
    auto c = pool->GetConnection();
    TCRConnection *raw = c.get();
    pool->PutConnection(c.release());
    if (k.Invalidate)
      pool->Invalidate();
    gChecks = 0;
    auto again = pool->GetConnection();
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(gChecks.load(), k.Checks) << k.Validate << k.Invalidate;
    EXPECT_EQ(again->PoolVersion, pool->GetVersion());
    pool->PutConnection(again.release());
  }
  // After InvalidateAll an idle connection is never reused.
  auto pool = std::make_shared<TTestPool>(nullptr, Params(0, 2));
  auto c = pool->GetConnection();
  const int old = SerialOf(c);
  pool->PutConnection(c.release());
  pool->InvalidateAll();
  auto fresh = pool->GetConnection();
  EXPECT_NE(SerialOf(fresh), old);
  EXPECT_EQ(gLive.load(), 1);
  pool->PutConnection(fresh.release());
}

// Fills a pool with n idle connections.
void Fill(TCRLocalConnectionPool &pool, int n) {
  std::vector<std::unique_ptr<TCRConnection>> out;
  for (int i = 0; i < n; ++i)
    out.push_back(pool.GetConnection());
  for (auto &c : out)
    pool.PutConnection(c.release());
}

TEST_F(PoolFixture, ValidationDropsUnusedAndDeadConnections) {
  // Without a minimum an idle connection survives eight passes and goes at the ninth; a full ring
  // is validated like any other.
  auto pool = std::make_shared<TTestPool>(nullptr, Params(0, 1));
  Fill(*pool, 1);
  for (int pass = 1; pass <= 8; ++pass) {
    pool->Validate();
    EXPECT_EQ(pool->GetIdleCount(), 1) << pass;
  }
  pool->Validate();
  EXPECT_EQ(pool->GetIdleCount(), 0);
  EXPECT_EQ(pool->GetTakenCount(), 0);

  // An idle connection not returned since the previous pass must pass the check to stay.
  for (bool alive : {true, false}) {
    auto checked = std::make_shared<TTestPool>(nullptr, Params(0, 2));
    Fill(*checked, 1);
    checked->Validate();
    auto c = checked->GetConnection();
    static_cast<TPoolTestConnection *>(c.get())->Alive = alive;
    checked->PutConnection(c.release());
    gChecks = 0;
    checked->Validate(); // returned since the last pass: kept without a check
    EXPECT_EQ(gChecks.load(), 0);
    EXPECT_EQ(checked->GetIdleCount(), 1);
    checked->Validate(); // idle through a whole pass: checked
    EXPECT_EQ(gChecks.load(), 1);
    EXPECT_EQ(checked->GetIdleCount(), alive ? 1 : 0) << alive;
  }
}

TEST_F(PoolFixture, ValidationKeepsMinimumAndShrinksSurplusGradually) {
  auto pool = std::make_shared<TTestPool>(nullptr, Params(2, 10));
  Fill(*pool, 10);
  std::vector<int> idle;
  for (int pass = 0; pass < 12; ++pass) {
    pool->Validate();
    idle.push_back(pool->GetIdleCount());
  }
  // Surplus 8 first, then about an eighth of the previous surplus goes per pass.
  EXPECT_EQ(idle, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 3, 3, 3, 3}));
}

TEST_F(PoolFixture, BaseClassesRefuseWhatDescendantsSupply) {
  auto pool = std::make_shared<TCRLocalConnectionPool>(nullptr, Params(0, 1));
  EXPECT_EQ(MessageOf([&] { pool->GetConnection(); }),
            "The TCRLocalConnectionPool.GetConnectorClass function must be overriden");
  EXPECT_EQ(pool->GetTakenCount(), 0);
  struct TBareClass : TCRConnectionPoolManagerClass {
    TCRConnectionPoolManager *CreateManager() const override { return nullptr; }
  } bare;
  EXPECT_EQ(MessageOf([&] { bare.GetPoolManagerIndex(); }),
            "The TCRConnectionPoolManager.GetPoolManagerIndex function must be overriden");
  EXPECT_EQ(MessageOf([&] { bare.SetPoolManagerIndex(0); }),
            "The TCRConnectionPoolManager.SetPoolManagerIndex procedure must be overriden");
  auto foreign = TCRConnection::Create<TPoolTestConnection>();
  EXPECT_EQ(MessageOf([&] { pool->PutConnection(foreign.release()); }).substr(0, 16), "Assertion failed");
}

TEST_F(PoolFixture, ManagerKeysPoolsByParameterEquality) {
  TCRConnectionParameters p1 = Params(0, 5);
  TCRConnectionParameters p1Again = Params(0, 5);
  p1Again.Server = "SRV"; // server compares without case
  TCRConnectionParameters p2 = Params(0, 5, "other");
  auto a = TCRConnectionPoolManager::GetConnection(LocalClass, p1);
  auto b = TCRConnectionPoolManager::GetConnection(LocalClass, p1Again);
  auto c = TCRConnectionPoolManager::GetConnection(LocalClass, p2);
  EXPECT_EQ(a->Pool.lock(), b->Pool.lock());
  EXPECT_NE(a->Pool.lock(), c->Pool.lock());
  EXPECT_EQ(LocalClass.GetPoolManagerIndex(), 0);
  TCRConnectionPoolManager *manager = a->Pool.lock()->GetManager();
  EXPECT_EQ(manager->GetPoolCount(), 2);
  EXPECT_EQ(a->Pool.lock()->UseCount, 0);

  // Returned connections come back to the next caller of the same key.
  TCRConnection *raw = a.get();
  const std::weak_ptr<TCRConnectionPool> pool = a->Pool;
  EXPECT_TRUE(TCRConnectionPool::ReleaseConnection(pool, a.release()));
  auto again = TCRConnectionPoolManager::GetConnection(LocalClass, p1);
  EXPECT_EQ(again.get(), raw);

  // A validation pass frees only the pool that has no connection at all.
  Release(c);
  manager->ValidatePools([] { return false; });
  EXPECT_EQ(manager->GetPoolCount(), 2);
  for (int i = 0; i < 8; ++i)
    manager->ValidatePools([] { return false; });
  EXPECT_EQ(manager->GetPoolCount(), 1);

  // Clearing frees the pools; a connection still out is freed when it comes back.
  TCRConnectionPoolManager::ClearPools(LocalClass);
  EXPECT_EQ(manager->GetPoolCount(), 0);
  EXPECT_FALSE(Release(b));
  EXPECT_FALSE(Release(again));
}

TEST_F(PoolFixture, OverflowManagerRecordsPoolInParameters) {
  TCRConnectionParameters p = Params(0, 1);
  EXPECT_EQ(TCRConnectionPoolManager::GetConnection(OverflowClass, p), nullptr);
  ASSERT_NE(p.Pool.lock(), nullptr);
  TCRConnectionPoolManager::InvalidateAllPools(OverflowClass);
  EXPECT_EQ(p.PoolVersion, 0);
  // The caller's own connection joins; the next lookup gets it back.
  auto own = TCRConnection::Create<TPoolTestConnection>();
  own->Pool = p.Pool;
  own->PoolVersion = static_cast<TCRLocalConnectionPool *>(p.Pool.lock().get())->GetVersion();
  TCRConnection *raw = own.get();
  EXPECT_TRUE(TCRConnectionPool::ReleaseConnection(p.Pool, own.release()));
  auto back = TCRConnectionPoolManager::GetConnection(OverflowClass, p);
  EXPECT_EQ(back.get(), raw);
  EXPECT_EQ(p.PoolVersion, 1);
  Release(back);
}

TEST_F(PoolFixture, ManagerListKeepsIndexesRightWhenManagersLeave) {
  TCRConnectionParameters p = Params(0, 2);
  EXPECT_EQ(TCRConnectionPoolManager::GetConnection(OverflowClass, p), nullptr);
  auto c = TCRConnectionPoolManager::GetConnection(LocalClass, p);
  EXPECT_EQ(OverflowClass.GetPoolManagerIndex(), 0);
  EXPECT_EQ(LocalClass.GetPoolManagerIndex(), 1);
  EXPECT_EQ(PoolManagerCount(), 2);
  const std::weak_ptr<TCRConnectionPool> pool = c->Pool;
  TCRConnectionPoolManager *first = p.Pool.lock()->GetManager();
  delete first; // the first manager leaves; the second moves up
  EXPECT_EQ(OverflowClass.GetPoolManagerIndex(), -1);
  EXPECT_EQ(LocalClass.GetPoolManagerIndex(), 0);
  auto d = TCRConnectionPoolManager::GetConnection(LocalClass, p);
  EXPECT_EQ(d->Pool.lock(), pool.lock());
  TCRConnectionPool::ReleaseConnection(pool, c.release());
  TCRConnectionPool::ReleaseConnection(pool, d.release());
  FreePoolManagerList();
  EXPECT_EQ(LocalClass.GetPoolManagerIndex(), -1);
  EXPECT_EQ(PoolManagerCount(), 0);
}

TEST_F(PoolFixture, ValidationThreadFreesUnusedPools) {
  TCRConnectionParameters p = Params(0, 1);
  auto c = TCRConnectionPoolManager::GetConnection(FastClass, p);
  TCRConnectionPoolManager *manager = c->Pool.lock()->GetManager();
  Release(c);
  // The idle connection goes at the ninth pass, and the pool, now empty, with it.
  for (int i = 0; i < 2000 && manager->GetPoolCount() > 0; ++i)
    Sleep(5);
  EXPECT_EQ(manager->GetPoolCount(), 0);
  EXPECT_GE(manager->GetValidationPasses(), 9);
}

} // namespace
