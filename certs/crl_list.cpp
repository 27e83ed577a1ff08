// The CRL handler body, CRL download and the process-wide CRL storage.
#include "certs/crl_list.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "crypto/cipher_factory.h"
#include "net/http_request.h"
#include "rtl/startup.h"
#include "rtl/system.h"

namespace bigcommerce {

std::atomic<int64_t> TScCRLList::MaxDownloadSize{64 * 1024 * 1024};

std::string TScCRLList::GetCRLNameFromURL(const std::string &URL) {
  return LowerHex(CipherFactory::CreateHash(haSHA1)->ComputeHash(BytesOf(URL)));
}

std::shared_ptr<TScCRL> TScCRLList::LoadCRLByHttp(const std::string &URL, const TProxyOptions *ProxyOptions) {
  TScHttpWebRequest request(URL);
  if (ProxyOptions) {
    request.Proxy.Address = ProxyOptions->Hostname;
    request.Proxy.Port = ProxyOptions->Port;
    request.Proxy.Credentials.UserName = ProxyOptions->Username;
    request.Proxy.Credentials.Password = ProxyOptions->Password;
    request.Proxy.SocksVersion = ProxyOptions->SocksVersion;
    request.Proxy.UseSystemSettings = ProxyOptions->UseSystemSettings;
  }
  std::unique_ptr<TScHttpWebResponse> response = request.GetResponse(nullptr);
  const int64_t cap = MaxDownloadSize.load();
  auto tooLarge = [cap] {
    return EScError(seWrongCRLContext,
                    Format("The CRL is larger than the download limit of %d bytes", {cap}));
  };
  if (response->ContentLength > cap)
    throw tooLarge();
  TMemoryStream body;
  TBytes chunk(65536);
  int64_t total = 0;
  for (;;) {
    const int32_t n = response->Read(chunk, 0, static_cast<int32_t>(chunk.size()));
    if (n <= 0)
      break;
    total += n;
    if (total > cap)
      throw tooLarge();
    body.WriteBuffer(chunk.data(), n);
  }
  body.SetPosition(0);
  auto crl = std::make_shared<TScCRL>();
  crl->SetItemName(GetCRLNameFromURL(URL));
  crl->ImportFromStream(body);
  return crl;
}

void TScCRLList::ObtainCRL(TObject *Sender, TScCRLList *StorageCRLs, bool AllowLoadCRLByHttp,
                           const TProxyOptions *ProxyOptions, const TScGeneralNames &DistributionPointName,
                           const TScObtainCRLEvent &OnObtainCRL, bool Update, std::shared_ptr<TScCRL> &CRL) {
  CRL.reset();
  std::string url;
  for (auto &n : DistributionPointName)
    if (n->Value.compare(0, 4, "http") == 0) {
      url = n->Value;
      break;
    }
  if (!url.empty()) {
    const std::string name = GetCRLNameFromURL(url);
    std::shared_ptr<TScCRLList> global = ProcessCRLList();
    std::shared_ptr<TScCRL> globalCRL, localCRL;
    if (global) {
      try {
        globalCRL = global->FindCRLShared(name);
      } catch (const Exception &) {
        globalCRL.reset();
      }
    }
    if (StorageCRLs) {
      try {
        localCRL = StorageCRLs->FindCRLShared(name);
      } catch (const Exception &) {
        localCRL.reset();
      }
    }
    if (!Update) {
      if (globalCRL && localCRL)
        CRL = globalCRL->GetNextUpdate() > localCRL->GetNextUpdate() ? globalCRL : localCRL;
      else
        CRL = localCRL ? localCRL : globalCRL;
      if (CRL)
        return;
    }
    if (AllowLoadCRLByHttp) {
      try {
        CRL = LoadCRLByHttp(url, ProxyOptions);
        if (StorageCRLs && localCRL) {
          StorageCRLs->Remove(localCRL.get());
          StorageCRLs->Add(CRL, false);
        }
        if (global) {
          if (globalCRL)
            global->Remove(globalCRL.get());
          global->Add(CRL, false);
        }
      } catch (const Exception &) {
      }
      if (CRL)
        return;
    }
  }
  if (OnObtainCRL)
    OnObtainCRL(Sender, DistributionPointName, Update, CRL);
}

// --- the process-wide CRL storage -----------------------------------------------------------------

namespace {

// A folder of CRL files, one "<name>.crl" file per CRL in PEM form: what the process-wide CRL storage
// needs until the storages layer puts its file storage in its place.
class TCRLFolderStorage : public IScItemStorage {
public:
  explicit TCRLFolderStorage(std::string Folder) : folder_(std::move(Folder)) {}

