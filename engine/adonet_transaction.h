// The provider transaction: one engine transaction begun on the engine connection of the
// transaction's first connection.
#pragma once
#include <cstdint>

#include "dataaccess/transaction.h"
#include "engine/adonet_intf.h"

namespace bigcommerce {

class TAdoNetConnection;

// ADO.NET's isolation levels as the engine takes them.
enum : int32_t {
  AdoNetReadUncommitted = 256,
  AdoNetReadCommitted = 4096,
  AdoNetRepeatableRead = 65536,
  AdoNetSnapshot = 16777216,
};

class TAdoNetTransaction : public TCRTransaction {
  BC_CLASS(TAdoNetTransaction, TCRTransaction)
public:
  TAdoNetTransaction() = default;
  // Releases the engine transaction without a commit or rollback.
  ~TAdoNetTransaction() override;

  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;

  TAdoNetConnection *GetConnection() const;
  int32_t GetEngineIsolationLevel() const;
  void BeginEngineTransaction();
  void CommitEngineTransaction();
  void RollbackEngineTransaction();
  void ReleaseEngineTransaction() { FEngineTransaction.reset(); }
  const IAdoNetTransactionPtr &GetEngineTransaction() const { return FEngineTransaction; }

private:
  template <class F> void Finish(F engineCall);

  IAdoNetTransactionPtr FEngineTransaction;
};

} // namespace bigcommerce
