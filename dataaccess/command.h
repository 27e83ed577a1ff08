// The abstract command of the provider contract: the SQL text and the final text with its parameter
// markers rewritten, the parameter descriptors, the statement's classification, the cursor state
// kept by the provider, and execution once or as a batch over rows of parameter arrays.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "conversion/map_rules.h"
#include "dataaccess/lexer.h"
#include "dataaccess/param_desc.h"
#include "dataaccess/prop_table.h"
#include "dataaccess/property_ids.h"
#include "dataaccess/sql_info.h"
#include "dataaccess/table_info.h"
#include "foundation/method_ref.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRConnection;
class TCRTransaction;

enum TCommandType : uint8_t { ctUnknown, ctStatement, ctCursor };

enum TParsedSQLType : uint8_t {
  qtUnparsed,
  qtUnknown,
  qtSelect,
  qtCursor,
  qtInsert,
  qtUpdate,
  qtDelete,
  qtInsertReturning,
  qtUpdateReturning,
  qtExecuteBlock,
  qtCreate,
  qtDrop,
  qtCallProc,
  qtSelectProc,
  qtSelectInto,
  qtDeleteReturning,
  qtInsertOnConflict,
  qtUpdateOrInsert,
  qtInsertOnConflictReturning,
  qtCopyIn,
  qtCopyOut,
  qtMerge
};

enum TCursorState : uint8_t {
  csInactive,
  csOpen,
  csParsed,
  csPrepared,
  csBound,
  csExecuteFetchAll,
  csExecuting,
  csExecuted,
  csFetching,
  csFetchingAll,
  csFetched
};

// A class reference of the dialect classes: creates a dialect that parses with the given parser class.
using TSQLInfoClass = std::unique_ptr<TSQLInfo> (*)(TSQLParserClass parserClass);
// A class reference of the mapping-rule lists: creates an empty rule list.
using TCRMapRulesClass = std::unique_ptr<TCRMapRules> (*)();
using TAfterBatchProc = TMethodRef<bool>;

class TCRCommand : public TObject {
  BC_CLASS(TCRCommand, TObject)
public:
  TCRCommand() = default;
  ~TCRCommand() override;
  TCRCommand(const TCRCommand &) = delete;
  TCRCommand &operator=(const TCRCommand &) = delete;

  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  // Called after a marker was written as "?" into the final text.
  virtual void ParamParsed(AnsiStringBuilder &, TSQLParser &, TParamDesc *) {}
  // True keeps a colon and the lexem after it as text.
  virtual bool IsLiteralAfterColon(int /*code*/, int /*prevCode*/) { return false; }
  virtual void CreateBatchCommand();
  virtual void GetBatchSQL(std::string &sql, int /*iters*/, int /*offset*/) { sql = FinalSQL; }
  virtual int GetBatchIters(int iters) { return iters; }
  virtual bool NeedBatchTransaction() { return false; }
  virtual bool NeedBatchSavepoint() { return false; }
  virtual void InternalExecuteBatch(int iters, int offset);
  virtual TTableInfoClass GetTableInfoClass() const { return &TCRTableInfo::Create; }
  virtual TSQLInfoClass GetSQLInfoClass() const;
  virtual TSQLParserClass GetParserClass() const;
  virtual const TClass *GetParamDescClass() const { return TParamDesc::ClassInfo(); }
  virtual TCRMapRulesClass GetMapRulesClass() const;
  virtual void Prepare() { SetCursorState(csPrepared); }
  virtual void Unprepare();
  virtual bool GetPrepared() = 0;
  virtual void Execute() = 0;
  // Runs the statement once for each of iters rows of the parameter arrays, from row offset.
  virtual void ExecuteBatch(int iters, int offset);
  virtual void Reset() {}
  virtual void SetConnection(TCRConnection *value) { Connection = value; }
  virtual void SetTransaction(TCRTransaction *) {}
  virtual TCRTransaction *GetTransaction() { return nullptr; }
  virtual TCursorState GetCursorState() = 0;
  virtual void SetCursorState(TCursorState value) = 0;
  virtual void SetSQL(const std::string &value);
  // The parameter scan: finalSQL receives sql with each parameter marker written as "?" (or, without
  // a parameter list, as prefix plus the parameter's name).
  virtual void ParseSQL(std::string &finalSQL, const std::string &sql, TParamDescs *params,
                        const std::string &prefix);
  virtual void ParseSQLType() { ParseSQLTypeOf(FinalSQL); }
  virtual TParsedSQLType ParseSQLTypeOf(const std::string &sql);
  virtual bool IsBatchSQL();
  virtual TObject *CreateProcCall(const std::string &name, bool needDescribe, bool isQuery) = 0;
  virtual bool CapabilityFalse() { return false; }
  // Plain values only: no variants, object types or vectors.
  virtual bool IsBatchDataType(uint16_t dataType) { return dataType < 34; }
  virtual TParamDesc *AddParam(TParamDescs *params = nullptr);
  virtual TObject *GetNilObject() { return nullptr; }
  virtual void ExecuteUnsupported(const Variant &argument);
  virtual bool SetProp(int32_t prop, const Variant &value);
  virtual bool GetProp(int32_t prop, Variant &value);
  virtual void DoNothing() {}

