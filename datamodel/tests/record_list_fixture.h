// A record list with columns declared in the test, and helpers to fill and read its rows.
#pragma once
#include <string>
#include <vector>

#include "datamodel/mem_data.h"

namespace bigcommerce::testing {

struct Column {
  const char *Name;
  uint16_t Type;
  uint16_t Length = 0;
  uint16_t Scale = 0;
  bool Fixed = false;
};

class TTestList : public TMemData {
public:
  // With lastCalculated the last column is a calculated field.
  explicit TTestList(std::vector<Column> columns, bool convertEOL = false, bool lastCalculated = false)
      : Columns(std::move(columns)), ConvertEOL(convertEOL), LastCalculated(lastCalculated) {
    Open();
    InitFields();
  }
  bool NeedConvertEOL() const override { return ConvertEOL; }

  TFieldDesc *F(int index) const { return GetFields()[index]; }

  // A fresh edit buffer: every field null, complex values created.
  void *NewBuffer() {
    void *buf = nullptr;
    AllocRecBuf(buf);
    InitRecord(buf);
    CreateComplexFields(buf, true);
    return buf;
  }

  // Appends a row; Empty or Null values leave the field null.
  void AppendRow(const std::vector<Variant> &values) {
    void *buf = NewBuffer();
    for (size_t i = 0; i < values.size(); ++i)
      PutFieldAsVariant(F(int(i)), buf, values[i]);
    AppendRecord(buf);
    FreeRecBuf(buf);
  }

  // The current row's values.
  std::vector<Variant> CurrentRow() {
    void *buf = nullptr;
    AllocRecBuf(buf);
    GetRecord(buf);
    std::vector<Variant> row(size_t(GetFields().Count()));
    for (int i = 0; i < GetFields().Count(); ++i)
      GetFieldAsVariant(F(i), buf, row[size_t(i)]);
    FreeRecBuf(buf);
    return row;
  }

  // The first column of every shown row, front to back, as text.
  std::vector<std::string> Column0() {
    std::vector<std::string> out;
    SetToBegin();
    for (GetNextRecord(nullptr); !IsEOF(); GetNextRecord(nullptr))
      out.push_back(VarToStr(CurrentRow()[0]));
    return out;
  }

  // Record numbers of the shown rows, front to back.
  std::vector<int32_t> RecordNumbers() {
    std::vector<int32_t> out;
    SetToBegin();
    for (GetNextRecord(nullptr); !IsEOF(); GetNextRecord(nullptr))
      out.push_back(GetRecordNo());
    return out;
  }

  int32_t Offset() const { return RecordNoOffset; }

protected:
  void CreateFieldDescs() override {
    for (const Column &c : Columns) {
      auto fd = CreateFieldDesc();
      fd->Name = c.Name;
      fd->SetDataType(c.Type);
      fd->Length = c.Length;
      fd->Scale = c.Scale;
      fd->Fixed = c.Fixed;
      fd->Size = GetFieldDataSize(c.Type, c.Length);
      fd->FieldNo = uint16_t(GetFields().Count() + 1);
      GetFields().Add(std::move(fd));
    }
    if (LastCalculated)
      GetFields()[GetFields().Count() - 1]->FieldDescKind = fdkCalculated;
  }

private:
  std::vector<Column> Columns;
  bool ConvertEOL;
  bool LastCalculated;
};

} // namespace bigcommerce::testing
