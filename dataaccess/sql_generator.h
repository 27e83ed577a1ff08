// The SQL statement generator: the statements a record set needs besides its owner's (INSERT, UPDATE
// and DELETE of one record, refresh statements, a record count, a table scan, and the key-only and
// data-by-key statements of smart fetch). Table and column names are written by the dialect's quoting
// rule and every value goes as a parameter, so no name or value from outside changes what a statement
// does. A statement is the concatenation of six builders: head, list, middle, values, conditions, tail.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/param_desc.h"
#include "dataaccess/record_set.h"
#include "datamodel/block_manager.h"
#include "foundation/string_builder.h"

namespace bigcommerce {

class TDASQLGenerator;
class TSQLGenerator;

enum TStatementType : uint8_t {
  _stQuery,
  _stInsert,
  _stUpdate,
  _stDelete,
  _stLock,
  _stRefresh,
  _stCustom,
  _stRefreshQuick,
  _stRefreshCheckDeleted,
  _stBatchUpdate,
  _stRecCount
};

// The owner's side of a generator: its statement, the record buffers of the record being written and
// the way errors are raised.
class TSQLGeneratorService {
public:
  virtual ~TSQLGeneratorService() = default;
  [[noreturn]] virtual void RaiseError(const std::string &msg);
  // The buffer with the old (new) values of the record being written; nullptr when the owner has none.
  virtual void *GetOldRecBuf() = 0;
  virtual void *GetNewRecBuf() = 0;
  virtual bool IsBlobFieldModified(TFieldDesc *) { return false; }
  virtual bool IsReservedParamName(const std::string &) { return false; }
  virtual void GetOldSQL(std::string &sql) = 0;
  virtual void GetFinalSQL(std::string &sql) = 0;
  virtual void GetUpdatingTable(std::string &name) = 0;

  // The generator that owns this service.
  TDASQLGenerator *Generator = nullptr;
};

// A class reference of the services.
using TSQLGeneratorServiceClass = std::unique_ptr<TSQLGeneratorService> (*)();

// A service over the generator's record set: the statements are its command's, the buffers those set
// by the owner (the current record's old and new values).
class TRecordSetSQLGeneratorService : public TSQLGeneratorService {
public:
  static std::unique_ptr<TSQLGeneratorService> Create() {
    return std::make_unique<TRecordSetSQLGeneratorService>();
  }
  void *GetOldRecBuf() override { return OldRecBuf; }
  void *GetNewRecBuf() override { return NewRecBuf; }
  void GetOldSQL(std::string &sql) override;
  void GetFinalSQL(std::string &sql) override;
  void GetUpdatingTable(std::string &name) override { name.clear(); }

  void *OldRecBuf = nullptr;
  void *NewRecBuf = nullptr;
};

// The working objects of one smart-fetch pass.
class TSmartFetchInfo {
public:
  explicit TSmartFetchInfo(TSQLGenerator *generator);
  ~TSmartFetchInfo();

  std::unique_ptr<TSQLGenerator> SQLGenerator; // a clone of the record set's generator
  bool ParamsModified = false;
  TDAParamsInfo ParamsInfo;
  TFieldDescArray KeyFieldDescs;
  std::string SQLPrefix;
  std::string SQLSuffix;
};

class TSQLGenerator {
public:
  virtual ~TSQLGenerator() = default;
  virtual std::unique_ptr<TSQLGenerator> Clone() const = 0;
  virtual void SetRecordSet(TCRRecordSet *value) = 0;
  virtual void GenerateTableSQL(std::string &sql, const std::string &tableName,
                                const std::string &orderFields) = 0;
  virtual void GenerateRecCountSQL(std::string &sql, bool useOldSQL) = 0;
  virtual void GenerateSelectValues(std::string &sql, const std::string &values) = 0;
  virtual void GenerateEmptyTableSQL(std::string &sql, const std::string &tableName) = 0;
  virtual void GenerateNoRowsSQL(std::string &sql) = 0;
  virtual void GenerateSmartFetchKeyOnlySQL(std::string &sql, const TFieldDescArray &extraFields) = 0;
  virtual void GenerateSmartFetchDataByKeySQL(std::string &sql, TSmartFetchInfo &info,
                                              TDAParamsInfo &paramsInfo, PItemHeader firstItem,
                                              int32_t count) = 0;
  virtual void PrepareSmartFetchDataByKeySQL(const std::string &sql, TSmartFetchInfo &info) = 0;
};

class TDASQLGenerator : public TSQLGenerator {
public:
  explicit TDASQLGenerator(TSQLGeneratorServiceClass serviceClass);
  ~TDASQLGenerator() override;
  TDASQLGenerator(const TDASQLGenerator &) = delete;
  TDASQLGenerator &operator=(const TDASQLGenerator &) = delete;

