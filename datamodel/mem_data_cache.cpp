// Cached updates of the in-memory record list: changed rows are marked and listed in a cache with
// a saved copy of their earlier values, applied later one by one through the owner's handler, then
// committed, reverted, or restored to their state before the apply.
#include <algorithm>
#include <exception>

#include "datamodel/blob.h"
#include "datamodel/mem_data.h"
#include "datamodel/mem_data_assert.h"
#include "rtl/scope_guard.h"

namespace bigcommerce {

// --- the cache ----------------------------------------------------------------------------------------

void TMemData::AddCacheItem(PItemHeader item) {
  // Appends at the tail, so the cache keeps rows in the order they were first changed, and
  // ApplyUpdates and CancelUpdates handle them in that order.
  auto *entry = new TCacheItem;
  entry->Item = item;
  if (CacheLast)
    CacheLast->Next = entry;
  else
    CacheFirst = entry;
  CacheLast = entry;
}

// Builds a detached snapshot of the row in a fresh item. ReleaseItem is its counterpart and drops
// the references this call adds.
PItemHeader TMemData::CopyItem(PItemHeader item) {
  PItemHeader copy = nullptr;
  BlockManager->AllocItem(copy);
  InitItem(copy);
  BlockManager->CopyRecord(item, copy);
  // The copy holds its own reference on every shared value, blobs included, and so releases them
  // with blobs.
  AddRefComplexFields(TBlockManager::GetItemData(copy));
  return copy;
}

// A null item is accepted, so callers can pass a Rollback or RestoreCopy that was never made.
void TMemData::ReleaseItem(PItemHeader item) {
  if (!item)
    return;
  FreeComplexFields(TBlockManager::GetItemData(item), true);
  BlockManager->FreeItem(item);
}

// During ApplyUpdates the freed entry's address is recorded, so the apply loop can see that a
// handler removed the entry it is working on. The loop only compares that address and never reads
// through it.
void TMemData::FreeCacheItem(TCacheItem *entry) {
  ReleaseItem(entry->RestoreCopy);
  if (InApplyUpdates)
    RemovedDuringApply.push_back(entry);
  delete entry;
}

// CacheFirst is advanced before each entry is freed, so the list never starts at a deleted entry.
// The rows themselves keep their Status and Rollback.
void TMemData::FreeCache() {
  while (CacheFirst) {
    TCacheItem *entry = CacheFirst;
    CacheFirst = entry->Next;
    FreeCacheItem(entry);
  }
  CacheLast = nullptr;
}

// Turning cached updates off while they were on first reverts every cached change. The type set
// written afterwards leaves out isDeleted.
void TData::SetCachedUpdates(bool value) {
  if (!value && CachedUpdates)
    CancelUpdates();
  CachedUpdates = value;
  SetUpdateRecordTypes(ItemTypeBit(isUnmodified) | ItemTypeBit(isUpdated) | ItemTypeBit(isAppended));
}

// Only updated and deleted rows count here. An appended row that is not yet applied does not,
// unlike in GetHasUnappliedItems.
bool TMemData::GetUpdatesPending() const {
  for (TCacheItem *e = CacheFirst; e; e = e->Next)
    if ((e->Item->Status == isUpdated || e->Item->Status == isDeleted) && e->Item->UpdateResult != urApplied)
      return true;
  return false;
}

bool TMemData::GetHasUnappliedItems() {
  for (TCacheItem *e = CacheFirst; e; e = e->Next)
    if (e->Item->UpdateResult != urApplied)
      return true;
  return false;
}

// --- recording changes ----------------------------------------------------------------------------------

void TMemData::SplitBlobs(PItemHeader item) {
  // CopyItem leaves the row and its saved copy sharing each blob, so without this split an edit to
  // the row's blob would also change the saved values.
  if (!HasBlobFields || !item->Rollback)
    return;
  void *row = TBlockManager::GetItemData(item);
  void *saved = TBlockManager::GetItemData(item->Rollback);
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    TFieldDesc *fd = (*FieldDescs)[i];
    if (!fd->IsBlob || fd->HasParent)
      continue;
    TBlob *blob = GetBlob(fd, row);
    // Skips a blob the two records no longer share, and one with no pending change to keep.
    if (!blob || blob != GetBlob(fd, saved) || !blob->HasRollback())
      continue;
    // The saved record's slot gives up its share of the row's blob for a copy of the old content.
    SetBlob(fd, saved, TSharedRef<TBlob>(blob->Clone(true)));
    blob->Commit();
  }
}

