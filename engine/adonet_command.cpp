// The provider command: marker rewriting, the engine command's life, binding and execution.
#include "engine/adonet_command.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "conversion/adonet_type_map.h"
#include "dataaccess/lexer.h"
#include "dataaccess/property_ids.h"
#include "datamodel/data_types.h"
#include "engine/adonet_connection.h"
#include "engine/adonet_errors.h"
#include "engine/adonet_param_desc.h"
#include "engine/adonet_wrappers.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

std::unique_ptr<TSQLInfo> NewAdoNetSQLInfo(TSQLParserClass parserClass) {
  return std::make_unique<TAdoNetSQLInfo>(parserClass);
}

bool IsOutDirection(TParamDirection d) {
  return d == pdOutput || d == pdInputOutput || d == pdResult;
}

} // namespace

void RaiseUnknownColumnType() {
  throw EAdoNetError(0, "Column type is unknown");
}

TAdoNetCommand::~TAdoNetCommand() {
  // Cleared first, so the reader that ReleaseEngineCommand closes reads no output values into
  // descriptors while the command is being destroyed.
  FOutParamsPending = false;
  try {
    // Exceptions are swallowed because a destructor must not throw; the guard inside
    // ReleaseEngineCommand still clears the bound parameters and the command.
    ReleaseEngineCommand();
  } catch (...) {
    // The handles are released by their wrappers all the same.
  }
}

TSQLInfoClass TAdoNetCommand::GetSQLInfoClass() const {
  return &NewAdoNetSQLInfo;
}

TSQLParserClass TAdoNetCommand::GetParserClass() const {
  return &TSQLParser::Create;
}

const TClass *TAdoNetCommand::GetParamDescClass() const {
  return TAdoNetParamDesc::ClassInfo();
}

TCRMapRulesClass TAdoNetCommand::GetMapRulesClass() const {
  return &NewAdoNetMapRules;
}

TAdoNetConnection *TAdoNetCommand::GetAdoNetConnection() const {
  return ObjectAs<TAdoNetConnection>(Connection);
}

// --- the engine command ---------------------------------------------------------------------------------

IAdoNetCommandPtr TAdoNetCommand::CreateEngineCommand() {
  if (!Connection)
    throw Exception("Connection is not defined");
  // Each call asks the connection's engine connection for a fresh command.
  return GetAdoNetConnection()->GetEngineConnection()->CreateConnectionCommand();
}

void TAdoNetCommand::InitEngineCommand() {
  // A held engine command must be released, through Unprepare or ReleaseEngineCommand, before a
  // new one is set up.
  if (FEngineCommand)
    throw Exception("Internal error on init command");
  FPreparedRun = false;
  if (FSpareCommand) {
    // The spare holds its connection weakly, so a closed or replaced engine connection leaves the
    // lock empty and the spare is dropped.
    IAdoNetConnectionPtr spareConnection = FSpareConnection.lock();
    // The spare is taken up only for the same final text on the very engine connection it was made
    // on; after a reconnect a new command is made.
    if (FSpareSQL == FinalSQL && Connection && spareConnection &&
        spareConnection == GetAdoNetConnection()->GetEngineConnection()) {
      FEngineCommand = std::move(FSpareCommand);
      // The bound parameters move with the command, so BindParams can see that they still match
      // and send values only.
      FBound = std::move(FSpareBound);
      // Clears what the moves left behind, together with the remembered text and connection.
      DropSpareCommand();
      // The timeout may have changed through SetProp since the spare was set aside.
      FEngineCommand->SetCommandTimeout(FCommandTimeout);
      // Setting the text again has the engine describe it anew.
      SetEngineCommandText(FinalSQL);
      return;
    }
    DropSpareCommand();
  }
  FEngineCommand = CreateEngineCommand();
  FEngineCommand->SetCommandTimeout(FCommandTimeout);
  // Command type 1 is ADO.NET's CommandType.Text.
  FEngineCommand->SetCommandType(1);
  SetEngineCommandText(FinalSQL);
}

