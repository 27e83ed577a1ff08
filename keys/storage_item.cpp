// The storage item base: readiness, naming and copying of keys and the other storage items.
#include "keys/storage_item.h"

#include <cstring>

#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

// This sets the field directly: no lock is taken, and neither Add nor DetachItem runs. A null item
// is ignored.
void TScStorageList::AttachItem(TScStorageItem *Item, TScStorageList *List) {
  if (Item)
    Item->FStorageList = List;
}

void TScStorageList::SetItemNameDirect(TScStorageItem *Item, const std::string &Name) {
  if (Item)
    Item->FItemName = Name;
}

// The item is only registered with the list. Add is not run, so no duplicate check or save
// happens.
TScStorageItem::TScStorageItem(TScStorageList *AStorageList) : FStorageList(AStorageList) {
  if (AStorageList)
    AStorageList->RegisterNewItem(this);
}

TScStorageItem::~TScStorageItem() {
  // Descendants free their own data in their destructors (a virtual call here reaches only the base).
  TScStorageItem::FreeData();
  // This detaches the item from its list through the same path as SetStorageList(nullptr), which
  // keeps the list-before-item lock order.
  TScStorageItem::SetStorageList(nullptr);
  // This wipes the scratch buffer that WriteWrappedText filled with the data it wrote.
  SecureZero(WorkBuffer);
}

// An unchanged name returns early. The list is renamed first, so if RenameItem throws, FItemName
// keeps the old name.
void TScStorageItem::SetItemName(const std::string &NewName) {
  if (NewName == FItemName)
    return;
  if (TScStorageList *list = FStorageList.load())
    list->RenameItem(this, NewName);
  FItemName = NewName;
}

void TScStorageItem::SetStorageList(TScStorageList *Value) {
  if (Value == FStorageList)
    return;
  // The loop re-reads the field after each DetachItem. It ends only once the field is null,
  // whether DetachItem cleared it or the store below did.
  if (!Value) {
    // The list takes its lock before the item's (the order Add and the look-ups use).
    while (TScStorageList *old = FStorageList.load()) {
      old->DetachItem(this);
      if (FStorageList.load() == old)
        FStorageList.store(nullptr);
    }
    return;
  }
  // A non-null list takes the item through Add with the duplicate check on, and the list attaches
  // it itself.
  Value->Add(this, true);
}

void TScStorageItem::SaveChanges() {
  TScStorageList *list = FStorageList.load();
  // Saving is skipped while the item is loading, not ready, outside a list or unnamed. This keeps
  // a load from writing the item back.
  if (!FLoading && FReady && list && !FItemName.empty())
    list->SaveItem(this);
}

void TScStorageItem::AssignData(const TScStorageItem *) {}

void TScStorageItem::FreeData() {}

std::unique_ptr<TScStorageItem> TScStorageItem::CreateItem(TScStorageList *AStorageList) const {
  return std::make_unique<TScStorageItem>(AStorageList);
}

// Only the class is compared: Item must be of the receiver's class or a descendant. The base class
// compares no content.
bool TScStorageItem::IsEqual(const TScStorageItem *Item) const {
  return Item && Item->InheritsFrom(ClassType());
}

void TScStorageItem::SetReady(bool Value) {
  // The lock is held through LoadItem. Because the lock is re-entrant, the list can call back into
  // this item while loading it.
  TScItemLock lock(*this);
  if (FReady == Value)
    return;
  if (!Value) {
    FreeData();
    FReady = false;
    return;
  }
  TScStorageList *list = FStorageList.load();
  if (!list)
    throw EScError(seStorageNoSet);
  // The list is expected to set Ready itself. The flag is checked afterwards, because LoadItem can
  // return without loading anything.
  list->LoadItem(this);
  if (!FReady)
    throw EScError(seStorageNoSet);
}

void TScStorageItem::CheckReady() {
  SetReady(true);
  if (!FReady)
    throw EScError::CreateFmt(seObjNotReady, {ClassName()});
}

