// The command base: the parameter scan, statement classification, property pair and batch execution
// inside the connection's transaction.
#include "dataaccess/command.h"

#include <cstdio>

#include "dataaccess/connection.h"
#include "dataaccess/provider_errors.h"
#include "dataaccess/transaction.h"
#include "rtl/system.h"

namespace bigcommerce {

namespace {
// The base dialect factory, with the signature TSQLInfoClass requires; GetSQLInfoClass hands out
// its address and CreateSQLInfo calls it.
std::unique_ptr<TSQLInfo> CreateBaseSQLInfo(TSQLParserClass parserClass) {
  return std::make_unique<TSQLInfo>(parserClass);
}
std::unique_ptr<TCRMapRules> CreateBaseMapRules() {
  return std::make_unique<TCRMapRules>();
}

// Holds a transaction's lock for a scope when asked to.
class TTransactionLockGuard {
public:
  // The transaction is stored only when take is true, so a guard built with take false neither
  // locks nor unlocks. ExecuteBatch passes whether the transaction was already active.
  TTransactionLockGuard(TCRTransaction *transaction, bool take) : Transaction(take ? transaction : nullptr) {
    if (Transaction)
      Transaction->Lock();
  }
  ~TTransactionLockGuard() {
    if (Transaction)
      Transaction->Unlock();
  }
  TTransactionLockGuard(const TTransactionLockGuard &) = delete;
  TTransactionLockGuard &operator=(const TTransactionLockGuard &) = delete;

private:
  TCRTransaction *Transaction;
};
} // namespace

TCRCommand::~TCRCommand() = default;

// Combines the two class references; in the base GetParserClass raises, so a subclass must
// override it before a dialect can be built.
std::unique_ptr<TSQLInfo> TCRCommand::CreateSQLInfo() {
  return GetSQLInfoClass()(GetParserClass());
}

TSQLInfoClass TCRCommand::GetSQLInfoClass() const {
  return &CreateBaseSQLInfo;
}

// ParseSQL, ParseMarker's caller and ParseSQLTypeOf all create their parser through this, so the
// base command cannot parse any text.
TSQLParserClass TCRCommand::GetParserClass() const {
  RaiseFunctionNotOverriden("TCRCommand.GetParserClass");
}

TCRMapRulesClass TCRCommand::GetMapRulesClass() const {
  return &CreateBaseMapRules;
}

// The connection's dialect wins; the command's own dialect is created on first use and then cached
// in SQLInfo.
TSQLInfo *TCRCommand::GetSQLInfo() {
  if (Connection)
    return Connection->GetSQLInfo();
  if (!SQLInfo)
    SQLInfo = CreateSQLInfo();
  return SQLInfo.get();
}

// A prepared batch command is unprepared together with its parent.
void TCRCommand::Unprepare() {
  SetCursorState(csInactive);
  if (BatchCommand && BatchCommand->GetPrepared())
    BatchCommand->Unprepare();
}

void TCRCommand::ExecuteUnsupported(const Variant &) {
  RaiseNotSupported();
}

// The descriptor's type comes from GetParamDescClass, so a provider gets its own subclass; it goes
// into the given list or, on null, into the command's Params.
TParamDesc *TCRCommand::AddParam(TParamDescs *params) {
  auto *param = ObjectAs<TParamDesc>(GetParamDescClass()->Create());
  (params ? params : &Params)->Add(param);
  param->SetOwner(this);
  return param;
}

TDAParamInfo *TCRCommand::AddParamInfo(const std::string &name, int32_t start, int32_t end,
                                       TParamDesc *param) {
  TDAParamInfo *info = ParamsInfo.AddItem();
  info->ParamName = name;
  info->StartPosition = start;
  info->EndPosition = end;
  info->ParamRef = param;
  return info;
}

// Classification and batch settings go back to their defaults before every new text. With
// NoParamParse the text becomes the final text as it stands; the batch command relies on this for
// GetBatchSQL's text.
void TCRCommand::SetSQL(const std::string &value) {
  ParsedSQLType = qtUnparsed;
  BatchIters = 1;
  BatchOffset = 0;
  SQL = value;
  if (NoParamParse)
    FinalSQL = value;
  else
    ParseSQL(FinalSQL, value, &Params, std::string());
}

void TCRCommand::ParseSQL(std::string &finalSQL, const std::string &sql, TParamDescs *params,
                          const std::string &prefix) {
  // Without ParamCheck the existing descriptors are kept, so ParseMarker can reuse them by
  // position.
  ParamsInfo.Clear();
  if (ParamCheck && params)
    params->Clear();
  // Text without ":" or "?" skips the scan and leaves ParsedSQLType as it was (qtUnparsed after
  // SetSQL), so IsBatchSQL classifies it later.
  if (sql.find_first_of(":?") == std::string::npos) {
    finalSQL = sql;
    return;
  }
  // qtUnknown means the scan is still classifying; only the first deciding keyword is taken, as
  // the switch runs while the type is still unknown.
  ParsedSQLType = qtUnknown;
  TSQLInfo *info = GetSQLInfo();
  const char lq = info->LeftQuote(), rq = info->RightQuote();
  const int32_t length = static_cast<int32_t>(sql.size());
  AnsiStringBuilder sb(length + length / 2);
  std::unique_ptr<TSQLParser> parser = GetParserClass()(sql);
  // Blanks come back as lexems so a marker followed by a blank can be seen as nameless.
  parser->IgnoreBlanks = false;
  parser->IgnoreComments = true;
  parser->KeepQuotes = true;
  parser->DecimalSeparator = '.';

  // copied is the offset in sql up to which text is already in sb; text between markers is copied
  // in one piece.
  size_t copied = 0;
  int prevCode = lxEnd;
  int markerNo = 0;
  bool withSeen = false;
  std::string lexem;
  for (int code = parser->GetNext(lexem); code != lxEnd; code = parser->GetNext(lexem)) {
    if (code == lcColon || code == lcQuestion) {
      // PrevPos is the marker's start: for "a = :x" it is 4, so "a = " is appended before the
      // marker is handled.
      sb.Append(sql.substr(copied, static_cast<size_t>(parser->PrevPos()) - copied));
      ParseMarker(*parser, sb, sql, params, prefix, code == lcColon ? ':' : '?', markerNo, prevCode, lq, rq);
      ++markerNo;
      copied = static_cast<size_t>(parser->CurrPos());
    } else if (ParsedSQLType == qtUnknown) {
      switch (code) {
      case lxDELETE:
        ParsedSQLType = qtDelete;
        break;
      case lxINSERT:
        ParsedSQLType = qtInsert;
        break;
      case lxUPDATE:
        ParsedSQLType = qtUpdate;
        break;
      case lxSELECT:
        ParsedSQLType = qtSelect;
        break;
      // WITH only marks the statement; the AS that follows makes it a select.
      case lxWITH:
        withSeen = true;
        break;
      case lxAS:
        if (withSeen)
          ParsedSQLType = qtSelect;
        break;
      default:
        if (info->IsSpecialLexem(code))
          ParsedSQLType = qtCursor;
      }
    } else if (code == lxRETURNING && info->ReturningSupported()) {
      if (ParsedSQLType == qtInsert)
        ParsedSQLType = qtInsertReturning;
      else if (ParsedSQLType == qtUpdate)
        ParsedSQLType = qtUpdateReturning;
    }
    prevCode = code;
  }
  // The text after the last marker.
  if (copied < sql.size())
    sb.Append(sql.substr(copied));
  finalSQL = sb.GetString();
}

void TCRCommand::ParseMarker(TSQLParser &parser, AnsiStringBuilder &sb, const std::string &sql,
                             TParamDescs *params, const std::string &prefix, char marker, int markerNo,
                             int prevCode, char lq, char rq) {
  // Comments become lexems while the marker is read, so a comment right after the marker is not
  // skipped over; Restore turns skipping back on at every return.
  parser.IgnoreComments = false;
  struct Restore {
    TSQLParser &P;
    ~Restore() { P.IgnoreComments = true; }
  } restore{parser};

  std::string lexem;
  int code = parser.GetNext(lexem);
  // An "@" is kept in the name: ":@id" gives "@id".
  const bool at = code == lcAt;
  if (at)
    code = parser.GetNext(lexem);

  const bool nameless = code == lcComma || code == lcRightBracket || code == lxBlank || code == lxEnd;
  if (!(code == lxIdent || code == lxNumber || nameless) || IsLiteralAfterColon(code, prevCode)) {
    // Not a parameter: the marker and the lexem are copied as they stand in the text, so an
    // operator that starts with "?" reaches the server unchanged.
    sb.AppendChar(marker);
    if (at)
      sb.AppendChar('@');
    sb.Append(sql.substr(static_cast<size_t>(parser.PrevPos()),
                         static_cast<size_t>(parser.CurrPos() - parser.PrevPos())));
    return;
  }

  std::string name;
  // A nameless marker is named by its position among all markers: "values (?, ?)" gives p0 and p1.
  // RestorePosition puts the lexem back so it is copied with the following text.
  if (nameless) {
    name = "p" + std::to_string(markerNo);
    parser.RestorePosition();
  } else {
    name = at ? "@" + lexem : lexem;
    // A number followed by a name forms one name: ":1abc" gives "1abc".
    if (code == lxNumber) {
      std::string next;
      if (parser.GetNext(next) == lxIdent)
        name += next;
      else
        parser.RestorePosition();
    }
  }
  // A name in the dialect's quotes loses them, so the descriptor has the bare name.
  if (name.size() >= 2 && name.front() == lq && name.back() == rq)
    name = name.substr(1, name.size() - 2);

  // Without a parameter list the marker becomes prefix plus name and no parameter info is
  // recorded.
  if (!params) {
    sb.Append(prefix + name);
    return;
  }
  TParamDesc *param = nullptr;
  // With ParamCheck every marker adds a descriptor, even a repeated name; otherwise the descriptor
  // at this marker's index is reused, or none when the list is shorter.
  if (ParamCheck) {
    param = AddParam(params);
    param->SetName(name);
  } else if (params->Count() > ParamsInfo.Count()) {
    param = params->GetItem(ParamsInfo.Count());
  }
  // Positions are one-based in the final text: with 10 characters in sb, "?" spans 11 to 12.
  const int32_t start = sb.GetLength() + 1;
  sb.AppendChar('?');
  AddParamInfo(name, start, sb.GetLength() + 1, param);
  ParamParsed(sb, parser, param);
}

// Only the first lexem decides, with blanks skipped; the calls after it only move the parser
// forward.
TParsedSQLType TCRCommand::ParseSQLTypeOf(const std::string &sql) {
  ParsedSQLType = qtUnknown;
  TSQLInfo *info = GetSQLInfo();
  std::unique_ptr<TSQLParser> parser = GetParserClass()(sql);
  parser->IgnoreBlanks = true;
  parser->IgnoreComments = true;
  std::string lexem;
  const int code = parser->GetNext(lexem);
  switch (code) {
  case lxDELETE:
    ParsedSQLType = qtDelete;
    break;
  case lxINSERT:
  case lxUPDATE: {
    const bool insert = code == lxINSERT;
    ParsedSQLType = insert ? qtInsert : qtUpdate;
    if (info->ReturningSupported() && parser->ToLexem(lxRETURNING) == lxRETURNING)
      ParsedSQLType = insert ? qtInsertReturning : qtUpdateReturning;
    break;
  }
  case lxWITH:
    ParsedSQLType = qtSelect;
    break;
  case lxSELECT: {
    ParsedSQLType = qtSelect;
    // A select with neither FROM nor INTO is qtSelectProc; "select a from t into :x" finds FROM,
    // then INTO, and is qtSelectInto.
    const int found = parser->ToLexemAny({lxFROM, lxINTO});
    if (found == lxEnd)
      ParsedSQLType = qtSelectProc;
    else if (found == lxINTO || parser->ToLexem(lxINTO) == lxINTO)
      ParsedSQLType = qtSelectInto;
    break;
  }
  default:
    if (info->IsSpecialLexem(code))
      ParsedSQLType = qtCursor;
  }
  return ParsedSQLType;
}

// Classifies lazily; only the plain and returning forms of insert, update and delete can run as a
// batch.
bool TCRCommand::IsBatchSQL() {
  if (ParsedSQLType == qtUnparsed)
    ParseSQLType();
  switch (ParsedSQLType) {
  case qtInsert:
  case qtUpdate:
  case qtDelete:
  case qtInsertReturning:
  case qtUpdateReturning:
    return true;
  default:
    return false;
  }
}

// Built once from the connection's command class, so a Connection must be set; its text is taken
// without a new parameter scan.
void TCRCommand::CreateBatchCommand() {
  if (BatchCommand)
    return;
  BatchCommand.reset(ObjectAs<TCRCommand>(Connection->GetCommandClass()->Create()));
  BatchCommand->Parent = this;
  BatchCommand->SetConnection(Connection);
  BatchCommand->SetProp(propNoParamParse, Variant(true));
  BatchCommand->TrimFixedChar = TrimFixedChar;
}

void TCRCommand::InternalExecuteBatch(int iters, int offset) {
  Assert(BatchCommand != nullptr, "BatchCommand", __FILE__, __LINE__);
  std::string sql;
  GetBatchSQL(sql, iters, offset);
  // iters and offset are set after SetSQL, which resets them to 1 and 0.
  BatchCommand->SetSQL(sql);
  BatchCommand->BatchIters = iters;
  BatchCommand->BatchOffset = offset;
  BatchCommand->BatchCounter = 0;
  BatchCommand->Execute();
}

void TCRCommand::ExecuteBatch(int iters, int offset) {
  if (!IsBatchSQL())
    throw Exception("The SQL statement is not allowable for a bulk operation");
  // Only the first parameter's values are counted: with 3 values, iters 2 and offset 2 need 4 and
  // throw.
  if (Params.Count() > 0 && iters + offset > Params.GetItem(0)->GetValuesCount())
    throw Exception("Invalid batch parameters count");
  CreateBatchCommand();
  TCRTransaction *transaction = Connection->GetInternalTransaction();
  const bool wasActive = transaction->GetActive();
  TTransactionLockGuard guard(transaction, wasActive);

  std::string savepointName;
  // The batch is split when the provider runs fewer rows per round than asked for.
  const int n = GetBatchIters(iters);
  const bool split = n != iters;
  // A transaction of its own is opened only when none was active, and committed below only in that
  // case.
  if ((NeedBatchTransaction() || split) && !wasActive)
    transaction->StartTransaction();
  // A savepoint is set only inside the caller's transaction; its name holds this object's address
  // in 16 hex digits.
  if ((NeedBatchSavepoint() || split) && transaction->GetActive() && wasActive) {
    char id[17];
    std::snprintf(id, sizeof id, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    savepointName = std::string("SAVEPOINT_BU_") + id;
    transaction->Savepoint(savepointName);
  }
  try {
    InternalExecuteBatch(iters, offset);
    if (transaction->GetActive() && !wasActive)
      transaction->Commit();
  } catch (...) {
    // The transaction or savepoint that a batch run in several rounds opened is rolled back too, so
    // no part of a failed batch stays pending.
    if ((NeedBatchTransaction() || NeedBatchSavepoint() || split) && transaction->GetActive()) {
      // Rolls back to the savepoint if one was set, else rolls back only a transaction opened
      // here; the caller's transaction without a savepoint is left to the caller.
      if (!savepointName.empty())
        transaction->RollbackToSavepoint(savepointName);
      else if (!wasActive)
        transaction->Rollback();
    }
    // AfterBatch hears false before the exception goes on to the caller.
    if (AfterBatch)
      AfterBatch(false);
    throw;
  }
  if (AfterBatch)
    AfterBatch(true);
}

std::span<const TPropRow<TCRCommand>> TCRCommand::PropTable() {
  using C = TCRCommand;
  // propId91 reads BatchCounter through its paGet row and has a separate paSet row with no member;
  // propId29 works the same way with a fixed true.
  static const TPropRow<C> rows[] = {
      {propConnectionAutoCommit, paSet, &C::AutoCommit},
      {propParamCheck, paGet, &C::ParamCheck},
      {propNoParamParse, paBoth, &C::NoParamParse},
      {propQuoteNames, paBoth, &C::QuoteNames},
      {propDecimalAsBCD, paSet, &C::DecimalAsBCD},
      {propDecimalAsFmtBCD, paSet, &C::DecimalAsFmtBCD},
      {propId31, paBoth, &C::Option31},
      {propBatchIters, paSet, nullptr, &C::BatchIters},
      {propBatchOffset, paSet, nullptr, &C::BatchOffset},
      {propId91, paGet, nullptr, &C::BatchCounter},
      {propId91, paSet},
      {propId29, paGet, nullptr, nullptr, Variant(true)},
      {propId29, paSet},
      {propId32, paGet, nullptr, nullptr, Variant(false)},
      {propId40, paGet, nullptr, nullptr, Variant(false)},
      {propId95, paBoth, nullptr, nullptr, Variant(false)},
      {propId49, paBoth, nullptr, nullptr, Variant(int32_t(2))},
      {propCommandTimeout, paBoth, nullptr, nullptr, Variant(int32_t(0))},
  };
  return rows;
}

bool TCRCommand::SetProp(int32_t prop, const Variant &value) {
  if (SetTableProp(PropTable(), *this, prop, value))
    return true;
  // propParamCheck is readable only from the table, so setting it lands here. Switching it on
  // parses the text again to rebuild the descriptors; switching it off keeps them.
  if (prop != propParamCheck)
    RaiseInvalidProp("TCRCommand.SetProp", prop);
  const bool check = value.AsBoolean();
  if (check != ParamCheck) {
    ParamCheck = check;
    if (check && !SQL.empty())
      ReparseSQL();
  }
  return true;
}

bool TCRCommand::GetProp(int32_t prop, Variant &value) {
  // Any id the table cannot read raises; the method returns true only on success.
  if (!GetTableProp(PropTable(), *this, prop, value))
    RaiseInvalidProp("TCRCommand.GetProp", prop);
  return true;
}

} // namespace bigcommerce
