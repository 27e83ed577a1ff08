// Smart fetch: a SELECT opens by fetching the key columns of every row, and the other values are
// fetched by key in windows of rows when a record is first read. Each record carries a status, an
// index into the holder counts and the item it belongs to; the statements come from the statement
// generator the owner assigned.
#include <cstring>

#include "dataaccess/record_set.h"
#include "dataaccess/sql_generator.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {
// Smart fetch stores bookkeeping in each record buffer, at fixed offsets that exist only while
// SmartFetchState is not sfNone: a status, an index into RefCounts and the owning item. SmartOpen
// checks descriptors with a no-rows query, runs the key-only query and then switches to
// sfDataByKey. FetchDataByKey later asks SelectAndFetch for a window of not-fetched neighbours;
// FetchByKey fills them from a by-key statement run into ByKeyBlock, and rows the server no longer
// returns are removed. Each RefCounts entry holds an in-use flag and 100 plus its holder count,
// and ReleaseRecord and ReleaseWindow free loaded values once no holder remains.
[[noreturn]] void RaiseInternalError(const char *operation, const char *item, int value) {
  throw Exception(
      Format("Internal error in %s.\r\nInvalid %s: %s", {operation, item, std::to_string(value)}));
}

// Holder counts are stored offset by 100, so 101 means one holder. The byte stops at 255, which
// allows 155 holders.
constexpr uint8_t OneHolder = 101;
} // namespace

// --- the per-record area --------------------------------------------------------------------------------

TFetchedStatus TCRRecordSet::GetSmartStatus(const void *recBuf) const {
  if (SmartFetchState == sfNone)
    return fsFetched;
  return TFetchedStatus(static_cast<const uint8_t *>(recBuf)[SmartStatusOffset]);
}

void TCRRecordSet::SetSmartStatus(void *recBuf, TFetchedStatus value) {
  if (SmartFetchState != sfNone)
    static_cast<uint8_t *>(recBuf)[SmartStatusOffset] = value;
}

int32_t TCRRecordSet::GetSmartRefIndex(const void *recBuf) const {
  if (SmartFetchState == sfNone)
    return -1;
  int32_t index;
  std::memcpy(&index, static_cast<const uint8_t *>(recBuf) + SmartRefIndexOffset, sizeof index);
  return index;
}

void TCRRecordSet::SetSmartRefIndex(void *recBuf, int32_t value) {
  if (SmartFetchState != sfNone)
    std::memcpy(static_cast<uint8_t *>(recBuf) + SmartRefIndexOffset, &value, sizeof value);
}

PItemHeader TCRRecordSet::GetSmartItem(const void *recBuf) const {
  if (SmartFetchState == sfNone)
    return nullptr;
  PItemHeader item;
  std::memcpy(&item, static_cast<const uint8_t *>(recBuf) + SmartItemOffset, sizeof item);
  return item;
}

void TCRRecordSet::SetSmartItem(void *recBuf, PItemHeader value) {
  if (SmartFetchState != sfNone)
    std::memcpy(static_cast<uint8_t *>(recBuf) + SmartItemOffset, &value, sizeof value);
}

int TCRRecordSet::GetHolderCount(const void *recBuf) const {
  const int32_t index = GetSmartRefIndex(recBuf);
  // A missing or out-of-range index means no holders.
  if (index < 0 || size_t(index) >= RefCounts.size())
    return 0;
  return RefCounts[size_t(index)][1] - 100;
}

void TCRRecordSet::InitItem(PItemHeader item) {
  TMemData::InitItem(item);
  if (SmartFetchState == sfNone)
    return;
  uint8_t *rec = TBlockManager::GetItemData(item);
  // A new item starts not fetched, holds no entry and points at itself.
  SetSmartStatus(rec, fsNotFetched);
  SetSmartRefIndex(rec, -1);
  SetSmartItem(rec, item);
}

