// The storage base, the memory storage and the imports into storages.
#include "certs/storage.h"

#include <mutex>

#include "certs/pkcs12.h"
#include "certs/sc_user.h"
#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

using TGuard = std::lock_guard<TCriticalSection>;

TScStorage::TScStorage(TComponent *AOwner) : TComponent(AOwner) {}

TScStorage::~TScStorage() {
  std::shared_ptr<TScKeyList> keys;
  std::shared_ptr<TScUserList> users;
  std::shared_ptr<TScCertificateList> certificates;
  std::shared_ptr<TScCRLList> crls;
  {
    TGuard g(FLock);
    keys.swap(FKeys);
    users.swap(FUsers);
    certificates.swap(FCertificates);
    crls.swap(FCRLs);
  }
  // The lists are freed outside the storage lock: a list takes its own lock first.
}

// A list's lock is always taken before the storage's: the list object is made and published under the
// storage lock, then filled under its own lock (EnsureCurrent). A list once made stays until the
// storage goes; Invalidate only empties it, so the pointers the getters return never dangle.
template <class L> std::shared_ptr<L> TScStorage::LazyList(std::shared_ptr<L> &Field) {
  std::shared_ptr<L> list;
  {
    TGuard g(FLock);
    if (!Field)
      Field = std::make_shared<L>(this);
    list = Field;
  }
  list->EnsureCurrent();
  return list;
}

TScKeyList *TScStorage::GetKeys() { return LazyList(FKeys).get(); }
TScUserList *TScStorage::GetUsers() { return LazyList(FUsers).get(); }
TScCertificateList *TScStorage::GetCertificates() { return LazyList(FCertificates).get(); }
TScCRLList *TScStorage::GetCRLs() { return LazyList(FCRLs).get(); }

std::shared_ptr<TScCRLList> TScStorage::GetCRLsShared() {
  GetCRLs();
  TGuard g(FLock);
  return FCRLs;
}

void TScStorage::Invalidate() {
  std::vector<std::shared_ptr<TScItemList>> lists;
  {
    TGuard g(FLock);
    lists = {FKeys, FUsers, FCertificates, FCRLs};
  }
  // Outside the storage lock: a list takes its own lock first.
  for (const auto &list : lists)
    if (list)
      list->MarkStale();
}

void TScStorage::SetReadOnly(bool Value) {
  if (Value == FReadOnly)
    return;
  FReadOnly = Value;
  Invalidate();
}

void TScStorage::CheckReadOnly() const {
  if (FReadOnly)
    throw EScError(seChangingReadOnlyStorage);
}

bool TScStorage::IsSafeItemName(const std::string &Name) {
  return Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

void TScStorage::CheckItemName(const std::string &Name) {
  CheckSafeItemName(Name);
}

void TScStorage::CheckSafeItemName(const std::string &Name) {
  if (!Name.empty() && !IsSafeItemName(Name))
    throw EScError(seInvalidInputArg, "Invalid item name: a name cannot hold \"/\" or NUL, nor be \".\" or \"..\"");
}

void TScStorage::Load(TScStorageItem *Item) {
  TGuard g(FLock);
  InternalLoad(Item);
}

void TScStorage::Save(TScStorageItem *Item) {
  CheckReadOnly();
  CheckItemName(Item->ItemName());
  TGuard g(FLock);
  InternalSave(Item);
}

void TScStorage::Delete(TScStorageItem *Item) {
  CheckReadOnly();
  TGuard g(FLock);
  InternalDelete(Item);
}

void TScStorage::Rename(TScStorageItem *Item, const std::string &NewName, bool MustExist) {
  CheckReadOnly();
  CheckItemName(NewName);
  TGuard g(FLock);
  InternalRename(Item, NewName, MustExist);
}

void TScStorage::GetNames(const TClass *ItemClass, std::vector<std::string> &Names) {
  TGuard g(FLock);
  Names.clear();
  InternalGetNames(ItemClass, Names);
}

// Each storage kind takes the storage lock around its own backing-store work: clearing lists takes the
// list locks first.
void TScStorage::DeleteStorage() {
  CheckReadOnly();
  InternalDeleteStorage();
}

// Both checks run with the user list's lock and then the storage lock held (the order of every list
// operation), so neither the look-up nor the check nor the handler meets an invalidation half done.
void TScStorage::WithCheckedUser(TScSSHClientInfo *ClientInfo, bool Accept,
                                 const std::function<void(const std::shared_ptr<TScUser> &)> &Check) {
  std::shared_ptr<TScUserList> users;
  if (Accept) {
    try {
      GetUsers();
      TGuard g(FLock);
      users = FUsers;
    } catch (const Exception &) {
      users.reset(); // a storage without users finds nobody
    }
  }
  std::unique_lock<TCriticalSection> listLock;
  if (users)
    listLock = std::unique_lock<TCriticalSection>(users->Lock());
  TGuard g(FLock);
  std::shared_ptr<TScUser> user;
  if (users) {
    try {
      // The login's user name is the connection information's String2 (UserFirstString receives the
      // user's OSLogonText).
      users->EnsureCurrent();
      user = users->FindUserShared(ClientInfo ? ClientInfo->String2 : std::string());
    } catch (const Exception &) {
      user.reset();
    }
  }
  Check(user);
}

void TScStorage::CheckUserPass(TScSSHClientInfo *ClientInfo, const std::string &Password, bool &Accept) {
  WithCheckedUser(ClientInfo, Accept, [&](const std::shared_ptr<TScUser> &User) {
    if (Accept) {
      if (User)
        User->CheckUserPass(ClientInfo, Password, Accept);
      else
        Accept = false;
    }
    if (OnCheckUserPass)
      OnCheckUserPass(this, ClientInfo, Password, Accept);
  });
}

void TScStorage::CheckUserKey(TScSSHClientInfo *ClientInfo, TScKey *Key, bool &Accept) {
  WithCheckedUser(ClientInfo, Accept, [&](const std::shared_ptr<TScUser> &User) {
    if (Accept) {
      if (User)
        User->CheckUserKey(ClientInfo, Key, Accept);
      else
        Accept = false;
    }
    if (OnCheckUserKey)
      OnCheckUserKey(this, ClientInfo, Key, Accept);
  });
}

namespace {

// Whether the list already stores the item: an equal item, or a certificate with the same encoding
// (a certificate read back from a storage holds no private key, so it never equals one imported with
// its key).
bool HoldsSameContent(TScItemList &List, TScStorageItem *Item) {
  std::lock_guard<TCriticalSection> g(List.Lock());
  if (List.HasEqualItem(Item))
    return true;
  auto *cert = dynamic_cast<TScCertificate *>(Item);
  if (!cert)
    return false;
  const TBytes der = cert->GetRawData();
  for (int i = 0; i < List.Count(); ++i) {
    auto *stored = dynamic_cast<TScCertificate *>(List.GetItem(i));
    if (stored && stored->GetRawData().Equals(der))
      return true;
  }
  return false;
}

// Moves the items of one bag kind into a list: items the list already stores are skipped, names come
// from the friendly name (when the storage can keep it) or the list's base name with a counter.
void TakeBags(std::vector<std::unique_ptr<TScPKCS12Bag>> &Bags, TScItemList &List) {
  const std::string base = List.GetItemBaseName();
  for (auto &bag : Bags) {
    if (!bag->Item || HoldsSameContent(List, bag->Item.get()))
      continue;
    std::string candidate = Trim(bag->FriendlyName);
    if (candidate.empty() || !TScStorage::IsSafeItemName(candidate))
      candidate = base + "0";
    for (int n = 1; List.FindItem(candidate); ++n)
      candidate = base + std::to_string(n);
    std::shared_ptr<TScStorageItem> item(bag->Item.release());
    item->SetItemName(candidate);
    List.Add(item, true);
  }
}

} // namespace

void TScStorage::ImportFromPKCS12File(const std::string &FileName, const std::string &Password) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  ImportFromPKCS12(f, Password);
}

