// The in-memory record list (see mem_data.h).
#include "datamodel/mem_data.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/mem_data_assert.h"
#include "datamodel/string_heap.h"
#include "foundation/byte_conversion.h"
#include "rtl/scope_guard.h"

namespace bigcommerce {

namespace {
std::atomic<uint32_t> GenerationCounter{1};
} // namespace

TMemData::TMemData() {
  // The list owns its block manager, and BlockManager is the pointer all item code goes through;
  // AttachToSource later points it at a source's manager instead. InitData must run after this,
  // because it clears the manager's free list.
  OwnBlockManager = std::make_unique<TBlockManager>();
  BlockManager = OwnBlockManager.get();
  InitData();
}

TMemData::~TMemData() {
  // Close may throw, and a destructor must not let that escape, so any exception is swallowed
  // before the sort buffers are freed.
  try {
    Close();
  } catch (...) {
  }
  FreeSortBuffers();
}

void TMemData::CreateInternalObjects() {
  // The base objects come first, then a new owned block manager replaces any earlier one.
  TData::CreateInternalObjects();
  OwnBlockManager = std::make_unique<TBlockManager>();
  BlockManager = OwnBlockManager.get();
}

void TMemData::FreeInternalObjects() {
  // A list attached to a source borrows the source's block manager and record-number cache, so
  // only an owning list drops them.
  if (!Source) {
    OwnBlockManager.reset();
    BlockManager = nullptr;
    RecordNoCache = TRecordNoCache();
  }
  TData::FreeInternalObjects();
}

void TMemData::InitData() {
  TData::InitData();
  // Resets the cursor and the list ends without freeing any memory. FreeData releases the rows
  // first and then calls this.
  FirstItem = LastItem = CurrentItem = nullptr;
  CacheFirst = CacheLast = nullptr;
  OriginalOrderSaved = false;
  FetchedRows = 0;
  // An attached list keeps the source's generation and free list. Each reset of an owning list
  // takes a new generation, so every bookmark taken earlier stops matching in SetToBookmark,
  // BookmarkValid and CompareBookmarks.
  if (!Source) {
    if (BlockManager)
      BlockManager->FirstFree = nullptr;
    // The counter is pre-incremented, so the first generation handed out is 2 and never the
    // default 0.
    Generation = ++GenerationCounter;
    RecordNoCache = TRecordNoCache();
  }
}

void TMemData::FreeData() {
  // An owning list frees its cache entries and their restore copies, then all rows. An attached
  // list only forgets its pointers.
  if (!Source) {
    FreeCache();
    FreeAllRows();
  }
  InitData();
}

void TMemData::FreeAllRows() {
  if (!BlockManager)
    return;
  // Heap values go away with the heap's chunks; only shared objects, and heap values allocated
  // singly, have to be released one by one.
  bool oneByOne = false;
  // Rows need one-by-one release as soon as one top-level pointer field (IsPointer without
  // HasParent) is not heap-coded, or the heap holds large blocks. Example: two heap-string fields
  // and no large blocks leave oneByOne false, so clearing the heap releases their values at once.
  for (int i = 0; i < FieldDescs->Count() && !oneByOne; ++i) {
    const TFieldDesc &fd = *(*FieldDescs)[i];
    if (!fd.IsPointer || fd.HasParent)
      continue;
    const bool heapCode =
        fd.DataType == dtHeapString || fd.DataType == dtHeapWideString || fd.DataType == dtHeapVarBytes;
    oneByOne = StringHeap->GetHasLargeBlocks() || !heapCode;
  }
  if (oneByOne)
    for (PItemHeader item = FirstItem; item; item = item->Next) {
      // The row and its pending-change copy (Rollback) can both hold shared objects, so each is
      // released.
      FreeComplexFields(TBlockManager::GetItemData(item), true);
      if (item->Rollback)
        FreeComplexFields(TBlockManager::GetItemData(item->Rollback), true);
    }
  StringHeap->Clear();
  BlockManager->FreeAllBlocks();
  // The list ends would otherwise still point into the blocks just freed.
  FirstItem = LastItem = CurrentItem = nullptr;
}

void TMemData::InitFields() {
  TData::InitFields();
  // The block manager sizes its items from the record size, so this must follow the base field
  // setup.
  BlockManager->RecordSize = uint32_t(RecordSize);
  // The sort columns always refer to the current field descriptors.
  ParseIndexFieldNames();
}

void TMemData::FreeSortBuffers() {
  Marshal::FreeMemory(SortBuffer1);
  Marshal::FreeMemory(SortBuffer2);
  // The pointers are nulled so that a later OmitRecord or sort allocates the buffers again.
  SortBuffer1 = SortBuffer2 = nullptr;
  SortColumns.clear();
}

void TMemData::ClearFields() {
  // An attached list shares the source's sort buffers, so only an owner frees them, and the sort
  // columns with them.
  if (!Source)
    FreeSortBuffers();
  TData::ClearFields();
}

void TMemData::Reopen() {
  TData::Reopen();
  RecordNoCache = TRecordNoCache();
  // The filter runs again before sorting, so SortItems sees the final filter states. Both steps
  // renumber the rows.
  if (!FilterText.empty())
    RefreshFilter();
  if (HasSortColumns())
    SortItems();
}

bool TMemData::GetFieldTypeInfo(TFieldDesc *, uint16_t &dataType, std::string &typeName, int32_t &length,
                                int32_t &scale) {
  // The base answer: no type information, with length and scale set to -1.
  dataType = 0;
  typeName.clear();
  length = -1;
  scale = -1;
  return false;
}

// --- sharing ----------------------------------------------------------------------------------------

void TMemData::AttachToSource(TData *source) {
  TData::AttachToSource(source);
  // Only a TMemData source shares its rows; for any other source only the base attach runs.
  auto *src = dynamic_cast<TMemData *>(source);
  if (!src)
    return;
  // The attached list reads the source's block manager, row chain, cache and buffers directly. It
  // has no current row of its own and counts as open.
  BlockManager = src->BlockManager;
  FirstItem = src->FirstItem;
  LastItem = src->LastItem;
  CacheFirst = src->CacheFirst;
  CacheLast = src->CacheLast;
  RecordNoCache = src->RecordNoCache;
  IndexFieldNames = src->IndexFieldNames;
  OriginalOrderSaved = src->OriginalOrderSaved;
  Generation = src->Generation;
  SortBuffer1 = src->SortBuffer1;
  SortBuffer2 = src->SortBuffer2;
  FetchedRows = src->FetchedRows;
  CurrentItem = nullptr;
  Active = true;
}

void TMemData::DetachFromSource() {
  Active = false;
  // This is read before the base detach runs, so the branch below depends on the state at entry.
  const bool shared = Source != nullptr;
  TData::DetachFromSource();
  if (shared) {
    // The rows and buffers stay with the source; the list starts over on its own objects.
    FirstItem = LastItem = CurrentItem = nullptr;
    CacheFirst = CacheLast = nullptr;
    SortBuffer1 = SortBuffer2 = nullptr;
    RecordNoCache = TRecordNoCache();
  }
}

void TMemData::SyncWithSource() {
  // The source may have relinked rows by sorting or inserting, so the list ends and the
  // saved-order flag are copied before the base sync.
  if (auto *src = dynamic_cast<TMemData *>(Source)) {
    OriginalOrderSaved = src->OriginalOrderSaved;
    FirstItem = src->FirstItem;
    LastItem = src->LastItem;
  }
  TData::SyncWithSource();
}

// --- items ------------------------------------------------------------------------------------------

void TMemData::InitItem(PItemHeader item) {
  item->Rollback = nullptr;
  item->Status = isUnmodified;
  item->UpdateResult = urNone;
  item->Order = 0;
  item->OriginalOrder = 0;
  // A fresh item is unchanged and unnumbered. The first OmitRecord call runs the filters on it,
  // because its state is not yet checked.
  item->FilterState = fsNotChecked;
}

bool TMemData::SetCurrentItem(PItemHeader item) {
  // Rejects any pointer this list's block manager did not hand out, such as the item of a bookmark
  // whose row was freed.
  if (!item || !ItemIsLive(item))
    return false;
  CurrentItem = item;
  Bof = Eof = false;
  return true;
}

bool TMemData::ItemIsLive(PItemHeader item) const {
  // The address must lie inside a block and on an item boundary; the marker then tells a used slot
  // from a freed one. Example: step 64, block start 0x1000, 3 items. 0x1040 passes, 0x1020 fails
  // the modulo test, and 0x10C0 lies past the block.
  const uintptr_t p = reinterpret_cast<uintptr_t>(item);
  const uint64_t step = BlockManager->ItemSize();
  for (PBlockHeader b = BlockManager->FirstBlock; b; b = b->Next) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(BlockManager->FirstItem(b));
    if (p >= first && p < first + step * b->ItemCount && (p - first) % step == 0)
      return item->Marker == TBlockManager::UsedMarker;
  }
  return false;
}