void TAdoNetCommand::SetEngineCommandText(const std::string &text) {
  // A blank or whitespace-only text is refused before the engine sees it.
  if (Trim(text).empty())
    throw Exception("No SQL statement provided");
  if (!FEngineCommand)
    throw Exception("Internal error on set command SQL");
  // The engine takes UTF-16 text, while the command keeps its SQL as UTF-8.
  FEngineCommand->SetCommandText(Utf8ToUtf16(text));
}

void TAdoNetCommand::ReleaseEngineCommand(bool keepSpare) {
  // The guard's destructor clears the bound parameters and the engine command at every exit,
  // including when CloseEngineReader throws; once the command has moved to the spare, both are
  // already empty.
  struct TDrop {
    IAdoNetCommandPtr &Command;
    std::vector<TBoundParam> &Bound;
    ~TDrop() {
      Bound.clear();
      Command.reset();
    }
  } drop{FEngineCommand, FBound};
  // Closing the reader first lets pending output values be read while the engine command still
  // exists.
  CloseEngineReader();
  const bool ran = FPreparedRun;
  // The flag is cleared in every case, so a released command is never marked as run.
  FPreparedRun = false;
  // Only a command that ran since it was prepared, on a connection still connected, becomes the
  // spare; otherwise the guard lets it go.
  if (keepSpare && ran && FEngineCommand && Connection) {
    auto *connection = GetAdoNetConnection();
    IAdoNetConnectionPtr engine = connection && connection->GetConnected() ? connection->GetEngineConnection() : nullptr;
    if (engine) {
      // There is one spare slot, so an older spare is released before this command takes its
      // place.
      DropSpareCommand();
      FSpareCommand = std::move(FEngineCommand);
      FSpareBound = std::move(FBound);
      FSpareSQL = FinalSQL;
      FSpareConnection = engine;
    }
  }
}

void TAdoNetCommand::DropSpareCommand() {
  FSpareBound.clear();
  FSpareCommand.reset();
  FSpareSQL.clear();
  FSpareConnection.reset();
}

std::unique_ptr<TAdoNetDataReader> TAdoNetCommand::ExecuteEngineReader(int32_t behavior) {
  return std::make_unique<TAdoNetDataReader>(FEngineCommand->ExecuteCommandReader2(behavior));
}

void TAdoNetCommand::CloseEngineReader() {
  // Moving the reader out empties FReader before the reader is destroyed, so FReader is already
  // null while output values are read.
  std::unique_ptr<TAdoNetDataReader> reader = std::move(FReader);
  reader.reset();
  // Output values are final only once the reader is closed.
  if (FOutParamsPending && FEngineCommand) {
    FOutParamsPending = false;
    ReadOutParams();
  }
}

// Maps to the ADO.NET ParameterDirection values Input 1, Output 2, InputOutput 3 and ReturnValue
// 6; an unknown direction is sent as input.
int32_t TAdoNetCommand::ParamDirectionToEngineDirection(TParamDirection direction) {
  switch (direction) {
  case pdUnknown:
  case pdInput:
    return 1;
  case pdOutput:
    return 2;
  case pdInputOutput:
    return 3;
  case pdResult:
    return 6;
  default:
    throw Exception("Internal error: invalid parameter direction");
  }
}

