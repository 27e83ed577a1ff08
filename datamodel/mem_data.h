// The in-memory record list: the rows of a record set as a doubly linked list of block-manager
// items, with the cursor (current row, beginning and end, record numbers, bookmarks), row filtering
// and the insertion, change and removal of rows. The fetch code of the data-access layer fills it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/block_manager.h"
#include "datamodel/data.h"
#include "datamodel/sort_column.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

struct TCacheItem;
using TRecordNoCache = DynArray<PItemHeader>;

enum TReorderOption { roInsert, roDelete, roFull };

// A set of update kinds for ApplyUpdates.
constexpr uint8_t UpdateKindBit(TUpdateRecKind kind) {
  return uint8_t(1u << kind);
}
constexpr uint8_t AllUpdateKinds = 7;

// An entry of the cache of changed rows, in the order the rows were first changed.
struct TCacheItem {
  PItemHeader Item = nullptr;
  // The row's saved values as they were before its first apply; nil until then.
  PItemHeader RestoreCopy = nullptr;
  TCacheItem *Next = nullptr;
};

class TMemData : public TData {
public:
  TMemData();
  ~TMemData() override;

  void InitFields() override;
  void ClearFields() override;
  void Reopen() override;
  void AttachToSource(TData *source) override;
  void DetachFromSource() override;
  void SyncWithSource() override;

  // --- cursor --------------------------------------------------------------------------------------
  bool IsEOF() override { return !CurrentItem && Eof; }
  bool IsBOF() override { return !CurrentItem && Bof; }
  int32_t GetRecordNo() override;
  void SetRecordNo(int32_t value) override;
  void SetToBegin() override;
  void SetToEnd() override;
  void GetRecord(void *recBuf) override;
  void GetNextRecord(void *recBuf) override;
  void GetPriorRecord(void *recBuf) override;

  // --- rows ----------------------------------------------------------------------------------------
  void PutRecord(void *recBuf) override;
  void AppendRecord(void *recBuf) override;
  void InsertRecord(void *recBuf) override;
  void UpdateRecord(void *recBuf) override;
  void DeleteRecord() override;
  void PostRecord(void *recBuf) override;

  // --- bookmarks -----------------------------------------------------------------------------------
  void GetBookmark(TRecBookmark *bookmark) override;
  void SetToBookmark(TRecBookmark *bookmark) override;
  bool BookmarkValid(TRecBookmark *bookmark) override;
  int CompareBookmarks(TRecBookmark *b1, TRecBookmark *b2) override;

  // --- filtering and numbering ---------------------------------------------------------------------
  // True when the row is hidden.
  bool OmitRecord(PItemHeader item);
  void ReorderItems(PItemHeader item, TReorderOption mode);
  // Numbers rows appended by a fetch, from firstItem on (backward: from firstItem towards the front).
  void NumberItems(PItemHeader firstItem, bool keepCount, bool backward);
  void CalcRecordsFields(PItemHeader firstItem = nullptr, PItemHeader lastItem = nullptr);
  void RefreshFilter() override;
  void SetUpdateRecordTypes(TItemTypes value) override;
  void SetCurrentRecBuf(void *buf) override;
  void BuildRecordNoCache(int32_t &count);

  // --- items ---------------------------------------------------------------------------------------
  virtual void InitItem(PItemHeader item);
  virtual void DeleteItem(PItemHeader item);
  PItemHeader GetFirstItem() const { return FirstItem; }
  PItemHeader GetLastItem() const { return LastItem; }
  PItemHeader GetCurrentItem() const { return CurrentItem; }
  // Only an item in use becomes current.
  bool SetCurrentItem(PItemHeader item);
  // The record data of the current item.
  void *GetRecordFromItem(PItemHeader item) const {
    return item ? TBlockManager::GetItemData(item) : nullptr;
  }
  TBlockManager &GetBlockManager() { return *BlockManager; }
  uint32_t GetGeneration() const { return Generation; }

  // Asks the data source for more rows past the last (or, with fetchBack, the first) item held.
  virtual bool FetchMore(bool) { return false; }
  virtual bool AcceptsDataType(uint16_t) { return false; }
  virtual bool GetFieldTypeInfo(TFieldDesc *, uint16_t &dataType, std::string &typeName, int32_t &length,
                                int32_t &scale);

