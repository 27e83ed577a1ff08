// Loaders put rows into one table column by column and row by row, without the caller writing SQL:
// the column list (given or discovered from the table), the row bookkeeping and the checks of
// PutColumnData; the simple loader prepares one parameterised INSERT and runs it once per row.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/command.h"
#include "datamodel/shared_object.h"
#include "foundation/object_list.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRConnection;
class TCRTransaction;
class TCRRecordSet;
class TFieldDesc;
class TSharedObject;

class TCRLoaderColumn : public TObject {
  BC_CLASS(TCRLoaderColumn, TObject)
public:
  virtual void SetDataType(uint16_t value) { DataType = value; }

  int32_t ActualFieldNo = -1;
  std::string Name;
  uint16_t DataType = 0;
  uint16_t SubDataType = 0;
  int32_t Size = 0;
  int32_t DataSize = 0;
  int32_t Precision = 0;
  int32_t Scale = 0;
};

class TCRLoaderColumns : public TCRObjectList {
  BC_CLASS(TCRLoaderColumns, TCRObjectList)
public:
  TCRLoaderColumn *GetItem(int index) const { return static_cast<TCRLoaderColumn *>(Items(index)); }
  void SetItem(int index, TCRLoaderColumn *column) { Put(index, column); }
  // The first column whose name equals `name` in upper case; -1 when none.
  int IndexOfName(const std::string &name) const;
  TCRLoaderColumn *FindColumn(const std::string &name) const;
  // As FindColumn; "Invalid column name" when there is none.
  TCRLoaderColumn *ColumnByName(const std::string &name) const;
};

class TCRLoader : public TObject {
  BC_CLASS(TCRLoader, TObject)
public:
  TCRLoader();
  ~TCRLoader() override;

  virtual void SetConnection(TCRConnection *value) { Connection = value; }
  virtual void SetTransaction(TCRTransaction *value) { Transaction = value; }
  virtual void FillColumn(TCRLoaderColumn &column, const TFieldDesc &field);
  virtual bool SetProp(int32_t prop, const Variant &value);
  virtual bool GetProp(int32_t prop, Variant &value);
  virtual const TClass *GetColumnClass() { return TCRLoaderColumn::ClassInfo(); }
  virtual void Prepare();
  virtual void DoLoad() { Prepare(); }
  virtual void Reset();
  virtual void Flush() {}
  virtual void Finish() {}
  // Puts one value: col from 0, row from 1 (the current row or the next one).
  virtual void PutColumnData(int col, int row, const Variant &value);

  // Replaces the columns with the table's (read-only ones left out while SkipReadOnly is set).
  void CreateColumnsFromTable();
  // Fills the field numbers of the columns the caller defined.
  void ResolveColumnFieldNos();
  // Forgets the values put into a pending row.
  void CancelRow();

  TCRLoaderColumns &GetColumns() { return Columns; }
  int32_t GetLastRow() const { return LastRow; }
  int32_t GetLoadedRows() const { return LoadedRows; }

  std::string TableName;
  bool SkipReadOnly = true;

protected:
  virtual void InternalPrepare() {}
  virtual void PutColumnValue(int, int, const Variant &) {}
  virtual bool IsPrepared() { return true; }
  void CheckTableName() const;
  // The dialect of the connection, or the default one.
  TSQLInfo &GetSQLInfo() const;
  // Runs visit over the field descriptors of "SELECT * FROM <table> WHERE 1=0".
  void ReadTableFields(const std::function<void(TCRRecordSet &)> &visit);

  TCRConnection *Connection = nullptr;
  TCRTransaction *Transaction = nullptr;
  TCRLoaderColumns Columns;
  int32_t LastRow = -1;
  int32_t LoadedRows = 0;
  bool ObjectsHeld = false;
  bool QuoteNames = false;
  bool ClearParamsAfterRow = true;
};

class TCRSimpleLoader : public TCRLoader {
  BC_CLASS(TCRSimpleLoader, TCRLoader)
public:
  ~TCRSimpleLoader() override;
  // Completes construction: the command (CreateCommand) without parameter parsing.
  virtual void AfterConstruction();

  void Reset() override;
  void Flush() override;
  void Finish() override;
  void PutColumnData(int col, int row, const Variant &value) override;
  TCRCommand *GetCommand() const { return Command.get(); }

protected:
  virtual void CreateCommand() = 0;
  virtual void ExecuteRow();
  void InternalPrepare() override;
  void PutColumnValue(int col, int row, const Variant &value) override;
  bool IsPrepared() override;
  void ReleaseHeldObjects();

  std::unique_ptr<TCRCommand> Command;
  std::vector<TSharedRef<TSharedObject>> HeldObjects;
};

} // namespace bigcommerce