void TAdoNetCommand::BindParams() {
  const int count = Params.Count();
  // The engine type each descriptor sends (-1: none, a null of no data type).
  std::vector<int32_t> dbTypes(static_cast<size_t>(count));
  std::vector<TAdoNetParamDesc *> descs(static_cast<size_t>(count));
  // Reuse starts true only when the count of bound parameters equals the count of descriptors;
  // with no descriptors and none bound, no engine parameter calls are made.
  bool reuse = FBound.size() == dbTypes.size();
  for (int i = 0; i < count; ++i) {
    auto *desc = descs[size_t(i)] = ObjectAs<TAdoNetParamDesc>(Params.GetItem(i));
    // Example: a null descriptor with data type 0 gives -1; a descriptor holding a value, or a
    // typed null, gives its GetDbType.
    dbTypes[size_t(i)] = !desc->GetNull() || desc->GetDataType() != 0 ? int32_t(desc->GetDbType()) : -1;
    // Example: a descriptor bound as an integer last time that is now a null of no data type ends
    // reuse; going the other way, from -1 to a type, keeps the set, and only the type is written
    // below.
    if (reuse) {
      const TBoundParam &bound = FBound[size_t(i)];
      // A parameter that had a type cannot lose it again: a new set is made then.
      reuse = bound.Name == desc->GetName() && bound.Direction == desc->GetParamType() &&
              !(dbTypes[size_t(i)] == -1 && bound.DbType != -1);
    }
  }
  if (!reuse) {
    // The engine collection is emptied too, so the engine parameters and FBound stay index-aligned
    // with the descriptors.
    FBound.clear();
    IAdoNetParameterCollectionPtr collection = FEngineCommand->GetCommandParameters();
    collection->ClearParameters();
    // The parameters are made in one engine call where the engine offers it (else one by one below).
    if (count > 0) {
      if (auto *engineCollection = dynamic_cast<TAdoNetParameterCollectionApi *>(collection.get())) {
        std::vector<std::u16string> names(static_cast<size_t>(count));
        std::vector<int32_t> directions(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
          auto *desc = ObjectAs<TAdoNetParamDesc>(Params.GetItem(i));
          names[size_t(i)] = Utf8ToUtf16(desc->GetName());
          directions[size_t(i)] = ParamDirectionToEngineDirection(desc->GetParamType());
        }
        std::vector<IAdoNetParameterPtr> made;
        // When the bulk call fails, FBound stays empty and the loop below creates every parameter;
        // when it succeeds, the loop does not run.
        if (engineCollection->AddParameters(names, directions, made))
          for (int i = 0; i < count; ++i) {
            auto *desc = ObjectAs<TAdoNetParamDesc>(Params.GetItem(i));
            // A DbType of -1 means no type has been sent yet, so the loop below writes each
            // descriptor's type unless the descriptor itself maps to -1.
            FBound.push_back({made[size_t(i)], desc->GetName(), desc->GetParamType(), -1});
          }
      }
    }
    // Starts after the parameters the bulk call made, which is either none or all of them.
    for (int i = int(FBound.size()); i < count; ++i) {
      auto *desc = ObjectAs<TAdoNetParamDesc>(Params.GetItem(i));
      IAdoNetParameterPtr param = FEngineCommand->CreateCommandParameter();
      param->SetParameterName(Utf8ToUtf16(desc->GetName()));
      param->SetParameterDirection(ParamDirectionToEngineDirection(desc->GetParamType()));
      collection->AddParameter(param);
      FBound.push_back({param, desc->GetName(), desc->GetParamType(), -1});
    }
  }
  // Values of the plain types go to the engine in one call where it offers one; the rest one by one.
  auto *engine = dynamic_cast<TAdoNetCommandApi *>(FEngineCommand.get());
  // A single value goes through the per-parameter setters; the bulk call is used only for two or
  // more values.
  const bool together = engine && engine->Api()->SetParameterValues && count > 1;
  FPlainValues.Clear();
  for (int i = 0; i < count; ++i) {
    auto *desc = descs[size_t(i)];
    TBoundParam &bound = FBound[size_t(i)];
    // The engine type is written only when it differs from the one last sent, so a repeated
    // execution with the same types sends values only.
    if (dbTypes[size_t(i)] != bound.DbType) {
      desc->WriteDbType(bound.Param);
      bound.DbType = dbTypes[size_t(i)];
    }
    // When AddPlainValue does not take the value, or when values are not sent together, the value
    // falls through to the per-parameter writes.
    if (together && desc->AddPlainValue(FPlainValues, bound.Param->GetHandle()))
      continue;
    // A null descriptor clears the engine value instead of writing one.
    if (!desc->GetNull())
      desc->WriteValue(bound.Param);
    else
      desc->ClearEngineValue(bound.Param);
  }
  // Handles are collected only when together is true, so engine is non-null here; a failed bulk
  // call is raised as an error.
  if (!FPlainValues.Handles.empty() && !engine->SetParameterValues(FPlainValues))
    throw Exception("Internal error on setting parameter values");
}