void TMemData::DeleteItem(PItemHeader item) {
  // Unlinks the row first, then fixes the list ends. The cursor moves to the next row, or to the
  // previous one when the last row goes. Removing the only row leaves an empty list at both Bof
  // and Eof.
  if (item->Prev)
    item->Prev->Next = item->Next;
  if (item->Next)
    item->Next->Prev = item->Prev;
  if (item == FirstItem && item == LastItem) {
    FirstItem = LastItem = CurrentItem = nullptr;
    Bof = Eof = true;
  } else if (item == FirstItem) {
    FirstItem = item->Next;
    if (CurrentItem == item)
      CurrentItem = FirstItem;
  } else if (item == LastItem) {
    LastItem = item->Prev;
    if (CurrentItem == item)
      CurrentItem = LastItem;
  } else if (CurrentItem == item) {
    CurrentItem = item->Next;
  }
  // Shared objects in the row are released before its slot goes back to the block manager.
  FreeComplexFields(TBlockManager::GetItemData(item), true);
  BlockManager->FreeItem(item);
}

// --- filtering and numbering --------------------------------------------------------------------

bool TMemData::OmitRecord(PItemHeader item) {
  if (!item)
    return true;
  // A checked state answers at once unless FilterStateCacheOff is set.
  if (item->FilterState != fsNotChecked && !FilterStateCacheOff)
    return item->FilterState == fsOmitted;
  bool omit = false;
  // Under cached updates, a row whose status is not in UpdateRecordTypes is hidden without running
  // any filter.
  if (CachedUpdates && !(UpdateRecordTypes & ItemTypeBit(item->Status))) {
    omit = true;
  } else {
    FilterRecBuf = TBlockManager::GetItemData(item);
    // When filters need calculated fields, the row is copied into SortBuffer1, which has room for
    // the record plus its calculated part. OnCalcFields then fills the buffer, and the filters see
    // it through FilterRecBuf.
    if (CalcRecordSize > 0 && (OnFilterRecord || OnFilterRecord2 || FilterNeedsCalcFields())) {
      if (!SortBuffer1)
        SortBuffer1 = Marshal::AllocMemory(size_t(RecordSize + CalcRecordSize));
      std::memcpy(SortBuffer1, FilterRecBuf, size_t(RecordSize));
      if (OnCalcFields)
        OnCalcFields(SortBuffer1, false);
      FilterRecBuf = SortBuffer1;
    }
    // A row is hidden if either callback rejects it or the filter expression does not accept it.
    // FilterExpressionAccepts takes no row argument, so FilterRecBuf is set beforehand.
    omit = (OnFilterRecord && !OnFilterRecord(FilterRecBuf)) ||
           (OnFilterRecord2 && !OnFilterRecord2(FilterRecBuf)) || !FilterExpressionAccepts();
  }
  if (!FilterStateCacheOff)
    item->FilterState = omit ? fsOmitted : fsNotOmitted;
  return omit;
}