void TCRRecordSet::DeleteItem(PItemHeader item) {
  // The cursor moves on, so ReleaseWindow never walks a deleted item.
  if (item == SmartCursor)
    SmartCursor = item->Next;
  TMemData::DeleteItem(item);
}

void TCRRecordSet::PutRecord(void *recBuf) {
  // The buffer is stamped with its item before it is stored, so later fetches can find the item.
  if (CurrentItem)
    SetSmartItem(recBuf, CurrentItem);
  TMemData::PutRecord(recBuf);
}

// --- holders --------------------------------------------------------------------------------------------

void TCRRecordSet::AddRefRecord(void *recBuf) {
  if (SmartFetchState != sfDataByKey) {
    TMemData::AddRefRecord(recBuf);
    return;
  }
  const int32_t index = GetSmartRefIndex(recBuf);
  // A buffer that already holds an entry only raises that entry's count.
  if (index >= 0) {
    uint8_t &count = RefCounts[size_t(index)][1];
    if (count == 255)
      throw ESmartFetchError("Too many holders of a record");
    ++count;
    return;
  }
  // The search starts at NextFreeRef, below which no entry is free. For example, with 64 entries
  // all in use and NextFreeRef at 64, the list grows to 128 zeroed entries, entry 64 is taken and
  // NextFreeRef becomes 65.
  size_t free = size_t(NextFreeRef);
  while (free < RefCounts.size() && RefCounts[free][0])
    ++free;
  if (free >= RefCounts.size())
    RefCounts.resize(RefCounts.size() + 64, {0, 0});
  RefCounts[free] = {1, OneHolder};
  NextFreeRef = int32_t(free + 1);
  SetSmartRefIndex(recBuf, int32_t(free));
}

void TCRRecordSet::FreeRef(int32_t index) {
  RefCounts[size_t(index)] = {0, 0};
  // Lowering the hint keeps the rule that no free entry lies below NextFreeRef.
  if (index < NextFreeRef)
    NextFreeRef = index;
}

void TCRRecordSet::ReleaseLoadedValues(void *recBuf) {
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    auto *fd = dynamic_cast<TCRFieldDesc *>((*FieldDescs)[i]);
    // Only pointer-held data values that are not owned by a parent and are not key columns are
    // freed. The key values stay, so the item can be fetched again.
    if (fd && fd->FieldDescKind == fdkData && fd->IsPointer && !fd->HasParent && !fd->InKeyOnlyResult)
      FreeComplexField(recBuf, fd);
  }
}

void TCRRecordSet::ReleaseRecord(void *recBuf) {
  if (SmartFetchState != sfDataByKey) {
    TMemData::ReleaseRecord(recBuf);
    return;
  }
  PItemHeader item = GetSmartItem(recBuf);
  const int32_t index = GetSmartRefIndex(recBuf);
  // The buffer must hold an entry with at least one holder.
  if (!item || index < 0 || RefCounts[size_t(index)][1] < OneHolder)
    throw EAssertionFailed("Released record holds no reference");
  uint8_t *itemRec = TBlockManager::GetItemData(item);
  // Other holders remain: this buffer drops its share and detaches.
  if (RefCounts[size_t(index)][1] > OneHolder) {
    --RefCounts[size_t(index)][1];
    SetSmartRefIndex(recBuf, -1);
    return;
  }
  // The last holder: the values go with the entry; an item whose values were free becomes unloaded.
  FreeRef(index);
  SetSmartRefIndex(recBuf, -1);
  // The item itself is touched only if it still points at the same entry. An item that
  // ReleaseWindow marked fsFree then loses its values and returns to not fetched.
  if (GetSmartRefIndex(itemRec) == index) {
    SetSmartRefIndex(itemRec, -1);
    if (GetSmartStatus(itemRec) == fsFree) {
      ReleaseLoadedValues(itemRec);
      SetSmartStatus(itemRec, fsNotFetched);
    }
  }
}