bool TAdoNetCommand::CanExecuteDirect() {
  // The conditions together are: a prepared engine command described as giving no rows, no open
  // reader, one bound parameter per descriptor, and no output values to read back.
  return FEngineCommand && FCursorState == csPrepared && CommandType == ctStatement && !FReader &&
         FBound.size() == size_t(Params.Count()) && !HasOutParams();
}

int32_t TAdoNetCommand::ExecuteDirect(const std::vector<TDirectValue> &values) {
  // There must be exactly one value per bound parameter, in descriptor order.
  if (!CanExecuteDirect() || values.size() != FBound.size())
    throw Exception("Internal error on direct execution");
  // The values go to the engine in one call where it offers one, as in BindParams.
  auto *engine = dynamic_cast<TAdoNetCommandApi *>(FEngineCommand.get());
  const bool together = engine && engine->Api()->SetParameterValues && values.size() > 1;
  FPlainValues.Clear();
  for (size_t i = 0; i < values.size(); ++i) {
    const TDirectValue &value = values[i];
    TBoundParam &bound = FBound[i];
    // The engine type of each data type as a descriptor of that type sends it.
    int32_t dbType;
    // Only these four data types are accepted.
    switch (value.DataType) {
    case dtInt64:
      dbType = dbtInt64;
      break;
    case dtDouble:
      dbType = dbtDouble;
      break;
    case dtBoolean:
      dbType = dbtBoolean;
      break;
    case dtString:
      dbType = dbtString;
      break;
    default:
      throw Exception("Internal error on direct execution");
    }
    if (bound.DbType != dbType) {
      bound.Param->SetParameterDbType(dbType);
      bound.DbType = dbType;
    }
    if (together) {
      void *handle = bound.Param->GetHandle();
      switch (value.DataType) {
      case dtInt64:
        FPlainValues.Add(handle, TParameterValues::kInteger, value.Integer);
        break;
      case dtDouble:
        FPlainValues.Add(handle, TParameterValues::kDouble, 0, value.Float);
        break;
      case dtBoolean:
        // Booleans travel in the bulk call as the integer 1 or 0.
        FPlainValues.Add(handle, TParameterValues::kBoolean, value.Integer != 0 ? 1 : 0);
        break;
      default:
        FPlainValues.AddText(handle, value.Text);
        break;
      }
      continue;
    }
    switch (value.DataType) {
    case dtInt64:
      bound.Param->SetParameterAsInt64(value.Integer);
      break;
    case dtDouble:
      bound.Param->SetParameterAsDouble(value.Float);
      break;
    case dtBoolean:
      bound.Param->SetParameterAsBoolean(value.Integer != 0);
      break;
    default:
      bound.Param->SetParameterAsString(value.Text);
      break;
    }
  }
  if (!FPlainValues.Handles.empty() && !engine->SetParameterValues(FPlainValues))
    throw Exception("Internal error on setting parameter values");
  // The state is csExecuting only for the engine call, and it returns to csPrepared whether the
  // call succeeds or fails.
  FCursorState = csExecuting;
  try {
    FRowsAffected = FEngineCommand->ExecuteCommandNonQuery();
    // Marks the command as run, so Unprepare may keep it as the spare.
    FPreparedRun = true;
  } catch (...) {
    FCursorState = csPrepared;
    throw;
  }
  FCursorState = csPrepared;
  if (AfterExecute)
    AfterExecute(true);
  return FRowsAffected;
}

