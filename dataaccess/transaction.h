// The abstract transaction of the provider contract: the connections taking part, the active flag,
// the isolation level and a lock, with the guards that a provider's operations call first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dataaccess/property_ids.h"
#include "rtl/classes.h"
#include "rtl/threads.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRConnection;

// The connections of a transaction; not owned, each listed at most once.
using TCRConnections = std::vector<TCRConnection *>;

class TCRTransaction : public TObject {
  BC_CLASS(TCRTransaction, TObject)
public:
  TCRTransaction() = default;
  ~TCRTransaction() override = default;
  TCRTransaction(const TCRTransaction &) = delete;
  TCRTransaction &operator=(const TCRTransaction &) = delete;

  // False when the connection is listed already.
  virtual bool AddConnection(TCRConnection *connection);
  // False when the connection is not listed.
  virtual bool RemoveConnection(TCRConnection *connection);
  virtual bool SetProp(int32_t prop, const Variant &value);
  virtual bool GetProp(int32_t prop, Variant &value);
  virtual bool GetInTransaction() const { return Active; }
  virtual bool GetActive() const { return GetInTransaction(); }
  // Mirrors Source's state; a transaction that another object started is not native to this one.
  virtual void AssignConnect(const TCRTransaction *source);
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void *GetTransactionHandle() const { return nullptr; }
  virtual void CommitEx();
  virtual void RollbackEx();
  virtual void Savepoint(const std::string &name);
  virtual void ReleaseSavepoint(const std::string &name);
  virtual void RollbackToSavepoint(const std::string &name);
  virtual void Reset() { Active = false; }
  virtual bool CapabilityFalse() const { return false; }

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  // Raise "Can't perform operation on active transaction" / "... on inactive transaction".
  void CheckInactive() const;
  void CheckActive() const;

  const TCRConnections &GetConnections() const { return Connections; }
  TCRIsolationLevel GetIsolationLevel() const { return IsolationLevel; }
  bool GetNativeTransaction() const { return NativeTransaction; }

protected:
  TCriticalSection FLock;
  bool Active = false;
  TCRConnections Connections;
  TCRIsolationLevel IsolationLevel = ilReadCommitted;
  bool Option23 = false;
  bool NativeTransaction = true;
};

} // namespace bigcommerce