// --- statements -----------------------------------------------------------------------------------------

namespace {
// Switches the command's parameter check off for a scope.
struct TParamCheckOff {
  // The destructor restores the saved check even when the scope ends with a throw.
  explicit TParamCheckOff(TCRCommand &command) : Command(command), Saved(command.GetParamCheck()) {
    Command.SetParamCheckKeepingParams(false);
  }
  ~TParamCheckOff() { Command.SetParamCheckKeepingParams(Saved); }
  TCRCommand &Command;
  bool Saved;
};
} // namespace

void TCRRecordSet::RemoveKeyParams() {
  if (!SmartFetchInfo)
    return;
  TDAParamsInfo &info = Command->GetParamsInfo();
  TParamDescs &params = Command->GetParams();
  // The key parameters are the records that name a key field; the statement's own name none.
  for (int i = info.Count() - 1; i >= 0; --i) {
    if (!info.GetItem(i)->FieldDesc)
      continue;
    info.Delete(i);
    if (i < params.Count())
      params.Delete(i);
  }
  SmartFetchInfo->ParamsModified = false;
}

void TCRRecordSet::SetSmartFetchSQL(PItemHeader items, int32_t count) {
  if (!SQLGenerator)
    throw EAssertionFailed("Smart fetch needs a statement generator");
  // The parameter check stays off while the statement is replaced.
  TParamCheckOff checkOff(*Command);
  std::string sql;
  switch (SmartFetchState) {
  case sfMetaInfo:
    SQLGenerator->GenerateNoRowsSQL(sql);
    Command->SetSQL(sql);
    break;
  case sfKeyOnly: {
    // A handler may supply the key statement. If it leaves the text empty, one is generated from
    // the named key fields.
    if (GetSmartFetchKeySQL)
      GetSmartFetchKeySQL(sql);
    if (sql.empty()) {
      TFieldDescArray extra;
      ResolveFieldNames(SmartFetchKeyFields, extra, true);
      SQLGenerator->GenerateSmartFetchKeyOnlySQL(sql, extra);
    }
    Command->SetSQL(sql);
    break;
  }
  case sfDataByKey: {
    if (!SmartFetchInfo)
      SmartFetchInfo = std::make_unique<TSmartFetchInfo>(SQLGenerator);
    // On the first data-by-key call, the key descriptors are collected, the saved SQL is restored
    // and the by-key statement is prepared from its final text. Later calls only strip the key
    // parameters left by the previous window.
    if (!KeyOnlyMapped) {
      GetCachedKeyFieldDescs(SmartFetchInfo->KeyFieldDescs, false);
      if (SmartFetchInfo->KeyFieldDescs.empty())
        throw ESmartFetchError("Key fields not found");
      Command->SetSQL(SavedSQL);
      SmartFetchInfo->ParamsInfo.Assign(&Command->GetParamsInfo());
      SmartFetchInfo->SQLGenerator->PrepareSmartFetchDataByKeySQL(Command->GetFinalSQL(), *SmartFetchInfo);
    } else {
      RemoveKeyParams();
    }
    if (!items || count == 0)
      throw ESmartFetchError("There is no data to fetch");
    SmartFetchInfo->SQLGenerator->GenerateSmartFetchDataByKeySQL(sql, *SmartFetchInfo,
                                                                 Command->GetParamsInfo(), items, count);
    // The final text is set directly, so the command's SQL stays the original statement.
    Command->SetFinalSQL(sql);
    SmartFetchInfo->ParamsModified = true;
    break;
  }
  default:
    RaiseInternalError("TCRRecordSet.SetSmartFetchSQL", "FSmartFetchState", SmartFetchState);
  }
  // The generators produce empty text for statements they cannot rewrite.
  if (Command->GetFinalSQL().empty())
    throw ESmartFetchError("Only SELECT statement is allowed");
}

// --- opening and closing --------------------------------------------------------------------------------

