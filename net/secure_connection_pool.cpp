// Secure-connection pools and their manager.
#include "net/secure_connection_pool.h"

#include "rtl/startup.h"
#include "rtl/threads.h"

namespace bigcommerce {

namespace {
// Guards the process-wide manager pointer below for creation, clearing and shut-down.
std::mutex managerListLock;
std::unique_ptr<TScConnectionPoolManager> &CurrentManager() {
  static std::unique_ptr<TScConnectionPoolManager> manager;
  return manager;
}
// Lets connections ask whether pools still exist without taking managerListLock.
std::atomic<bool> managerExists{false};
constexpr int32_t SweepIntervalMs = 30000;
} // namespace

// The pools (and their validation thread) end with the library.
BC_STARTUP(
    ScHttpClient, sbNet + 60, [] {}, [] { TScConnectionPoolManager::Shutdown(); });

// --- pool ---------------------------------------------------------------------------------------------

TScConnectionPool::TScConnectionPool(TScConnectionPoolManager *manager,
                                     const TScSecureConnectionParameters &params)
    : manager_(manager) {
  // The pool keeps its own copy of the parameters, and Equals against that copy is how GetPool
  // finds the pool again.
  params_.Assign(&params);
  // A limit below 1 is raised to 1. With a limit of 0, GetConnection would wait forever for
  // takenCount_ < 0.
  if (params_.MaxPoolSize < 1)
    params_.MaxPoolSize = 1;
}

TScConnectionPool::~TScConnectionPool() {
  Clear();
}

bool TScConnectionPool::IsAlive(TScSecureConnection *conn) const {
  // A lifetime of 0 means connections never expire by age.
  if (params_.ConnectionLifetime == 0)
    return true;
  uint32_t now = static_cast<uint32_t>(GetTickCount());
  // The unsigned subtraction still gives the elapsed ticks when the tick counter wraps. For
  // example, with ConnectTick at 4294967000 and now at 200, the difference is 496.
  return now - conn->ConnectTick <= static_cast<uint32_t>(params_.ConnectionLifetime);
}

bool TScConnectionPool::CheckIsValid(TScSecureConnection *conn) {
  bool ok = conn->RefreshIsValid();
  // Stamping the current epoch marks the connection as checked since the last Invalidate.
  conn->ValidateStamp = validateEpoch_.load();
  return ok;
}

void TScConnectionPool::GiveBackSlot() {
  std::lock_guard<std::mutex> g(lock_);
  --takenCount_;
  slotFree_.notify_one();
}

void TScConnectionPool::FreeConnection(TScSecureConnection *conn, bool keepCount) {
  // Clearing Pool first makes Close disconnect the connection instead of sending it back into
  // ReturnConnection.
  conn->Pool = nullptr;
  try {
    conn->Close();
  } catch (...) {
    // a connection that fails to close is gone all the same
  }
  // Drops the pool's reference to the connection.
  TCRWebHandler::Release(conn);
  if (!keepCount)
    GiveBackSlot();
}

TScSecureConnection *TScConnectionPool::GetConnection() {
  // Serializes callers, so only one waits on the slot condition at a time. The others queue on
  // this mutex.
  std::lock_guard<std::mutex> serial(getLock_);
  TScSecureConnection *conn = nullptr;
  {
    std::unique_lock<std::mutex> g(lock_);
    slotFree_.wait(g, [this] { return takenCount_ < params_.MaxPoolSize; });
    // The slot is reserved before any connection is checked or opened, so a busy pool never goes
    // over MaxPoolSize.
    ++takenCount_;
    if (!ring_.empty()) {
      conn = ring_.front().conn;
      ring_.pop_front();
    }
  }
  // Every idle connection is looked at before it is handed out (a readable idle socket means the server
  // closed it); one from before the last invalidation is checked in full.
  if (conn && !(conn->ValidateStamp < validateEpoch_.load() ? CheckIsValid(conn) : conn->RefreshIsValid())) {
    // keepCount is true because the reserved slot passes on to the replacement opened below.
    FreeConnection(conn, true);
    conn = nullptr;
  }
  if (!conn) {
    // A failed open gives its slot back, so failures never use up the limit.
    struct SlotGuard {
      TScConnectionPool *pool;
      ~SlotGuard() {
        if (pool)
          pool->GiveBackSlot();
      }
    } slot{this};
    auto fresh = std::make_unique<TScSecureConnection>();
    // The new connection is opened but not connected; Connect is left to the caller.
    fresh->Open(params_);
    conn = fresh.release();
    // After Open succeeds, the guard no longer returns the slot; the slot now belongs to the
    // handed-out connection.
    slot.pool = nullptr;
  }
  conn->HandOuts.fetch_add(1);
  conn->Pool = this;
  conn->ValidateStamp = validateEpoch_.load();
  return conn;
}

void TScConnectionPool::ReturnConnection(TScSecureConnection *conn) {
  // The exchange lets only one return succeed. A second return of the same connection finds null
  // and throws.
  TScConnectionPool *owner = conn->Pool.exchange(nullptr);
  if (owner != this)
    throw EAssertionFailed("The connection does not belong to this pool");
  if (!IsAlive(conn) || !conn->IsValid() ||
      (conn->ValidateStamp < validateEpoch_.load() && !CheckIsValid(conn))) {
    FreeConnection(conn, false);
    return;
  }
  std::lock_guard<std::mutex> g(lock_);
  // Each return gets a rising version. Validate compares these versions with its history to tell
  // recently used idle connections from long-idle ones.
  ring_.push_back({conn, ++returnVersion_});
  --takenCount_;
  slotFree_.notify_one();
}

void TScConnectionPool::Validate() {
  int32_t previous, oldest;
  std::deque<Idle> check;
  int32_t quota;
  {
    std::lock_guard<std::mutex> g(lock_);
    // previous is the return version recorded at the last sweep, and oldest is the one recorded
    // eight sweeps back.
    previous = history_[0];
    oldest = history_[7];
    for (int i = 7; i > 0; --i)
      history_[i] = history_[i - 1];
    history_[0] = returnVersion_;
    // The quota is derived from the excess of the previous sweep. For example, an excess of 10
    // gives (10 + 6) / 8 = 2, while any excess of 1 or less gives 0.
    quota = (excess_ + 6) / 8;
    // For example, with 12 idle connections, MinPoolSize 2 and quota 2, the excess stored for the
    // next sweep is 8.
    excess_ = static_cast<int32_t>(ring_.size()) - params_.MinPoolSize - quota;
    // Connections being checked count as taken, so no caller receives one meanwhile.
    check.swap(ring_);
    takenCount_ += static_cast<int32_t>(check.size());
  }
  int32_t removed = 0;
  for (auto &idle : check) {
    TScSecureConnection *conn = idle.conn;
    // A connection not returned since eight sweeps back is dropped. One returned since the last
    // sweep and stamped in the current epoch is kept without a socket check; any other idle
    // connection is checked.
    bool keep =
        idle.version > oldest && IsAlive(conn) &&
        ((idle.version > previous && conn->ValidateStamp >= validateEpoch_.load()) || CheckIsValid(conn));
    if (keep) {
      std::lock_guard<std::mutex> g(lock_);
      ring_.push_back(idle);
      --takenCount_;
      slotFree_.notify_one();
    } else {
      FreeConnection(conn, false);
      ++removed;
    }
  }
  // Beyond the broken and stale ones, more idle connections are closed, oldest first, until the
  // quota is met. They are counted as taken before FreeConnection counts them back down.
  while (removed < quota) {
    TScSecureConnection *conn = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (ring_.empty())
        break;
      conn = ring_.front().conn;
      ring_.pop_front();
      ++takenCount_;
    }
    FreeConnection(conn, false);
    ++removed;
  }
}

