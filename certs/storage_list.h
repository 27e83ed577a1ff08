// The list of one kind of storage item: names mapped to item objects that are created and loaded on
// first use, over an optional backing store. Certificates and CRLs have their lists here; the storages
// implement IScItemStorage and hand their lists to it.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "keys/storage_item.h"

namespace bigcommerce {

// What a list needs of the storage behind it (a storage's Load, Save, Delete, Rename and GetNames with
// their read-only checks and lock).
class IScItemStorage {
public:
  virtual ~IScItemStorage() = default;
  // Fills the item from the backing store and makes it Ready (or raises the store's not-found error).
  virtual void Load(TScStorageItem *Item) = 0;
  virtual void Save(TScStorageItem *Item) = 0;
  virtual void Delete(TScStorageItem *Item) = 0;
  virtual void Rename(TScStorageItem *Item, const std::string &NewName, bool MustExist) = 0;
  // The names of the stored items of the class, in the store's order.
  virtual void GetNames(const TClass *ItemClass, std::vector<std::string> &Names) = 0;
  // The names with the objects the store already made for them (null where it made none): a store
  // that loads its items while listing them (the keychain) hands them over here.
  virtual void GetListedItems(const TClass *ItemClass, std::vector<std::string> &Names,
                              std::vector<std::shared_ptr<TScStorageItem>> &Items) {
    GetNames(ItemClass, Names);
    Items.assign(Names.size(), nullptr);
  }
  // Refuses a change (a read-only storage).
  virtual void CheckCanChange() {}
  // Refuses a name the store cannot keep.
  virtual void CheckItemName(const std::string &) {}
  // True when the lists are the only copy of the items (a memory storage): Refresh keeps them.
  virtual bool ListsHoldItems() const { return false; }
};

// seObjectNotFound, the code's text ("<type> "<name>" not found") filled with the type and item names.
inline EScError ObjectNotFound(const std::string &TypeName, const std::string &Name) {
  return EScError::CreateFmt(seObjectNotFound, {TypeName, Name});
}

class TScItemList : public TScStorageList {
  BC_CLASS(TScItemList, TScStorageList)
public:
  explicit TScItemList(IScItemStorage *Storage = nullptr) : FStorage(Storage) {}
  ~TScItemList() override;
  TScItemList(const TScItemList &) = delete;
  TScItemList &operator=(const TScItemList &) = delete;

  virtual const TClass *GetItemClass() const = 0;
  // The stem of generated item names ("crt", "crl").
  virtual std::string GetItemBaseName() const = 0;

  IScItemStorage *Storage() const { return FStorage; }
  int Count() const;
  // The item at Index, created and loaded on first use; it stays the list's (shared with holders of
  // the shared form).
  TScStorageItem *GetItem(int Index) { return GetItemShared(Index).get(); }
  std::shared_ptr<TScStorageItem> GetItemShared(int Index);
  // Copies the content of Item into the item at Index.
  void SetItem(int Index, const TScStorageItem *Item);
  int IndexOf(const TScStorageItem *Item) const;
  // Takes Item into the list: checks class and name, loads it when needed, saves it to this list's
  // storage; an item of another list leaves a copy there under its name.
  void Add(const std::shared_ptr<TScStorageItem> &Item, bool CheckDuplicates);
  // The raw form takes ownership of an item that no owner holds; an item of another list of this
  // kind is taken over from it.
  void Add(TScStorageItem *Item, bool CheckDuplicates) override;
  // Deletes the stored item and forgets it; the object lives on for whoever holds it.
  void Remove(TScStorageItem *Item);
  void Clear();
  void RenameItem(TScStorageItem *Item, const std::string &NewName) override;
  TScStorageItem *FindItem(const std::string &Name) { return FindItemShared(Name).get(); }
  std::shared_ptr<TScStorageItem> FindItemShared(const std::string &Name);
  // seObjectNotFound "%s "%s" not found" for a missing name.
  TScStorageItem *ItemByName(const std::string &Name);
  void GetNames(std::vector<std::string> &Names) const;
  bool HasEqualItem(const TScStorageItem *Item);
  void CheckName(const std::string &Name, bool CheckDuplicates);
  // Rebuilds the entries from the storage's names (not for a storage whose lists hold the items).
  void Refresh();
  // Forgets every object; nothing is deleted from the storage.
  void FreeItems();
  // Forgets every object and has the next EnsureCurrent rebuild the entries from the storage; the list
  // object itself stays valid for whoever holds it.
  void MarkStale();
  // Rebuilds the entries (Refresh, under the list lock) when the list was marked stale or never filled.
  void EnsureCurrent();
  // The list lock: taken before the storage lock.
  TCriticalSection &Lock() const { return FLock; }
  void CheckCanChange();

  // The storage calls; each does nothing without a storage or item.
  void LoadItem(TScStorageItem *Item) override;
  void SaveItem(TScStorageItem *Item) override;
  void DeleteItem(TScStorageItem *Item);
  void RenameStoredItem(TScStorageItem *Item, const std::string &NewName);
  void DetachItem(TScStorageItem *Item) override;
  void RegisterNewItem(TScStorageItem *Item) override;

protected:
  // Creates an empty item of the list's class (no list).
  std::shared_ptr<TScStorageItem> NewItem() const;

private:
  struct TEntry {
    std::string Name;
    std::shared_ptr<TScStorageItem> Item;
  };
  // The deleter of entries that refer to an item without owning it.
  struct TNoDelete {
    void operator()(TScStorageItem *) const {}
  };
  IScItemStorage *FStorage;
  mutable TCriticalSection FLock;
  std::vector<TEntry> FEntries;
  std::vector<std::shared_ptr<TScStorageItem>> FDetached;
  std::atomic<bool> FStale{true};

  int FindEntry(const TScStorageItem *Item) const;
  int FindName(const std::string &Name) const;
  std::shared_ptr<TScStorageItem> SharedOf(TScStorageItem *Item);
  void CheckItemClass(const TScStorageItem *Item) const;
};

} // namespace bigcommerce