void TCRRecordSet::SmartOpen() {
  // Smart fetch replaces the statement while opening, so a prepared command cannot be used.
  if (Prepared)
    throw EAssertionFailed("A smart fetch record set cannot be prepared");
  SavedSQL = Command->GetSQL();
  SavedParamCount = Command->GetParams().Count();
  try {
    // The order matters: the no-rows query supplies descriptors for the check, then the key-only
    // query fills the records, and only then do reads fetch by key.
    SmartFetchState = sfMetaInfo;
    SetSmartFetchSQL(nullptr, 0);
    CheckFieldDescs();
    SmartFetchState = sfKeyOnly;
    SetSmartFetchSQL(nullptr, 0);
    InternalExecute(false);
    SmartFetchState = sfDataByKey;
  } catch (...) {
    {
      // On any failure the original SQL is restored, and SavedSQL is cleared so SmartClose does
      // nothing. The exception is then rethrown.
      TParamCheckOff checkOff(*Command);
      Command->SetSQL(SavedSQL);
    }
    SavedSQL.clear();
    throw;
  }
}

void TCRRecordSet::SmartClose() {
  // An empty SavedSQL means smart fetch never opened, or it was rolled back.
  if (SavedSQL.empty())
    return;
  SmartFetchState = sfMetaInfo;
  RemoveKeyParams();
  TParamCheckOff checkOff(*Command);
  Command->SetSQL(SavedSQL);
}

void TCRRecordSet::FreeSmartData() {
  SmartCursor = nullptr;
  RefCounts.clear();
  NextFreeRef = 0;
}

void TCRRecordSet::CheckSmartFieldDescs() {
  // Once the key columns are mapped, data-by-key results are not checked again.
  if (SmartFetchState == sfDataByKey && KeyOnlyMapped)
    return;
  // The result's descriptors are made into the second list and checked against the full ones.
  TFieldDescs *full = FieldDescs;
  // The result's descriptors are built into SmartFields by swapping it in as FieldDescs for a
  // while.
  FieldDescs = SmartFields.get();
  // Restores the full list and empties SmartFields even when building or matching throws.
  struct TRestore {
    TCRRecordSet &Rs;
    TFieldDescs *Full;
    ~TRestore() {
      Rs.FieldDescs = Full;
      Rs.SmartFields->Clear();
    }
  } restore{*this, full};
  CreateFieldDescs();
  DeriveFieldOrigins(nullptr);
  FieldDescs = full;
  // The key-only result is matched by name. Data-by-key results are matched by position and
  // checked once, via KeyOnlyMapped.
  if (SmartFetchState == sfKeyOnly) {
    SmartFetchMapFields(*SmartFields, *full);
  } else {
    SmartFetchMapKeyFields(*SmartFields, *full);
    KeyOnlyMapped = true;
  }
}

// --- fetching by key ------------------------------------------------------------------------------------

bool TCRRecordSet::GetNull(TFieldDesc *field, void *recBuf) {
  // A value is loaded before it is read, except while a block is being fetched.
  if (SmartFetchState == sfDataByKey && !InFetchBlock)
    FetchDataByKey(recBuf, field);
  return TMemData::GetNull(field, recBuf);
}

void TCRRecordSet::EnsureDataFetched(void *recBuf, TFieldDesc *field) {
  FetchDataByKey(recBuf, field);
}

void TCRRecordSet::FetchDataByKey(void *recBuf, bool) {
  // The flag is ignored; the whole record is loaded.
  FetchDataByKey(recBuf, static_cast<TFieldDesc *>(nullptr));
}