  // The connection's dialect, or the command's own when it has no connection.
  TSQLInfo *GetSQLInfo();
  TCRConnection *GetConnection() const { return Connection; }
  TDAParamInfo *AddParamInfo(const std::string &name, int32_t start, int32_t end, TParamDesc *param);
  TCRCommand *GetBatchCommand() const { return BatchCommand.get(); }
  void ReparseSQL() { ParseSQL(FinalSQL, SQL, &Params, std::string()); }
  void ClearParams() { Params.Clear(); }

  const std::string &GetSQL() const { return SQL; }
  const std::string &GetFinalSQL() const { return FinalSQL; }
  // Gives the command a final text directly, without parsing it again (smart fetch's statements).
  void SetFinalSQL(const std::string &value) { FinalSQL = value; }
  // The parameter check switched without parsing the text again (a statement built with its
  // parameters keeps them).
  bool GetParamCheck() const { return ParamCheck; }
  void SetParamCheckKeepingParams(bool value) { ParamCheck = value; }
  TParsedSQLType GetParsedSQLType() const { return ParsedSQLType; }
  TParamDescs &GetParams() { return Params; }
  TDAParamsInfo &GetParamsInfo() { return ParamsInfo; }
  TCRCommand *GetParent() const { return Parent; }
  bool GetDecimalAsBCD() const { return DecimalAsBCD; }
  bool GetDecimalAsFmtBCD() const { return DecimalAsFmtBCD; }
  int32_t GetBatchItersCount() const { return BatchIters; }
  int32_t GetBatchRowOffset() const { return BatchOffset; }

  TCommandType CommandType = ctUnknown;
  TAfterBatchProc AfterBatch;
  bool TrimFixedChar = false;

protected:
  std::unique_ptr<TSQLInfo> SQLInfo;
  TCRCommand *Parent = nullptr;
  std::unique_ptr<TCRCommand> BatchCommand;
  TCRConnection *Connection = nullptr;
  std::string FinalSQL;
  std::string SQL;
  TParsedSQLType ParsedSQLType = qtUnparsed;
  TParamDescs Params;
  TDAParamsInfo ParamsInfo;
  // The ids GetProp and SetProp answer from a member or a fixed value (see prop_table.h).
  static std::span<const TPropRow<TCRCommand>> PropTable();
  bool AutoCommit = false;
  bool ParamCheck = true;
  bool NoParamParse = false;
  bool QuoteNames = false;
  bool DecimalAsBCD = false;
  bool DecimalAsFmtBCD = false;
  int32_t BatchIters = 1;
  int32_t BatchOffset = 0;
  int32_t BatchCounter = 0;
  bool Option31 = false;

private:
  // Handles the marker just read; appends what stands for it to sb.
  void ParseMarker(TSQLParser &parser, AnsiStringBuilder &sb, const std::string &sql, TParamDescs *params,
                   const std::string &prefix, char marker, int markerNo, int prevCode, char lq, char rq);
};

} // namespace bigcommerce
