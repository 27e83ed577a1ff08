// The storage item list: entries of names and lazily created items over a backing store.
#include "certs/storage_list.h"

#include <mutex>

#include "rtl/strings.h"

namespace bigcommerce {

using TGuard = std::lock_guard<TCriticalSection>;

// FreeItems detaches every item that still points at this list before the entries go.
TScItemList::~TScItemList() {
  FreeItems();
}

int TScItemList::Count() const {
  TGuard g(FLock);
  return static_cast<int>(FEntries.size());
}

// Matches by object identity, not by name; every caller holds FLock.
int TScItemList::FindEntry(const TScStorageItem *Item) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Item.get() == Item)
      return static_cast<int>(i);
  return -1;
}

// Returns the first entry whose name SameText accepts, or -1.
int TScItemList::FindName(const std::string &Name) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (SameText(FEntries[i].Name, Name))
      return static_cast<int>(i);
  return -1;
}

// The unique_ptr frees an object of the wrong class; ownership passes to the shared_ptr only after
// the cast succeeds.
std::shared_ptr<TScStorageItem> TScItemList::NewItem() const {
  std::unique_ptr<TObject> o(GetItemClass()->Create());
  auto *item = dynamic_cast<TScStorageItem *>(o.get());
  if (!item)
    throw EScError(seInvalidObjectClass);
  o.release();
  return std::shared_ptr<TScStorageItem>(item);
}

// A null item or one outside the list's class raises seInvalidObjectClass, naming both classes
// ("nil" for null).
void TScItemList::CheckItemClass(const TScStorageItem *Item) const {
  if (!Item || !Item->InheritsFrom(GetItemClass()))
    throw EScError::CreateFmt(seInvalidObjectClass,
                              {GetItemClass()->ClassName(), Item ? Item->ClassName() : "nil"});
}

// An entry may hold only a name. The first access creates the object, attaches it and names it,
// then stores it before loading, so Load sees its name. Callers such as Clear already hold FLock
// and take it again here.
std::shared_ptr<TScStorageItem> TScItemList::GetItemShared(int Index) {
  TGuard g(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FEntries.size())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  TEntry &e = FEntries[static_cast<size_t>(Index)];
  if (e.Item) {
    AttachItem(e.Item.get(), this);
    return e.Item;
  }
  std::shared_ptr<TScStorageItem> item = NewItem();
  AttachItem(item.get(), this);
  SetItemNameDirect(item.get(), e.Name);
  e.Item = item;
  LoadItem(item.get());
  return item;
}

// Copies into the object at Index, loading it first when needed; the entry and its name stay.
void TScItemList::SetItem(int Index, const TScStorageItem *Item) {
  CheckItemClass(Item);
  GetItemShared(Index)->Assign(Item);
}

int TScItemList::IndexOf(const TScStorageItem *Item) const {
  TGuard g(FLock);
  return FindEntry(Item);
}

// Looks for an existing owner: the item's own shared ownership, then the entry of the list it is
// attached to. Only when neither exists does a new shared_ptr take the raw pointer.
std::shared_ptr<TScStorageItem> TScItemList::SharedOf(TScStorageItem *Item) {
  if (std::shared_ptr<TScStorageItem> held = Item->weak_from_this().lock())
    return held;
  if (auto *other = dynamic_cast<TScItemList *>(Item->StorageList())) {
    TGuard g(other->FLock);
    const int i = other->FindEntry(Item);
    if (i >= 0 && other->FEntries[static_cast<size_t>(i)].Item)
      return other->FEntries[static_cast<size_t>(i)].Item;
  }
  return std::shared_ptr<TScStorageItem>(Item);
}

void TScItemList::Add(TScStorageItem *Item, bool CheckDuplicates) {
  CheckItemClass(Item);
  Add(SharedOf(Item), CheckDuplicates);
}