void TCRRecordSet::FetchDataByKey(void *recBuf, TFieldDesc *field) {
  // FetchingByKey stops this from running again while FetchByKey copies rows.
  if (SmartFetchState != sfDataByKey || FetchingByKey || !recBuf)
    return;
  // A field that needs no loading returns at once; a field that is not a TCRFieldDesc does
  // nothing.
  if (auto *fd = dynamic_cast<TCRFieldDesc *>(field); fd && !FieldNeedsLoading(fd))
    return;
  if (field && !dynamic_cast<TCRFieldDesc *>(field))
    return;
  if (GetSmartStatus(recBuf) != fsNotFetched)
    return;
  PItemHeader item = GetSmartItem(recBuf);
  if (!item)
    return;
  const PItemHeader first = item;
  bool changed = false;
  // The item may already be fetched while this copy of it is not; then no statement runs.
  if (GetSmartStatus(TBlockManager::GetItemData(item)) == fsNotFetched)
    SelectAndFetch(item, changed);
  // SelectAndFetch sets item to null when the requested row vanished and no neighbour is left.
  if (!item)
    throw ESmartFetchError("Record is not found");
  uint8_t *itemRec = TBlockManager::GetItemData(item);
  // A separate buffer drops any earlier entry, takes a share of the item's entry and copies the
  // whole record.
  if (recBuf != itemRec) {
    if (GetSmartRefIndex(recBuf) >= 0)
      ReleaseRecord(recBuf);
    AddRefRecord(itemRec);
    std::memcpy(recBuf, itemRec, size_t(RecordSize));
    SetSmartItem(recBuf, item);
  }
  if (changed && SourceChanged)
    SourceChanged();
  // The check runs after the copy, so recBuf already holds the neighbour's values when this
  // throws.
  if (item != first && !SmartFetchKeyFields.empty())
    throw ESmartFetchError("Record is not found");
}

void TCRRecordSet::ReleaseWindow() {
  // Without a FetchRows value the window is 25 rows.
  const int32_t rows = FetchRows > 0 ? FetchRows : 25;
  for (int32_t i = 0; SmartCursor && i < rows; ++i) {
    PItemHeader it = SmartCursor;
    uint8_t *rec = TBlockManager::GetItemData(it);
    // The walk stops at the first item not fully fetched.
    if (GetSmartStatus(rec) != fsFetched)
      break;
    const int32_t index = GetSmartRefIndex(rec);
    if (index < 0) {
      SetSmartStatus(rec, fsNotFetched);
    } else if (RefCounts[size_t(index)][1] == OneHolder) {
      ReleaseLoadedValues(rec);
      FreeRef(index);
      SetSmartRefIndex(rec, -1);
      SetSmartStatus(rec, fsNotFetched);
    } else {
      // Other buffers still hold the entry: the item's share is dropped and fsFree marks it for
      // ReleaseRecord to finish later.
      --RefCounts[size_t(index)][1];
      SetSmartStatus(rec, fsFree);
    }
    SmartCursor = it->Next;
  }
}

void TCRRecordSet::SelectAndFetch(PItemHeader &item, bool &changed) {
  const int32_t rows = FetchRows > 0 ? FetchRows : 25;
  auto notFetched = [this](PItemHeader it) {
    return it && GetSmartStatus(TBlockManager::GetItemData(it)) == fsNotFetched;
  };
  while (notFetched(item)) {
    // In compact mode the previous window is released before a new one is fetched.
    if (SmartFetchCompact)
      ReleaseWindow();
    PItemHeader first = item, last = item;
    int32_t size = 1;
    // The window grows forward first, then backward. For example, with 25 rows and five
    // not-fetched items after the requested one, it takes those six and then up to 19 before it.
    while (size < rows && notFetched(last->Next)) {
      last = last->Next;
      ++size;
    }
    while (size < rows && notFetched(first->Prev)) {
      first = first->Prev;
      ++size;
    }
    // The cursor marks this window for the next ReleaseWindow.
    SmartCursor = first;
    FetchByKey(first, size);

    // Rows that are gone from the server leave the list.
    bool again = false;
    PItemHeader it = first;
    for (int32_t i = 0; i < size && it; ++i) {
      PItemHeader next = it->Next;
      // FetchByKey marks rows that did not come back as deleted and applied. Each one is removed,
      // the order of every later item is lowered, and the record-number cache is reset.
      if (it->Status == isDeleted && it->UpdateResult == urApplied) {
        // If the requested item was removed, the loop goes on with its next item, or else its
        // previous one.
        if (it == item) {
          item = it->Next ? it->Next : it->Prev;
          again = true;
        }
        for (PItemHeader p = next; p; p = p->Next)
          --p->Order;
        DeleteItem(it);
        --RecordCount;
        RecordNoCache = TRecordNoCache();
        changed = true;
      }
      it = next;
    }
    if (!again)
      return;
  }
}