void TMemData::ReorderItems(PItemHeader item, TReorderOption mode) {
  // Any renumbering makes the record-number cache stale.
  RecordNoCache = TRecordNoCache();
  if (!item) {
    if (mode != roFull || !FirstItem)
      return;
    item = FirstItem;
  }
  if (mode != roFull && !item->Prev && !item->Next) {
    item->Order = OmitRecord(item) ? 0 : 1;
    RecordNoOffset = 0;
    return;
  }
  // n is a neighbour's order and shows where the row sits; a full pass starts at 1.
  const int32_t n = mode == roFull ? 1 : item->Next ? item->Next->Order : item->Prev->Order;
  const bool saveOrder = mode == roFull && !OriginalOrderSaved;
  auto number = [&](PItemHeader it, int32_t order) {
    if (saveOrder)
      it->OriginalOrder = it->Order;
    it->Order = order;
  };
  // A negative sum counts as a huge unsigned one and so always walks backward.
  const uint64_t half = uint64_t(int64_t(RecordNoOffset) + RecordCount) / 2;
  const bool backward = mode != roFull && (n <= 0 || half >= uint64_t(n));
  if (backward) {
    PItemHeader p = item->Next;
    while (p && OmitRecord(p))
      p = p->Next;
    int32_t start;
    if (p) {
      // Counts down from the next visible row's order, and RecordNoOffset absorbs the shift so
      // that Order plus offset stays the record number. Example: a row inserted before order 5
      // gets 4 and the offset rises by 1, so these read 5 and 6.
      start = p->Order - 1;
      if (mode == roDelete)
        --RecordNoOffset;
      else if (!OmitRecord(item))
        ++RecordNoOffset;
    } else {
      start = RecordCount;
      RecordNoOffset = 0;
    }
    for (PItemHeader it = item; it; it = it->Prev)
      number(it, OmitRecord(it) ? 0 : start--);
  } else {
    PItemHeader p = item->Prev;
    while (p && OmitRecord(p))
      p = p->Prev;
    int32_t next = 1;
    // Numbering continues after the previous visible row. With none, it starts at 1 and the offset
    // resets. Only a full pass recomputes RecordCount.
    if (p)
      next = p->Order + 1;
    else
      RecordNoOffset = 0;
    for (PItemHeader it = item; it; it = it->Next)
      number(it, OmitRecord(it) ? 0 : next++);
    if (mode == roFull)
      RecordCount = next - 1;
  }
  // The first full pass keeps each row's previous order as its OriginalOrder.
  if (saveOrder)
    OriginalOrderSaved = true;
  NotifyDependentsSync();
}