void TScConnectionPool::Clear() {
  while (true) {
    TScSecureConnection *conn;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (ring_.empty())
        return;
      conn = ring_.front().conn;
      ring_.pop_front();
    }
    // keepCount is true because idle connections are not in takenCount_.
    FreeConnection(conn, true);
  }
}

int32_t TScConnectionPool::GetTotalConnectionsCount() {
  std::lock_guard<std::mutex> g(lock_);
  // Idle connections plus those handed out or being checked.
  return static_cast<int32_t>(ring_.size()) + takenCount_;
}

int32_t TScConnectionPool::IdleCount() {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int32_t>(ring_.size());
}

// --- manager ------------------------------------------------------------------------------------------

TScConnectionPoolManager::TScConnectionPoolManager() {
  // The validation thread starts with the manager and runs until the destructor stops it.
  thread_ = std::thread([this] { Run(); });
}

TScConnectionPoolManager::~TScConnectionPoolManager() {
  {
    std::lock_guard<std::mutex> g(wakeLock_);
    // stop_ is set under wakeLock_, so Run cannot check it and then begin waiting just after the
    // notify below.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
  // Runs after the thread has been joined, so no sweep runs at the same time as the final clear.
  ClearPools(true);
}

void TScConnectionPoolManager::Run() {
  std::unique_lock<std::mutex> g(wakeLock_);
  while (!stop_) {
    // The predicate makes the wait end early, and the loop break, as soon as stop_ is set.
    if (wake_.wait_for(g, std::chrono::milliseconds(SweepIntervalMs), [this] { return stop_; }))
      break;
    // The wake lock is released during the sweep so the destructor can set stop_ without waiting
    // for it to finish.
    g.unlock();
    Sweep();
    g.lock();
  }
}

void TScConnectionPoolManager::Sweep() {
  std::lock_guard<std::mutex> g(lock_);
  // Walks the pools backwards so that erasing one does not skip the next.
  for (size_t i = pools_.size(); i-- > 0;) {
    pools_[i]->Validate();
    // Only a pool that no GetConnection call is using and that has no connections is removed.
    if (pools_[i]->UseCount == 0 && pools_[i]->GetTotalConnectionsCount() == 0)
      pools_.erase(pools_.begin() + static_cast<ptrdiff_t>(i));
  }
}

TScConnectionPool *TScConnectionPoolManager::GetPool(const TScSecureConnectionParameters &params) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto &pool : pools_)
    if (pool->Parameters().Equals(&params)) {
      // A pool with a nonzero UseCount is never erased by Sweep or ClearPools while the caller is
      // inside GetConnection.
      ++pool->UseCount;
      return pool.get();
    }
  pools_.push_back(std::make_unique<TScConnectionPool>(this, params));
  ++pools_.back()->UseCount;
  return pools_.back().get();
}