void TCRRecordSet::FetchByKey(PItemHeader first, int32_t count) {
  // The guard clears the flag and calls AfterFetchByKey even when the fetch throws.
  FetchingByKey = true;
  struct TDone {
    TCRRecordSet &Rs;
    ~TDone() {
      Rs.FetchingByKey = false;
      if (Rs.AfterFetchByKey)
        Rs.AfterFetchByKey();
    }
  } done{*this};
  if (BeforeFetchByKey)
    BeforeFetchByKey();
  Command->Reset();
  Command->SetCursorState(csInactive);
  Command->CommandType = ctUnknown;
  // Emptying the block lets it receive only this statement's rows.
  if (ByKeyBlock)
    ByKeyBlock->UsedItems = 0;
  SetSmartFetchSQL(first, count);
  InternalExecute(false);

  TFieldDescArray keys;
  GetCachedKeyFieldDescs(keys, false);
  const int32_t rows = ByKeyBlock ? ByKeyBlock->UsedItems : 0;
  std::vector<bool> matched(size_t(rows), false);
  // The fetched rows lie one after another, ItemSize bytes apart, from the block's first item.
  const uint64_t step = BlockManager->ItemSize();
  auto rowAt = [&](int32_t i) {
    return TBlockManager::GetItemData(reinterpret_cast<PItemHeader>(
        reinterpret_cast<uint8_t *>(BlockManager->FirstItem(ByKeyBlock)) + i * step));
  };
  PItemHeader it = first;
  for (int32_t i = 0; i < count && it; ++i, it = it->Next) {
    uint8_t *rec = TBlockManager::GetItemData(it);
    // Unused items, and items that were loaded meanwhile, are left alone.
    if (it->Marker != TBlockManager::UsedMarker || GetSmartStatus(rec) != fsNotFetched)
      continue;
    int32_t found = -1;
    // A linear search compares every key field. Matched rows are skipped, so one returned row
    // never fills two items.
    for (int32_t r = 0; r < rows && found < 0; ++r) {
      if (matched[size_t(r)])
        continue;
      bool same = true;
      for (TFieldDesc *k : keys)
        if (CompareFieldsEx(rec, rowAt(r), k, 0) != 0) {
          same = false;
          break;
        }
      if (same)
        found = r;
    }
    if (found < 0) {
      it->Status = isDeleted;
      it->UpdateResult = urApplied;
      continue;
    }
    matched[size_t(found)] = true;
    // The old values are freed, the row is copied in, and its complex fields gain references,
    // because the block's copies are freed at the end.
    FreeComplexFields(rec, true);
    std::memcpy(rec, rowAt(found), size_t(RecordSize));
    AddRefComplexFields(rec);
    it->Rollback = nullptr;
    it->Status = isUnmodified;
    it->UpdateResult = urNone;
    SetSmartStatus(rec, fsFetched);
    SetSmartItem(rec, it);
    // The index is reset first, so AddRefRecord gives the item a fresh entry with itself as the
    // one holder.
    SetSmartRefIndex(rec, -1);
    AddRefRecord(rec);
  }
  if (ByKeyBlock)
    FreeBlockComplexFields(ByKeyBlock);
}

} // namespace bigcommerce
