// Metadata readers: a request named by a kind ("tables", "columns", ...) and narrowed by restrictions
// is answered with an in-memory data set of fixed columns. The base class owns the dispatch by kind,
// the list of kinds, the restriction names of each kind and each kind's column layout; a provider
// supplies the internal record set it reads its catalogue through and the row producers.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/record_set.h"
#include "datamodel/mem_data.h"
#include "rtl/lists.h"

namespace bigcommerce {

class TCRConnection;
class TCRTransaction;

// Writes and reads the rows of one data set through one record buffer; field numbers count from 1.
class TDataHelper {
public:
  explicit TDataHelper(TData *data) : Data(data) {}
  ~TDataHelper() { FreeBuffer(); }
  TDataHelper(const TDataHelper &) = delete;
  TDataHelper &operator=(const TDataHelper &) = delete;

  void AllocBuffer();
  void FreeBuffer();
  // An empty record, with the objects of its complex values.
  void InitRecord();
  void AppendRecord();
  // Reads the next record; False at the end of the data.
  bool NextRecord();
  void GetFieldValue(int fieldNo, Variant &value);
  void SetFieldValue(int fieldNo, const Variant &value);

  TData *Data;
  void *RecBuf = nullptr;
};

class TCRMetaData {
public:
  virtual ~TCRMetaData();
  TCRMetaData(const TCRMetaData &) = delete;
  TCRMetaData &operator=(const TCRMetaData &) = delete;

  // A metadata object of class T, with its internal record set.
  template <class T> static std::unique_ptr<T> Create() {
    auto md = std::make_unique<T>();
    md->AfterConstruction();
    return md;
  }

  // The data set of the kind (trimmed, any case), filled for the restrictions (Name=Value lines).
  TMemData *GetMetaData(TCRConnection *connection, TCRTransaction *transaction, const std::string &kind,
                        const TStrings &restrictions);

  void GetKindsList(TStrings &list);
  void GetRestrictionNames(TStrings &list, const std::string &kind);
  // One flag per name: whether the comma-separated text asks for it (an empty text asks for all).
  static void ParseRequestedNames(const std::string &text, const std::vector<std::string> &names,
                                  std::vector<bool> &flags);
  static void ParseNameList(const std::string &text, TStringList &list);
  // Appends "Name op 'value'" (or "Name IS NULL") to a filter, the value normalised as an identifier
  // and written as a string literal.
  void MakeRestrictionFilter(std::string &filter, const std::string &name, const std::string &value,
                             bool addAlways);
  void CopyValues(const std::vector<int> &sourceFieldNos, const std::vector<int> &destFieldNos);
  // Adds one result column; Length -1 takes the type's own.
  void AddField(const std::string &name, uint16_t dataType, int length = -1);

  TMemData &GetMemData() const { return *MemData; }
  TCRRecordSet &GetRecordSet() const { return *RecordSet; }
  std::string FilterOperator = "=";

protected:
  TCRMetaData();
  virtual void AfterConstruction();
  virtual std::unique_ptr<TCRRecordSet> CreateRecordSet() = 0;
  virtual TMemData *GetMetaDataByKind(const std::string &kind, const TStrings &restrictions);
  virtual void CreateMetaDataKindsFields();
  virtual void GetMetaDataKindsList(TStringList &list);
  virtual TMemData *GetMetaDataKinds();
  virtual void CreateRestrictionsFields();
  virtual void GetRestrictionsList(TStringList &list, const std::string &kind);
  virtual TMemData *GetRestrictions(const TStrings &restrictions);
  virtual void CreateTablesFields();
  virtual TMemData *GetTables(const TStrings &restrictions) = 0;
  virtual void CreateColumnsFields();
  virtual TMemData *GetColumns(const TStrings &restrictions) = 0;
  virtual void CreateProceduresFields();
  virtual TMemData *GetProcedures(const TStrings &restrictions) = 0;
  virtual void CreateProcedureParametersFields();
  virtual TMemData *GetProcedureParameters(const TStrings &restrictions) = 0;
  virtual void CreateIndexesFields();
  virtual TMemData *GetIndexes(const TStrings &restrictions) = 0;
  virtual void CreateIndexColumnsFields();
  virtual TMemData *GetIndexColumns(const TStrings &restrictions) = 0;
  virtual void CreateConstraintsFields();
  virtual TMemData *GetConstraints(const TStrings &restrictions) = 0;
  virtual void CreateConstraintColumnsFields();
  virtual TMemData *GetConstraintColumns(const TStrings &restrictions);
  virtual TMemData *GetDatabases(const TStrings &restrictions);
  virtual void CreateDatabasesFields();
  virtual TMemData *GetDataTypes(const TStrings &restrictions);
  virtual TMemData *GetUsers(const TStrings &restrictions);
  virtual TMemData *GetRoles(const TStrings &restrictions);
  virtual TMemData *GetUserDefinedTypes(const TStrings &restrictions);
  virtual TMemData *GetPackages(const TStrings &restrictions);

  // Clears the result's columns, adds the given ones and lays out the record.
  struct TColumnSpec {
    const char *Name;
    uint16_t DataType;
    int Length;
  };
  void SetLayout(std::initializer_list<TColumnSpec> columns);
  // Opens the result and readies the row writer.
  void BeginRows();
  // Positions the result at its beginning and answers it.
  TMemData *EndRows();

  std::unique_ptr<TMemData> MemData;
  std::unique_ptr<TDataHelper> MemDataHelper;
  std::unique_ptr<TCRRecordSet> RecordSet;
  std::unique_ptr<TDataHelper> RecordSetHelper;
};

} // namespace bigcommerce
