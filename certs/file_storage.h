// A storage that keeps every item in a file of its own in one folder: "<item name>.<extension>", the
// extension telling the kind (key, usr, crt, crl by default), the content the stored item form with
// keys and users protected by Algorithm and Password. Saves write a temporary file in the folder
// (mode 0600) and rename it over the item's file, so a failed save leaves the old file as it was.
#pragma once
#include <string>

#include "certs/storage.h"

namespace bigcommerce {

// Writes Data into a new file beside Target (same folder, mode 0600, synced to disk) and returns its
// name; a failure removes it and raises the system's error.
std::string WriteFileBeside(const std::string &Target, const uint8_t *Data, size_t Count);
// Replaces Target with Data through such a file, so a failed write leaves the old file as it was.
void ReplaceFile(const std::string &Target, const uint8_t *Data, size_t Count);

class TScFileStorage : public TScStorage {
  BC_CLASS(TScFileStorage, TScStorage)
public:
  explicit TScFileStorage(TComponent *AOwner = nullptr);
  ~TScFileStorage() override;

  TScSymmetricAlgorithm Algorithm = saTripleDES_cbc;
  // The password of keys and users. It is never written anywhere by the storage.
  std::string Password;

  const std::string &Path() const { return FPath; }
  void SetPath(const std::string &Value);
  const std::string &KeyExt() const { return FKeyExt; }
  void SetKeyExt(const std::string &Value) { SetExt(FKeyExt, Value); }
  const std::string &UserExt() const { return FUserExt; }
  void SetUserExt(const std::string &Value) { SetExt(FUserExt, Value); }
  const std::string &CertificateExt() const { return FCertificateExt; }
  void SetCertificateExt(const std::string &Value) { SetExt(FCertificateExt, Value); }
  const std::string &CRLExt() const { return FCRLExt; }
  void SetCRLExt(const std::string &Value) { SetExt(FCRLExt, Value); }

  // Re-protects every stored key and user with NewPassword. All new files are written first and
  // switched in only when every item was re-protected; on any failure nothing changes.
  void ChangePassword(const std::string &NewPassword);

  // The extension trimmed; seEmptyFileExtension when nothing is left.
  static std::string CheckFileExt(const std::string &Ext);
  std::string GetStorageDir() const;
  std::string GetFullFileName(const TScStorageItem *Item, bool ForceDir) const;
  // The working folder kept when the library loaded.
  static std::string StartFolder();

protected:
  void AssignTo(TPersistent *Dest) const override;
  void InternalLoad(TScStorageItem *Item) override;
  void InternalSave(TScStorageItem *Item) override;
  void InternalDelete(TScStorageItem *Item) override;
  void InternalRename(TScStorageItem *Item, const std::string &NewName, bool MustExist) override;
  void InternalGetNames(const TClass *ItemClass, std::vector<std::string> &Names) override;
  void InternalDeleteStorage() override;
  // Puts the written file Temporary in the place of Target (a rename); raises the system's error.
  virtual void ReplaceStoredFile(const std::string &Temporary, const std::string &Target);

private:
  void SetExt(std::string &Field, const std::string &Value);
  const std::string &ExtOf(const TClass *ItemClass) const;
  std::string FileOf(const std::string &Name, const TClass *ItemClass) const;
  // Writes the item's stored form with the password into a new temporary file of the folder and
  // returns its name.
  std::string WriteTemporary(TScStorageItem *Item, const std::string &Password, const std::string &Target);

  std::string FPath = ".";
  std::string FKeyExt = "key", FUserExt = "usr", FCertificateExt = "crt", FCRLExt = "crl";
};

} // namespace bigcommerce