  void Load(TScStorageItem *Item) override {
    std::lock_guard<std::mutex> g(lock_);
    auto *crl = dynamic_cast<TScCRL *>(Item);
    const std::string file = FileName(Item);
    if (!crl || !FileExists(file))
      NotFound(Item);
    TFileStream f(file, fmOpenRead | fmShareDenyWrite);
    if (f.Size() == 0)
      NotFound(Item);
    crl->SetLoading(true);
    struct TDone {
      TScStorageItem *I;
      ~TDone() { I->SetLoading(false); }
    } done{Item};
    crl->ImportFromStream(f);
  }
  void Save(TScStorageItem *Item) override {
    std::lock_guard<std::mutex> g(lock_);
    auto *crl = dynamic_cast<TScCRL *>(Item);
    if (!crl)
      throw EScError(seInvalidInputArgs);
    if (!ForceDirectories(folder_))
      throw EScError(seInvalidInputArg, "Cannot create the folder " + folder_);
    TFileStream f(FileName(Item), fmCreate);
    crl->ExportToStream(f, cfPEM);
  }
  void Delete(TScStorageItem *Item) override {
    std::lock_guard<std::mutex> g(lock_);
    const std::string file = FileName(Item);
    if (FileExists(file) && !DeleteFile(file))
      throw EScError(seInvalidInputArg, "Cannot delete " + file);
  }
  void Rename(TScStorageItem *Item, const std::string &NewName, bool MustExist) override {
    std::lock_guard<std::mutex> g(lock_);
    const std::string from = FileName(Item);
    if (!FileExists(from)) {
      if (MustExist)
        NotFound(Item);
      return;
    }
    const std::string to = folder_ + "/" + NewName + ".crl";
    if (FileExists(to))
      throw EScError::CreateFmt(seObjectAlreadyExists, {NewName});
    RenameFile(from, to);
  }
  void GetNames(const TClass *ItemClass, std::vector<std::string> &Names) override {
    std::lock_guard<std::mutex> g(lock_);
    if (ItemClass != TScCRL::ClassInfo())
      return;
    DIR *d = opendir(folder_.c_str());
    if (!d)
      return;
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".crl") == 0 && FileExists(folder_ + "/" + n))
        Names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }

private:
  std::string FileName(TScStorageItem *Item) const {
    if (Item->ItemName().empty())
      throw EScError(seNullName);
    return folder_ + "/" + Item->ItemName() + ".crl";
  }
  [[noreturn]] static void NotFound(TScStorageItem *Item) {
    throw EScError::CreateFmt(seObjectNotFound, {Item->GetTypeName(), Item->ItemName()});
  }
  std::string folder_;
  std::mutex lock_;
};

std::mutex GlobalLock;
std::shared_ptr<IScItemStorage> GlobalStorage;
std::shared_ptr<TScCRLList> GlobalList;
std::string GlobalFolder;

} // namespace

std::string CRLHomeFolder() {
  const char *home = std::getenv("HOME");
  std::string h = home ? home : "";
  if (h.empty()) {
    struct passwd pw {};
    struct passwd *found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
      h = found->pw_dir;
  }
  while (h.size() > 1 && h.back() == '/')
    h.pop_back();
  // The root folder is never taken as a home folder for the cache.
  if (h == "/")
    h.clear();
  return h;
}

std::shared_ptr<TScCRLList> ProcessCRLList() {
  std::lock_guard<std::mutex> g(GlobalLock);
  return GlobalList;
}

std::string ProcessCRLFolder() {
  std::lock_guard<std::mutex> g(GlobalLock);
  return GlobalFolder;
}

void SetProcessCRLList(std::shared_ptr<TScCRLList> List, std::shared_ptr<IScItemStorage> Storage) {
  std::lock_guard<std::mutex> g(GlobalLock);
  GlobalList = std::move(List);
  GlobalStorage = std::move(Storage);
}

void CreateProcessCRLStorage() {
  const std::string home = CRLHomeFolder();
  if (home.empty()) {
    SetProcessCRLList(nullptr, nullptr);
    std::lock_guard<std::mutex> g(GlobalLock);
    GlobalFolder.clear();
    return;
  }
  const std::string folder = home + "/CRL";
  auto storage = std::make_shared<TCRLFolderStorage>(folder);
  // The list keeps its storage alive for as long as anyone holds the list.
  std::shared_ptr<TScCRLList> list(new TScCRLList(storage.get()), [storage](TScCRLList *l) { delete l; });
  list->Refresh();
  SetProcessCRLList(list, storage);
  std::lock_guard<std::mutex> g(GlobalLock);
  GlobalFolder = folder;
}

void FreeProcessCRLStorage() {
  std::shared_ptr<TScCRLList> list;
  std::shared_ptr<IScItemStorage> storage;
  {
    std::lock_guard<std::mutex> g(GlobalLock);
    list = std::move(GlobalList);
    storage = std::move(GlobalStorage);
    GlobalFolder.clear();
  }
}

BC_STARTUP(certs_crl_storage, sbPki + 500, CreateProcessCRLStorage, FreeProcessCRLStorage);

} // namespace bigcommerce
