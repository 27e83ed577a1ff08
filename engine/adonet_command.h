// The provider command over the engine: rewrites parameter markers into named engine parameters,
// owns one engine command from prepare (or first execution) to unprepare, binds the parameter
// descriptors, executes through a data reader that stays open for the record set when the
// statement returns rows, and reads output parameters back once that reader is closed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataaccess/command.h"
#include "dataaccess/sql_info.h"
#include "engine/adonet_data_reader.h"
#include "engine/adonet_intf.h"
#include "engine/adonet_wrappers.h"

namespace bigcommerce {

class TAdoNetConnection;

// The provider's SQL dialect: parameter names without blanks, RETURNING clauses recognised.
class TAdoNetSQLInfo : public TSQLInfo {
public:
  using TSQLInfo::TSQLInfo;
  bool ParamNamesMayHaveSpaces() const override { return false; }
  bool ReturningSupported() const override { return true; }
};

// ADO.NET CommandBehavior flags the command executes with.
constexpr int32_t cbSchemaOnly = 2;
constexpr int32_t cbKeyInfo = 4;

class TAdoNetCommand : public TCRCommand {
  BC_CLASS(TAdoNetCommand, TCRCommand)
public:
  TAdoNetCommand() = default;
  ~TAdoNetCommand() override;

  TSQLInfoClass GetSQLInfoClass() const override;
  TSQLParserClass GetParserClass() const override;
  const TClass *GetParamDescClass() const override;
  TCRMapRulesClass GetMapRulesClass() const override;
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() override { return FCursorState >= csPrepared; }
  void Execute() override;
  void ExecuteBatch(int iters, int offset) override;
  TCursorState GetCursorState() override { return FCursorState; }
  void SetCursorState(TCursorState value) override { FCursorState = value; }
  void SetSQL(const std::string &value) override;
  void ParseSQL(std::string &finalSQL, const std::string &sql, TParamDescs *params,
                const std::string &prefix) override;
  bool IsBatchSQL() override { return false; }
  TObject *CreateProcCall(const std::string &name, bool needDescribe, bool isQuery) override;
  bool SetProp(int32_t prop, const Variant &value) override;
  bool GetProp(int32_t prop, Variant &value) override;

  // Opens a reader that only describes the result, for the columns before the first execution.
  virtual void OpenSchemaReader();
  virtual bool CanPrepare() { return true; }
  // The provider's type id of an engine DbType; text and binary sizes of 0 or less become unlimited.
  virtual uint16_t GetDBTypeId(uint8_t dbType, int32_t &size);
  // The engine DbType of a schema row's provider type; -1 (none) is refused.
  virtual uint8_t CheckColumnType(int32_t providerType);
  virtual uint16_t GetInternalDataType(uint16_t dbType, int32_t unused = 0);
  virtual void GetFieldDataType(uint16_t dbType, int32_t dbLength, int16_t dbScale, uint16_t &dataType,
                                bool longStrings);

  TAdoNetConnection *GetAdoNetConnection() const;
  TAdoNetDataReader *GetOpenReader() const { return FReader.get(); }
  const IAdoNetCommandPtr &GetEngineCommand() const { return FEngineCommand; }
  void CloseEngineReader();
  // Closes the reader and lets the engine command go; with keepSpare, a command whose reader closed
  // cleanly is kept with its parameters for the next preparing of the same text (InitEngineCommand).
  void ReleaseEngineCommand(bool keepSpare = false);
  void DropSpareCommand();
  static int32_t ParamDirectionToEngineDirection(TParamDirection direction);

  // Called with True after a statement without rows ran; set by the command's owner.
  std::function<void(bool)> AfterExecute;

  // A value of a repeated execution in the form its engine setter takes: the descriptor's data type
  // (dtInt64, dtDouble, dtBoolean or dtString with no subtype) and the value.
  struct TDirectValue {
    uint16_t DataType = 0;
    int64_t Integer = 0;
    double Float = 0;
    std::u16string Text;
  };
  // Whether the statement can run again with values only: prepared and described as giving no rows,
  // no output parameters, and the engine parameters of the last execution still bound.
  bool CanExecuteDirect();
  // Runs the prepared statement once more with one value per descriptor, each sent straight to its
  // engine parameter with the engine type its data type maps to (as a descriptor of that type would
  // send it); answers the rows changed. The descriptors themselves are not touched.
  int32_t ExecuteDirect(const std::vector<TDirectValue> &values);

protected:
  IAdoNetCommandPtr CreateEngineCommand();
  void InitEngineCommand();
  void SetEngineCommandText(const std::string &text);
  void PrepareEngineCommand() { FEngineCommand->PrepareCommand(); }
  std::unique_ptr<TAdoNetDataReader> ExecuteEngineReader(int32_t behavior);
  void BindParams();
  void ReadOutParams();
  bool HasOutParams();
  char GetMarkerPrefix() const;

  IAdoNetCommandPtr FEngineCommand;
  std::unique_ptr<TAdoNetDataReader> FReader;
  int32_t FCommandTimeout = 60;
  TCursorState FCursorState = csInactive;
  int32_t FRowsAffected = 0;
  // Output values to read once the open reader closes.
  bool FOutParamsPending = false;
  // The engine parameters of the engine command, kept from one execution to the next while the
  // descriptors keep their names, directions and engine types: a repeated execution sends values only.
  struct TBoundParam {
    IAdoNetParameterPtr Param;
    std::string Name;
    TParamDirection Direction;
    int32_t DbType; // -1: none sent
  };
  std::vector<TBoundParam> FBound;
  // The plain values of an execution sent in one engine call (kept for their buffers).
  TParameterValues FPlainValues;
  // The engine command of the text last unprepared, its parameters and the engine connection it was made
  // on: preparing the same text on that connection again takes it up, so a query run again (a cursor
  // prepares its text at every execution) makes neither its command nor its parameters anew.
  IAdoNetCommandPtr FSpareCommand;
  std::vector<TBoundParam> FSpareBound;
  std::string FSpareSQL;
  std::weak_ptr<IAdoNetConnection> FSpareConnection;
  // The engine command ran since it was prepared: only such a command is kept as the spare, so a
  // statement that failed to prepare or to open leaves no engine handle behind.
  bool FPreparedRun = false;
};

// Raises EAdoNetError "Column type is unknown".
[[noreturn]] void RaiseUnknownColumnType();

} // namespace bigcommerce
