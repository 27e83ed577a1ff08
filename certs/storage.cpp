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
  TScStorage::Invalidate();
}

// A list's lock is always taken before the storage's: the list is filled outside the storage lock and
// published under it (when two threads build it at once, the first published one stays).
template <class L> L *TScStorage::LazyList(std::shared_ptr<L> &Field) {
  {
    TGuard g(FLock);
    if (Field)
      return Field.get();
  }
  auto list = std::make_shared<L>(this);
  list->Refresh();
  TGuard g(FLock);
  if (!Field)
    Field = list;
  return Field.get();
}

TScKeyList *TScStorage::GetKeys() { return LazyList(FKeys); }
TScUserList *TScStorage::GetUsers() { return LazyList(FUsers); }
TScCertificateList *TScStorage::GetCertificates() { return LazyList(FCertificates); }
TScCRLList *TScStorage::GetCRLs() { return LazyList(FCRLs); }

std::shared_ptr<TScCRLList> TScStorage::GetCRLsShared() {
  GetCRLs();
  TGuard g(FLock);
  return FCRLs;
}

void TScStorage::Invalidate() {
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

void TScStorage::SetReadOnly(bool Value) {
  if (Value == FReadOnly)
    return;
  FReadOnly = Value;
  Invalidate();
}

void TScStorage::CheckReadOnly() const {
  if (FReadOnly)
    throw EScError(seChangingReadOnlyStorage, "Cannot change read-only storage");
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

// The user is looked up through its list (list, item, storage: the order of every list operation);
// the check and the handler then run under the storage lock.
std::shared_ptr<TScUser> TScStorage::FindCheckedUser(TScSSHClientInfo *ClientInfo, bool Accept) {
  if (!Accept)
    return nullptr;
  try {
    // The login's user name is the connection information's String2 (UserFirstString receives the
    // user's OSLogonText).
    return GetUsers()->FindUserShared(ClientInfo ? ClientInfo->String2 : std::string());
  } catch (const Exception &) {
    return nullptr;
  }
}

void TScStorage::CheckUserPass(TScSSHClientInfo *ClientInfo, const std::string &Password, bool &Accept) {
  std::shared_ptr<TScUser> user = FindCheckedUser(ClientInfo, Accept);
  TGuard g(FLock);
  if (Accept) {
    if (user)
      user->CheckUserPass(ClientInfo, Password, Accept);
    else
      Accept = false;
  }
  if (OnCheckUserPass)
    OnCheckUserPass(this, ClientInfo, Password, Accept);
}

void TScStorage::CheckUserKey(TScSSHClientInfo *ClientInfo, TScKey *Key, bool &Accept) {
  std::shared_ptr<TScUser> user = FindCheckedUser(ClientInfo, Accept);
  TGuard g(FLock);
  if (Accept) {
    if (user)
      user->CheckUserKey(ClientInfo, Key, Accept);
    else
      Accept = false;
  }
  if (OnCheckUserKey)
    OnCheckUserKey(this, ClientInfo, Key, Accept);
}

namespace {

// Moves the items of one bag kind into a list: equal items are skipped, names come from the friendly
// name (when the storage can keep it) or the list's base name with a counter.
void TakeBags(std::vector<std::unique_ptr<TScPKCS12Bag>> &Bags, TScItemList &List) {
  const std::string base = List.GetItemBaseName();
  for (auto &bag : Bags) {
    if (!bag->Item || List.HasEqualItem(bag->Item.get()))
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