  // --- local sorting ---------------------------------------------------------------------------------
  // The local order: field names separated by ';' or ',', each optionally followed by DESC or ASC
  // and by CIS, CS or BIN; a name may be quoted or bracketed.
  virtual void SetIndexFieldNames(const std::string &value);
  void ParseIndexFieldNames();
  virtual void CheckIndexFieldNames() {}
  virtual void InitSortColumn(TSortColumn &column);
  TSortColumn *GetSortColumn(int index) const { return SortColumns[size_t(index)].get(); }
  virtual int GetSortColumnCount() const { return int(SortColumns.size()); }
  bool HasSortColumns() const { return GetSortColumnCount() > 0; }
  // Sorts the rows by the sort columns (or, without any, back into the saved fetch order) by
  // relinking items, then renumbers them.
  virtual void SortItems();
  // Compares two records by the sort columns, nulls first, descending columns inverted.
  int CompareRecords(void *recBuf1, void *recBuf2);
  // Moves the current row by direction (its new key compared with its old one): backward past rows
  // whose key is strictly greater, forward past rows whose key is strictly smaller.
  void MoveToSortedPosition(int direction);
  // Moves a row just stored (inserted or changed) to its sorted place among its neighbours.
  virtual void MoveSortedItem(PItemHeader item, PItemHeader before);
  // --- cached updates ------------------------------------------------------------------------------
  TItemStatus GetUpdateStatus() const override { return CurrentItem ? CurrentItem->Status : isUnmodified; }
  TUpdateRecAction GetUpdateResult() const override { return CurrentItem ? CurrentItem->UpdateResult : urNone; }
  bool GetUpdatesPending() const override;
  bool GetHasUnappliedItems() override;
  void ApplyUpdates(uint8_t kinds) override;
  void ApplyRange() override;
  void CancelUpdates() override;
  void RestoreUpdates() override;
  void RevertRecord() override;
  void GetSavedRecord(void *recBuf) override;
  void RevertItem(PItemHeader item);
  // Records changes of rows in the cache: a new row, a row about to be changed, the current row deleted.
  virtual void AddCacheItem(PItemHeader item);
  virtual void CacheUpdateItem(PItemHeader item);
  virtual void CacheDeleteRecord();

  std::string IndexFieldNames;
  int32_t FetchedRows = 0;
  bool OriginalOrderSaved = false;

protected:
  void InitData() override;
  void FreeData() override;
  void CreateInternalObjects() override;
  void FreeInternalObjects() override;

  TCacheItem *CacheFirst = nullptr;
  TCacheItem *CacheLast = nullptr;
  uint32_t Generation = 0;
  void *SortBuffer1 = nullptr;
  void *SortBuffer2 = nullptr;
  TRecordNoCache RecordNoCache;
  PItemHeader FirstItem = nullptr;
  PItemHeader LastItem = nullptr;
  PItemHeader CurrentItem = nullptr;
  TBlockManager *BlockManager = nullptr;

  // Removes the current row (reverting its pending change first under cached updates) and renumbers.
  void RemoveCurrentItem();

private:
  // One step of the cursor forward or back, skipping hidden rows.
  void StepRecord(void *recBuf, bool forward);
  // Releases every row and the heap (lists that own their rows).
  void FreeAllRows();
  // Frees both sort work buffers and the sort columns.
  void FreeSortBuffers();
  // Exchanges two neighbouring items a (in front) and b.
  void SwapWithNext(PItemHeader a);
  void *SortBuffer(void *&buffer);

  std::vector<std::unique_ptr<TSortColumn>> SortColumns;

  // Gives the row its saved values back and drops the saved copy; a sorted list moves the row.
  void RestoreItem(PItemHeader item);
  // Lets the saved copy keep its own blob where the row's blob holds an uncommitted edit.
  void SplitBlobs(PItemHeader item);
  // A counted copy of a row's values in a new item.
  PItemHeader CopyItem(PItemHeader item);
  void ReleaseItem(PItemHeader item);
  void FreeCacheItem(TCacheItem *entry);
  // Frees every cache entry and its restore copy (the rows stay).
  void FreeCache();
  void MoveItemBy(PItemHeader item, int direction);
  // Entries unlinked while an apply runs, so the apply can tell an entry its handler removed.
  std::vector<TCacheItem *> RemovedDuringApply;
  // True when item lies in one of the block manager's blocks and is handed out.
  bool ItemIsLive(PItemHeader item) const;

  std::unique_ptr<TBlockManager> OwnBlockManager;
};

} // namespace bigcommerce