  std::unique_ptr<TSQLGenerator> Clone() const override;
  void SetRecordSet(TCRRecordSet *value) override;
  TCRRecordSet *GetRecordSet() const { return RecordSet; }
  TSQLGeneratorService &GetService() const { return *Service; }

  TCRConnection *GetConnection() const;
  TSQLInfo &GetSQLInfo() const;
  TSQLParserClass GetParserClass() const;

  void GenerateSQL(std::string &sql, TDAParamsInfo &paramsInfo, TCRTableInfo *tableInfo,
                   const TFieldDescArray &keyFields, const TFieldDescArray &dataFields,
                   TStatementType statementType, bool modifiedOnly, int32_t index = -1);
  void GenerateSQLforUpdate(std::string &sql, TDAParamsInfo &paramsInfo, TStatementType statementType,
                            bool modifiedOnly, int32_t index = -1);
  void GenerateTableSQL(std::string &sql, const std::string &tableName,
                        const std::string &orderFields) override;
  void GenerateRecCountSQL(std::string &sql, bool useOldSQL) override;
  void GenerateSelectValues(std::string &sql, const std::string &values) override;
  void GenerateEmptyTableSQL(std::string &sql, const std::string &tableName) override;
  void GenerateNoRowsSQL(std::string &sql) override;
  void GenerateSmartFetchKeyOnlySQL(std::string &sql, const TFieldDescArray &extraFields) override;
  void GenerateSmartFetchDataByKeySQL(std::string &sql, TSmartFetchInfo &info, TDAParamsInfo &paramsInfo,
                                      PItemHeader firstItem, int32_t count) override;
  void PrepareSmartFetchDataByKeySQL(const std::string &sql, TSmartFetchInfo &info) override;

  std::string GetSQLText() const;
  // Where the builder of a parameter record starts in the statement.
  int32_t GetParamOffset(const TDAParamInfo &paramInfo) const;
  // "_<n>" gives n; anything else -1.
  static int32_t DecodeFieldAlias(const std::string &alias);

  // The clause helpers of the SQL text unit, bound to this generator's parser.
  std::string GetFromClause(const std::string &sql) const;
  std::string GetWhereClause(const std::string &sql) const;
  std::string AddWhere(const std::string &sql, const std::string &condition) const;
  std::string ReplaceWhere(const std::string &sql, const std::string &condition) const;
  std::string SetOrderBy(const std::string &sql, const std::string &fields) const;

protected:
  // A new generator of this class over the given service class.
  virtual std::unique_ptr<TDASQLGenerator> NewInstance(TSQLGeneratorServiceClass serviceClass) const {
    return std::make_unique<TDASQLGenerator>(serviceClass);
  }
  virtual void Clear();
  virtual bool IsFieldNull(TFieldDesc *field, bool useOld);
  virtual bool IsFieldModified(TFieldDesc *field);
  virtual std::string ParamNamePrefixed(const std::string &text) const { return "_" + text; }
  virtual int32_t MaxParamNameLength() const { return 2147483647; }
  virtual char ParamPrefixChar() const { return ':'; }
  virtual bool UsePositionalMarkers() const { return PositionalMarkers; }
  virtual std::string ParamMarker() const { return "?"; }

