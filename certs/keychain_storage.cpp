// The keychain storage over the system CA bundle and over folders of our own.
#include "certs/keychain_storage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "certs/crl_list.h"
#include "certs/file_storage.h"
#include "rtl/memory.h"
#include "rtl/startup.h"
#include "rtl/system.h"

namespace bigcommerce {

using TGuard = std::lock_guard<TCriticalSection>;

namespace {

// errSecItemNotFound (-25300) as the keychain reports it.
[[noreturn]] void RaiseItemNotFound() {
  // Used both for names missing from the bundle and for unreadable, empty or unsafely named
  // keychain files, so callers see one error for all of them.
  throw EScError(seCSPError, "The specified item could not be found in the keychain.");
}

[[noreturn]] void RaiseNotOverridden() {
  throw EScError(seNotOverriddenMethod, "Method must be overridden in the inherited class");
}

// The whole file, or false when it cannot be read (or is larger than Limit).
bool ReadWholeFile(const std::string &File, int64_t Limit, TBytes &Data) {
  // Any stream exception, such as a missing file or a read error, becomes false instead of
  // propagating.
  try {
    TFileStream f(File, fmOpenRead | fmShareDenyWrite);
    const int64_t size = f.Size();
    // A file larger than Limit is refused before any buffer is allocated for it.
    if (size > Limit)
      return false;
    Data.SetLength(static_cast<size_t>(size));
    // A zero-length file yields empty Data with no read.
    if (size)
      f.ReadBuffer(Data.data(), size);
    return true;
  } catch (const Exception &) {
    return false;
  }
}

// The certificates of a PEM bundle, each with its subject text as the name.
void ReadBundle(std::vector<std::string> &Names, std::vector<std::shared_ptr<TScStorageItem>> &Items) {
  // The bundle is capped at 64 MiB. An unreadable or oversized bundle leaves both lists unchanged,
  // which callers see as no certificates.
  TBytes data;
  if (!ReadWholeFile(TScCryptoAPIStorage::SystemBundlePath(), 64 * 1024 * 1024, data))
    return;
  TMemoryStream s;
  // The stream holds the whole bundle, so each certificate is imported by moving to the offset of
  // its marker.
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.Length()));
  const std::string text(reinterpret_cast<const char *>(data.data()), data.Length());
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  // The search resumes just past each marker. Certificates whose import fails are skipped, so
  // Names and Items stay equal in length and aligned by index.
  for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + begin.size())) {
    s.SetPosition(static_cast<int64_t>(at));
    auto cert = std::make_shared<TScCertificate>();
    try {
      cert->ImportFromStream(s);
      Names.push_back(cert->GetSubject());
      Items.push_back(cert);
    } catch (const Exception &) {
      // An unreadable block is left out.
    }
  }
}

std::mutex RootLock;
std::shared_ptr<TScCryptoAPIStorage> RootStorage;

// The storage is built before the lock is taken, so the lock is held only for the store.
void CreateRootStorage() {
  auto s = std::make_shared<TScCryptoAPIStorage>();
  s->SetKeychainPath(TScCryptoAPIStorage::SystemRootKeychain);
  std::lock_guard<std::mutex> g(RootLock);
  RootStorage = s;
}

void FreeRootStorage() {
  // s is declared before the guard, so it is destroyed after the lock is released: the old storage
  // is freed outside RootLock.
  std::shared_ptr<TScCryptoAPIStorage> s;
  std::lock_guard<std::mutex> g(RootLock);
  s.swap(RootStorage);
}

} // namespace

// Registers creation and release of the shared root storage with the library's start-up and
// shutdown sequence.
BC_STARTUP(certs_system_root_keychain, sbPki + 520, CreateRootStorage, FreeRootStorage);

std::shared_ptr<TScCryptoAPIStorage> SystemRootStorage() {
  std::lock_guard<std::mutex> g(RootLock);
  // Recreates the storage if it is asked for before start-up has run or after FreeRootStorage has
  // cleared it.
  if (!RootStorage) {
    RootStorage = std::make_shared<TScCryptoAPIStorage>();
    RootStorage->SetKeychainPath(TScCryptoAPIStorage::SystemRootKeychain);
  }
  return RootStorage;
}

std::string TScCryptoAPIStorage::SystemBundlePath() {
  const char *env = std::getenv("SSL_CERT_FILE");
  // An unset or empty SSL_CERT_FILE falls back to the fixed bundle path.
  return env && *env ? env : "/etc/ssl/certs/ca-certificates.crt";
}

std::string TScCryptoAPIStorage::KeychainPath() const {
  TGuard g(FLock);
  return FKeychainPath;
}

