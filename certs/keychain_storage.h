// The keychain storage: keys and certificates only. The system root keychain path is a read-only view
// of the system CA bundle ($SSL_CERT_FILE, else /etc/ssl/certs/ca-certificates.crt), its certificates
// named by their subject text; any other KeychainPath is a folder of ours holding certificates as DER
// ("<name>.crt") and keys as PKCS #8 ("<name>.key"; public keys as their PEM text) under their item
// names; the empty path is the user's default folder, <home>/.bigcommerce/keychain. Nothing is read
// before the storage is first used, so loading the library never depends on these files.
#pragma once
#include <memory>
#include <string>

#include "certs/storage.h"

namespace bigcommerce {

class TScCryptoAPIStorage : public TScStorage {
  BC_CLASS(TScCryptoAPIStorage, TScStorage)
public:
  static constexpr const char *SystemRootKeychain = "/System/Library/Keychains/SystemRootCertificates.keychain";

  explicit TScCryptoAPIStorage(TComponent *AOwner = nullptr) : TScStorage(AOwner) {}

  // Empty until the default keychain is first opened; then the folder it stands for.
  std::string KeychainPath() const;
  void SetKeychainPath(const std::string &Value);

  TScUserList *GetUsers() override;
  TScCRLList *GetCRLs() override;
  void Invalidate() override;
  void CheckCanChange() override;
  void GetListedItems(const TClass *ItemClass, std::vector<std::string> &Names,
                      std::vector<std::shared_ptr<TScStorageItem>> &Items) override;

  // The CA bundle the system root keychain reads.
  static std::string SystemBundlePath();

protected:
  void AssignTo(TPersistent *Dest) const override;
  void InternalLoad(TScStorageItem *Item) override;
  void InternalSave(TScStorageItem *Item) override;
  void InternalDelete(TScStorageItem *Item) override;
  void InternalRename(TScStorageItem *Item, const std::string &NewName, bool MustExist) override;
  void InternalGetNames(const TClass *ItemClass, std::vector<std::string> &Names) override;
  void InternalDeleteStorage() override;

private:
  bool IsSystemRoot() const { return FKeychainPath == SystemRootKeychain; }
  // The folder of a folder keychain (opening the default one on first use).
  std::string Folder();
  std::string FKeychainPath;
};

// The process-wide system root keychain storage (created at start-up; never null after it).
std::shared_ptr<TScCryptoAPIStorage> SystemRootStorage();

class TScKeyUtils {
public:
  TScKeyUtils() = delete;
  static void SetSSH2PublicKey(TScKey *Key, const TBytes &Data) { Key->SetSSH2PublicKey(Data); }
  static TBytes GetSSH2PublicKey(TScKey *Key) {
    TBytes b;
    Key->GetSSH2PublicKey(b);
    return b;
  }
  static void ImportFromBytes(TScKey *Key, const TBytes &Data, TScKeyExFormat Format, TScAsymmetricAlgorithm Algorithm,
                              bool IsPublic) {
    Key->ImportFromBytes(Data, Format, Algorithm, IsPublic);
  }
  static TBytes ExportToBytes(TScKey *Key) {
    TBytes b;
    Key->ExportToBytes(b);
    return b;
  }
  static void ImportCryptoAPIKeyBlob(TScKey *Key, const TBytes &Data) { Key->ImportCryptoAPIKeyBlob(Data); }
  // Frees the key's data, copies the eight RSA components of Data (absent ones stay absent) and makes
  // the key a ready RSA key. A record without modulus or public exponent is no key: seBrokenKey, and
  // the key is left as it was.
  static void SetRSAData(TScKey *Key, const TScRSAData &Data);
};

class TScCertificateUtils {
public:
  TScCertificateUtils() = delete;
  static void SetHandle(TScCertificate *Certificate, void *Handle, const TScFreeHandleEvent &OnFreeHandle) {
    Certificate->SetHandle(Handle, OnFreeHandle);
  }
};

} // namespace bigcommerce
