// The base of everything a key storage keeps (keys here; users, certificates and CRLs above): the item
// lock, the Ready flag with loading on demand through the owning list, naming, copying, and the two
// text helpers the item formats share (the armour-body extractor and the wrapped-line writer).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/sc_errors.h"
#include "rtl/classes.h"
#include "rtl/dynarray.h"
#include "rtl/streams.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TScStorageItem;

// What an item needs of the list that holds it. The storage lists (certs/) implement it; the item
// only ever calls these operations, so the key object stands without any storage.
class TScStorageList : public TObject {
  BC_CLASS(TScStorageList, TObject)
public:
  // Asks the storage to load the item's content (it sets the item Ready when it can).
  virtual void LoadItem(TScStorageItem *Item) = 0;
  // Writes the item to the storage.
  virtual void SaveItem(TScStorageItem *Item) = 0;
  // Takes the item into this list (it may come from another list); the list attaches it.
  virtual void Add(TScStorageItem *Item, bool CheckDuplicates) = 0;
  // The item leaves this list: its entry keeps the name and forgets the object. Takes the list lock
  // and then the item lock (the one order of the two everywhere) and clears the item's list when it
  // is still this one.
  virtual void DetachItem(TScStorageItem *Item) = 0;
  // Renames the item's entry (and its stored copy).
  virtual void RenameItem(TScStorageItem *Item, const std::string &NewName) = 0;
  // Registers an item created with this list under an empty name (nothing is checked or saved).
  virtual void RegisterNewItem(TScStorageItem *Item) = 0;

protected:
  // For the lists: sets the item's list field without any of SetStorageList's work.
  static void AttachItem(TScStorageItem *Item, TScStorageList *List);
  static void SetItemNameDirect(TScStorageItem *Item, const std::string &Name);
};

// Items held by shared pointers are known as such (an item added through its raw pointer is then
// shared with its holders, never owned twice).
class TScStorageItem : public TPersistent, public std::enable_shared_from_this<TScStorageItem> {
  BC_CLASS(TScStorageItem, TPersistent)
public:
  // A detached item when StorageList is nil; otherwise the list registers it (Add is not run).
  explicit TScStorageItem(TScStorageList *AStorageList = nullptr);
  ~TScStorageItem() override;
  TScStorageItem(const TScStorageItem &) = delete;
  TScStorageItem &operator=(const TScStorageItem &) = delete;

  // Slots, in this order.
  virtual void SetItemName(const std::string &NewName);
  virtual void SetStorageList(TScStorageList *Value);
  virtual void SaveChanges();
  virtual void AssignData(const TScStorageItem *Source);
  virtual void FreeData();
  // The virtual constructor: a new empty item of the receiver's class.
  virtual std::unique_ptr<TScStorageItem> CreateItem(TScStorageList *AStorageList) const;
  virtual bool IsEqual(const TScStorageItem *Item) const;

  const std::string &ItemName() const { return FItemName; }
  TScStorageList *StorageList() const { return FStorageList.load(); }
  bool Ready() const { return FReady; }
  bool Loading() const { return FLoading; }
  void SetLoading(bool Value) { FLoading = Value; }

  // Value False frees the content; True loads it through the list (seStorageNoSet without one, or
  // when the list leaves the item not ready).
  void SetReady(bool Value);
  // SetReady(True), then seObjNotReady naming the class when still not ready.
  void CheckReady();
  // Same class: SetReady(False), AssignData, SaveChanges; otherwise TPersistent's rule.
  void Assign(const TPersistent *Source) override;
  std::unique_ptr<TScStorageItem> Clone() const;
  // The class name without its first three characters ("TScKey" gives "Key").
  std::string GetTypeName() const;

  // The re-entrant item lock that guards the content.
  TCriticalSection &Lock() const { return FLock; }

  // The text between "-----BEGIN <Label>-----" and its END line, trimmed of blanks and control
  // characters; EndPos is the 1-based position after the END line (0 and '' without a BEGIN line).
  static std::string GetPEMBody(const std::string &Text, const std::string &Label, int32_t &EndPos);
  // Lines of LineLength bytes each ended by LF; with Continuation every full line ends with "\".
  // LineLength must lie in 1..65535 (2..65535 with Continuation).
  void WriteWrappedText(TStream &Stream, const TBytes &Data, int32_t LineLength, bool Continuation);

protected:
  // Marks the content present without asking the storage (for importers that just filled it).
  void SetReadyDirect(bool Value) { FReady = Value; }

private:
  friend class TScStorageList;
  std::atomic<TScStorageList *> FStorageList{nullptr};
  mutable TCriticalSection FLock;
  std::string FItemName;
  bool FReady = false;
  bool FLoading = false;
  TBytes WorkBuffer;
};

// Holds an item lock for a scope.
class TScItemLock {
public:
  explicit TScItemLock(const TScStorageItem &Item) : L(Item.Lock()) { L.Enter(); }
  ~TScItemLock() { L.Leave(); }
  TScItemLock(const TScItemLock &) = delete;
  TScItemLock &operator=(const TScItemLock &) = delete;

private:
  TCriticalSection &L;
};

} // namespace bigcommerce
