// The provider record set's life cycle, statement execution, block fetching, the placement of
// fetched rows in the record list and the navigation that fetches on demand (see record_set.h).
#include "dataaccess/record_set.h"
#include "dataaccess/sql_generator.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "conversion/map_rules.h"
#include "dataaccess/connection.h"
#include "datamodel/string_heap.h"
#include "foundation/byte_conversion.h"
#include "rtl/format.h"
#include "rtl/threads.h"

namespace bigcommerce {

// DoBeforeFetch raises this once CancelFetch has set Cancelled; InternalOpen and ExecCommand clear
// the flag again.
const char *const SOpeningWasCanceled = "Query opening was canceled during data fetching";
// Raised by CheckIndexFieldNames, because a unidirectional set keeps no rows to sort locally.
const char *const SIndexFieldNamesWithUniDirectional =
    "IndexFieldNames must be empty when UniDirectional is True";

// Virtual provider operations cannot run inside the constructor, so the completion step runs here,
// after cls->Create has built the object of the provider's class.
std::unique_ptr<TCRRecordSet> TCRRecordSet::CreateFromClass(const TClass *cls) {
  std::unique_ptr<TCRRecordSet> recordSet(ObjectAs<TCRRecordSet>(cls->Create()));
  recordSet->AfterConstruction();
  return recordSet;
}

// Only the smart-fetch descriptor list exists at this point; the command, tables information and
// map rules wait for AfterConstruction.
TCRRecordSet::TCRRecordSet() : SmartFields(std::make_unique<TFieldDescs>()) {}

// Errors from Close are swallowed so that the destructor cannot throw; the remaining cleanup still
// runs afterwards.
TCRRecordSet::~TCRRecordSet() {
  try {
    Close();
  } catch (...) {
  }
  FreeFetchBuffer();
  if (ByKeyBlock) {
    BlockManager->FreeBlock(ByKeyBlock, true);
    ByKeyBlock = nullptr;
  }
  // The descriptors refer to the map rules and the tables; they go first.
  if (FieldDescs && !Source)
    FieldDescs->Clear();
  // The owned command is destroyed first. The qualified call then clears the raw Command pointer
  // through the base version, so nothing keeps pointing at the freed command.
  OwnCommand.reset();
  TCRRecordSet::SetCommand(nullptr);
}

// CreateCommand has to come first: the table-info class and the map-rule class are both taken from
// the command, with base defaults used when no command was made.
void TCRRecordSet::AfterConstruction() {
  CreateCommand();
  OwnTablesInfo =
      std::make_unique<TCRTablesInfo>(Command ? Command->GetTableInfoClass() : &TCRTableInfo::Create);
  TablesInfo = OwnTablesInfo.get();
  AfterExecute = nullptr;
  GetSmartFetchKeySQL = nullptr;
  // GetMapRulesClass returns a factory, and the second call invokes it to build the rule set.
  MapRules = Command ? Command->GetMapRulesClass()() : std::make_unique<TCRMapRules>();
  MapRules->Enabled = true;
}

// Command only borrows the pointer; OwnCommand keeps the object alive until the destructor resets
// it.
void TCRRecordSet::AdoptCommand(std::unique_ptr<TCRCommand> command) {
  OwnCommand = std::move(command);
  SetCommand(OwnCommand.get());
}

std::unique_ptr<TFieldDesc> TCRRecordSet::CreateFieldDesc() {
  return std::make_unique<TCRFieldDesc>(this);
}

TCRConnection *TCRRecordSet::GetConnection() const {
  return Command ? Command->GetConnection() : nullptr;
}

// These forwarders need a command and do not check for null, unlike GetConnection.
void TCRRecordSet::SetConnection(TCRConnection *value) {
  Command->SetConnection(value);
}

void TCRRecordSet::SetTransaction(TCRTransaction *value) {
  Command->SetTransaction(value);
}

void TCRRecordSet::SetSQL(const std::string &value) {
  Command->SetSQL(value);
}

bool TCRRecordSet::IsCursorCommand() {
  return Command && Command->CommandType == ctCursor;
}

// Idle means that nothing is executing or waiting to be fetched: the cursor is either inactive or
// already fetched to its end.
bool TCRRecordSet::IsCommandIdle() {
  if (!Command)
    throw EAssertionFailed("Assertion failed (TCRRecordSet.IsCommandIdle)");
  const TCursorState state = Command->GetCursorState();
  return state == csInactive || state == csFetched;
}

// The size is reset together with the pointer, so a later AllocFetchBuffer starts from nothing.
void TCRRecordSet::FreeFetchBuffer() {
  Marshal::FreeMemory(FetchBuffer);
  FetchBuffer = nullptr;
  FetchBufferSize = 0;
}

// The command receives the same setting, so the rows it fetches are trimmed the way the record
// list expects.
void TCRRecordSet::SetTrimFixedChar(bool value) {
  TMemData::SetTrimFixedChar(value);
  if (Command)
    Command->TrimFixedChar = value;
}

bool TCRRecordSet::NeedConvertEOL() const {
  TCRConnection *connection = GetConnection();
  return connection && connection->GetConvertEOL();
}

// An owner hook, when one is set, replaces the base notification rather than adding to it.
void TCRRecordSet::NotifySourceChanged() {
  if (SourceChanged)
    SourceChanged();
  else
    TMemData::NotifySourceChanged();
}

// --- internal objects ---------------------------------------------------------------------------------

void TCRRecordSet::CreateInternalObjects() {
  // The tables information is rebuilt with the command's table-info class, in the same way as in
  // AfterConstruction.
  TMemData::CreateInternalObjects();
  OwnTablesInfo =
      std::make_unique<TCRTablesInfo>(Command ? Command->GetTableInfoClass() : &TCRTableInfo::Create);
  TablesInfo = OwnTablesInfo.get();
}

// A set attached to a Source borrows that source's tables information, so only a set without a
// source frees its own.
void TCRRecordSet::FreeInternalObjects() {
  if (!Source) {
    OwnTablesInfo.reset();
    TablesInfo = nullptr;
  }
  TMemData::FreeInternalObjects();
}

// Only a provider record set as source shares its tables information and updating-table index; the
// set's own copy is dropped first so that nothing is held twice.
void TCRRecordSet::AttachToSource(TData *source) {
  TMemData::AttachToSource(source);
  if (auto *rs = dynamic_cast<TCRRecordSet *>(source)) {
    OwnTablesInfo.reset();
    TablesInfo = rs->TablesInfo;
    UpdatingTableIndex = rs->UpdatingTableIndex;
  }
}

// The block reserved for data-by-key fetches belongs to the rows, so it is released together with
// them.
void TCRRecordSet::FreeData() {
  TMemData::FreeData();
  FreeSmartData();
  // Nothing of a data-by-key fetch outlives the rows.
  if (ByKeyBlock) {
    BlockManager->FreeBlock(ByKeyBlock, true);
    ByKeyBlock = nullptr;
  }
}

// --- prepare, open, close ------------------------------------------------------------------------------

void TCRRecordSet::InternalPrepare() {
  Command->Prepare();
}

void TCRRecordSet::InternalUnprepare() {
  Command->Unprepare();
}

void TCRRecordSet::UnprepareAndReset() {
  InternalUnprepare();
  Prepared = false;
}

// A cursor command builds its field descriptors while preparing. If that fails, the command is
// unprepared and Prepared is cleared, so the next attempt begins again from scratch.
void TCRRecordSet::Prepare() {
  if (Prepared)
    return;
  TMemData::Prepare();
  if (!IsCursorCommand())
    return;
  try {
    InitFields();
  } catch (...) {
    InternalUnprepare();
    Prepared = false;
    throw;
  }
}

// The guard captures TablesInfo before the base call and clears it in its destructor, which runs
// even when TMemData::Unprepare throws.
void TCRRecordSet::Unprepare() {
  // The tables are read again with the next statement, whatever the unpreparing did.
  struct TClearTables {
    TCRTablesInfo *Tables;
    ~TClearTables() {
      if (Tables)
        Tables->Clear();
    }
  } clearTables{TablesInfo};
  TMemData::Unprepare();
}

// The fetch flags are reset before the base open, and Eof after it. On failure, a command that was
// not prepared is unprepared, and a cursor state past csExecuting falls back to csPrepared or
// csInactive so the command can run again.
void TCRRecordSet::InternalOpen(bool disableInitFields) {
  Cancelled = false;
  EndOfData = false;
  TMemData::InternalOpen(disableInitFields);
  Eof = false;
  try {
    if (SmartFetchState != sfNone)
      SmartOpen();
    else
      InternalExecute(disableInitFields);
  } catch (...) {
    if (!Prepared)
      InternalUnprepare();
    if (Command->GetCursorState() > csExecuting)
      Command->SetCursorState(Prepared ? csPrepared : csInactive);
    throw;
  }
}

void TCRRecordSet::InternalClose() {
  SmartClose();
  EndOfData = false;
  UpdatingTableResolved = false;
  InvalidateKeyCaches();
  FreeFetchBuffer();
}

// A set attached to a source does nothing here, and smart fetch forces a full reopen. Otherwise
// the cursor only goes back to csPrepared, the rows are dropped, and the command executes again
// with the existing field descriptors, since InternalOpen gets true.
void TCRRecordSet::Reopen() {
  if (Source)
    return;
  if (NeedFullReopen()) {
    TMemData::Reopen();
    return;
  }
  if (Command->GetCursorState() > csPrepared)
    Command->SetCursorState(csPrepared);
  FreeData();
  InitData();
  if (BeforeReopen)
    BeforeReopen();
  InternalOpen(true);
  if (HasFilter())
    RefreshFilter();
}

// --- execution -------------------------------------------------------------------------------------------

void TCRRecordSet::ExecCommand(int32_t iters, int32_t offset) {
  // A single plain execution is used only for one iteration at offset 0 where the first parameter
  // holds at most one value. For example, iters 1 and offset 0 with a first parameter that holds 3
  // values still go through ExecuteBatch(1, 0).
  TParamDescs &params = Command->GetParams();
  if (iters == 1 && offset == 0 && (params.Count() == 0 || params.GetItem(0)->GetValuesCount() <= 1)) {
    Command->SetProp(propBatchIters, Variant(int32_t(1)));
    Command->SetProp(propBatchOffset, Variant(int32_t(0)));
    Command->Execute();
  } else {
    Command->ExecuteBatch(iters, offset);
  }
  Cancelled = false;
}

// The descriptors are kept on a reopen that the provider does not force to check, or on a prepared
// set whose descriptors are valid and not empty. AfterExecute reports false only for failures
// derived from Exception, and the failure is then rethrown.
void TCRRecordSet::InternalExecute(bool disableInitFields) {
  ExecCommand(Command->GetBatchItersCount(), Command->GetBatchRowOffset());
  const bool keepFields =
      (disableInitFields && !MustCheckFieldDescs()) || (Prepared && !NeedCreateFieldDescs());
  if (!keepFields)
    CheckFieldDescs();
  try {
    if (FetchAll || SmartFetchState != sfNone)
      FetchToEnd();
    else
      FetchNextBlock(false);
  } catch (Exception &) {
    if (AfterExecute)
      AfterExecute(false);
    throw;
  }
  if (AfterExecute)
    AfterExecute(true);
}

void TCRRecordSet::FetchToEnd() {
  while (FetchNextBlock(false)) {
  }
}

// --- fetching ----------------------------------------------------------------------------------------------

void TCRRecordSet::DoBeforeFetch(bool &cancel) {
  if (Cancelled)
    throw Exception(SOpeningWasCanceled);
  cancel = false;
  if (BeforeFetch)
    BeforeFetch(cancel);
  if (cancel) {
    const TCursorState state = Command->GetCursorState();
    if (state == csFetching || state == csFetchingAll)
      Command->SetCursorState(csFetched);
  }
}

void TCRRecordSet::DoAfterFetch() {
  if (AfterFetch)
    AfterFetch();
  NotifyDependentsSync();
}

// LockDependents returns the section already locked, or null. adopt_lock hands it to held, which
// unlocks it on every return path. Fetch failures set Eof (and Bof when fetching back) before they
// are rethrown, and DoAfterFetch still runs after a failed Fetch.
bool TCRRecordSet::FetchNextBlock(bool fetchBack) {
  TCriticalSection *lock = LockDependents();
  std::unique_lock<TCriticalSection> held;
  if (lock)
    held = std::unique_lock<TCriticalSection>(*lock, std::adopt_lock);
  if (Source) {
    if (auto *source = dynamic_cast<TMemData *>(Source))
      return source->FetchMore(fetchBack);
    return false;
  }
  bool result = false;
  const TCursorState state = Command->GetCursorState();
  if (state != csInactive && state != csFetched) {
    try {
      bool cancel = false;
      DoBeforeFetch(cancel);
      if (cancel)
        return false;
    } catch (...) {
      Eof = true;
      if (fetchBack)
        Bof = true;
      throw;
    }
    try {
      result = Fetch(fetchBack);
    } catch (...) {
      Eof = true;
      if (fetchBack)
        Bof = true;
      DoAfterFetch();
      throw;
    }
    DoAfterFetch();
  }
  // When the provider asks to unprepare after the last row, the command type is saved and restored
  // around InternalUnprepare.
  if (Command->GetCursorState() == csFetched && NeedUnprepareAfterFetch()) {
    const TCommandType commandType = Command->CommandType;
    InternalUnprepare();
    Command->CommandType = commandType;
    Prepared = false;
  }
  return result;
}

// This walks all ItemCount slots with a stride of ItemSize, and not only the used ones.
void TCRRecordSet::FreeBlockComplexFields(PBlockHeader block) {
  if (!HasComplexFields)
    return;
  const uint64_t step = BlockManager->ItemSize();
  auto *first = reinterpret_cast<uint8_t *>(BlockManager->FirstItem(block));
  for (int i = 0; i < block->ItemCount; ++i)
    FreeComplexFields(TBlockManager::GetItemData(reinterpret_cast<PItemHeader>(first + i * step)), true);
}

// Zeroes the pointer slot of every top-level pointer data field in every item, so each such slot
// starts out null before FetchBlock fills it.
void TCRRecordSet::InitFetchedBlock(PBlockHeader block) {
  if (!HasComplexFields)
    return;
  const uint64_t step = BlockManager->ItemSize();
  auto *first = reinterpret_cast<uint8_t *>(BlockManager->FirstItem(block));
  for (int i = 0; i < block->ItemCount; ++i) {
    uint8_t *rec = TBlockManager::GetItemData(reinterpret_cast<PItemHeader>(first + i * step));
    for (int f = 0; f < FieldDescs->Count(); ++f) {
      TFieldDesc *fd = (*FieldDescs)[f];
      if (fd->IsPointer && fd->FieldDescKind == fdkData && !fd->HasParent)
        std::memset(rec + fd->DataOffset, 0, sizeof(void *));
    }
  }
}

namespace {
// Takes a block's items off the block manager's free list, so that the block can be reused or freed
// without leaving the list pointing into it.
void UnlinkFreeItems(TBlockManager &manager, PBlockHeader block) {
  // next is saved before unlinking. The unlinked item's own links are left as they are;
  // PlaceFetchedRows overwrites them later.
  PItemHeader it = manager.FirstFree;
  while (it) {
    PItemHeader next = it->Next;
    if (it->Block == block) {
      if (it->Prev)
        it->Prev->Next = it->Next;
      else
        manager.FirstFree = it->Next;
      if (it->Next)
        it->Next->Prev = it->Prev;
    }
    it = next;
  }
}

// For example, fetchRows 0 gives 25, 100 gives 100 and 100000 gives 65535.
uint16_t BlockCapacity(int32_t fetchRows) {
  // A block holds at most 65535 items; a record set without its own count fetches 25 rows at a time.
  if (fetchRows <= 0)
    return 25;
  return uint16_t(std::min<int32_t>(fetchRows, 65535));
}
} // namespace

// The block comes from one of three places. For a by-key fetch it is the reserved block, replaced
// when smaller than capacity. A unidirectional or windowed set reuses the first block, so the old
// rows are discarded after their complex fields are freed. Otherwise a new block is allocated. A
// fetch buffer is made only alongside a newly allocated block.
bool TCRRecordSet::Fetch(bool fetchBack) {
  if (Command->GetCursorState() < csFetching)
    Command->SetCursorState(csFetching);
  if (!NeedFetch(fetchBack))
    return false;
  const bool byKey = SmartFetchState == sfDataByKey;
  const uint16_t capacity = BlockCapacity(FetchRows);
  PBlockHeader block = nullptr;
  bool allocated = false, reused = false;
  if (byKey) {
    if (ByKeyBlock && ByKeyBlock->ItemCount < capacity) {
      BlockManager->FreeBlock(ByKeyBlock, true);
      ByKeyBlock = nullptr;
    }
    if (!ByKeyBlock) {
      BlockManager->AllocBlock(ByKeyBlock, capacity, true);
      allocated = true;
    }
    block = ByKeyBlock;
  } else if (BlockManager->FirstBlock && (UniDirectional || UsesFetchWindow())) {
    block = BlockManager->FirstBlock;
    FreeBlockComplexFields(block);
    UnlinkFreeItems(*BlockManager, block);
    reused = true;
  } else {
    BlockManager->AllocBlock(block, capacity);
    allocated = true;
  }
  if (allocated && !FetchBuffer)
    AllocFetchBuffer();

  InitFetchedBlock(block);
  // The list state is saved so that a failed fetch can restore the rows that were held before it.
  PItemHeader savedFirst = FirstItem, savedLast = LastItem;
  const int32_t savedCount = RecordCount, savedFetched = FetchedRows;
  const bool savedEnd = EndOfData;
  try {
    InFetchBlock = true;
    RowsFetched = 0;
    FetchBlock(block, fetchBack, RowsFetched);
    InFetchBlock = false;
    if (RowsFetched > 0) {
      PlaceFetchedRows(block, RowsFetched, fetchBack, byKey);
      ProcessFetchedBlock(block, fetchBack);
      // Once the cursor has gone idle, no more rows will come, so the fetch buffer can go. The
      // by-key path keeps it for later key fetches.
      if (!byKey && IsCommandIdle())
        FreeFetchBuffer();
      return true;
    }
    FreeBlockComplexFields(block);
    // An empty non-by-key block is freed. If that block was reused it held the current list, so
    // the list pointers are cleared as well. The by-key block stays reserved.
    if (!byKey) {
      BlockManager->FreeBlock(block);
      if (reused)
        FirstItem = LastItem = CurrentItem = nullptr;
      FreeFetchBuffer();
    }
    EndOfFetch(fetchBack);
    if (!BlockManager->FirstBlock) {
      // The rows counted so far stay counted (a unidirectional set has dropped them already).
      const int32_t count = RecordCount, fetched = FetchedRows;
      InitData();
      RecordCount = count;
      FetchedRows = fetched;
    }
    return false;
  } catch (Exception &e) {
    InFetchBlock = false;
    FreeBlockComplexFields(block);
    if (!byKey && BlockManager->FirstBlock) {
      UnlinkFreeItems(*BlockManager, block);
      BlockManager->FreeBlock(block);
      if (reused)
        savedFirst = savedLast = CurrentItem = nullptr;
      FirstItem = savedFirst;
      LastItem = savedLast;
      if (FirstItem)
        FirstItem->Prev = nullptr;
      if (LastItem)
        LastItem->Next = nullptr;
      RecordCount = savedCount;
      FetchedRows = savedFetched;
      EndOfData = savedEnd;
    }
    if (!IsFetchErrorHandled(e))
      throw;
    return false;
  }
}

// The orders of the old ends are read before any item header is touched. The caller guarantees
// count > 0, since lastNew is itemAt(count - 1).
void TCRRecordSet::PlaceFetchedRows(PBlockHeader block, int32_t count, bool fetchBack, bool byKey) {
  const int32_t firstNo = FirstItem ? FirstItem->Order : 0;
  const int32_t lastNo = LastItem ? LastItem->Order : 0;
  const bool listEmpty = FirstItem == nullptr;
  const uint64_t step = BlockManager->ItemSize();
  auto *base = reinterpret_cast<uint8_t *>(BlockManager->FirstItem(block));
  auto itemAt = [&](int i) { return reinterpret_cast<PItemHeader>(base + i * step); };

  for (int i = 0; i < count; ++i) {
    PItemHeader it = itemAt(i);
    it->Block = block;
    it->Marker = TBlockManager::UsedMarker;
    it->Prev = it->Next = nullptr;
    InitItem(it);
  }
  // The unused capacity joins the shared free list; the items of a by-key block stay out of it,
  // since that block is private.
  for (int i = count; i < block->ItemCount; ++i) {
    PItemHeader it = itemAt(i);
    it->Block = block;
    it->Prev = it->Next = nullptr;
    it->Marker = TBlockManager::FreeMarker;
    it->Rollback = nullptr;
    it->Status = isUnmodified;
    it->UpdateResult = urNone;
    if (!byKey) {
      it->Next = BlockManager->FirstFree;
      if (BlockManager->FirstFree)
        BlockManager->FirstFree->Prev = it;
      BlockManager->FirstFree = it;
    }
  }
  block->UsedItems = uint16_t(count);
  PItemHeader firstNew = itemAt(0), lastNew = itemAt(count - 1);
  if (Encryptor)
    for (int i = 0; i < count; ++i)
      DecryptRecord(itemAt(i));

  // By-key rows are only chained among themselves: they do not enter the record list, numbering or
  // counts.
  if (byKey) {
    for (int i = 0; i < count; ++i) {
      itemAt(i)->Prev = i > 0 ? itemAt(i - 1) : nullptr;
      itemAt(i)->Next = i + 1 < count ? itemAt(i + 1) : nullptr;
    }
    CalcRecordsFields(firstNew, lastNew);
    return;
  }

  // A reused block held the previous rows: the new ones start a fresh list with the numbering going on.
  const bool fresh = UniDirectional || UsesFetchWindow() || listEmpty;
  // Forward numbering continues after the old last order. For example, with rows 1..25 held and 25
  // more fetched, the new ones get 26..50, even when a reused block has replaced rows 1..25.
  if (!fetchBack) {
    PItemHeader prev = fresh ? nullptr : LastItem;
    if (fresh)
      FirstItem = firstNew;
    int32_t no = lastNo;
    for (int i = 0; i < count; ++i) {
      PItemHeader it = itemAt(i);
      it->Prev = prev;
      it->Order = ++no;
      if (prev && prev->Marker != TBlockManager::FreeMarker)
        prev->Next = it;
      prev = it;
    }
    LastItem = lastNew;
  } else {
    PItemHeader next = fresh ? nullptr : FirstItem;
    if (fresh)
      LastItem = lastNew;
    int32_t no = listEmpty ? RecordCount + 1 : firstNo;
    for (int i = count - 1; i >= 0; --i) {
      PItemHeader it = itemAt(i);
      it->Next = next;
      it->Order = --no;
      if (next)
        next->Prev = it;
      next = it;
    }
    FirstItem = firstNew;
  }
  FirstItem->Prev = nullptr;
  LastItem->Next = nullptr;
  CalcRecordsFields(firstNew, lastNew);
  // The block is counted before EndOfData is set, so a final short block still adds to
  // RecordCount. For example, capacity 25 with 10 rows adds 10 and then ends the data.
  AppendFetchedBlock(block, count, fetchBack);
  if (!fetchBack) {
    if (!EndOfData)
      FetchedRows += count;
    if (count < block->ItemCount)
      EndOfData = true;
  }
}

// Without a filter, or with FetchAll, the rows are simply counted. With a filter, NumberItems
// numbers them starting from the first new item, or from the last one when fetching back.
void TCRRecordSet::AppendFetchedBlock(PBlockHeader block, int32_t count, bool fetchBack) {
  if (!HasFilter() || FetchAll) {
    if (!fetchBack && !EndOfData)
      RecordCount += count;
    return;
  }
  const uint64_t step = BlockManager->ItemSize();
  auto *base = reinterpret_cast<uint8_t *>(BlockManager->FirstItem(block));
  PItemHeader start = reinterpret_cast<PItemHeader>(base + (fetchBack ? (count - 1) * step : 0));
  NumberItems(start, EndOfData, fetchBack);
}

// --- navigation -------------------------------------------------------------------------------------------

void TCRRecordSet::GetNextRecord(void *recBuf) {
  if (IsEOF())
    return;
  // When the held rows run out, another block is fetched. A windowed or unidirectional set
  // restarts at FirstItem, while other sets continue after the old last item. Rows that OmitRecord
  // rejects are skipped.
  PItemHeader it = CurrentItem ? CurrentItem->Next : FirstItem;
  for (;;) {
    if (!it) {
      PItemHeader oldLast = LastItem;
      if (!FetchNextBlock(false)) {
        CurrentItem = nullptr;
        Eof = true;
        return;
      }
      if (UniDirectional || UsesFetchWindow()) {
        FirstItem->Prev = nullptr;
        LastItem->Next = nullptr;
      }
      it = (UniDirectional || UsesFetchWindow() || !oldLast) ? FirstItem : oldLast->Next;
      continue;
    }
    if (!OmitRecord(it))
      break;
    it = it->Next;
  }
  CurrentItem = it;
  Bof = Eof = false;
  if (recBuf)
    BlockManager->GetRecord(CurrentItem, recBuf);
}

// A unidirectional set cannot move back, so it just reports Bof. Only a fetch window fetches
// backwards, and every other set uses the rows it already holds.
void TCRRecordSet::GetPriorRecord(void *recBuf) {
  if (UniDirectional) {
    Bof = true;
    CurrentItem = nullptr;
    return;
  }
  if (!UsesFetchWindow()) {
    TMemData::GetPriorRecord(recBuf);
    return;
  }
  if (IsBOF())
    return;
  PItemHeader it = CurrentItem ? CurrentItem->Prev : LastItem;
  for (;;) {
    if (!it) {
      if (!FetchNextBlock(true)) {
        CurrentItem = nullptr;
        Bof = true;
        return;
      }
      FirstItem->Prev = nullptr;
      LastItem->Next = nullptr;
      it = LastItem;
      continue;
    }
    if (!OmitRecord(it))
      break;
    it = it->Prev;
  }
  CurrentItem = it;
  Bof = Eof = false;
  if (recBuf)
    BlockManager->GetRecord(CurrentItem, recBuf);
}

void TCRRecordSet::DeleteRecord() {
  if (!UniDirectional || !CurrentItem) {
    TMemData::DeleteRecord();
    return;
  }
  DoDeleteRecord();
  // The number is lowered so that PlaceFetchedRows, counting on from LastItem->Order, gives the
  // next row the deleted row's number; for example, deleting row 25 makes the next block start at
  // 25.
  if (CurrentItem == LastItem) {
    // The only row held goes; the next block takes its place and the numbering goes on from it.
    CurrentItem->Order -= 1;
    FetchNextBlock(false);
    CurrentItem = FirstItem;
    return;
  }
  // When the deletion leaves a single current item that is both first and last, that item takes
  // over the deleted row's number.
  const int32_t removedNo = CurrentItem->Order;
  DeleteItem(CurrentItem);
  if (CurrentItem && CurrentItem == FirstItem && CurrentItem == LastItem)
    CurrentItem->Order = removedNo;
}

void TCRRecordSet::RefreshFilter() {
  TMemData::RefreshFilter();
  // Eof is cleared while the command can still fetch, because the filter only saw the rows held so
  // far.
  if (Eof && !IsCommandIdle())
    Eof = false;
}

// A sort by columns or by index fields needs every row, so the cursor is read to its end first.
void TCRRecordSet::SortItems() {
  if (HasSortColumns() || !IndexFieldNames.empty())
    FetchToEnd();
  TMemData::SortItems();
}

void TCRRecordSet::CheckIndexFieldNames() {
  if (UniDirectional && !IndexFieldNames.empty())
    throw Exception(SIndexFieldNamesWithUniDirectional);
}

// The sort type is overridden only when a connection is present; otherwise the base default stays.
void TCRRecordSet::InitSortColumn(TSortColumn &column) {
  TMemData::InitSortColumn(column);
  if (TCRConnection *connection = GetConnection())
    column.SortType = connection->GetDefaultSortType();
}

} // namespace bigcommerce
