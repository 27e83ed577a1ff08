// The transaction base: connection list, properties, guards and the operations a provider supplies.
#include "dataaccess/transaction.h"

#include <algorithm>

#include "dataaccess/provider_errors.h"

namespace bigcommerce {

// A linear search keeps each connection listed at most once. The pointer is stored, not owned.
bool TCRTransaction::AddConnection(TCRConnection *connection) {
  if (std::find(Connections.begin(), Connections.end(), connection) != Connections.end())
    return false;
  Connections.push_back(connection);
  return true;
}

// At most one entry can match, because AddConnection rejects duplicates.
bool TCRTransaction::RemoveConnection(TCRConnection *connection) {
  auto it = std::find(Connections.begin(), Connections.end(), connection);
  if (it == Connections.end())
    return false;
  Connections.erase(it);
  return true;
}

bool TCRTransaction::SetProp(int32_t prop, const Variant &value) {
  switch (prop) {
  case propIsolationLevel:
    // The integer is cut to its low byte before the enum cast, so 256 arrives as 0.
    IsolationLevel = static_cast<TCRIsolationLevel>(static_cast<uint8_t>(value.AsInteger()));
    return true;
  case propId23:
    Option23 = value.AsBoolean();
    return true;
  default:
    // Any other id is passed to RaiseInvalidProp with this method's name.
    RaiseInvalidProp("TCRTransaction.SetProp", prop);
  }
}

bool TCRTransaction::GetProp(int32_t prop, Variant &value) {
  switch (prop) {
  case propIsolationLevel:
    value = Variant(static_cast<int32_t>(IsolationLevel));
    return true;
  case propId23:
    value = Variant(Option23);
    return true;
  default:
    RaiseInvalidProp("TCRTransaction.GetProp", prop);
  }
}

// Only the active flag is copied. An active source marks this transaction as not native, while an
// inactive one leaves NativeTransaction unchanged.
void TCRTransaction::AssignConnect(const TCRTransaction *source) {
  Active = source->Active;
  if (Active)
    NativeTransaction = false;
}

// Start, commit and rollback raise until a provider overrides them. The Ex, savepoint and release
// forms raise "not supported" instead.
void TCRTransaction::StartTransaction() {
  RaiseProcedureNotOverriden("TCRTransaction.StartTransaction");
}
void TCRTransaction::Commit() {
  RaiseProcedureNotOverriden("TCRTransaction.Commit");
}
void TCRTransaction::Rollback() {
  RaiseProcedureNotOverriden("TCRTransaction.Rollback");
}
void TCRTransaction::CommitEx() {
  RaiseNotSupported();
}
void TCRTransaction::RollbackEx() {
  RaiseNotSupported();
}
void TCRTransaction::Savepoint(const std::string &) {
  RaiseNotSupported();
}
void TCRTransaction::ReleaseSavepoint(const std::string &) {
  RaiseNotSupported();
}
void TCRTransaction::RollbackToSavepoint(const std::string &) {
  RaiseNotSupported();
}

// Both guards go through the virtual GetInTransaction, so a provider's override of it decides what
// they check.
void TCRTransaction::CheckInactive() const {
  if (GetInTransaction())
    throw Exception("Can't perform operation on active transaction");
}

void TCRTransaction::CheckActive() const {
  if (!GetInTransaction())
    throw Exception("Can't perform operation on inactive transaction");
}

} // namespace bigcommerce