void TScStorageItem::Assign(const TPersistent *Source) {
  const auto *src = dynamic_cast<const TScStorageItem *>(Source);
  // The source must be of the receiver's class or a descendant. Self-assignment returns early,
  // because SetReady(false) would otherwise free the very data about to be copied.
  if (src && src->InheritsFrom(ClassType())) {
    if (src == this)
      return;
    // The order is: free the receiver's own content, copy the source's, then write to storage.
    // SaveChanges still applies its own conditions.
    SetReady(false);
    AssignData(src);
    SaveChanges();
    return;
  }
  TPersistent::Assign(Source);
}

std::unique_ptr<TScStorageItem> TScStorageItem::Clone() const {
  // The clone is a detached item of the same class. Its name is set directly, so no RenameItem
  // call reaches any list.
  std::unique_ptr<TScStorageItem> item = CreateItem(nullptr);
  item->FItemName = FItemName;
  item->AssignData(this);
  return item;
}

std::string TScStorageItem::GetTypeName() const {
  std::string name = ClassName();
  // Names of three characters or fewer give an empty string.
  return name.size() > 3 ? name.substr(3) : std::string();
}

std::string TScStorageItem::GetPEMBody(const std::string &Text, const std::string &Label, int32_t &EndPos) {
  EndPos = 0;
  const std::string begin = "-----BEGIN " + Label + "-----";
  const size_t b = Text.find(begin);
  if (b == std::string::npos)
    return std::string();
  const size_t bodyStart = b + begin.size();
  const std::string end = "-----END " + Label + "-----";
  const size_t e = Text.find(end, bodyStart);
  // A BEGIN line without a matching END line throws. No BEGIN line at all returns empty with
  // EndPos 0.
  if (e == std::string::npos)
    throw EScError(seUnexpectedEndStorageContent);
  // For "-----BEGIN X-----\nAB\n-----END X-----", e is 21 and the END text is 15 long, so EndPos
  // is 37: one past the last character, counted from 1.
  EndPos = static_cast<int32_t>(e + end.size() + 1);
  return Trim(Text.substr(bodyStart, e - bodyStart));
}

void TScStorageItem::WriteWrappedText(TStream &Stream, const TBytes &Data, int32_t LineLength,
                                      bool Continuation) {
  constexpr int32_t BufferSize = 65536;
  // The buffer must always hold one full line plus its LF, and a continuation line needs room for
  // at least one data byte besides the backslash.
  if (LineLength < (Continuation ? 2 : 1) || LineLength >= BufferSize)
    throw EScError(seInvalidInputArgs);
  if (WorkBuffer.Length() < static_cast<size_t>(BufferSize))
    WorkBuffer.SetLength(BufferSize);
  uint8_t *buf = WorkBuffer.data();
  const int32_t total = static_cast<int32_t>(Data.Length());
  int32_t src = 0, pos = 0;
  while (src < total) {
    // Example with 10 bytes and LineLength 4: with Continuation the lines are "abc\", "def\",
    // "ghi\" and "j"; without it they are "abcd", "efgh" and "ij". A remainder of exactly
    // LineLength bytes still takes the continuation branch.
    int32_t line = LineLength;
    if (total - src < line) {
      line = total - src;
      std::memcpy(buf + pos, Data.data() + src, static_cast<size_t>(line));
      src += line;
      pos += line;
    } else if (Continuation) {
      std::memcpy(buf + pos, Data.data() + src, static_cast<size_t>(line - 1));
      src += line - 1;
      pos += line - 1;
      buf[pos++] = '\\';
    } else {
      std::memcpy(buf + pos, Data.data() + src, static_cast<size_t>(line));
      src += line;
      pos += line;
    }
    buf[pos++] = '\n';
    // The buffer is flushed once the next line and its LF might not fit. Since LineLength is below
    // 65536, one line always fits after a flush.
    if (pos + LineLength + 1 > BufferSize) {
      Stream.WriteBuffer(buf, pos);
      pos = 0;
    }
  }
  // Whatever is still buffered is written here. Empty Data writes nothing at all.
  if (pos > 0)
    Stream.WriteBuffer(buf, pos);
}

} // namespace bigcommerce