void TMemData::NumberItems(PItemHeader firstItem, bool keepCount, bool backward) {
  if (!firstItem)
    return;
  if (backward) {
    // A backward pass counts down from firstItem's existing order and leaves RecordCount alone.
    int32_t order = firstItem->Order;
    for (PItemHeader it = firstItem; it; it = it->Prev)
      it->Order = OmitRecord(it) ? 0 : order--;
    return;
  }
  PItemHeader p = firstItem->Prev;
  while (p && OmitRecord(p))
    p = p->Prev;
  // Forward numbering follows the previous visible row. Unless keepCount is set, each visible row
  // is added to RecordCount.
  int32_t next = p ? p->Order + 1 : 1;
  for (PItemHeader it = firstItem; it; it = it->Next) {
    if (OmitRecord(it)) {
      it->Order = 0;
      continue;
    }
    it->Order = next++;
    if (!keepCount)
      ++RecordCount;
  }
}

void TMemData::CalcRecordsFields(PItemHeader firstItem, PItemHeader lastItem) {
  // Calculated values go straight into each row's data only when there is a handler and
  // CalcRecordSize is below 1. lastItem defaults to the list end and is included.
  if (!OnCalcFields || CalcRecordSize >= 1)
    return;
  PItemHeader stop = lastItem ? lastItem : LastItem;
  for (PItemHeader it = firstItem ? firstItem : FirstItem; it; it = it->Next) {
    OnCalcFields(TBlockManager::GetItemData(it), false);
    if (it == stop)
      break;
  }
}

void TMemData::RefreshFilter() {
  // Clearing every cached state makes OmitRecord evaluate each row again during the full
  // renumbering.
  for (PItemHeader it = FirstItem; it; it = it->Next)
    it->FilterState = fsNotChecked;
  ReorderItems(nullptr, roFull);
  Eof = GetRecordCount() == 0;
}

