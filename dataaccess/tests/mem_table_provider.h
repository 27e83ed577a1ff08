// A provider command and record set over a table held in memory: the command "executes" by
// rewinding a cursor over the rows, and the record set describes the columns and writes rows straight
// into block items, as a real provider reads its data reader.
#pragma once
#include <string>
#include <vector>

#include "conversion/adonet_type_map.h"
#include "dataaccess/command.h"
#include "dataaccess/record_set.h"
#include "datamodel/block_manager.h"

namespace bigcommerce::memtable {

// One column of the table; DataType is the internal type unless a fetch converter replaces it,
// Length feeds the field size and DBType is passed to the converter lookup.
struct TColumn {
  std::string Name;
  uint16_t DataType;
  uint16_t Length;
  uint16_t DBType;
  bool IsKey = false;
  bool IsAutoIncrement = false;
};

// Each row holds one Variant per column, in the order of Columns.
struct TTable {
  std::vector<TColumn> Columns;
  std::vector<std::vector<Variant>> Rows;
};

class TMemCommand : public TCRCommand {
  BC_CLASS(TMemCommand, TCRCommand)
public:
  TSQLParserClass GetParserClass() const override { return &TSQLParser::Create; }
  TCRMapRulesClass GetMapRulesClass() const override {
    return [] { return std::unique_ptr<TCRMapRules>(std::make_unique<TAdoNetMapRules>()); };
  }
  bool GetPrepared() override { return State == csPrepared; }
  void Prepare() override {
    TCRCommand::Prepare();
    CommandType = ctCursor;
  }
  // Nothing is parsed or run: a FinalSQL containing FAIL raises before any state changes, and
  // otherwise the cursor rewinds to the first row.
  void Execute() override {
    ++Executions;
    if (FinalSQL.find("FAIL") != std::string::npos)
      throw Exception("execution failed");
    Position = 0;
    CommandType = ctCursor;
    State = csExecuted;
  }
  TCursorState GetCursorState() override { return State; }
  void SetCursorState(TCursorState value) override { State = value; }
  TObject *CreateProcCall(const std::string &, bool, bool) override { return nullptr; }

  // Table must be set before describing or fetching, as both dereference it; Position is the index
  // of the next row to fetch.
  TTable *Table = nullptr;
  size_t Position = 0;
  int Executions = 0;
  TCursorState State = csInactive;
};

class TMemRecordSet : public TCRRecordSet {
  BC_CLASS(TMemRecordSet, TCRRecordSet)
public:
  // FetchRows sets how many rows a block asks for.
  TMemRecordSet() { FetchRows = 25; }
  // Close may raise, and an exception must not leave a destructor.
  ~TMemRecordSet() override {
    try {
      Close();
    } catch (...) {
    }
  }

  void CreateCommand() override { AdoptCommand(std::make_unique<TMemCommand>()); }
  TMemCommand &Cmd() const { return *static_cast<TMemCommand *>(Command); }
  // Call counters and failure switches let tests count each stage and make it raise.
  int32_t FetchBlockCalls = 0;
  int32_t ProcessCalls = 0;
  int32_t DescribeCalls = 0;
  bool FailDescribe = false;
  // The placed block whose processing raises (1-based), 0 for none.
  int32_t FailOnProcess = 0;
  // The block fetch that raises (1-based), 0 for none.
  int32_t FailOnFetch = 0;

protected:
  // FieldNo counts from 1 and ActualFieldNo is the column's 0-based place in a row, which
  // FetchBlock reads; for total, the third column, they are 3 and 2. Size is computed from the
  // type after any converter has replaced it.
  void CreateFieldDescs() override {
    ++DescribeCalls;
    if (FailDescribe)
      throw Exception("describe failed");
    const TTable &table = *Cmd().Table;
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      const TColumn &c = table.Columns[i];
      std::unique_ptr<TFieldDesc> owned = CreateFieldDesc();
      auto *fd = static_cast<TCRFieldDesc *>(owned.get());
      fd->Name = fd->ActualName = c.Name;
      fd->DBType = c.DBType;
      fd->DBLength = c.Length;
      uint16_t type = c.DataType;
      if (TFetchConverter *conv = GetFetchConverter(c.Name, c.DBType, c.Length, 0))
        type = conv->DataType;
      fd->SetDataType(type);
      fd->Length = c.Length;
      fd->Size = GetFieldDataSize(type, c.Length);
      fd->FieldNo = uint16_t(i + 1);
      fd->ActualFieldNo = int32_t(i);
      fd->IsKey = c.IsKey;
      fd->IsAutoIncrement = c.IsAutoIncrement;
      FieldDescs->Add(std::move(owned));
    }
  }

  void ProcessFetchedBlock(PBlockHeader, bool) override {
    // Throws on the FailOnProcess-th call; with 0 the counter, which starts at 1, never matches.
    if (++ProcessCalls == FailOnProcess)
      throw Exception("processing failed");
  }

  void FetchBlock(PBlockHeader block, bool, int32_t &rowsFetched) override {
    // Zeroed first, so a fetch that raises reports no rows.
    rowsFetched = 0;
    if (++FetchBlockCalls == FailOnFetch)
      throw Exception("reader failed");
    TMemCommand &cmd = Cmd();
    // Items lie ItemSize apart from the first item of the block; filling stops when the block is
    // full or the rows run out.
    const uint64_t step = BlockManager->ItemSize();
    auto *first = reinterpret_cast<uint8_t *>(BlockManager->FirstItem(block));
    while (rowsFetched < block->ItemCount && cmd.Position < cmd.Table->Rows.size()) {
      void *rec = TBlockManager::GetItemData(reinterpret_cast<PItemHeader>(first + rowsFetched * step));
      const std::vector<Variant> &row = cmd.Table->Rows[cmd.Position++];
      // Each field takes the result column it was matched to.
      for (int f = 0; f < FieldDescs->Count(); ++f) {
        TFieldDesc *fd = (*FieldDescs)[f];
        // A field matched to no column, or to a place past the end of the row, is left unwritten.
        if (fd->ActualFieldNo >= 0 && size_t(fd->ActualFieldNo) < row.size())
          PutFieldAsVariant(fd, rec, row[size_t(fd->ActualFieldNo)]);
      }
      ++rowsFetched;
    }
    // The cursor is marked fetched as soon as the last row is read, even when that row exactly
    // filled this block.
    if (cmd.Position >= cmd.Table->Rows.size())
      cmd.State = csFetched;
  }
};

} // namespace bigcommerce::memtable