  TDAParamInfo *AddParam(TDAParamsInfo &paramsInfo, AnsiStringBuilder &sb, TFieldDesc *field,
                         TStatementType statementType, TParamDirection direction, int32_t index, bool isOld,
                         bool allowDuplicate);
  virtual void AddFieldToInsertSQL(TDAParamsInfo &paramsInfo, TFieldDesc *field, int32_t index);
  virtual void AddFieldToUpdateSQL(TDAParamsInfo &paramsInfo, TFieldDesc *field, bool modifiedOnly,
                                   int32_t index);
  virtual void AddFieldToRefreshSQL(TFieldDesc *field);
  virtual void AddKeyCondition(TDAParamsInfo &paramsInfo, AnsiStringBuilder &sb, TFieldDesc *field,
                               TStatementType statementType, int32_t index);
  virtual void AddKeyConditions(TDAParamsInfo &paramsInfo, AnsiStringBuilder &sb,
                                TStatementType statementType, const TFieldDescArray &keyFields,
                                const TFieldDescArray &dataFields, int32_t index);
  virtual void GenerateInsertSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                 const TFieldDescArray &dataFields, bool modifiedOnly, int32_t index);
  virtual void GenerateUpdateSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                 const TFieldDescArray &dataFields, bool modifiedOnly, int32_t index);
  virtual void GenerateDeleteSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                 const TFieldDescArray &dataFields, int32_t index);
  virtual void GenerateLockSQL() {}
  virtual void GenerateSelectFields(const TFieldDescArray &keyFields, const TFieldDescArray &dataFields);
  virtual void AddTableName();
  virtual void GenerateRefreshSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                  const TFieldDescArray &dataFields);
  virtual void GenerateRefreshQuickSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                       const TFieldDescArray &dataFields);
  virtual void GenerateRefreshCheckDeletedSQL(const TFieldDescArray &keyFields);

  // Names as statements write them.
  bool QuoteNames() const;
  std::string QuoteName(const std::string &name) const;
  std::string TableName(const std::string &name) const;
  std::string ColumnName(TFieldDesc *field) const;
  std::string QualifiedColumnName(TFieldDesc *field) const;
  bool UseOriginalSQLForRefresh() const;
  void *OldRecBuf();
  void *NewRecBuf();

  std::unique_ptr<TSQLGeneratorService> Service;
  TSQLGeneratorServiceClass ServiceClass;
  TCRRecordSet *RecordSet = nullptr;
  TCRCommand *Command = nullptr;
  TCRTableInfo *TableInfo = nullptr;
  std::array<std::unique_ptr<AnsiStringBuilder>, 6> B;
  AnsiStringBuilder &B0() { return *B[0]; }
  AnsiStringBuilder &B1() { return *B[1]; }
  AnsiStringBuilder &B2() { return *B[2]; }
  AnsiStringBuilder &B3() { return *B[3]; }
  AnsiStringBuilder &B4() { return *B[4]; }
  AnsiStringBuilder &B5() { return *B[5]; }
  void *OldBuf = nullptr;
  void *NewBuf = nullptr;
  bool OldBufAsked = false;
  bool NewBufAsked = false;
  bool PositionalMarkers = true;
  // Set while a refresh condition is written from the record set's own statement.
  bool QualifyRefreshKeys = false;
};

// The provider's generator: named parameters with the provider's prefix character.
class TAdoNetSQLGenerator : public TDASQLGenerator {
public:
  using TDASQLGenerator::TDASQLGenerator;

protected:
  std::unique_ptr<TDASQLGenerator> NewInstance(TSQLGeneratorServiceClass serviceClass) const override {
    return std::make_unique<TAdoNetSQLGenerator>(serviceClass);
  }
  char ParamPrefixChar() const override;
  bool UsePositionalMarkers() const override { return false; }
};

} // namespace bigcommerce
