// The provider transaction over the engine.
#include "engine/adonet_transaction.h"

#include "engine/adonet_connection.h"

namespace bigcommerce {

TAdoNetTransaction::~TAdoNetTransaction() {
  ReleaseEngineTransaction();
}

// Only the first connection is looked at; the answer is null when there are no connections or when
// the first is not a TAdoNetConnection, since dynamic_cast yields null then.
TAdoNetConnection *TAdoNetTransaction::GetConnection() const {
  if (Connections.empty())
    return nullptr;
  return dynamic_cast<TAdoNetConnection *>(Connections.front());
}

// Any isolation level not listed raises here. The level is read while BeginEngineTransaction
// builds the engine call's arguments, so an unsupported level fails before any engine transaction
// is begun.
int32_t TAdoNetTransaction::GetEngineIsolationLevel() const {
  switch (IsolationLevel) {
  case ilReadCommitted:
    return AdoNetReadCommitted;
  case ilReadUnCommitted:
    return AdoNetReadUncommitted;
  case ilRepeatableRead:
    return AdoNetRepeatableRead;
  case ilSnapshot:
    return AdoNetSnapshot;
  default:
    throw Exception("Unsupported transaction isolation level");
  }
}

// The empty check comes first so an empty list gets its own message; a first connection that is
// missing, not connected or without an engine connection raises before the engine is asked.
void TAdoNetTransaction::BeginEngineTransaction() {
  if (Connections.empty())
    throw Exception("There are no connections in the transaction");
  TAdoNetConnection *connection = GetConnection();
  if (!connection || !connection->GetConnected() || !connection->HasEngineConnection())
    throw Exception("One of the connections in the transaction is not active");
  FEngineTransaction = connection->GetEngineConnection()->BeginTransaction2(GetEngineIsolationLevel());
}

void TAdoNetTransaction::CommitEngineTransaction() {
  if (FEngineTransaction)
    FEngineTransaction->CommitTransaction();
}

void TAdoNetTransaction::RollbackEngineTransaction() {
  if (FEngineTransaction)
    FEngineTransaction->RollbackTransaction();
}

// Active and NativeTransaction are set only after the engine transaction has begun, so a failed
// begin leaves the object inactive.
void TAdoNetTransaction::StartTransaction() {
  CheckInactive();
  BeginEngineTransaction();
  Active = true;
  NativeTransaction = true;
}

// The release and the clearing of Active come after the engine call returns. If the commit or
// rollback raises, both are skipped, so the object stays active and keeps its engine transaction.
template <class F> void TAdoNetTransaction::Finish(F engineCall) {
  CheckActive();
  if (NativeTransaction)
    (this->*engineCall)();
  ReleaseEngineTransaction();
  Active = false;
}

void TAdoNetTransaction::Commit() {
  Finish(&TAdoNetTransaction::CommitEngineTransaction);
}

void TAdoNetTransaction::Rollback() {
  Finish(&TAdoNetTransaction::RollbackEngineTransaction);
}

} // namespace bigcommerce