void TAdoNetCommand::ReadOutParams() {
  IAdoNetParameterCollectionPtr collection;
  // Index i addresses both the descriptor and the engine parameter, since BindParams adds the
  // engine parameters in descriptor order.
  for (int i = 0; i < Params.Count(); ++i) {
    auto *desc = ObjectAs<TAdoNetParamDesc>(Params.GetItem(i));
    if (!IsOutDirection(desc->GetParamType()))
      continue;
    // The collection is fetched once, and only when an output parameter exists.
    if (!collection)
      collection = FEngineCommand->GetCommandParameters();
    IAdoNetParameterPtr param = collection->GetParameterByIndex(i);
    if (!param->GetParameterIsDBNull()) {
      desc->ReadValue(param);
    } else {
      // A null output is null, not the value the descriptor was bound with.
      desc->Clear();
      desc->SetNull(true);
    }
  }
}

bool TAdoNetCommand::HasOutParams() {
  for (int i = 0; i < Params.Count(); ++i)
    if (IsOutDirection(Params.GetItem(i)->GetParamType()))
      return true;
  return false;
}

// --- prepare and execute --------------------------------------------------------------------------------

void TAdoNetCommand::OpenSchemaReader() {
  // A reader that is already open, whether from a schema read or an execution, is kept, and the
  // command type is left as it was.
  if (FReader)
    return;
  // The flags combine to 6, so the engine describes the columns and keys without returning rows.
  FReader = ExecuteEngineReader(cbSchemaOnly | cbKeyInfo);
  CommandType = FReader->GetFieldCount() == 0 ? ctStatement : ctCursor;
}

void TAdoNetCommand::Prepare() {
  // Preparing again does nothing; Unprepare must come first.
  if (FCursorState >= csPrepared)
    return;
  InitEngineCommand();
  // A derived command can skip the engine prepare through CanPrepare; it still gets an engine
  // command, and the base Prepare is still called.
  if (CanPrepare())
    PrepareEngineCommand();
  TCRCommand::Prepare();
}

void TAdoNetCommand::Unprepare() {
  // With keepSpare set, a command that ran since preparing survives as the spare for the next
  // Prepare of the same text.
  ReleaseEngineCommand(true);
  TCRCommand::Unprepare();
}

void TAdoNetCommand::Execute() {
  // An open cursor or an execution in progress makes the call do nothing.
  if (FCursorState > csPrepared)
    return;
  // The entry state decides both the path taken and how a failure is undone.
  const TCursorState entry = FCursorState;
  try {
    // A prepared command closes its previous reader, which reads that reader's pending outputs,
    // and then reuses itself; an unprepared one gets an engine command just for this run.
    if (entry >= csPrepared)
      CloseEngineReader();
    else
      InitEngineCommand();
    BindParams();
    FCursorState = csExecuting;
    const bool outParams = HasOutParams();
    // A prepared statement the engine described as giving no rows runs as a plain execution: one
    // engine call answers the rows it changed.
    if (entry >= csPrepared && CommandType == ctStatement && !outParams) {
      // Example: a prepared UPDATE without output parameters takes this path, and FRowsAffected
      // comes from the single non-query call with no reader involved.
      FRowsAffected = FEngineCommand->ExecuteCommandNonQuery();
      FPreparedRun = true;
      FCursorState = csPrepared;
      if (AfterExecute)
        AfterExecute(true);
      return;
    }
    FReader = ExecuteEngineReader(cbKeyInfo);
    // Only an execution of a prepared command counts as run, so a command made for one unprepared
    // execution is never kept as the spare.
    FPreparedRun = entry >= csPrepared;
    FOutParamsPending = outParams;
    // With no columns, the changed-row count is taken and the reader is closed at once, which also
    // reads any output values.
    if (FReader->GetFieldCount() == 0) {
      CommandType = ctStatement;
      FRowsAffected = FReader->GetRecordsAffected();
      CloseEngineReader();
      // A prepared command stays prepared; an unprepared one releases the command made for this
      // run.
      if (entry >= csPrepared)
        FCursorState = csPrepared;
      else
        Unprepare();
    } else {
      CommandType = ctCursor;
      // The reader stays open as the cursor until it is closed.
      FCursorState = csExecuted;
    }
    // AfterExecute is called here only for statements without rows.
    if (CommandType == ctStatement && AfterExecute)
      AfterExecute(true);
  } catch (...) {
    // Cleared so that closing the reader of a failed run reads no output values.
    FOutParamsPending = false;
    if (entry >= csPrepared) {
      CloseEngineReader();
      // A prepared command returns to the state it entered with and keeps its engine command.
      FCursorState = entry;
    } else {
      // Whatever was created for this execution goes with the failure.
      Unprepare();
      DropSpareCommand();
    }
    throw;
  }
}