void TScCryptoAPIStorage::SetKeychainPath(const std::string &Value) {
  {
    TGuard g(FLock);
    // Setting the same path again returns early, so cached items are not invalidated.
    if (Value == FKeychainPath)
      return;
    FKeychainPath = Value;
  }
  // Invalidation runs after the lock is released.
  Invalidate();
}

void TScCryptoAPIStorage::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TScCryptoAPIStorage *>(Dest)) {
    d->FReadOnly = FReadOnly;
    // The path goes through SetKeychainPath, so the target's cached items are invalidated when its
    // path changes.
    d->SetKeychainPath(KeychainPath());
    return;
  }
  TScStorage::AssignTo(Dest);
}

TScUserList *TScCryptoAPIStorage::GetUsers() {
  throw EScError(seCryptoAPIStorageNotSupportUsers, "TScCryptoAPIStorage does not support the Users list");
}

TScCRLList *TScCryptoAPIStorage::GetCRLs() {
  throw EScError(seCryptoAPIStorageNotSupportCRLs, "TScCryptoAPIStorage does not support the CRLs list");
}

void TScCryptoAPIStorage::Invalidate() {
  TScStorage::Invalidate();
}

void TScCryptoAPIStorage::CheckCanChange() {
  CheckReadOnly();
  // The system root view refuses every change, even when the storage is not marked read-only.
  if (IsSystemRoot())
    throw EScError(seChangingReadOnlyStorage);
}

std::string TScCryptoAPIStorage::Folder() {
  TGuard g(FLock);
  // The default folder is resolved on first use and written into FKeychainPath. From then on
  // KeychainPath returns this folder instead of the empty string.
  if (FKeychainPath.empty()) {
    const std::string home = CRLHomeFolder();
    if (home.empty())
      throw EScError(seCSPError, "The user has no home folder for the default keychain");
    FKeychainPath = home + "/.bigcommerce/keychain";
  }
  return FKeychainPath;
}

void TScCryptoAPIStorage::GetListedItems(const TClass *ItemClass, std::vector<std::string> &Names,
                                         std::vector<std::shared_ptr<TScStorageItem>> &Items) {
  TGuard g(FLock);
  Names.clear();
  Items.clear();
  // Non-certificate classes get names only; each Items entry is null.
  if (ItemClass != TScCertificate::ClassInfo()) {
    InternalGetNames(ItemClass, Names);
    Items.assign(Names.size(), nullptr);
    return;
  }
  if (IsSystemRoot()) {
    ReadBundle(Names, Items);
    return;
  }
  // Each named certificate is read as DER from <name>.crt. A file that is unreadable or does not
  // give a ready certificate leaves a null at that index, so Items still lines up with Names.
  InternalGetNames(ItemClass, Names);
  for (const std::string &n : Names) {
    auto cert = std::make_shared<TScCertificate>();
    TBytes der;
    if (ReadWholeFile(Folder() + "/" + n + ".crt", TScCertificate::MaxImportSize, der))
      cert->SetRawData(der);
    Items.push_back(cert->Ready() ? cert : nullptr);
  }
}

void TScCryptoAPIStorage::InternalGetNames(const TClass *ItemClass, std::vector<std::string> &Names) {
  // Only keys and certificates are kept; any other class raises seNotOverriddenMethod.
  if (ItemClass != TScKey::ClassInfo() && ItemClass != TScCertificate::ClassInfo())
    RaiseNotOverridden();
  if (IsSystemRoot()) {
    // The bundle view has no keys, so asking it for key names returns nothing.
    if (ItemClass == TScCertificate::ClassInfo()) {
      std::vector<std::shared_ptr<TScStorageItem>> items;
      ReadBundle(Names, items);
    }
    return;
  }
  const std::string dir = Folder();
  const std::string ext = ItemClass == TScKey::ClassInfo() ? ".key" : ".crt";
  DIR *d = ::opendir(dir.c_str());
  // A folder that does not exist yet yields no names rather than an error.
  if (!d)
    return;
  while (dirent *e = ::readdir(d)) {
    const std::string n = e->d_name;
    // The name must be longer than the extension, so a bare ".crt" is skipped. For example,
    // "root.crt" is listed as "root".
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
      Names.push_back(n.substr(0, n.size() - ext.size()));
  }
  ::closedir(d);
}