void TScItemList::Add(const std::shared_ptr<TScStorageItem> &Item, bool CheckDuplicates) {
  CheckItemClass(Item.get());
  for (;;) {
    TScStorageList *old = Item->StorageList();
    auto *oldList = old && old != this ? dynamic_cast<TScItemList *>(old) : nullptr;
    // Lists before items, and two lists in address order: a move in each direction at once, or an
    // item leaving its list while another list takes it, never wait on each other.
    TCriticalSection *first = &FLock, *second = oldList ? &oldList->FLock : nullptr;
    if (second && second < first)
      std::swap(first, second);
    TGuard g1(*first);
    std::unique_lock<TCriticalSection> g2;
    if (second)
      g2 = std::unique_lock<TCriticalSection>(*second);
    // Here both lists are locked, so the check and the move that follows see one state.
    if (Item->StorageList() != old)
      continue; // it moved meanwhile: lock the lists it is in now
    // The name is checked and the item saved before it is attached, so a refused name or a failed
    // save leaves the item where it was.
    CheckName(Item->ItemName(), CheckDuplicates);
    Item->SetReady(true);
    SaveItem(Item.get());
    {
      TScItemLock il(*Item);
      // When another item list still has an entry for the object, that entry gets a clone, so the
      // old list keeps its own copy.
      if (oldList) {
        const int i = oldList->FindEntry(Item.get());
        if (i >= 0) {
          std::shared_ptr<TScStorageItem> copy(Item->Clone().release());
          AttachItem(copy.get(), oldList);
          oldList->FEntries[static_cast<size_t>(i)].Item = copy;
        }
      } else if (old && old != this) {
        old->DetachItem(Item.get());
      }
      AttachItem(Item.get(), this);
    }
    // Adding an item the list already holds only updates the entry's name, so no duplicate entry
    // appears.
    const int existing = FindEntry(Item.get());
    if (existing >= 0)
      FEntries[static_cast<size_t>(existing)].Name = Item->ItemName();
    else
      FEntries.push_back(TEntry{Item->ItemName(), Item});
    return;
  }
}

void TScItemList::Remove(TScStorageItem *Item) {
  if (!Item)
    return;
  // keep holds the last reference until the lock is released and the detach check below has run.
  std::shared_ptr<TScStorageItem> keep;
  {
    TGuard g(FLock);
    const int i = FindEntry(Item);
    if (i >= 0) {
      DeleteItem(Item);
      keep = std::move(FEntries[static_cast<size_t>(i)].Item);
      FEntries.erase(FEntries.begin() + i);
    }
  }
  if (Item->StorageList() == this)
    AttachItem(Item, nullptr);
}

// Works from the end and loads each item before Remove, so the storage's Delete always receives a
// loaded object; each pass erases one entry.
void TScItemList::Clear() {
  TGuard g(FLock);
  while (!FEntries.empty()) {
    std::shared_ptr<TScStorageItem> item = GetItemShared(static_cast<int>(FEntries.size()) - 1);
    Remove(item.get());
  }
}

void TScItemList::RenameItem(TScStorageItem *Item, const std::string &NewName) {
  if (!Item)
    throw EScError(seInvalidInputArgs);
  TGuard g(FLock);
  CheckName(NewName, true);
  const int i = FindEntry(Item);
  // An item not in the list is named and saved only when Ready, then gets a new entry. An entry
  // without a stored name is saved under the new name; otherwise the storage renames the stored
  // record.
  if (i < 0) {
    if (Item->Ready()) {
      SetItemNameDirect(Item, NewName);
      SaveItem(Item);
    }
    FEntries.push_back(TEntry{NewName, SharedOf(Item)});
    return;
  }
  if (Item->ItemName().empty()) {
    if (Item->Ready()) {
      SetItemNameDirect(Item, NewName);
      SaveItem(Item);
    }
  } else {
    RenameStoredItem(Item, NewName);
  }
  FEntries[static_cast<size_t>(i)].Name = NewName;
}

std::shared_ptr<TScStorageItem> TScItemList::FindItemShared(const std::string &Name) {
  TGuard g(FLock);
  const int i = FindName(Name);
  return i < 0 ? nullptr : GetItemShared(i);
}

TScStorageItem *TScItemList::ItemByName(const std::string &Name) {
  TScStorageItem *item = FindItem(Name);
  if (!item) {
    std::string type = GetItemClass()->ClassName();
    // Drops the first three characters of the class name, so "TScKey" is reported as "Key"; names
    // of three characters or fewer stay whole.
    type = type.size() > 3 ? type.substr(3) : type;
    throw ObjectNotFound(type, Name);
  }
  return item;
}

void TScItemList::GetNames(std::vector<std::string> &Names) const {
  TGuard g(FLock);
  Names.clear();
  for (const TEntry &e : FEntries)
    Names.push_back(e.Name);
}

// Loads every entry to compare, so each stored item is read once.
bool TScItemList::HasEqualItem(const TScStorageItem *Item) {
  TGuard g(FLock);
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (GetItemShared(static_cast<int>(i))->IsEqual(Item))
      return true;
  return false;
}