// An unmodified row is cached once. An appended row that was never applied keeps isAppended and
// gets no rollback. Any other row gets a rollback only on its first edit: editing an unmodified
// row twice copies it on the first call, and the second call finds Rollback set and keeps those
// oldest values. Clearing UpdateResult makes the row due for the next apply.
void TMemData::CacheUpdateItem(PItemHeader item) {
  if (item->Status == isUnmodified)
    AddCacheItem(item);
  if (item->Status != isAppended || item->UpdateResult == urApplied) {
    item->Status = isUpdated;
    if (!item->Rollback)
      item->Rollback = CopyItem(item);
    SplitBlobs(item);
  }
  item->UpdateResult = urNone;
}

// An unmodified row stays in the list marked deleted. An unapplied appended row is removed
// altogether. An updated or applied appended row gets its saved values back and is then marked
// deleted.
void TMemData::CacheDeleteRecord() {
  PItemHeader item = CurrentItem;
  if (item->Status == isUnmodified) {
    AddCacheItem(item);
    item->Status = isDeleted;
    item->UpdateResult = urNone;
  } else if (item->Status == isAppended && item->UpdateResult != urApplied) {
    // Reverting removes the row and takes it off the count; the rows after it still need renumbering.
    RevertRecord();
    if (CurrentItem)
      CurrentItem->FilterState = fsNotChecked;
    ReorderItems(CurrentItem, roDelete);
    return;
  } else {
    // The neighbours are read before RestoreItem, which may move the row to its sorted place, and
    // the new current row is taken back from them.
    PItemHeader next = item->Next, prev = item->Prev;
    if (item->Status == isUpdated)
      RestoreItem(item);
    item->Status = isDeleted;
    item->UpdateResult = urNone;
    item->Order = 0;
    if (next)
      CurrentItem = next->Prev ? next->Prev : FirstItem;
    else
      CurrentItem = prev && prev->Next ? prev->Next : LastItem;
  }
  if (CurrentItem)
    CurrentItem->FilterState = fsNotChecked;
  // In the two remaining cases the row stays in the list but no longer counts.
  --RecordCount;
  ReorderItems(CurrentItem, roDelete);
}

// MoveToSortedPosition only works on CurrentItem, so the row is made current for the move and the
// cursor is put back afterwards.
void TMemData::MoveItemBy(PItemHeader item, int direction) {
  PItemHeader saved = CurrentItem;
  CurrentItem = item;
  MoveToSortedPosition(direction);
  CurrentItem = saved;
}

// Blobs go first. The row's blob object takes the old content, and the saved slot is pointed at
// that same object. When the saved bytes are copied over the row, the row then still refers to its
// own blob.
void TMemData::RestoreItem(PItemHeader item) {
  PItemHeader rollback = item->Rollback;
  if (!rollback)
    return;
  void *row = TBlockManager::GetItemData(item);
  void *saved = TBlockManager::GetItemData(rollback);
  if (HasBlobFields)
    for (int i = 0; i < FieldDescs->Count(); ++i) {
      TFieldDesc *fd = (*FieldDescs)[i];
      if (!fd->IsBlob || fd->HasParent)
        continue;
      TBlob *blob = GetBlob(fd, row), *old = GetBlob(fd, saved);
      if (!blob || !old || blob == old)
        continue;
      // The row keeps its blob object, which takes the saved content back.
      blob->SetData(old->GetData());
      SetBlob(fd, saved, TSharedRef<TBlob>::Retain(blob));
    }
  // This is compared before the copy, because afterwards both records are equal. Example: a key
  // edited from 5 to 9 compares saved 5 against row 9, gives a negative result, and the restored
  // row moves toward the front.
  const int direction = HasSortColumns() ? CompareRecords(saved, row) : 0;
  FreeComplexFields(row, true);
  BlockManager->CopyRecord(rollback, item);
  // CopyRecord has handed the rollback's references to the row, so the rollback item is freed
  // without releasing them again.
  BlockManager->FreeItem(rollback);
  item->Rollback = nullptr;
  if (direction != 0)
    MoveItemBy(item, direction);
}

// --- reverting ---------------------------------------------------------------------------------------------

void TMemData::RevertItem(PItemHeader item) {
  // Every status ends with the row's filter state reset, or with the row deleted, and with
  // DoAfterRevertItem called.
  switch (item->Status) {
  case isUnmodified:
    item->UpdateResult = urNone;
    item->FilterState = fsNotChecked;
    break;
  case isUpdated:
    RestoreItem(item);
    item->Status = isUnmodified;
    item->UpdateResult = urNone;
    item->FilterState = fsNotChecked;
    break;
  case isAppended: {
    // Only a row that was shown leaves the count.
    const bool shown = !OmitRecord(item);
    DeleteItem(item);
    if (shown)
      --RecordCount;
    break;
  }
  case isDeleted:
    item->Status = isUnmodified;
    item->UpdateResult = urNone;
    item->FilterState = fsNotChecked;
    if (!OmitRecord(item))
      ++RecordCount;
    break;
  }
  DoAfterRevertItem();
}

