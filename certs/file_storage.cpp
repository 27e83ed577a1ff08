// The file storage.
#include "certs/file_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "certs/sc_user.h"
#include "rtl/memory.h"
#include "rtl/startup.h"
#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

using TGuard = std::lock_guard<TCriticalSection>;

namespace {

// The folder is a function-local static, so the string exists before the start-up step writes it.
std::string &KeptFolder() {
  static std::string folder;
  return folder;
}

// This records the working folder at start-up; GetStorageDir resolves paths starting with '.'
// against it, not against the folder current at call time.
void KeepStartFolder() { KeptFolder() = GetCurrentDir(); }
void ForgetStartFolder() {}

[[noreturn]] void RaiseOSError(const std::string &What, const std::string &File, int Error) {
  // The message joins What, File and the system's text for Error, for example "Cannot delete
  // /x/a.crl: Permission denied".
  throw EInOutError(What + " " + File + ": " + std::strerror(Error));
}

std::string JoinPath(const std::string &Dir, const std::string &Name) {
  // An empty Dir gives a path at the root: JoinPath("", "a") is /a, which matches InternalGetNames
  // reading / for an empty folder.
  if (!Dir.empty() && Dir.back() == '/')
    return Dir + Name;
  return Dir + "/" + Name;
}

std::string LowerAscii(std::string S) {
  // Only ASCII letters are folded; every other byte is left as it is.
  for (char &c : S)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// Writes all of Data to the descriptor; false with errno on a short or failed write.
bool WriteAll(int Fd, const uint8_t *Data, size_t Count) {
  // The loop carries on after partial writes and retries on EINTR; any other error stops it with
  // errno as write left it.
  while (Count > 0) {
    const ssize_t n = ::write(Fd, Data, Count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    Data += n;
    Count -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace

BC_STARTUP(certs_file_storage_folder, sbPki + 400, KeepStartFolder, ForgetStartFolder);

std::string TScFileStorage::StartFolder() {
  return KeptFolder();
}

TScFileStorage::TScFileStorage(TComponent *AOwner) : TScStorage(AOwner) {}

TScFileStorage::~TScFileStorage() {
  SecureZero(Password);
}

void TScFileStorage::AssignTo(TPersistent *Dest) const {
  // Only settings are copied, and only to another file storage; any other destination goes to the
  // base class, and the extensions go through their setters.
  if (auto *d = dynamic_cast<TScFileStorage *>(Dest)) {
    d->FReadOnly = FReadOnly;
    d->Algorithm = Algorithm;
    d->Password = Password;
    d->SetPath(FPath);
    d->SetKeyExt(FKeyExt);
    d->SetUserExt(FUserExt);
    d->SetCertificateExt(FCertificateExt);
    d->SetCRLExt(FCRLExt);
    return;
  }
  TScStorage::AssignTo(Dest);
}

void TScFileStorage::SetPath(const std::string &Value) {
  {
    TGuard g(FLock); // a load in another thread reads the path under the lock
    // An unchanged path returns without Invalidate; a changed one is invalidated after the lock is
    // released.
    if (Value == FPath)
      return;
    FPath = Trim(Value);
  }
  Invalidate();
}

std::string TScFileStorage::CheckFileExt(const std::string &Ext) {
  std::string e = Trim(Ext);
  if (e.empty())
    throw EScError(seEmptyFileExtension);
  return e;
}

void TScFileStorage::SetExt(std::string &Field, const std::string &Value) {
  // The field changes only once the new value has passed CheckFileExt, so an empty extension
  // leaves the old one in place.
  if (Value == Field)
    return;
  Field = CheckFileExt(Value);
  Invalidate();
}

const std::string &TScFileStorage::ExtOf(const TClass *ItemClass) const {
  // Only the exact classes match; any other class, a subclass included, raises seInvalidInputArgs.
  if (ItemClass == TScKey::ClassInfo())
    return FKeyExt;
  if (ItemClass == TScUser::ClassInfo())
    return FUserExt;
  if (ItemClass == TScCertificate::ClassInfo())
    return FCertificateExt;
  if (ItemClass == TScCRL::ClassInfo())
    return FCRLExt;
  throw EScError(seInvalidInputArgs);
}

std::string TScFileStorage::GetStorageDir() const {
  std::string dir = FPath;
  const std::string &kept = KeptFolder();
  // Only a path beginning with '.' is resolved against the kept start folder: ./certs with start
  // folder /srv becomes /srv/./certs, while an absolute path or one like certs is left as it is.
  if (!dir.empty() && dir[0] == '.' && !kept.empty())
    dir = (kept.back() == '/' ? kept : kept + "/") + dir;
  return dir;
}

std::string TScFileStorage::FileOf(const std::string &Name, const TClass *ItemClass) const {
  if (Name.empty())
    throw EScError(seNullName);
  // A name is never allowed to leave the folder.
  CheckSafeItemName(Name);
  // The extension is checked again here, so every file name has the form name.ext with a non-empty
  // ext.
  return JoinPath(GetStorageDir(), Name + "." + CheckFileExt(ExtOf(ItemClass)));
}

std::string TScFileStorage::GetFullFileName(const TScStorageItem *Item, bool ForceDir) const {
  const std::string file = FileOf(Item->ItemName(), Item->ClassType());
  if (ForceDir) {
    // For the folder to create, a trailing slash is dropped and a path ending in '.' loses its
    // last part, so /srv/. creates /srv and . creates nothing.
    std::string dir = GetStorageDir();
    if (!dir.empty() && dir.back() == '/')
      dir.pop_back();
    if (dir.size() >= 1 && dir.back() == '.') {
      const size_t slash = dir.rfind('/');
      dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    }
    if (!dir.empty() && !DirectoryExists(dir)) {
      errno = 0;
      // errno is cleared first, so a failure that leaves it unset is reported as EACCES.
      if (!ForceDirectories(dir))
        RaiseOSError("Cannot create the folder", dir, errno ? errno : EACCES);
    }
  }
  return file;
}

void TScFileStorage::InternalLoad(TScStorageItem *Item) {
  const std::string file = GetFullFileName(Item, false);
  auto notFound = [&] { return ObjectNotFound(Item->GetTypeName(), Item->ItemName()); };
  // A missing file, one that cannot be opened and an empty one all raise the same not-found error.
  if (!FileExists(file))
    throw notFound();
  std::unique_ptr<TFileStream> f;
  try {
    f = std::make_unique<TFileStream>(file, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception &) {
    throw notFound();
  }
  if (f->Size() == 0)
    throw notFound();
  // Items are decoded with the storage's Algorithm and Password.
  DecodeItemData(*f, Item, Algorithm, Password);
}

std::string WriteFileBeside(const std::string &Target, const uint8_t *Data, size_t Count) {
  // A short name of its own in the target's folder, so that any name the folder can hold can be
  // written (no item extension ends in the random part).
  const size_t slash = Target.rfind('/');
  // The template is the target's folder plus .tmp-XXXXXX; with no slash in Target, the file is
  // made in the current folder.
  std::string tmpl = (slash == std::string::npos ? std::string() : Target.substr(0, slash + 1)) + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0)
    RaiseOSError("Cannot create a file beside", Target, errno);
  ::fchmod(fd, 0600);
  // The data is synced before close, so the file is complete on disk before any rename puts it in
  // place.
  const bool ok = WriteAll(fd, Data, Count) && ::fsync(fd) == 0;
  // errno is saved before close can overwrite it: a failed write reports its own error, and only a
  // failed close after a good write reports close's error.
  const int err = errno;
  if (::close(fd) != 0 || !ok) {
    const int e = ok ? errno : err;
    ::unlink(tmpl.c_str());
    RaiseOSError("Cannot write", Target, e);
  }
  return tmpl;
}

void ReplaceFile(const std::string &Target, const uint8_t *Data, size_t Count) {
  const std::string tmp = WriteFileBeside(Target, Data, Count);
  // The temporary file sits in Target's folder, so the rename replaces Target in one step; on
  // failure the temporary file is removed and Target is left untouched.
  if (::rename(tmp.c_str(), Target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    RaiseOSError("Cannot replace", Target, err);
  }
}

std::string TScFileStorage::WriteTemporary(TScStorageItem *Item, const std::string &Pass, const std::string &Target) {
  TMemoryStream data;
  EncodeItemData(data, Item, Algorithm, Pass);
  // The data is encoded with Pass rather than the stored Password, and ChangePassword passes the
  // new one here.
  return WriteFileBeside(Target, static_cast<const uint8_t *>(data.Memory()), static_cast<size_t>(data.Size()));
}

void TScFileStorage::InternalSave(TScStorageItem *Item) {
  // ForceDir creates the folder on the first save.
  const std::string file = GetFullFileName(Item, true);
  TMemoryStream data;
  EncodeItemData(data, Item, Algorithm, Password);
  ReplaceFile(file, static_cast<const uint8_t *>(data.Memory()), static_cast<size_t>(data.Size()));
}

void TScFileStorage::InternalDelete(TScStorageItem *Item) {
  const std::string file = GetFullFileName(Item, false);
  // A file that is already gone is not an error.
  if (FileExists(file) && ::unlink(file.c_str()) != 0)
    RaiseOSError("Cannot delete", file, errno);
}

void TScFileStorage::InternalRename(TScStorageItem *Item, const std::string &NewName, bool MustExist) {
  if (Item->ItemName().empty() || NewName.empty())
    throw EScError(seNullName);
  const std::string from = FileOf(Item->ItemName(), Item->ClassType());
  // With MustExist false, a missing source is silently ignored.
  if (!FileExists(from)) {
    if (MustExist)
      throw ObjectNotFound(Item->GetTypeName(), Item->ItemName());
    return;
  }
  const std::string to = FileOf(NewName, Item->ClassType());
  // An existing file under the new name is never overwritten.
  if (FileExists(to))
    throw EScError::CreateFmt(seObjectAlreadyExists, {NewName});
  if (::rename(from.c_str(), to.c_str()) != 0)
    RaiseOSError("Cannot rename", from, errno);
}

void TScFileStorage::InternalGetNames(const TClass *ItemClass, std::vector<std::string> &Names) {
  const std::string dir = GetStorageDir();
  // A file counts when its ending matches .ext after ASCII lower-casing, so a.CRL is listed as a
  // for the extension crl, and the stem keeps its case.
  const std::string ext = "." + CheckFileExt(ExtOf(ItemClass));
  DIR *d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!d)
    return;
  while (dirent *e = ::readdir(d)) {
    const std::string n = e->d_name;
    // A file named just .crl has no item name and is skipped.
    if (n == "." || n == ".." || n.size() <= ext.size())
      continue;
    if (LowerAscii(n.substr(n.size() - ext.size())) != ext)
      continue;
    struct stat st {};
    // stat follows links, so a link to a file counts and a link to a folder does not, and entries
    // stat cannot read are skipped.
    if (::stat(JoinPath(dir, n).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      continue;
    const std::string name = n.substr(0, n.size() - ext.size());
    // Names may already hold entries, and only new ones are appended.
    if (std::find(Names.begin(), Names.end(), name) == Names.end())
      Names.push_back(name);
  }
  ::closedir(d);
}

void TScFileStorage::InternalDeleteStorage() {
  {
    TGuard g(FLock);
    // Every item file of the four kinds is removed and failures are ignored; rmdir then succeeds
    // only when nothing else is left in the folder.
    for (const TClass *c :
         {TScKey::ClassInfo(), TScUser::ClassInfo(), TScCertificate::ClassInfo(), TScCRL::ClassInfo()}) {
      std::vector<std::string> names;
      InternalGetNames(c, names);
      for (const std::string &n : names)
        ::unlink(FileOf(n, c).c_str());
    }
    ::rmdir(GetStorageDir().c_str());
  }
  // Invalidate runs after the lock is released.
  Invalidate();
}

void TScFileStorage::ChangePassword(const std::string &NewPassword) {
  CheckReadOnly();
  // An unchanged password does nothing, not even a rewrite.
  if (NewPassword == Password)
    return;
  TGuard g(FLock);
  // Every key and user is read with the old password and written with the new one into a temporary
  // file beside its own; only when all were written are they renamed over the old files.
  std::vector<std::pair<std::string, std::string>> written; // temporary, target
  auto discard = [&] {
    for (auto &w : written)
      ::unlink(w.first.c_str());
  };
  try {
    for (const TClass *c : {TScKey::ClassInfo(), TScUser::ClassInfo()}) {
      std::vector<std::string> names;
      InternalGetNames(c, names);
      for (const std::string &n : names) {
        std::unique_ptr<TObject> o(c->Create());
        auto *item = static_cast<TScStorageItem *>(o.get());
        item->SetItemName(n);
        // InternalLoad decrypts with the current Password, which is replaced only at the very end.
        InternalLoad(item);
        const std::string target = FileOf(n, c);
        written.emplace_back(WriteTemporary(item, NewPassword, target), target);
      }
    }
  } catch (...) {
    discard();
    throw;
  }
  // Every old file keeps a second name until the switch is over, so a failed switch puts back the
  // files already replaced.
  std::vector<std::string> backups;
  auto dropBackups = [&] {
    for (const std::string &b : backups)
      ::unlink(b.c_str());
  };
  for (auto &w : written) {
    // A unique name is reserved with mkstemp and freed again, then the current file is hard-linked
    // under it, so the old content keeps a second name while the target is replaced.
    std::string backup = GetStorageDir() + "/.bak-XXXXXX";
    const int fd = ::mkstemp(backup.data());
    const int err = errno;
    if (fd < 0 || ::close(fd) != 0 || ::unlink(backup.c_str()) != 0 || ::link(w.second.c_str(), backup.c_str()) != 0) {
      // The errno from mkstemp is kept in err, because close and unlink would overwrite it.
      const int e = fd < 0 ? err : errno;
      if (fd >= 0)
        ::unlink(backup.c_str());
      discard();
      dropBackups();
      RaiseOSError("Cannot keep", w.second, e);
    }
    backups.push_back(backup);
  }
  // If the replacement at i fails, targets 0 to i-1 get their backups renamed back, the unused
  // temporaries from i on are removed, and the remaining backup links are dropped, leaving the old
  // files in place.
  for (size_t i = 0; i < written.size(); ++i) {
    try {
      ReplaceStoredFile(written[i].first, written[i].second);
    } catch (...) {
      for (size_t j = 0; j < i; ++j)
        ::rename(backups[j].c_str(), written[j].second.c_str());
      for (size_t j = i; j < written.size(); ++j)
        ::unlink(written[j].first.c_str());
      dropBackups();
      throw;
    }
  }
  dropBackups();
  // The old password is wiped and replaced only after every file holds the new protection.
  SecureZero(Password);
  Password = NewPassword;
}

void TScFileStorage::ReplaceStoredFile(const std::string &Temporary, const std::string &Target) {
  // The method is virtual, so a subclass can change how a written file takes its place.
  if (::rename(Temporary.c_str(), Target.c_str()) != 0)
    RaiseOSError("Cannot replace", Target, errno);
}

} // namespace bigcommerce
