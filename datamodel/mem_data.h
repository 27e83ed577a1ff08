// The in-memory record list: the rows of a record set as a doubly linked list of block-manager
// items, with the cursor (current row, beginning and end, record numbers, bookmarks), row filtering
// and the insertion, change and removal of rows. The fetch code of the data-access layer fills it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "datamodel/block_manager.h"
#include "datamodel/data.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

struct TCacheItem;
using TRecordNoCache = DynArray<PItemHeader>;

enum TReorderOption { roInsert, roDelete, roFull };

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

  // Hooks of local sorting and cached updates; their owners give them bodies.
  virtual int GetSortColumnCount() const { return 0; }
  bool HasSortColumns() const { return GetSortColumnCount() > 0; }
  virtual void SortItems() {}
  virtual void MoveSortedItem(PItemHeader, PItemHeader) {}
  virtual void AddCacheItem(PItemHeader) {}
  virtual void RevertRecord() {}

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
  void FreeSortBuffers();
  // True when item lies in one of the block manager's blocks and is handed out.
  bool ItemIsLive(PItemHeader item) const;

  std::unique_ptr<TBlockManager> OwnBlockManager;
};

} // namespace bigcommerce