// The entry is unlinked before the revert and freed on both the normal and the throwing path. A
// current row that is not in the cache is left alone.
void TMemData::RevertRecord() {
  if (!CurrentItem)
    return;
  TCacheItem *prev = nullptr, *entry = CacheFirst;
  while (entry && entry->Item != CurrentItem) {
    prev = entry;
    entry = entry->Next;
  }
  if (!entry)
    return;
  (prev ? prev->Next : CacheFirst) = entry->Next;
  if (CacheLast == entry)
    CacheLast = prev;
  try {
    RevertItem(entry->Item);
  } catch (...) {
    FreeCacheItem(entry);
    throw;
  }
  FreeCacheItem(entry);
}

// An empty cache returns before DoBeforeCancelUpdates. Each entry is unlinked before its revert,
// so an exception leaves only the entries not yet reverted in the cache.
void TMemData::CancelUpdates() {
  if (!CacheFirst)
    return;
  DoBeforeCancelUpdates();
  while (CacheFirst) {
    TCacheItem *entry = CacheFirst;
    CacheFirst = entry->Next;
    if (!CacheFirst)
      CacheLast = nullptr;
    try {
      RevertItem(entry->Item);
    } catch (...) {
      FreeCacheItem(entry);
      throw;
    }
    FreeCacheItem(entry);
  }
  CacheLast = nullptr;
  ReorderItems(nullptr, roFull);
}

// Brings back each Rollback as it was before the first apply, and marks every entry unapplied so
// the next ApplyUpdates hands them over again. The rows' current values are not touched.
void TMemData::RestoreUpdates() {
  if (!CachedUpdates)
    return;
  for (TCacheItem *e = CacheFirst; e; e = e->Next) {
    if (e->RestoreCopy && e->Item->Rollback) {
      FreeComplexFields(TBlockManager::GetItemData(e->Item->Rollback), true);
      // RestoreCopy's references move into Rollback, which is why the snapshot item is freed
      // without releasing them.
      BlockManager->CopyRecord(e->RestoreCopy, e->Item->Rollback);
      BlockManager->FreeItem(e->RestoreCopy);
      e->RestoreCopy = nullptr;
    }
    e->Item->UpdateResult = urNone;
  }
}

// Gives the row's values from before its first cached change, or its current values when it has
// none. A row hidden by the filter gives way to the next one.
void TMemData::GetSavedRecord(void *recBuf) {
  if (Bof || Eof || !CurrentItem)
    return;
  if (OmitRecord(CurrentItem))
    GetNextRecord(nullptr);
  if (!CurrentItem)
    return;
  BlockManager->GetRecord(CurrentItem->Rollback ? CurrentItem->Rollback : CurrentItem, recBuf);
}

// --- applying ----------------------------------------------------------------------------------------------