void TMemData::SetUpdateRecordTypes(TItemTypes value) {
  // Row visibility depends on this set, so an open list is filtered again when the set changes.
  if (value == UpdateRecordTypes)
    return;
  UpdateRecordTypes = value;
  if (Active)
    RefreshFilter();
}

void TMemData::SetCurrentRecBuf(void *buf) {
  FilterRecBuf = buf ? buf : GetRecordFromItem(CurrentItem);
}

void TMemData::BuildRecordNoCache(int32_t &count) {
  // Built lazily and kept until a renumbering or a stored change clears it. Entry i holds the row
  // with record number i+1. Only rows already marked fsNotOmitted are taken, and the array is
  // trimmed to those found.
  if (RecordNoCache.empty()) {
    RecordNoCache.SetLength(size_t(std::max(GetRecordCount(), 0)));
    size_t found = 0;
    for (PItemHeader it = FirstItem; it && found < RecordNoCache.Length(); it = it->Next)
      if (it->FilterState == fsNotOmitted)
        RecordNoCache[found++] = it;
    RecordNoCache.SetLength(found);
  }
  count = int32_t(RecordNoCache.Length());
}

// --- cursor -------------------------------------------------------------------------------------------

int32_t TMemData::GetRecordNo() {
  // The record number is the row's Order plus the offset that ReorderItems maintains, or 0 when no
  // row is current.
  return CurrentItem ? CurrentItem->Order + RecordNoOffset : 0;
}

void TMemData::SetRecordNo(int32_t value) {
  if (!FirstItem || value < 1)
    return;
  if (!RecordNoCache.empty()) {
    // With the cache built this is a direct lookup; a number past its end leaves no current row.
    CurrentItem = size_t(value) <= RecordNoCache.Length() ? RecordNoCache[size_t(value) - 1] : nullptr;
    return;
  }
  PItemHeader start = CurrentItem ? CurrentItem : FirstItem;
  PItemHeader last = LastItem;
  while (last && OmitRecord(last))
    last = last->Prev;
  if (!last)
    return;
  // The walk starts from whichever is nearest: the first row, the last visible row or the current
  // row. Example: offset 0, value 10, current order 50, last order 100. Then toStart is 40 and
  // toLast is 90; both exceed 10, so the walk goes forward from the first row.
  const int64_t toLast = std::llabs(int64_t(RecordNoOffset) + last->Order - value);
  const int64_t toStart = std::llabs(int64_t(RecordNoOffset) + start->Order - value);
  PItemHeader it;
  bool forward;
  if (toLast > value && toStart > value) {
    it = FirstItem;
    forward = true;
  } else {
    it = toLast < toStart ? last : start;
    forward = RecordNoOffset + it->Order < value;
  }
  while (it) {
    if (!OmitRecord(it) && it->Order + RecordNoOffset == value) {
      CurrentItem = it;
      Bof = Eof = false;
      return;
    }
    if (forward) {
      // Walking forward past the end asks for more rows; if none arrive, the loop ends and the
      // cursor stays unchanged.
      if (!it->Next)
        FetchMore(false);
      it = it->Next;
    } else {
      it = it->Prev;
    }
  }
}

void TMemData::SetToBegin() {
  CurrentItem = nullptr;
  Bof = true;
  // Eof is cleared only when rows exist, so an empty list stays at both ends.
  if (FirstItem)
    Eof = false;
}

void TMemData::SetToEnd() {
  CurrentItem = nullptr;
  Eof = true;
  if (FirstItem)
    Bof = false;
}

void TMemData::GetRecord(void *recBuf) {
  if (Bof || Eof || !CurrentItem)
    return;
  // A hidden current row yields the next visible row instead.
  if (!OmitRecord(CurrentItem))
    BlockManager->GetRecord(CurrentItem, recBuf);
  else
    GetNextRecord(recBuf);
}