void TScStorage::ImportFromPKCS12(TStream &Stream, const std::string &Password) {
  TScPKCS12Processor p;
  p.ImportFromStream(Stream, Password);
  TakeBags(p.Keys, *GetKeys());
  TakeBags(p.Certificates, *GetCertificates());
  TakeBags(p.CRLs, *GetCRLs());
}

void TScStorage::ImportCertificatesFromFile(const std::string &FileName, const std::string &NamePrefix) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  std::string prefix = NamePrefix;
  if (prefix.empty())
    prefix = ChangeFileExt(ExtractFileName(FileName), "") + "_";
  ImportCertificatesFromStream(f, prefix);
}

void TScStorage::ImportCertificatesFromStream(TStream &Stream, const std::string &NamePrefix) {
  for (int i = 0; Stream.Position() < Stream.Size(); ++i) {
    // Blank lines and other text between PEM blocks end the stream quietly.
    const int64_t at = Stream.Position();
    std::string rest(static_cast<size_t>(std::min<int64_t>(Stream.Size() - at, 4096)), '\0');
    Stream.ReadBuffer(rest.data(), static_cast<int64_t>(rest.size()));
    Stream.SetPosition(at);
    if (Trim(rest).empty())
      break;
    auto cert = std::make_shared<TScCertificate>();
    cert->SetItemName(NamePrefix + std::to_string(i));
    cert->ImportFromStream(Stream, std::string());
    GetCertificates()->Add(cert, true);
  }
}

void TScMemoryStorage::InternalLoad(TScStorageItem *Item) {
  throw ObjectNotFound(Item->GetTypeName(), Item->ItemName());
}

void TScMemoryStorage::InternalDeleteStorage() {
  GetKeys()->Clear();
  GetUsers()->Clear();
  GetCertificates()->Clear();
  GetCRLs()->Clear();
}

void ObtainCRL(TObject *Sender, TScStorage *Storage, bool AllowLoadCRLByHttp, const TProxyOptions *ProxyOptions,
               const TScGeneralNames &DistributionPointName, const TScObtainCRLEvent &OnObtainCRL, bool Update,
               std::shared_ptr<TScCRL> &CRL) {
  std::shared_ptr<TScCRLList> crls;
  if (Storage) {
    try {
      crls = Storage->GetCRLsShared();
    } catch (const Exception &) {
      crls.reset(); // a storage without CRLs counts as not found
    }
  }
  TScCRLList::ObtainCRL(Sender, crls.get(), AllowLoadCRLByHttp, ProxyOptions, DistributionPointName, OnObtainCRL,
                        Update, CRL);
}

} // namespace bigcommerce