void TMemData::ApplyUpdates(uint8_t kinds) {
  if (!CachedUpdates)
    return;
  // The buffers are filled from the rows and passed to the handler, which may change ApplyNewBuf.
  MemDataAssert(ApplyNewBuf && ApplyOldBuf, "ApplyUpdates without record buffers");
  PItemHeader savedCurrent = CurrentItem;
  PItemHeader failedRow = nullptr;
  std::exception_ptr failure;
  bool moved = false;
  InApplyUpdates = true;
  RemovedDuringApply.clear();
  try {
    TCacheItem *suspended = nullptr;
    TCacheItem *entry = CacheFirst;
    while (entry) {
      if (entry->Item->UpdateResult == urApplied) {
        entry = entry->Next;
        continue;
      }
      PItemHeader item = entry->Item;
      TCacheItem *following = entry->Next;
      CurrentItem = item;
      TUpdateRecAction action = urFail;
      // This is true when no later entry has the same status, so the handler can tell the last
      // update, insert or delete of the pass.
      auto lastOfStatus = [&] {
        for (TCacheItem *e = entry->Next; e; e = e->Next)
          if (e->Item->Status == item->Status)
            return false;
        return true;
      };
      // Hands the row's new values and its earlier ones (from `old`) to the handler.
      auto handOver = [&](TUpdateRecKind kind, PItemHeader old) {
        BlockManager->GetRecord(item, ApplyNewBuf);
        BlockManager->GetRecord(old, ApplyOldBuf);
        DoApplyRecord(kind, action, lastOfStatus());
      };
      // Stores the (possibly changed) new values into the row, moving it when its key changed.
      auto storeNewValues = [&] {
        const int direction =
            HasSortColumns() ? CompareRecords(ApplyNewBuf, TBlockManager::GetItemData(item)) : 0;
        BlockManager->PutRecord(item, ApplyNewBuf);
        if (direction != 0) {
          MoveToSortedPosition(direction);
          moved = true;
        }
      };
      RemovedDuringApply.clear();
      try {
        switch (item->Status) {
        case isUpdated:
          if (kinds & UpdateKindBit(ukUpdate)) {
            // The handler sees the values saved before the edit as the old values.
            handOver(ukUpdate, item->Rollback ? item->Rollback : item);
            if (action != urSkip) {
              storeNewValues();
              if (item->Rollback) {
                // The applied values become the saved ones; the first apply keeps the earlier ones.
                if (!entry->RestoreCopy)
                  entry->RestoreCopy = CopyItem(item->Rollback);
                FreeComplexFields(TBlockManager::GetItemData(item->Rollback), true);
                BlockManager->CopyRecord(item, item->Rollback);
                AddRefComplexFields(TBlockManager::GetItemData(item->Rollback));
              }
            }
          }
          break;
        case isAppended:
          if (kinds & UpdateKindBit(ukInsert)) {
            handOver(ukInsert, item);
            storeNewValues();
          }
          break;
        case isDeleted:
          if (kinds & UpdateKindBit(ukDelete))
            handOver(ukDelete, item);
          break;
        default:
          MemDataAssertFailed("Unmodified row in the update cache");
        }
      } catch (...) {
        // The failure is kept so the bookkeeping below runs before the loop stops.
        failure = std::current_exception();
        failedRow = item;
      }
      const bool removed =
          std::find(RemovedDuringApply.begin(), RemovedDuringApply.end(), entry) != RemovedDuringApply.end();
      // An entry removed by the handler, or a dataset that was closed, is not touched again; the
      // loop goes on with the entry saved before the call.
      if (removed || !Active) {
        if (failure)
          break;
        entry = following;
        continue;
      }
      // A run of suspended entries takes the first non-suspended result. Example: with A and B
      // suspended, a result of urApplied for C marks A, B and C applied. A result of urRetry for C
      // marks all three for retry and restarts at A.
      if (action != urSuspended) {
        for (TCacheItem *e = suspended ? suspended : entry; e; e = e->Next) {
          e->Item->UpdateResult = action;
          if (e == entry)
            break;
        }
      }
      entry->Item->UpdateResult = action;
      if (failure)
        break;
      if (action == urSuspended) {
        if (!suspended)
          suspended = entry;
        entry = entry->Next;
      } else if (action == urRetry) {
        if (suspended)
          entry = suspended;
        suspended = nullptr;
      } else {
        suspended = nullptr;
        entry = entry->Next;
      }
    }
    if (!failure)
      DoAfterApplyRecords();
  } catch (...) {
    if (!failure)
      failure = std::current_exception();
  }
  InApplyUpdates = false;
  RemovedDuringApply.clear();
  // The cursor goes to the failing row if it still exists, otherwise back to where it was. The
  // flags are reset before any rethrow.
  if (failedRow && ItemIsLive(failedRow))
    CurrentItem = failedRow;
  else if (savedCurrent && ItemIsLive(savedCurrent))
    CurrentItem = savedCurrent;
  if (failure)
    std::rethrow_exception(failure);
  if (moved)
    ReorderItems(nullptr, roFull);
  DoAfterApplyUpdates();
}

// Applies whatever is unapplied, then commits every applied entry. Deleted rows are removed, and
// other rows become unmodified with their rollback released. Unapplied entries stay, and CacheLast
// is rebuilt as the last of them. If ApplyUpdates throws, nothing is committed.
void TMemData::ApplyRange() {
  if (GetHasUnappliedItems())
    ApplyUpdates(AllUpdateKinds);
  InApplyUpdates = true;
  {
    // The flag is reset even if DeleteItem throws.
    auto done = Finally([&] { InApplyUpdates = false; });
    TCacheItem *prev = nullptr;
    CacheLast = nullptr;
    for (TCacheItem *entry = CacheFirst, *next; entry; entry = next) {
      next = entry->Next;
      PItemHeader item = entry->Item;
      if (item->UpdateResult != urApplied) {
        prev = CacheLast = entry;
        continue;
      }
      ReleaseItem(item->Rollback);
      item->Rollback = nullptr;
      (prev ? prev->Next : CacheFirst) = next;
      FreeCacheItem(entry);
      if (item->Status == isDeleted) {
        DeleteItem(item);
      } else {
        item->Status = isUnmodified;
        item->UpdateResult = urNone;
      }
    }
  }
  RemovedDuringApply.clear();
}

} // namespace bigcommerce