void TMemData::StepRecord(void *recBuf, bool forward) {
  if (forward ? IsEOF() : IsBOF())
    return;
  auto step = [forward](PItemHeader item) { return forward ? item->Next : item->Prev; };
  PItemHeader edge = forward ? FirstItem : LastItem;
  PItemHeader it;
  // From the opposite end, the step starts at the edge row itself; otherwise it starts at the
  // current row's neighbour, or at the edge when no row is current.
  if (forward ? IsBOF() : IsEOF()) {
    (forward ? Bof : Eof) = false;
    it = edge;
  } else {
    it = CurrentItem ? step(CurrentItem) : edge;
  }
  while (it && OmitRecord(it))
    it = step(it);
  if (!it) {
    // Past the last (or before the first) row: no current item, as after SetToEnd (SetToBegin).
    CurrentItem = nullptr;
    (forward ? Eof : Bof) = true;
    return;
  }
  CurrentItem = it;
  Bof = Eof = false;
  if (recBuf)
    GetRecord(recBuf);
}

void TMemData::GetNextRecord(void *recBuf) {
  StepRecord(recBuf, true);
}

void TMemData::GetPriorRecord(void *recBuf) {
  StepRecord(recBuf, false);
}

// --- rows ---------------------------------------------------------------------------------------------

void TMemData::PutRecord(void *recBuf) {
  MemDataAssert(CurrentItem != nullptr, "PutRecord without a current record");
  RecordNoCache = TRecordNoCache();
  // Storing new values can change visibility, so the filter state and the record-number cache are
  // reset.
  CurrentItem->FilterState = fsNotChecked;
  BlockManager->PutRecord(CurrentItem, recBuf);
}

void TMemData::AppendRecord(void *recBuf) {
  SetToEnd();
  InsertRecord(recBuf);
}

void TMemData::InsertRecord(void *recBuf) {
  // Without cached updates, the row is passed to DoInsertRecord before any item exists.
  if (!CachedUpdates)
    DoInsertRecord(recBuf);
  PItemHeader item = nullptr;
  BlockManager->AllocItem(item);
  InitItem(item);
  PItemHeader before = CurrentItem;
  // At Eof with no current row the new row is appended with the next order. Otherwise it goes in
  // front of the current row, or in front of the first row when none is current.
  if (!CurrentItem && Eof) {
    item->Prev = LastItem;
    item->Next = nullptr;
    item->Order = LastItem ? LastItem->Order + 1 : 1;
    if (LastItem)
      LastItem->Next = item;
    else
      FirstItem = item;
    LastItem = item;
  } else {
    PItemHeader next = CurrentItem ? CurrentItem : FirstItem;
    item->Next = next;
    item->Prev = next ? next->Prev : nullptr;
    if (item->Prev)
      item->Prev->Next = item;
    else
      FirstItem = item;
    if (next)
      next->Prev = item;
    else
      LastItem = item;
  }
  CurrentItem = item;
  Bof = Eof = false;
  PutRecord(recBuf);
  if (HasBlobFields)
    for (int i = 0; i < FieldDescs->Count(); ++i) {
      TFieldDesc *fd = (*FieldDescs)[i];
      // Each top-level blob of the new row is committed only after its values are stored.
      if (fd->IsBlob && !fd->HasParent)
        if (TBlob *blob = GetBlob(fd, TBlockManager::GetItemData(item)))
          blob->Commit();
    }
  if (HasSortColumns())
    MoveSortedItem(item, before);
  if (CachedUpdates && !LocalUpdate) {
    item->Status = isAppended;
    item->UpdateResult = urNone;
    AddCacheItem(item);
  }
  // The row is counted only if it is visible; its neighbours are then renumbered around it.
  if (!OmitRecord(item))
    ++RecordCount;
  ReorderItems(item, roInsert);
}

void TMemData::UpdateRecord(void *recBuf) {
  MemDataAssert(CurrentItem != nullptr, "UpdateRecord without a current record");
  if (!CachedUpdates)
    DoUpdateRecord(recBuf);
  else if (!LocalUpdate)
    CacheUpdateItem(CurrentItem);
  // Visibility before the change decides whether the count drops. A sorted list moves the row and
  // then renumbers every row.
  const bool wasShown = !OmitRecord(CurrentItem);
  PutRecord(recBuf);
  if (!HasSortColumns()) {
    if (wasShown && OmitRecord(CurrentItem))
      --RecordCount;
  } else {
    MoveSortedItem(CurrentItem, nullptr);
    ReorderItems(nullptr, roFull);
  }
}