void TAdoNetCommand::ExecuteBatch(int, int) {
  throw Exception("Execute Batch is not supported");
}

TObject *TAdoNetCommand::CreateProcCall(const std::string &, bool, bool) {
  throw Exception("Stored procedures is not supported");
}

void TAdoNetCommand::SetSQL(const std::string &value) {
  // The engine command and the spare both belong to the old text, so both are released before the
  // base class takes the new SQL.
  ReleaseEngineCommand();
  DropSpareCommand();
  TCRCommand::SetSQL(value);
}

// --- parameter markers ----------------------------------------------------------------------------------

void TAdoNetCommand::ParseSQL(std::string &finalSQL, const std::string &sql, TParamDescs *params,
                              const std::string &) {
  // The trimmed copy only detects an empty text; the parser reads the untrimmed sql, whose
  // positions the rewrite below uses.
  finalSQL = Trim(sql);
  TParamDescs *list = params ? params : &Params;
  // Descriptors are collected only with ParamCheck; without it, markers are still rewritten.
  if (ParamCheck)
    list->Clear();
  if (finalSQL.empty())
    return;
  ParsedSQLType = qtUnknown;
  TSQLInfo *info = GetSQLInfo();
  const char lq = info->LeftQuote(), rq = info->RightQuote();
  std::unique_ptr<TSQLParser> parser = GetParserClass()(sql);
  // Blanks are not skipped, so the lexeme directly after a '?' decides whether that marker is
  // numbered.
  parser->IgnoreBlanks = false;
  parser->IgnoreComments = true;
  parser->KeepQuotes = true;
  parser->DecimalSeparator = '.';

  // Each '?' marker: its place in the text and the name it is bound by.
  struct TMarker {
    size_t Position;
    size_t Length; // the marker's characters: '?' and the digits of a numbered marker
    std::string Name;
  };
  std::vector<TMarker> markers;
  markers.reserve(8);
  // The names given to descriptors so far, matched without regard to case (as SameText does): a set,
  // so that a text of many markers is read in time linear in its length.
  std::unordered_set<std::string> added;
  // Lowercases ASCII letters only, so names that differ only in ASCII case share a key.
  auto key = [](const std::string &name) {
    std::string k = name;
    for (char &c : k)
      if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    return k;
  };
  auto isAdded = [&](const std::string &name) { return added.count(key(name)) != 0; };
  // The highest marker number met so far.
  int numbered = 0;
  std::string lexem;
  bool withClause = false;
  for (int code = parser->GetNext(lexem); code != lxEnd; code = parser->GetNext(lexem)) {
    // Example: in "WITH x AS (...) UPDATE t ...", WITH first sets qtSelect and ctCursor; UPDATE
    // then sets qtUpdate but leaves CommandType as it was.
    if (withClause && (code == lxDELETE || code == lxINSERT || code == lxUPDATE)) {
      // WITH ... DELETE/INSERT/UPDATE changes data; whether it gives rows the engine answers.
      ParsedSQLType = code == lxDELETE ? qtDelete : code == lxINSERT ? qtInsert : qtUpdate;
      withClause = false;
    }
    // Only the first statement keyword sets the type, so a SELECT in a later subquery changes
    // nothing.
    if (ParsedSQLType == qtUnknown) {
      switch (code) {
      case lxDELETE:
      case lxINSERT:
      case lxUPDATE:
        ParsedSQLType = code == lxDELETE ? qtDelete : code == lxINSERT ? qtInsert : qtUpdate;
        CommandType = ctStatement;
        break;
      case lxSELECT:
      case lxWITH:
        ParsedSQLType = qtSelect;
        CommandType = ctCursor;
        withClause = code == lxWITH;
        break;
      default:
        break;
      }
    }
    if (code == lxRETURNING && info->ReturningSupported()) {
      if (ParsedSQLType == qtInsert)
        ParsedSQLType = qtInsertReturning;
      else if (ParsedSQLType == qtUpdate)
        ParsedSQLType = qtUpdateReturning;
      else if (ParsedSQLType == qtDelete)
        ParsedSQLType = qtDeleteReturning;
      // Without ParamCheck, the scan ends at the RETURNING keyword.
      if (!ParamCheck)
        break;
    } else if (code == lcQuestion) {
      // The position of the '?' in the untrimmed sql, which the rewrite uses.
      const size_t position = size_t(parser->PrevPos());
      // "?N" names the N-th parameter: the list gets descriptors p1 to pN in order, so values given
      // by position bind by that number.
      std::string digits;
      // A numbered marker needs one to four digits with no leading zero; anything else is restored
      // below, and the '?' becomes a plain marker.
      if (parser->GetNextCode(digits) == lxNumber && !digits.empty() && digits.size() <= 4 &&
          digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
        const int number = std::stoi(digits);
        // Numbers up to the highest one met so far have their descriptors already.
        if (ParamCheck)
          for (int n = numbered + 1; n <= number; ++n) {
            // Example: "?3" as the first marker adds p1, p2 and p3; a later "?2" adds nothing,
            // because numbered is already 3.
            const std::string each = "p" + std::to_string(n);
            if (!isAdded(each)) {
              AddParam(list)->SetName(each);
              added.insert(key(each));
            }
          }
        numbered = std::max(numbered, number);
        // The length covers the '?' and its digits, so "?12" is replaced as a whole by the prefix
        // and "p12".
        markers.push_back({position, 1 + digits.size(), "p" + digits});
        continue;
      }
      parser->RestorePosition();
      // The marker is bound by the name of its own descriptor, also when named parameters stand
      // before it; without a descriptor list it is numbered by its order among the markers.
      std::string name;
      if (ParamCheck) {
        // Example: in "a = ? AND b = ?2", the first '?' gets p1 from an empty list; "?2" then
        // finds p1 taken and adds only p2, and the text becomes "a = :p1 AND b = :p2" with the ':'
        // prefix.
        int n = list->Count() + 1;
        name = "p" + std::to_string(n);
        // Skips names already given; for "b = :p2 AND a = ?", the plain marker finds p2 taken and
        // takes p3.
        while (isAdded(name))
          name = "p" + std::to_string(++n);
        AddParam(list)->SetName(name);
        added.insert(key(name));
      } else {
        // Without a descriptor list, the n-th marker in the text is named pn.
        name = "p" + std::to_string(markers.size() + 1);
      }
      markers.push_back({position, 1, name});
    } else if (code == lcColon && ParamCheck) {
      const int next = parser->GetNextCode(lexem);
      std::string name = lexem;
      // A name written between the dialect's quotes is taken without them.
      const bool quoted = name.size() >= 2 && name.front() == lq && name.back() == rq;
      if (next == lxIdent || next == lxNumber || quoted) {
        if (quoted)
          name = name.substr(1, name.size() - 2);
        // A name repeated in the text gets only one descriptor, matched without regard to ASCII
        // case.
        if (!isAdded(name)) {
          AddParam(list)->SetName(name);
          added.insert(key(name));
        }
      } else if (next != lxEnd) {
        // Any other lexeme after the colon is read again on its own; at the end of the text there
        // is nothing to restore.
        parser->RestorePosition();
      }
    }
  }
  if (markers.empty()) {
    // With no markers, the text is returned untrimmed and as written, with any ":name" parameters
    // left in place.
    finalSQL = sql;
    return;
  }
  const std::string prefix(1, GetMarkerPrefix());
  std::string out;
  out.reserve(sql.size() + markers.size() * 4);
  size_t copied = 0;
  for (const auto &m : markers) {
    // Markers are in text order because the scan runs forward, so the text between them is copied
    // unchanged.
    out.append(sql, copied, m.Position - copied);
    out += prefix + m.Name;
    copied = m.Position + m.Length;
  }
  out.append(sql, copied, std::string::npos);
  finalSQL = std::move(out);
}