void TScItemList::CheckName(const std::string &Name, bool CheckDuplicates) {
  // An empty name passes only for a list without a storage.
  if (Name.empty()) {
    if (FStorage)
      throw EScError(seObjNameMissing);
    return;
  }
  if (FStorage)
    FStorage->CheckItemName(Name);
  if (CheckDuplicates && FindItem(Name))
    throw EScError(seDuplicateObjName);
}

void TScItemList::Refresh() {
  // A storage whose lists hold the only copy is never reread.
  if (!FStorage || FStorage->ListsHoldItems())
    return;
  FreeItems();
  std::vector<std::string> names;
  std::vector<std::shared_ptr<TScStorageItem>> items;
  FStorage->GetListedItems(GetItemClass(), names, items);
  TGuard g(FLock);
  for (size_t i = 0; i < names.size(); ++i) {
    // The storage may return fewer objects than names; those entries keep only the name and load
    // on first access.
    std::shared_ptr<TScStorageItem> item = i < items.size() ? items[i] : nullptr;
    if (item) {
      AttachItem(item.get(), this);
      SetItemNameDirect(item.get(), names[i]);
    }
    FEntries.push_back(TEntry{names[i], item});
  }
}

void TScItemList::FreeItems() {
  std::vector<TEntry> entries;
  {
    TGuard g(FLock);
    // Entries are swapped out under the lock and detached outside it. The list's references drop
    // when entries goes out of scope.
    entries.swap(FEntries);
  }
  // Items that others still hold leave the list.
  for (TEntry &e : entries)
    if (e.Item && e.Item->StorageList() == this)
      AttachItem(e.Item.get(), nullptr);
}

void TScItemList::MarkStale() {
  TGuard g(FLock);
  // Setting the flag first makes the next EnsureCurrent rebuild from the backing store.
  FStale = true;
  FreeItems();
}

void TScItemList::EnsureCurrent() {
  // The atomic load is a fast path. The exchange under the lock lets one caller alone refresh, and
  // a failed Refresh sets the flag again so the next call retries.
  if (!FStale.load())
    return;
  TGuard g(FLock);
  if (!FStale.exchange(false))
    return;
  try {
    Refresh();
  } catch (...) {
    FStale = true;
    throw;
  }
}

void TScItemList::CheckCanChange() {
  if (FStorage)
    FStorage->CheckCanChange();
}

void TScItemList::LoadItem(TScStorageItem *Item) {
  if (FStorage && Item)
    FStorage->Load(Item);
}

void TScItemList::SaveItem(TScStorageItem *Item) {
  if (FStorage && Item)
    FStorage->Save(Item);
}

void TScItemList::DeleteItem(TScStorageItem *Item) {
  if (FStorage && Item)
    FStorage->Delete(Item);
}

void TScItemList::RenameStoredItem(TScStorageItem *Item, const std::string &NewName) {
  // MustExist is the item's Ready flag.
  if (FStorage && Item)
    FStorage->Rename(Item, NewName, Item->Ready());
}

// Called by another list's Add when it takes an item out of this storage list.
void TScItemList::DetachItem(TScStorageItem *Item) {
  TGuard g(FLock);
  TScItemLock il(*Item);
  if (Item->StorageList() == this)
    AttachItem(Item, nullptr);
  const int i = FindEntry(Item);
  if (i < 0)
    return;
  // The entry keeps its name; the next GetItem loads a fresh object. The object itself lives on for
  // whoever called: when the list was its only owner, it is kept aside until the list goes.
  std::shared_ptr<TScStorageItem> item = std::move(FEntries[static_cast<size_t>(i)].Item);
  // When the list was the only owner, the object goes to FDetached. Entries made by
  // RegisterNewItem have the TNoDelete deleter, are owned by their creator, and are never kept.
  if (item.use_count() == 1 && !std::get_deleter<TNoDelete>(item))
    FDetached.push_back(std::move(item));
}

// The entry starts with an empty name and borrows the object without owning it.
void TScItemList::RegisterNewItem(TScStorageItem *Item) {
  TGuard g(FLock);
  // The creator keeps ownership of an item made with a list; the entry only refers to it.
  FEntries.push_back(TEntry{std::string(), std::shared_ptr<TScStorageItem>(Item, TNoDelete())});
}

} // namespace bigcommerce