void TScConnectionPoolManager::ReleasePool(TScConnectionPool *pool) {
  std::lock_guard<std::mutex> g(lock_);
  --pool->UseCount;
}

void TScConnectionPoolManager::ClearPools(bool all) {
  while (true) {
    {
      std::lock_guard<std::mutex> g(lock_);
      for (size_t i = pools_.size(); i-- > 0;) {
        // Pools in use by a GetConnection call are skipped. With all set, the outer loop retries
        // every millisecond until their callers release them.
        if (pools_[i]->UseCount != 0)
          continue;
        pools_[i]->Clear();
        // A pool whose connections are still out stays until they come back (they point to it), unless
        // the whole manager goes, after which connections no longer return to pools.
        if (all || pools_[i]->GetTotalConnectionsCount() == 0)
          pools_.erase(pools_.begin() + static_cast<ptrdiff_t>(i));
      }
      if (pools_.empty() || !all)
        return;
    }
    Sleep(1);
  }
}

TScSecureConnection *TScConnectionPoolManager::GetConnection(const TScSecureConnectionParameters &params) {
  TScConnectionPoolManager *manager;
  {
    std::lock_guard<std::mutex> g(managerListLock);
    if (!CurrentManager()) {
      // The first caller creates the manager, and with it the validation thread.
      CurrentManager() = std::make_unique<TScConnectionPoolManager>();
      managerExists = true;
    }
    manager = CurrentManager().get();
  }
  struct PoolUse {
    TScConnectionPoolManager *manager;
    TScConnectionPool *pool;
    // Releases the use count whether the pool's GetConnection returns or throws.
    ~PoolUse() { manager->ReleasePool(pool); }
  } use{manager, manager->GetPool(params)};
  return use.pool->GetConnection();
}

void TScConnectionPoolManager::Clear() {
  std::lock_guard<std::mutex> g(managerListLock);
  if (CurrentManager())
    CurrentManager()->ClearPools(false);
}

void TScConnectionPoolManager::Shutdown() {
  std::unique_ptr<TScConnectionPoolManager> manager;
  {
    std::lock_guard<std::mutex> g(managerListLock);
    // The manager is moved out under the lock and destroyed when this function returns, after the
    // lock is released. managerExists is cleared first, so connections closing meanwhile
    // disconnect instead of returning to pools.
    manager = std::move(CurrentManager());
    managerExists = false;
  }
}

bool TScConnectionPoolManager::Exists() {
  return managerExists.load();
}

void TScConnectionPoolManager::ValidateNow() {
  std::lock_guard<std::mutex> g(managerListLock);
  if (CurrentManager())
    CurrentManager()->Sweep();
}

int32_t TScConnectionPoolManager::PoolCount() {
  std::lock_guard<std::mutex> g(managerListLock);
  if (!CurrentManager())
    return 0;
  // Also takes the manager's own lock, because the pool list can change during a sweep.
  std::lock_guard<std::mutex> g2(CurrentManager()->lock_);
  return static_cast<int32_t>(CurrentManager()->pools_.size());
}

} // namespace bigcommerce