void TScCryptoAPIStorage::InternalLoad(TScStorageItem *Item) {
  auto *key = dynamic_cast<TScKey *>(Item);
  auto *cert = dynamic_cast<TScCertificate *>(Item);
  if (!key && !cert)
    RaiseNotOverridden();
  if (IsSystemRoot()) {
    if (cert) {
      std::vector<std::string> names;
      std::vector<std::shared_ptr<TScStorageItem>> items;
      ReadBundle(names, items);
      // Bundle names are subject texts, so the first certificate whose subject equals the item
      // name is taken. Any other miss, and any key, raises item-not-found.
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == Item->ItemName()) {
          cert->SetRawData(static_cast<TScCertificate *>(items[i].get())->GetRawData());
          return;
        }
    }
    RaiseItemNotFound();
  }
  TBytes data;
  const std::string file = Folder() + "/" + Item->ItemName() + (key ? ".key" : ".crt");
  // The name checks come first and short-circuit, so an empty or unsafe name never reaches the
  // file system.
  if (Item->ItemName().empty() || !TScStorage::IsSafeItemName(Item->ItemName()) ||
      !ReadWholeFile(file, TScCertificate::MaxImportSize, data) || data.empty())
    RaiseItemNotFound();
  if (cert) {
    cert->SetRawData(data);
    return;
  }
  TMemoryStream s;
  s.WriteBuffer(data.data(), static_cast<int64_t>(data.Length()));
  s.SetPosition(0);
  // The key bytes are wiped once they are copied into the stream, before import.
  SecureZero(data);
  key->ImportFromStreamNoComment(s, std::string());
}

void TScCryptoAPIStorage::InternalSave(TScStorageItem *Item) {
  // Runs before any type or name check, so a read-only or system-root storage refuses every save.
  CheckCanChange();
  auto *key = dynamic_cast<TScKey *>(Item);
  auto *cert = dynamic_cast<TScCertificate *>(Item);
  if (!key && !cert)
    RaiseNotOverridden();
  if (Item->ItemName().empty())
    throw EScError(seNullName);
  const std::string dir = Folder();
  if (!ForceDirectories(dir))
    throw EInOutError("Cannot create the folder " + dir);
  TBytes data;
  if (key) {
    if (key->GetIsPrivate()) {
      // Private keys are stored as PKCS #8; public keys are stored as the bytes ExportToStream
      // writes.
      key->ExportPKCS8(data);
    } else {
      TMemoryStream s;
      key->ExportToStream(s, true, std::string(), saAES256_cbc, kfPKCS1, std::string());
      data.SetLength(static_cast<size_t>(s.Size()));
      std::memcpy(data.data(), s.Memory(), data.Length());
    }
    if (data.empty())
      throw EScError(seBadKeyData, "Could not import key from the data: empty key data");
  } else {
    data = cert->GetRawData();
    if (data.empty())
      throw EScError(seNonCertificate, "Data does not contain a certificate");
  }
  // The item keeps its name: the file is named after it.
  ReplaceFile(dir + "/" + Item->ItemName() + (key ? ".key" : ".crt"), data.data(), data.Length());
  // The key or certificate bytes are wiped after the file is written.
  SecureZero(data);
}

void TScCryptoAPIStorage::InternalDelete(TScStorageItem *) {
  RaiseNotOverridden();
}

void TScCryptoAPIStorage::InternalRename(TScStorageItem *, const std::string &, bool) {
  RaiseNotOverridden();
}

void TScCryptoAPIStorage::InternalDeleteStorage() {
  // Clears the in-memory key list and invalidates the cache.
  GetKeys()->Clear();
  Invalidate();
}

void TScKeyUtils::SetRSAData(TScKey *Key, const TScRSAData &Data) {
  if (!Key)
    throw EScError(seInvalidInputArgs);
  // Checked before any copy or lock, so a record missing its modulus or public exponent leaves Key
  // untouched.
  if (!Data.PublicModulus || !Data.PublicExponent)
    TScKey::RaiseBrokenKey();
  // Deep copies: the key never shares TBigInteger objects with Data, and an absent component stays
  // null.
  auto copy = [](const std::unique_ptr<TBigInteger> &V) {
    return V ? std::make_unique<TBigInteger>(*V) : std::unique_ptr<TBigInteger>();
  };
  TScRSAData fresh;
  fresh.D = copy(Data.D);
  fresh.P = copy(Data.P);
  fresh.Q = copy(Data.Q);
  fresh.InverseQ = copy(Data.InverseQ);
  fresh.DP = copy(Data.DP);
  fresh.DQ = copy(Data.DQ);
  fresh.PublicExponent = copy(Data.PublicExponent);
  fresh.PublicModulus = copy(Data.PublicModulus);
  // Under the item lock the key is marked not ready, emptied, given the new components and marked
  // loaded as RSA, in that order.
  TScItemLock lock(*Key);
  Key->SetReady(false);
  Key->FreeData();
  Key->RSAData() = std::move(fresh);
  Key->SetLoaded(aaRSA);
}

} // namespace bigcommerce
