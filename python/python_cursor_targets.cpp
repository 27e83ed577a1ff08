// The columns a cursor's parameters go to, kept for the prepared statement and read again when the
// connection's column types were forgotten.
#include "dataaccess/command.h"
#include "python/python_column_targets.h"
#include "python/python_connection.h"
#include "python/python_cursor.h"

namespace bigcommerce {

void TPythonCursor::ResolveTargets(TPythonParamInfoRec &rec) {
  TCRCommand *command = FRecordSet ? FRecordSet->GetCommand() : nullptr;
  if (rec.Infos.empty() || !command || !FConnection)
    return;
  TPythonColumnTypes &types = FConnection->ColumnTypes();
  if (!FTargetsRead || FTargetsGeneration != types.Generation() || FTargetsSQL != FSQL) {
    FTargetsRead = false;
    FTargets = ResolveParamTargets(*command, FConnection->GetConnection(), types);
    FTargetsSQL = FSQL;
    FTargetsGeneration = types.Generation();
    FTargetsRead = true;
  }
  for (size_t p = 0; p < rec.Infos.size(); ++p)
    rec.Infos[p].Target = p < FTargets.size() && FTargets[p].DataType != 0 ? &FTargets[p] : nullptr;
}

void TPythonCursor::AfterStatement() {
  TCRCommand *command = FRecordSet ? FRecordSet->GetCommand() : nullptr;
  if (!command || !FConnection)
    return;
  if (WritesData())
    return;
  switch (command->GetParsedSQLType()) {
  case qtSelect:
  case qtCursor:
  case qtSelectProc:
    return;
  default:
    // CREATE, ALTER, DROP and whatever else the statement is: the schema may have changed.
    FConnection->ColumnTypes().Forget();
  }
}

} // namespace bigcommerce
