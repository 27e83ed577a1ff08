// Storages of keys, users, certificates and CRLs: the key and user lists, the abstract storage with
// its four lazily built lists, one lock over the backing store, the read-only rule, the SSH user
// checks and the PKCS #12 and certificate imports; the memory storage; and the stored item form
// (EncodeItemData, DecodeItemData, CreateItemCipher) the storage kinds write and read.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "certs/certificate.h"
#include "certs/crl_list.h"
#include "certs/storage_list.h"
#include "keys/sc_key.h"
#include "keys/ssh_algorithms.h"
#include "rtl/classes.h"
#include "rtl/streams.h"
#include "rtl/threads.h"

namespace bigcommerce {

class TScUser;
class TScUserList;
class TScStorage;

class TScKeyList : public TScItemList {
  BC_CLASS(TScKeyList, TScItemList)
public:
  explicit TScKeyList(IScItemStorage *Storage = nullptr) : TScItemList(Storage) {}
  const TClass *GetItemClass() const override { return TScKey::ClassInfo(); }
  std::string GetItemBaseName() const override { return "key"; }

  TScKey *GetKey(int Index) { return static_cast<TScKey *>(GetItem(Index)); }
  void SetKey(int Index, const TScKey *Value) { SetItem(Index, Value); }
  void CheckKeyName(const std::string &Name) { CheckName(Name, true); }
  TScKey *FindKey(const std::string &Name) { return static_cast<TScKey *>(FindItem(Name)); }
  TScKey *KeyByName(const std::string &Name) { return static_cast<TScKey *>(ItemByName(Name)); }
  void GetKeyNames(std::vector<std::string> &Names) const { GetNames(Names); }
};

using TScCheckUserPass =
    std::function<void(TObject *Sender, TScSSHClientInfo *ClientInfo, const std::string &Password, bool &Accept)>;
using TScCheckUserKey =
    std::function<void(TObject *Sender, TScSSHClientInfo *ClientInfo, TScKey *Key, bool &Accept)>;

class TScStorage : public TComponent, public IScItemStorage {
  BC_CLASS(TScStorage, TComponent)
public:
  explicit TScStorage(TComponent *AOwner = nullptr);
  ~TScStorage() override;

  virtual TScKeyList *GetKeys();
  virtual TScUserList *GetUsers();
  virtual TScCertificateList *GetCertificates();
  virtual TScCRLList *GetCRLs();
  // The CRL list shared with the caller.
  std::shared_ptr<TScCRLList> GetCRLsShared();
  // Forgets every cached item; the next getter rebuilds its list from the backing store. The list
  // objects stay: a list the getters returned lives as long as the storage.
  virtual void Invalidate();

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool StoreUserPassword() const { return FStoreUserPassword; }
  void SetStoreUserPassword(bool Value) { FStoreUserPassword = Value; }
  TScCheckUserPass OnCheckUserPass;
  TScCheckUserKey OnCheckUserKey;

  // IScItemStorage: the backing-store operations with the read-only check and the storage lock.
  void Load(TScStorageItem *Item) override;
  void Save(TScStorageItem *Item) override;
  void Delete(TScStorageItem *Item) override;
  void Rename(TScStorageItem *Item, const std::string &NewName, bool MustExist) override;
  void GetNames(const TClass *ItemClass, std::vector<std::string> &Names) override;
  void CheckCanChange() override { CheckReadOnly(); }
  void CheckItemName(const std::string &Name) override;
  void DeleteStorage();
  void CheckReadOnly() const;

  // Item names become file names: a name holding "/" or NUL, and the names "." and "..", are refused
  // (empty names are refused by the lists with their own error).
  static bool IsSafeItemName(const std::string &Name);
  // Raises seInvalidInputArg for a name IsSafeItemName refuses.
  static void CheckSafeItemName(const std::string &Name);

  void CheckUserPass(TScSSHClientInfo *ClientInfo, const std::string &Password, bool &Accept);
  void CheckUserKey(TScSSHClientInfo *ClientInfo, TScKey *Key, bool &Accept);

  void ImportFromPKCS12File(const std::string &FileName, const std::string &Password);
  void ImportFromPKCS12(TStream &Stream, const std::string &Password);
  void ImportCertificatesFromFile(const std::string &FileName, const std::string &NamePrefix);
  void ImportCertificatesFromStream(TStream &Stream, const std::string &NamePrefix);

