// The pool managers: one per manager class in a process-wide list, each owning the pools of its
// family and a thread that validates idle connections and frees pools nobody uses any more.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dataaccess/connection_pool.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TCRConnectionPoolManager;
class TValidateThread;

inline constexpr uint32_t DefaultValidateInterval = 30000;
inline constexpr uint32_t DefaultValidateStep = 200;

// A class reference of the pool managers: creates a manager of its class and keeps the class's
// index in the process-wide list (-1 while it has no manager).
class TCRConnectionPoolManagerClass {
public:
  virtual ~TCRConnectionPoolManagerClass() = default;
  virtual const char *ClassName() const { return "TCRConnectionPoolManager"; }
  virtual int32_t GetPoolManagerIndex() const;
  virtual void SetPoolManagerIndex(int32_t value) const;
  // A new manager, already listed in the process-wide list, which owns it.
  virtual TCRConnectionPoolManager *CreateManager() const = 0;
};

// The class reference of manager class T, with its index in a variable of its own. T is
// constructed with this class reference.
template <class T> class TCRPoolManagerClassOf : public TCRConnectionPoolManagerClass {
public:
  explicit TCRPoolManagerClassOf(const char *name) : name_(name) {}
  const char *ClassName() const override { return name_; }
  int32_t GetPoolManagerIndex() const override { return index_; }
  void SetPoolManagerIndex(int32_t value) const override { index_ = value; }
  TCRConnectionPoolManager *CreateManager() const override { return new T(this); }

private:
  const char *name_;
  mutable int32_t index_ = -1; // guarded by the lock of the process-wide list
};

class TCRConnectionPoolManager : public TObject {
  BC_CLASS(TCRConnectionPoolManager, TObject)
public:
  // Lists itself in the process-wide list (under its lock) and starts its validation thread, which
  // runs a pass every validateInterval ms, checking for termination every validateStep ms.
  explicit TCRConnectionPoolManager(const TCRConnectionPoolManagerClass *cls,
                                    uint32_t validateInterval = DefaultValidateInterval,
                                    uint32_t validateStep = DefaultValidateStep);
  ~TCRConnectionPoolManager() override;
  TCRConnectionPoolManager(const TCRConnectionPoolManager &) = delete;
  TCRConnectionPoolManager &operator=(const TCRConnectionPoolManager &) = delete;

  // The entry point: a connection from the pool of parameters in the manager of cls (created on
  // first use), or nullptr when an overflow pool has none idle.
  static std::unique_ptr<TCRConnection> GetConnection(const TCRConnectionPoolManagerClass &cls,
                                                      TCRConnectionParameters &parameters);
  static void ClearPools(const TCRConnectionPoolManagerClass &cls);
  static void InvalidateAllPools(const TCRConnectionPoolManagerClass &cls);

  TCRConnectionPool *GetPool(TCRConnectionParameters &parameters);
  void ReleasePool(TCRConnectionPool *pool);
  void FreeAllPools();
  void InvalidatePools();
  // One validation pass over the pools, newest first; stops when terminated answers true.
  void ValidatePools(const std::function<bool()> &terminated);
  int32_t GetPoolCount();
  // Validation passes completed by the thread.
  int32_t GetValidationPasses() const { return Passes.load(); }

  virtual std::unique_ptr<TCRConnectionPool> CreatePool(const TCRConnectionParameters &parameters) = 0;
  virtual std::unique_ptr<TCRConnection> InternalGetConnection(TCRConnectionPool *pool,
                                                               TCRConnectionParameters &parameters);
  virtual TCRConnection *GetPooledObject(TCRConnection *connection) { return connection; }

  const TCRConnectionPoolManagerClass *GetManagerClass() const { return ManagerClass; }

private:
  friend class TValidateThread;
  const TCRConnectionPoolManagerClass *ManagerClass;
  TCriticalSection Lock;
  std::vector<std::shared_ptr<TCRConnectionPool>> Pools; // guarded by Lock
  std::unique_ptr<TValidateThread> ValidateThread;
  std::atomic<int32_t> Passes{0};
};

class TCROverflowConnectionPoolManager : public TCRConnectionPoolManager {
  BC_CLASS(TCROverflowConnectionPoolManager, TCRConnectionPoolManager)
public:
  using TCRConnectionPoolManager::TCRConnectionPoolManager;
  std::unique_ptr<TCRConnectionPool> CreatePool(const TCRConnectionParameters &parameters) override;
  // Also records the pool (and a local pool's version) in parameters, so that the caller's own
  // connection can join the pool when it is closed.
  std::unique_ptr<TCRConnection> InternalGetConnection(TCRConnectionPool *pool,
                                                       TCRConnectionParameters &parameters) override;
};

// The process-wide list of managers: CreatePoolManagerList makes it when absent; FreePoolManagerList
// frees every manager (their pools and threads with them) and the list.
void CreatePoolManagerList();
void FreePoolManagerList();
int32_t PoolManagerCount();

} // namespace bigcommerce