void TMemData::PostRecord(void *recBuf) {
  {
    // The row filter is off during the base post and is restored even if the post throws.
    // Afterwards, a row the filter now hides is uncounted.
    TFilterFunc saved = std::move(OnFilterRecord);
    OnFilterRecord = nullptr;
    auto restore = Finally([&] { OnFilterRecord = std::move(saved); });
    TData::PostRecord(recBuf);
  }
  if (OnFilterRecord && CurrentItem) {
    CurrentItem->FilterState = fsNotChecked;
    if (OmitRecord(CurrentItem))
      --RecordCount;
  }
}

void TMemData::RemoveCurrentItem() {
  // Reverting an inserted row removes it already; the row that then becomes current stays.
  PItemHeader item = CurrentItem;
  if (CachedUpdates)
    RevertRecord();
  if (CurrentItem && ItemIsLive(item)) {
    DeleteItem(CurrentItem);
    --RecordCount;
  }
  ReorderItems(CurrentItem, roDelete);
}

void TMemData::DeleteRecord() {
  MemDataAssert(CurrentItem != nullptr, "DeleteRecord without a current record");
  // Deleting the last held row first fetches more rows, so the cursor can move to a following row.
  if (CurrentItem == LastItem)
    FetchMore(false);
  if (!CachedUpdates) {
    // Without cached updates the steps are: key fetch, source delete, local removal. A local
    // update only removes the row; otherwise the deletion is cached unless the row is already
    // deleted.
    FetchDataByKey(TBlockManager::GetItemData(CurrentItem), true);
    DoDeleteRecord();
    RemoveCurrentItem();
  } else if (LocalUpdate) {
    RemoveCurrentItem();
  } else if (CurrentItem->Status != isDeleted) {
    CacheDeleteRecord();
  }
}

// --- bookmarks ----------------------------------------------------------------------------------------

void TMemData::GetBookmark(TRecBookmark *bookmark) {
  bookmark->Generation = Generation;
  bookmark->Item = CurrentItem;
  // The record number is -1 when no row is current.
  bookmark->RecNo = CurrentItem ? GetRecordNo() : -1;
}

void TMemData::SetToBookmark(TRecBookmark *bookmark) {
  // The item pointer is used only when the generation matches and the item is still live;
  // otherwise the base resolves the bookmark.
  if (bookmark && bookmark->Generation == Generation && SetCurrentItem(bookmark->Item))
    return;
  TData::SetToBookmark(bookmark);
}

bool TMemData::BookmarkValid(TRecBookmark *bookmark) {
  if (!bookmark)
    return false;
  const bool sameGeneration = bookmark->Generation == Generation;
  // A bookmark is valid by its record number or, failing that, by its live item's order. With a
  // filter set, the item must also be live and visible.
  bool valid = bookmark->RecNo != -1 && bookmark->RecNo <= RecordCount;
  if (!valid && sameGeneration && ItemIsLive(bookmark->Item))
    valid = bookmark->Item->Order != -1 && bookmark->Item->Order <= RecordCount;
  if (valid && sameGeneration && HasFilter())
    valid = ItemIsLive(bookmark->Item) && !OmitRecord(bookmark->Item);
  return valid;
}

int TMemData::CompareBookmarks(TRecBookmark *b1, TRecBookmark *b2) {
  if (!b1 || !b2)
    return TData::CompareBookmarks(b1, b2);
  // Items are compared by Order only when both belong to the current generation and are live.
  if (b1->Generation == b2->Generation && b1->Generation == Generation) {
    if (b1->Item == b2->Item)
      return 0;
    if (ItemIsLive(b1->Item) && ItemIsLive(b2->Item)) {
      const int32_t o1 = b1->Item->Order, o2 = b2->Item->Order;
      return o1 > o2 ? 1 : o1 == o2 ? 0 : -1;
    }
  }
  return TData::CompareBookmarks(b1, b2);
}

} // namespace bigcommerce
