// Pools of idle secure connections, one per distinct set of connection parameters, with a validation
// thread that drops broken, expired and long-unused connections every 30 seconds.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/secure_connection.h"

namespace bigcommerce {

class TScConnectionPoolManager;

class TScConnectionPool {
public:
  TScConnectionPool(TScConnectionPoolManager *manager, const TScSecureConnectionParameters &params);
  ~TScConnectionPool();

  // An idle connection (oldest returned first) or a new opened one; waits while MaxPoolSize are out.
  // The reference stays the pool's (it goes with the connection when a closed one comes back); a caller
  // that holds the connection beyond its return adds its own. A new or invalid one must be connected.
  TScSecureConnection *GetConnection();
  void ReturnConnection(TScSecureConnection *conn);
  // Every idle connection must be checked again before it is handed out.
  void Invalidate() { validateEpoch_.fetch_add(1); }
  void Validate();
  void Clear();
  int32_t GetTotalConnectionsCount();
  int32_t IdleCount();

  const TScSecureConnectionParameters &Parameters() const { return params_; }
  int32_t UseCount = 0; // guarded by the manager's lock

private:
  struct Idle {
    TScSecureConnection *conn;
    int32_t version;
  };
  bool IsAlive(TScSecureConnection *conn) const;
  // One fewer connection out; a waiting caller may take the slot.
  void GiveBackSlot();
  bool CheckIsValid(TScSecureConnection *conn);
  // Closes and releases; unless keepCount, the taken count falls and a waiter wakes.
  void FreeConnection(TScSecureConnection *conn, bool keepCount);

  TScConnectionPoolManager *manager_;
  TScSecureConnectionParameters params_;
  std::mutex getLock_;
  std::mutex lock_; // the ring, the taken count and the return version
  std::condition_variable slotFree_;
  std::deque<Idle> ring_;
  int32_t takenCount_ = 0;
  int32_t returnVersion_ = 0;
  int32_t history_[8] = {};
  int32_t excess_ = 0;
  std::atomic<int32_t> validateEpoch_{0};
};

class TScConnectionPoolManager {
public:
  TScConnectionPoolManager();
  ~TScConnectionPoolManager();

  // From the process-wide manager, created on first use.
  static TScSecureConnection *GetConnection(const TScSecureConnectionParameters &params);
  // Closes the idle connections of every pool and frees the pools that have none out.
  static void Clear();
  // Ends the process-wide manager (shut-down).
  static void Shutdown();
  static bool Exists();
  // One sweep of every pool now (tests).
  static void ValidateNow();
  static int32_t PoolCount();

private:
  TScConnectionPool *GetPool(const TScSecureConnectionParameters &params);
  void ReleasePool(TScConnectionPool *pool);
  void ClearPools(bool all);
  void Sweep();
  void Run();

  std::mutex lock_;
  std::vector<std::unique_ptr<TScConnectionPool>> pools_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

} // namespace bigcommerce
