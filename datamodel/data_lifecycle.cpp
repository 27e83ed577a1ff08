// Opening, closing and preparing a data, its fields' set-up, the base cursor and row handlers, and
// the sharing of one data's rows and structure with dependent datas.
#include <algorithm>

#include "datamodel/data.h"
#include "datamodel/filter_expression.h"
#include "datamodel/string_heap.h"
#include "rtl/scope_guard.h"
#include "rtl/threads.h"

namespace bigcommerce {

namespace {
// Process-wide hooks, one set for all datas, which SetConnectHooks replaces as a whole.
struct TConnectHooks {
  TRunBeginHookProc Begin;
  TRunEndHookProc End;
  TRunTextHookProc Text;
};
// A function-local static, so the hooks exist before their first use even from another static
// initializer.
TConnectHooks &ConnectHooks() {
  static TConnectHooks hooks;
  return hooks;
}
} // namespace

void SetConnectHooks(TRunBeginHookProc begin, TRunEndHookProc end, TRunTextHookProc text) {
  ConnectHooks() = {std::move(begin), std::move(end), std::move(text)};
}

// Each runner checks its hook first, so an unset hook does nothing.
void RunBeginHook(void *pool, void *connection) {
  if (ConnectHooks().Begin)
    ConnectHooks().Begin(pool, connection);
}

void RunEndHook() {
  if (ConnectHooks().End)
    ConnectHooks().End();
}

void RunTextHook(std::string &text) {
  // The text is cleared first, so with no hook the caller gets an empty text.
  text.clear();
  if (ConnectHooks().Text)
    ConnectHooks().Text(text);
}

TData::TData() {
  CreateInternalObjects();
}

TData::~TData() {
  // A descendant closes in its own destructor, where its overrides still answer; this one then only
  // finds a closed data.
  try {
    // Errors from closing and detaching are swallowed, so destruction always reaches the cleanup
    // below.
    Close();
    DetachFromSource();
  } catch (...) {
  }
  FieldDescs->Clear();
  FreeInternalObjects();
}

// The data starts out owning its descriptor list and string heap. FieldDescs and StringHeap are
// the pointers every other method uses, which lets attaching point them at a source's objects.
void TData::CreateInternalObjects() {
  OwnFieldDescs = std::make_unique<TFieldDescs>();
  OwnStringHeap = std::make_unique<TStringHeap>();
  FieldDescs = OwnFieldDescs.get();
  StringHeap = OwnStringHeap.get();
}

// A data attached to a source keeps its pointers, because its own objects were released when it
// attached.
void TData::FreeInternalObjects() {
  if (Source)
    return;
  OwnFieldDescs.reset();
  OwnStringHeap.reset();
  FieldDescs = nullptr;
  StringHeap = nullptr;
}

// Resets the cursor to an empty set: Bof and Eof both set, no rows and no record number offset.
void TData::InitData() {
  Bof = true;
  Eof = true;
  RecordCount = 0;
  RecordNoOffset = 0;
}

void TData::Prepare() {
  InternalPrepare();
  Prepared = true;
}

void TData::Unprepare() {
  if (!Prepared)
    return;
  Prepared = false;
  // With AutoInitFields, the descriptors are cleared before InternalUnprepare runs.
  if (AutoInitFields)
    ClearFields();
  InternalUnprepare();
}

// Opening an active data does nothing. Any failure frees the fetched data and the filter tree and
// rethrows, leaving Active false; a filter parse failure also runs InternalClose first.
void TData::Open() {
  if (Active)
    return;
  InitData();
  try {
    InternalOpen(false);
    if (Filter && !Filter->Text.empty()) {
      try {
        Filter->Parse();
      } catch (...) {
        InternalClose();
        throw;
      }
      // Rows fetched while opening were judged before the tree existed; judge them again.
      RefreshFilter();
    }
  } catch (...) {
    FreeData();
    if (Filter)
      Filter->FreeNodes();
    throw;
  }
  Active = true;
}

void TData::Close() {
  // Failures from closing dependents, detaching or InternalClose are held until Active is cleared,
  // the data freed, and the fields and filter tree dropped; then they are rethrown, so a failed
  // close still leaves a closed data.
  std::exception_ptr failure;
  try {
    if (Active) {
      CloseDependents();
      if (Source)
        DetachFromSource();
      else
        InternalClose();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  Active = false;
  FreeData();
  // Descriptors survive a close only while the data is prepared or when they are not created
  // automatically.
  if (AutoInitFields && !Prepared && FieldDescs)
    ClearFields();
  // The tree points into field descriptors that the next open may replace; the text stays.
  if (Filter)
    Filter->FreeNodes();
  if (failure)
    std::rethrow_exception(failure);
}

void TData::Reopen() {
  Close();
  Open();
}

// Builds the descriptors, then the record size, then the calculated-field layout, and notifies
// OnFieldsChanged once at the end.
void TData::InitFields() {
  InternalInitFieldDescs();
  InitRecordSize();
  InitCalcFieldsLayout();
  if (OnFieldsChanged)
    OnFieldsChanged();
}

void TData::ClearFields() {
  FieldDescs->Clear();
  if (OnFieldsChanged)
    OnFieldsChanged();
}

void TData::InternalInitFieldDescs() {
  if (AutoInitFields) {
    {
      // OnFieldsChanged is muted during the clear, so listeners hear only InitFields' notice; the
      // guard restores it even if ClearFields throws.
      TNotifyEvent saved = std::move(OnFieldsChanged);
      OnFieldsChanged = nullptr;
      auto restore = Finally([&] { OnFieldsChanged = std::move(saved); });
      ClearFields();
    }
    CreateFieldDescs();
    if (OnAfterCreateFieldDescs)
      OnAfterCreateFieldDescs();
    MakeUniqueFieldNames();
  }
  // The flags are recomputed from the final list: any blob field sets HasBlobFields and any
  // pointer field sets HasComplexFields, which gates every complex-field loop.
  HasBlobFields = false;
  HasComplexFields = false;
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    HasBlobFields = HasBlobFields || (*FieldDescs)[i]->IsBlob;
    HasComplexFields = HasComplexFields || (*FieldDescs)[i]->IsPointer;
  }
}

// --- rows: the record list gives these their bodies -------------------------------------------------

namespace {
// Each base row operation throws this until a derived class replaces it.
[[noreturn]] void AbstractRowOperation() {
  throw ENotImplemented("Abstract Error");
}
} // namespace

void TData::GetRecord(void *) {
  AbstractRowOperation();
}
void TData::GetNextRecord(void *) {
  AbstractRowOperation();
}
void TData::GetPriorRecord(void *) {
  AbstractRowOperation();
}
void TData::PutRecord(void *) {
  AbstractRowOperation();
}
void TData::AppendRecord(void *) {
  AbstractRowOperation();
}
void TData::InsertRecord(void *) {
  AbstractRowOperation();
}
void TData::UpdateRecord(void *) {
  AbstractRowOperation();
}
void TData::DeleteRecord() {
  AbstractRowOperation();
}

// Appends a row of nulls built in a scratch buffer, which the guard frees whether AppendRecord
// succeeds or throws.
void TData::AppendBlankRecord() {
  void *buf = nullptr;
  AllocRecBuf(buf);
  auto release = Finally([&] { FreeRecBuf(buf); });
  InitRecord(buf);
  AppendRecord(buf);
}

void TData::DoInsertRecord(void *recBuf) {
  // Each Do method forwards to its event only when one is assigned.
  if (OnInsertRecord)
    OnInsertRecord(recBuf);
}
void TData::DoDeleteRecord() {
  if (OnDeleteRecord)
    OnDeleteRecord();
}
void TData::DoUpdateRecord(void *recBuf) {
  if (OnUpdateRecord)
    OnUpdateRecord(recBuf);
}
void TData::DoApplyRecord(TUpdateRecKind kind, TUpdateRecAction &action, bool lastItem) {
  if (OnApplyRecord)
    OnApplyRecord(kind, action, lastItem);
}
void TData::DoAfterRevertItem() {
  if (OnAfterRevertItem)
    OnAfterRevertItem();
}
void TData::DoAfterApplyUpdates() {
  if (OnAfterApplyUpdates)
    OnAfterApplyUpdates();
}
void TData::DoBeforeCancelUpdates() {
  if (OnBeforeCancelUpdates)
    OnBeforeCancelUpdates();
}
void TData::DoAfterApplyRecords() {
  if (OnAfterApplyRecords)
    OnAfterApplyRecords();
}

// --- base cursor ----------------------------------------------------------------------------------

void TData::SetToBegin() {
  Bof = true;
  Eof = false;
}

void TData::SetToEnd() {
  Bof = false;
  Eof = true;
}

// The base bookmark is just the record number. -1 marks an unset bookmark, which SetToBookmark
// ignores and BookmarkValid rejects.
void TData::GetBookmark(TRecBookmark *bookmark) {
  bookmark->RecNo = GetRecordNo();
}

void TData::SetToBookmark(TRecBookmark *bookmark) {
  if (bookmark && bookmark->RecNo != -1)
    SetRecordNo(bookmark->RecNo);
}

bool TData::BookmarkValid(TRecBookmark *bookmark) {
  return bookmark && bookmark->RecNo != -1;
}

// A null bookmark sorts after a set one: (null, b2) answers 1, (b1, null) answers -1, and two
// nulls answer 0. Otherwise the record numbers decide the order.
int TData::CompareBookmarks(TRecBookmark *b1, TRecBookmark *b2) {
  if (!b1 || !b2)
    return b1 ? -1 : b2 ? 1 : 0;
  return b1->RecNo > b2->RecNo ? 1 : b1->RecNo == b2->RecNo ? 0 : -1;
}

// --- sharing ----------------------------------------------------------------------------------------

void TData::AttachToSource(TData *source) {
  // Closes first. A null source then leaves the data closed with its own objects; otherwise the
  // data drops them, points at the source's descriptors and heap, copies its layout and cursor,
  // and registers as a dependent.
  Close();
  if (!source)
    return;
  try {
    FreeInternalObjects();
    FieldDescs = source->FieldDescs;
    StringHeap = source->StringHeap;
    FilterText = source->FilterText;
    Prepared = source->Prepared;
    HasBlobFields = source->HasBlobFields;
    HasComplexFields = source->HasComplexFields;
    DataSize = source->DataSize;
    RecordSize = source->RecordSize;
    CalcDataSize = source->CalcDataSize;
    CalcRecordSize = source->CalcRecordSize;
    FilterRecBuf = source->FilterRecBuf;
    RecordNoOffset = source->RecordNoOffset;
    RecordCount = source->RecordCount;
    Bof = source->Bof;
    Eof = source->Eof;
    Source = source;
    source->AddDependent(this);
  } catch (...) {
    DetachFromSource();
    throw;
  }
}

void TData::DetachFromSource() {
  if (!Source)
    return;
  TData *source = Source;
  // Source is cleared before fresh objects are made, so a later FreeInternalObjects releases the
  // new ones.
  Source = nullptr;
  // The shared objects stay with the source; this data takes fresh ones of its own.
  CreateInternalObjects();
  source->RemoveDependent(this);
}

// Copies only the cursor flags and row count from Source, which must be set, then passes the sync
// on to this data's own dependents.
void TData::SyncWithSource() {
  Bof = Source->Bof;
  Eof = Source->Eof;
  RecordCount = Source->RecordCount;
  NotifyDependentsSync();
}

void TData::AddDependent(TData *data) {
  if (!Dependents)
    Dependents = std::make_unique<std::vector<TData *>>();
  Dependents->push_back(data);
}

void TData::RemoveDependent(TData *data) {
  if (!Dependents)
    return;
  auto it = std::find(Dependents->begin(), Dependents->end(), data);
  if (it != Dependents->end())
    Dependents->erase(it);
}

void TData::NotifyDependentsSync() {
  if (Dependents)
    for (size_t i = 0; i < Dependents->size(); ++i)
      (*Dependents)[i]->SyncWithSource();
}

void TData::NotifyDependentsChanged() {
  if (Dependents)
    for (size_t i = 0; i < Dependents->size(); ++i)
      (*Dependents)[i]->NotifySourceChanged();
}

// Answers null without locking when there are no dependents. Otherwise the lock, created on first
// use, is entered and left to the caller.
TCriticalSection *TData::LockDependents() {
  if (!Dependents || Dependents->empty())
    return nullptr;
  if (!DependentsLock)
    DependentsLock = std::make_unique<TCriticalSection>();
  DependentsLock->Enter();
  return DependentsLock.get();
}

void TData::CloseDependents() {
  TCriticalSection *lock = LockDependents();
  if (!lock)
    return;
  // adopt_lock takes over the Enter already done, so the lock is released on every path out.
  std::lock_guard<TCriticalSection> held(*lock, std::adopt_lock);
  // Closing a dependent detaches it, which takes it off the list.
  for (size_t i = Dependents->size(); i-- > 0;) {
    // The list can shrink by more than one entry during a close, so the index is checked against
    // the current size before use.
    if (i >= Dependents->size())
      continue;
    TData *dep = (*Dependents)[i];
    // A dependent with OnCloseDependent set handles the close itself instead of calling Close.
    if (dep->OnCloseDependent)
      dep->OnCloseDependent();
    else
      dep->Close();
  }
}

} // namespace bigcommerce
