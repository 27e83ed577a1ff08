// Pool managers, their validation thread and the process-wide list of managers.
#include "dataaccess/pool_manager.h"

#include <mutex>

#include "dataaccess/provider_errors.h"
#include "rtl/scope_guard.h"

namespace bigcommerce {

namespace {

// The lock is never freed, so a manager may still take it while the process shuts down.
TCriticalSection &ManagerListLock() {
  // The static is initialised once, on the first call, even when several threads make that first
  // call together.
  static TCriticalSection *lock = new TCriticalSection();
  return *lock;
}

// Guarded by ManagerListLock.
std::unique_ptr<std::vector<TCRConnectionPoolManager *>> &ManagerList() {
  // Null until CreatePoolManagerList or the first manager's constructor makes the list, and null
  // again after FreePoolManagerList. A class index other than -1 exists only while its manager is
  // listed, so the list exists whenever one is read through such an index.
  static std::unique_ptr<std::vector<TCRConnectionPoolManager *>> list;
  return list;
}

// After a manager leaves the list the later ones move up: their classes learn their new index.
void ReindexManagers() {
  // Called only under the list lock, after the caller has checked that the list exists.
  auto &list = *ManagerList();
  // Example: for the list [A, B, C], erasing B leaves [A, C], so C's class learns index 1 and A's
  // stays 0.
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->GetManagerClass()->SetPoolManagerIndex(static_cast<int32_t>(i));
}

} // namespace

// Runs a validation pass of its manager about every interval ms, counting the previous pass's
// duration towards the wait.
class TValidateThread : public TThread {
public:
  TValidateThread(TCRConnectionPoolManager *manager, uint32_t interval, uint32_t step)
      : Manager(manager), Interval(interval), Step(step) {}
  // Stops and joins the thread before its memory goes, so Execute never reaches Manager after the
  // manager has reset ValidateThread.
  ~TValidateThread() override { TerminateAndWait(); }

protected:
  // With Interval 30000 and Step 200, a first pass comes after 150 waits. If a pass takes 1000 ms,
  // waited starts at 1000, so the next pass comes after 145 more waits. A pass longer than
  // Interval is followed at once by the next.
  void Execute() override {
    uint32_t waited = 0;
    while (!Terminated()) {
      while (waited < Interval && !Terminated()) {
        // Returns early once TerminatedSet signals Wake, so a stop request is noticed within one
        // Step.
        Wake.WaitFor(Step);
        waited += Step;
      }
      if (Terminated())
        break;
      const uint32_t start = static_cast<uint32_t>(GetTickCount());
      // The callback lets ValidatePools stop between pools when the thread is told to stop during
      // a long pass.
      Manager->ValidatePools([this] { return Terminated(); });
      ++Manager->Passes;
      waited = GetTickInterval(start, static_cast<uint32_t>(GetTickCount()));
    }
  }
  // Wakes Execute from WaitFor as soon as termination is requested.
  void TerminatedSet() override { Wake.SetEvent(); }

private:
  TCRConnectionPoolManager *Manager;
  uint32_t Interval;
  uint32_t Step;
  TEvent Wake{true, false};
};

// --- TCRConnectionPoolManagerClass ----------------------------------------------------------------

int32_t TCRConnectionPoolManagerClass::GetPoolManagerIndex() const {
  RaiseFunctionNotOverriden("TCRConnectionPoolManager.GetPoolManagerIndex");
}

void TCRConnectionPoolManagerClass::SetPoolManagerIndex(int32_t) const {
  RaiseProcedureNotOverriden("TCRConnectionPoolManager.SetPoolManagerIndex");
}

// --- TCRConnectionPoolManager ---------------------------------------------------------------------

TCRConnectionPoolManager::TCRConnectionPoolManager(const TCRConnectionPoolManagerClass *cls,
                                                   uint32_t validateInterval, uint32_t validateStep)
    : ManagerClass(cls) {
  // A step of 0 would leave waited at 0 forever and spin the wait loop without reaching Interval,
  // so it becomes 1.
  ValidateThread =
      std::make_unique<TValidateThread>(this, validateInterval, validateStep == 0 ? 1 : validateStep);
  ValidateThread->Start();
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  if (!ManagerList())
    ManagerList() = std::make_unique<std::vector<TCRConnectionPoolManager *>>();
  ManagerList()->push_back(this);
  // The manager is the last entry, so its index is size - 1. GetConnection, ClearPools and
  // InvalidateAllPools find it by this index.
  ManagerClass->SetPoolManagerIndex(static_cast<int32_t>(ManagerList()->size() - 1));
}

// Leaves the list first, under its lock, so no static entry point can still pick this manager.
// Then it stops the thread, and only then frees the pools.
TCRConnectionPoolManager::~TCRConnectionPoolManager() {
  {
    std::lock_guard<TCriticalSection> guard(ManagerListLock());
    ManagerClass->SetPoolManagerIndex(-1);
    if (auto &list = ManagerList()) {
      // The pointer is in the list at most once, since only the constructor adds it.
      std::erase(*list, this);
      ReindexManagers();
    }
  }
  ValidateThread.reset();
  FreeAllPools();
}

// The pool's UseCount is raised while it is looked up, which keeps FreeAllPools and ValidatePools
// from dropping it. The Finally guard lowers it again even when InternalGetConnection throws.
// Fetching the connection runs outside the list lock.
std::unique_ptr<TCRConnection>
TCRConnectionPoolManager::GetConnection(const TCRConnectionPoolManagerClass &cls,
                                        TCRConnectionParameters &parameters) {
  TCRConnectionPoolManager *manager;
  TCRConnectionPool *pool;
  {
    // The manager stays listed while its pool is looked up, so the list cannot free it meanwhile.
    std::lock_guard<TCriticalSection> guard(ManagerListLock());
    const int32_t index = cls.GetPoolManagerIndex();
    // A class without a manager gets one here. CreateManager lists it, so later calls find it by
    // index.
    manager = index == -1 ? cls.CreateManager() : (*ManagerList())[static_cast<size_t>(index)];
    pool = manager->GetPool(parameters);
  }
  auto release = Finally([&] { manager->ReleasePool(pool); });
  return manager->InternalGetConnection(pool, parameters);
}

// Does nothing while the class has no manager; it never creates one.
void TCRConnectionPoolManager::ClearPools(const TCRConnectionPoolManagerClass &cls) {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  const int32_t index = cls.GetPoolManagerIndex();
  if (index != -1)
    (*ManagerList())[static_cast<size_t>(index)]->FreeAllPools();
}

void TCRConnectionPoolManager::InvalidateAllPools(const TCRConnectionPoolManagerClass &cls) {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  const int32_t index = cls.GetPoolManagerIndex();
  if (index != -1)
    (*ManagerList())[static_cast<size_t>(index)]->InvalidatePools();
}

// Pools are matched with Equals. A matching pool's stored parameters take the caller's Event, so
// they carry the most recent caller's Event. A new pool is made and kept only when none matches.
TCRConnectionPool *TCRConnectionPoolManager::GetPool(TCRConnectionParameters &parameters) {
  std::lock_guard<TCriticalSection> guard(Lock);
  TCRConnectionPool *found = nullptr;
  for (const auto &pool : Pools)
    if (pool->GetParameters().Equals(&parameters)) {
      found = pool.get();
      found->GetParameters().Event = parameters.Event;
      break;
    }
  if (!found) {
    Pools.push_back(CreatePool(parameters));
    found = Pools.back().get();
  }
  ++found->UseCount;
  return found;
}

// Only lowers the count. An unused pool is dropped later, by FreeAllPools or by a validation pass.
void TCRConnectionPoolManager::ReleasePool(TCRConnectionPool *pool) {
  std::lock_guard<TCriticalSection> guard(Lock);
  --pool->UseCount;
}

std::unique_ptr<TCRConnection> TCRConnectionPoolManager::InternalGetConnection(TCRConnectionPool *pool,
                                                                               TCRConnectionParameters &) {
  // Holds the pool's own lock rather than the manager's, so lookups of other pools are not blocked
  // while this one hands out a connection.
  std::lock_guard<TCriticalSection> guard(pool->Lock);
  return pool->GetConnection();
}

// Blocks until every pool is gone. Example: with P0 unused and P1 in use by two callers, P0 is
// erased at once, and the loop retries every millisecond until both callers release P1.
void TCRConnectionPoolManager::FreeAllPools() {
  for (;;) {
    {
      std::lock_guard<TCriticalSection> guard(Lock);
      // Counting down lets erase run without skipping an entry. An empty list runs no iteration,
      // since 0-- > 0 is false.
      for (size_t i = Pools.size(); i-- > 0;)
        if (Pools[i]->UseCount == 0)
          Pools.erase(Pools.begin() + static_cast<std::ptrdiff_t>(i));
      if (Pools.empty())
        return;
    }
    // Sleeps outside Lock so that ReleasePool can take it and lower the counts.
    Sleep(1);
  }
}

void TCRConnectionPoolManager::InvalidatePools() {
  std::lock_guard<TCriticalSection> guard(Lock);
  for (const auto &pool : Pools)
    pool->InvalidateAll();
}

void TCRConnectionPoolManager::ValidatePools(const std::function<bool()> &terminated) {
  std::lock_guard<TCriticalSection> guard(Lock);
  for (size_t i = Pools.size(); i-- > 0;) {
    if (terminated())
      break;
    TCRConnectionPool *pool = Pools[i].get();
    pool->Validate();
    // A pool is removed only when no caller holds it and it has no connections left. Erasing at i
    // leaves the lower indexes still to visit valid.
    if (pool->UseCount == 0 && pool->GetTotalConnectionsCount() == 0)
      Pools.erase(Pools.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int32_t TCRConnectionPoolManager::GetPoolCount() {
  std::lock_guard<TCriticalSection> guard(Lock);
  return static_cast<int32_t>(Pools.size());
}

// --- TCROverflowConnectionPoolManager -------------------------------------------------------------

std::unique_ptr<TCRConnectionPool>
TCROverflowConnectionPoolManager::CreatePool(const TCRConnectionParameters &parameters) {
  return std::make_unique<TCROverflowConnectionPool>(this, parameters);
}

std::unique_ptr<TCRConnection>
TCROverflowConnectionPoolManager::InternalGetConnection(TCRConnectionPool *pool,
                                                        TCRConnectionParameters &parameters) {
  std::unique_ptr<TCRConnection> connection =
      TCRConnectionPoolManager::InternalGetConnection(pool, parameters);
  // Needs the pool to be owned by a shared_ptr, which Pools provides. The weak reference does not
  // keep the pool alive once it is erased.
  parameters.Pool = pool->weak_from_this();
  auto *local = dynamic_cast<TCRLocalConnectionPool *>(pool);
  // Pools other than local ones record version 0.
  parameters.PoolVersion = local ? local->GetVersion() : 0;
  return connection;
}

// --- the process-wide list ------------------------------------------------------------------------

void CreatePoolManagerList() {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  // Calling it again while the list exists leaves the list as it is.
  if (!ManagerList())
    ManagerList() = std::make_unique<std::vector<TCRConnectionPoolManager *>>();
}

void FreePoolManagerList() {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  auto &list = ManagerList();
  if (!list)
    return;
  // Each manager takes itself off the list as it goes.
  while (!list->empty())
    delete list->back();
  // Resetting makes PoolManagerCount answer 0, and the next manager builds a new list.
  list.reset();
}

int32_t PoolManagerCount() {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  // 0 while no list exists.
  return ManagerList() ? static_cast<int32_t>(ManagerList()->size()) : 0;
}

} // namespace bigcommerce