char TAdoNetCommand::GetMarkerPrefix() const {
  if (auto *c = dynamic_cast<TAdoNetConnection *>(Connection))
    return c->GetParamMarkerPrefix();
  // A missing connection, or a connection of another kind, gives ':'.
  return ':';
}

// --- properties -------------------------------------------------------------------------------------------

bool TAdoNetCommand::SetProp(int32_t prop, const Variant &value) {
  if (prop == propCommandTimeout) {
    // The timeout is kept for engine commands made later and is applied at once to a live one.
    FCommandTimeout = value.AsInteger();
    if (FEngineCommand)
      FEngineCommand->SetCommandTimeout(FCommandTimeout);
    return true;
  }
  return TCRCommand::SetProp(prop, value);
}

bool TAdoNetCommand::GetProp(int32_t prop, Variant &value) {
  switch (prop) {
  case propRowsAffected:
    value = Variant(FRowsAffected);
    return true;
  case propCommandTimeout:
    value = Variant(FCommandTimeout);
    return true;
  default:
    return TCRCommand::GetProp(prop, value);
  }
}

// --- type mapping -----------------------------------------------------------------------------------------

uint16_t TAdoNetCommand::GetDBTypeId(uint8_t dbType, int32_t &size) {
  // An id of 0 means the engine type has no provider type, and it is refused.
  const uint16_t id = AdoNetDBTypeIdOf(dbType);
  if (id == 0)
    RaiseUnknownColumnType();
  // 2147483647 is the largest int32_t; it is given only to size-unbounded types whose size is 0 or
  // less.
  if (AdoNetIsUnboundedBySize(dbType) && size <= 0)
    size = 2147483647;
  return id;
}

uint8_t TAdoNetCommand::CheckColumnType(int32_t providerType) {
  if (providerType == -1)
    RaiseUnknownColumnType();
  return uint8_t(providerType);
}

uint16_t TAdoNetCommand::GetInternalDataType(uint16_t dbType, int32_t) {
  return AdoNetInternalDataType(dbType);
}

void TAdoNetCommand::GetFieldDataType(uint16_t dbType, int32_t dbLength, int16_t, uint16_t &dataType,
                                      bool longStrings) {
  const TCRConnection *c = Connection;
  // Each flag is on when the command's own flag is set or the connection's is; with no connection,
  // only the command's flags apply.
  const bool fmtBCD = DecimalAsFmtBCD || (c && c->GetDecimalAsFmtBCD());
  const bool bcd = DecimalAsBCD || (c && c->GetDecimalAsBCD());
  dataType = AdoNetFieldDataType(dbType, dbLength, longStrings, fmtBCD, bcd);
}

} // namespace bigcommerce
