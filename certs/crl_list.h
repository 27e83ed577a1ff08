// The CRL list of a storage, the ready-made CRL handler body (look in a storage and in the process-wide
// CRL storage, download over HTTP and cache), and the process-wide CRL storage over the folder "CRL" in
// the user's home folder, where downloaded CRLs are kept as "<40 hex>.crl" files.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "certs/crl.h"
#include "net/transport_options.h"

namespace bigcommerce {

class TScCRLList : public TScItemList {
  BC_CLASS(TScCRLList, TScItemList)
public:
  explicit TScCRLList(IScItemStorage *Storage = nullptr) : TScItemList(Storage) {}
  const TClass *GetItemClass() const override { return TScCRL::ClassInfo(); }
  std::string GetItemBaseName() const override { return "crl"; }

  TScCRL *GetCRL(int Index) { return static_cast<TScCRL *>(GetItem(Index)); }
  void SetCRL(int Index, const TScCRL *Value) { SetItem(Index, Value); }
  void CheckCRLName(const std::string &Name) { CheckName(Name, true); }
  TScCRL *FindCRL(const std::string &Name) { return static_cast<TScCRL *>(FindItem(Name)); }
  // The stored CRL shared with the caller: it stays alive for the caller even when the list replaces it.
  std::shared_ptr<TScCRL> FindCRLShared(const std::string &Name) {
    return std::static_pointer_cast<TScCRL>(FindItemShared(Name));
  }
  TScCRL *CRLByName(const std::string &Name) { return static_cast<TScCRL *>(ItemByName(Name)); }
  void GetCRLNames(std::vector<std::string> &Names) const { GetNames(Names); }

  // The item name of a CRL downloaded from URL: lower-case hex of the SHA-1 of the URL's UTF-8 bytes.
  static std::string GetCRLNameFromURL(const std::string &URL);
  // Downloads one CRL (PEM or DER), named by GetCRLNameFromURL. HTTP failures raise the client's errors;
  // a body larger than MaxDownloadSize raises seWrongCRLContext saying so.
  static std::shared_ptr<TScCRL> LoadCRLByHttp(const std::string &URL, const TProxyOptions *ProxyOptions);
  // The handler body. StorageCRLs: the CRL list of the caller's storage, or null. A stored CRL is
  // returned without network access while Update is false; a download replaces the stored copies (the
  // replaced ones live on for those who hold them) and a first download is cached in the process-wide
  // storage only. Failures of this step are swallowed; then OnObtainCRL, when given, is asked.
  static void ObtainCRL(TObject *Sender, TScCRLList *StorageCRLs, bool AllowLoadCRLByHttp,
                        const TProxyOptions *ProxyOptions, const TScGeneralNames &DistributionPointName,
                        const TScObtainCRLEvent &OnObtainCRL, bool Update, std::shared_ptr<TScCRL> &CRL);

  // The largest CRL body a download accepts, in bytes (default 64 MiB).
  static std::atomic<int64_t> MaxDownloadSize;
};

// The process-wide CRL storage. Created at start-up over <home>/CRL, where the home folder is HOME or,
// when that is unset or empty, the password database's entry of the effective user; without a home
// folder (or with "/" as home) there is none and downloads are not cached. The list may be replaced by
// the storages layer; a holder of the shared list keeps it alive.
std::shared_ptr<TScCRLList> ProcessCRLList();
// The folder of the process-wide CRL storage (empty when there is none).
std::string ProcessCRLFolder();
void CreateProcessCRLStorage();
void FreeProcessCRLStorage();
// Hands the process-wide CRL list to another storage (the storages layer installs its file storage);
// null removes it.
void SetProcessCRLList(std::shared_ptr<TScCRLList> List, std::shared_ptr<IScItemStorage> Storage);
// The user's home folder as the CRL storage sees it (empty when unknown).
std::string CRLHomeFolder();

} // namespace bigcommerce