  // The stored item form.
  static std::unique_ptr<TSymmetricAlgorithm> CreateItemCipher(TScSymmetricAlgorithm Algorithm,
                                                               const std::string &Password);
  static void EncodeItemData(TStream &Stream, TScStorageItem *Item, TScSymmetricAlgorithm Algorithm,
                             const std::string &Password);
  static void DecodeItemData(TStream &Stream, TScStorageItem *Item, TScSymmetricAlgorithm Algorithm,
                             const std::string &Password);
  // Whether records protected with the algorithm may be written: the item cipher has a fixed key per
  // password and a zero IV, so only the CBC ciphers keep records apart.
  static bool IsWritableItemCipher(TScSymmetricAlgorithm Algorithm);

  TCriticalSection &Lock() const { return FLock; }

protected:
  virtual void InternalLoad(TScStorageItem *Item) = 0;
  virtual void InternalSave(TScStorageItem *Item) = 0;
  virtual void InternalDelete(TScStorageItem *Item) = 0;
  virtual void InternalRename(TScStorageItem *Item, const std::string &NewName, bool MustExist) = 0;
  virtual void InternalGetNames(const TClass *ItemClass, std::vector<std::string> &Names) = 0;
  virtual void InternalDeleteStorage() = 0;
  mutable TCriticalSection FLock;
  std::shared_ptr<TScKeyList> FKeys;
  std::shared_ptr<TScUserList> FUsers;
  std::shared_ptr<TScCertificateList> FCertificates;
  std::shared_ptr<TScCRLList> FCRLs;
  bool FReadOnly = false;
  bool FStoreUserPassword = true;

private:
  template <class L> std::shared_ptr<L> LazyList(std::shared_ptr<L> &Field);
  // Runs Check under the user list's lock and the storage lock (in that order) with the login's user
  // (null when there is none or Accept is False on entry).
  void WithCheckedUser(TScSSHClientInfo *ClientInfo, bool Accept,
                       const std::function<void(const std::shared_ptr<TScUser> &)> &Check);
};

// A storage whose lists are the only copy of its items.
class TScMemoryStorage : public TScStorage {
  BC_CLASS(TScMemoryStorage, TScStorage)
public:
  explicit TScMemoryStorage(TComponent *AOwner = nullptr) : TScStorage(AOwner) {}
  bool ListsHoldItems() const override { return true; }
  // The lists hold the only copy of the items: they are kept (a ReadOnly change keeps them too).
  void Invalidate() override {}

protected:
  void InternalLoad(TScStorageItem *Item) override;
  void InternalSave(TScStorageItem *) override {}
  void InternalDelete(TScStorageItem *) override {}
  void InternalRename(TScStorageItem *, const std::string &, bool) override {}
  void InternalGetNames(const TClass *, std::vector<std::string> &) override {}
  void InternalDeleteStorage() override;
};

class TScStorageUtils {
public:
  TScStorageUtils() = delete;
  static void CheckUserPass(TScStorage *Storage, TScSSHClientInfo *ClientInfo, const std::string &Password,
                            bool &Accept) {
    Storage->CheckUserPass(ClientInfo, Password, Accept);
  }
  static void CheckUserKey(TScStorage *Storage, TScSSHClientInfo *ClientInfo, TScKey *Key, bool &Accept) {
    Storage->CheckUserKey(ClientInfo, Key, Accept);
  }
  static void Invalidate(TScStorage *Storage) { Storage->Invalidate(); }
};

// Makes the key text reader fall back to the stored record (done at start-up).
void InstallStoredKeyDecoder();

// The CRL handler body over a storage: its CRL list (none when the storage has none) and the
// process-wide CRL storage, as TScCRLList::ObtainCRL.
void ObtainCRL(TObject *Sender, TScStorage *Storage, bool AllowLoadCRLByHttp, const TProxyOptions *ProxyOptions,
               const TScGeneralNames &DistributionPointName, const TScObtainCRLEvent &OnObtainCRL, bool Update,
               std::shared_ptr<TScCRL> &CRL);

} // namespace bigcommerce
