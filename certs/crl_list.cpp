// The CRL handler body, CRL download and the process-wide CRL storage.
#include "certs/crl_list.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "certs/file_storage.h"
#include "crypto/cipher_factory.h"
#include "net/http_request.h"
#include "rtl/startup.h"
#include "rtl/system.h"

namespace bigcommerce {

// The limit is atomic, so it can be changed while downloads run; each download reads it once and
// keeps that cap for its whole body.
std::atomic<int64_t> TScCRLList::MaxDownloadSize{64 * 1024 * 1024};

std::string TScCRLList::GetCRLNameFromURL(const std::string &URL) {
  // The name is forty hex characters, and the same URL always gives the same name, which is how
  // ObtainCRL finds an earlier download in both lists.
  return LowerHex(CipherFactory::CreateHash(haSHA1)->ComputeHash(BytesOf(URL)));
}

std::shared_ptr<TScCRL> TScCRLList::LoadCRLByHttp(const std::string &URL, const TProxyOptions *ProxyOptions) {
  TScHttpWebRequest request(URL);
  // Without ProxyOptions the request keeps its own proxy settings.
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
  // The declared length is checked first, and the loop also counts what actually arrives, so a
  // body longer than declared is caught too.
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
    // The check comes before the chunk is written, so the buffer never holds more than cap bytes:
    // with a cap of 100000 and 65536-byte reads, the second read brings total to 131072 and raises
    // with 65536 bytes stored.
    if (total > cap)
      throw tooLarge();
    body.WriteBuffer(chunk.data(), n);
  }
  // The stream is rewound so the import reads from its first byte.
  body.SetPosition(0);
  auto crl = std::make_shared<TScCRL>();
  crl->SetItemName(GetCRLNameFromURL(URL));
  crl->ImportFromStream(body);
  return crl;
}

void TScCRLList::ObtainCRL(TObject *Sender, TScCRLList *StorageCRLs, bool AllowLoadCRLByHttp,
                           const TProxyOptions *ProxyOptions, const TScGeneralNames &DistributionPointName,
                           const TScObtainCRLEvent &OnObtainCRL, bool Update, std::shared_ptr<TScCRL> &CRL) {
  // CRL is cleared first, so every path that finds nothing leaves it null for the handler.
  CRL.reset();
  std::string url;
  // The first name whose value begins with the lower-case letters http is taken, so https URLs
  // match too; without such a name nothing is looked up or downloaded.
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
      // A failed lookup counts as not found, in either list.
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
      // The copy with the later next update wins; on a tie the local copy is taken, and with only
      // one copy that one is taken.
      if (globalCRL && localCRL)
        CRL = globalCRL->GetNextUpdate() > localCRL->GetNextUpdate() ? globalCRL : localCRL;
      else
        CRL = localCRL ? localCRL : globalCRL;
      if (CRL)
        return;
    }
    // With Update set, the stored copies are skipped and only a download can give a CRL here.
    if (AllowLoadCRLByHttp) {
      try {
        CRL = LoadCRLByHttp(url, ProxyOptions);
        // The caller's storage gets the download only when it held a copy to replace; the
        // process-wide list gets it whenever that list exists.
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
      // A failed download leaves CRL null, while a download whose caching failed is still
      // returned.
      if (CRL)
        return;
    }
  }
  // This is reached with no http name, with downloads off, or after a failed download, and the
  // handler may set CRL itself.
  if (OnObtainCRL)
    OnObtainCRL(Sender, DistributionPointName, Update, CRL);
}

// --- the process-wide CRL storage -----------------------------------------------------------------

namespace {

// GlobalLock guards the three values below, and each accessor copies them out under it.
std::mutex GlobalLock;
std::shared_ptr<IScItemStorage> GlobalStorage;
std::shared_ptr<TScCRLList> GlobalList;
std::string GlobalFolder;

} // namespace

std::string CRLHomeFolder() {
  const char *home = std::getenv("HOME");
  std::string h = home ? home : "";
  // An unset or empty HOME falls back to the effective user's password entry; if that lookup
  // fails, including when the 16 KiB buffer is too small, the home stays empty.
  if (h.empty()) {
    struct passwd pw {};
    struct passwd *found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
      h = found->pw_dir;
  }
  // Trailing slashes are dropped: /home/u// becomes /home/u, and /// becomes / and is then
  // cleared.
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
  // A file storage over the folder: one "<name>.crl" PEM file per CRL.
  auto storage = std::make_shared<TScFileStorage>();
  storage->SetPath(folder);
  std::shared_ptr<TScCRLList> crls = storage->GetCRLsShared();
  // The list keeps its storage alive for as long as anyone holds the list.
  std::shared_ptr<TScCRLList> list(crls.get(), [storage, crls](TScCRLList *) {});
  SetProcessCRLList(list, storage);
  std::lock_guard<std::mutex> g(GlobalLock);
  GlobalFolder = folder;
}

void FreeProcessCRLStorage() {
  // Both are moved out under the lock and released when the function returns, after the lock is
  // let go, so their destruction runs without GlobalLock held.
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
