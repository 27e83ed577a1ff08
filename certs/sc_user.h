// The SSH user account a server checks logins against: name, allowed authentications, the password
// or only its SHA-1 hash, an owned public key, channel permissions and two texts for the connection
// information; its binary record (the payload of the stored user item); and the user list.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "certs/storage_list.h"
#include "keys/sc_key.h"
#include "keys/ssh_algorithms.h"

namespace bigcommerce {

class TScUserList;

enum TScUserAuthentication : uint8_t { uaPublicKey, uaPassword, uaOSAuthentication };
using TScUserAuthentications = uint8_t; // bit (1 << TScUserAuthentication)

class TScUser : public TScStorageItem, public IScKeyReferrer {
  BC_CLASS(TScUser, TScStorageItem)
public:
  explicit TScUser(TScStorageList *AStorageList = nullptr);
  ~TScUser() override;

  void SetItemName(const std::string &NewName) override;
  void AssignData(const TScStorageItem *Source) override;
  std::unique_ptr<TScStorageItem> CreateItem(TScStorageList *AStorageList) const override;
  bool IsEqual(const TScStorageItem *Item) const override;

  TScUserList *GetUserList() const;
  void SetUserList(TScStorageList *Value) { SetStorageList(Value); }

  TScUserAuthentications Authentications() const { return FAuthentications; }
  void SetAuthentications(TScUserAuthentications Value);
  const std::string &Password() const { return FPassword; }
  void SetPassword(const std::string &Value);
  const std::string &PasswordHash() const { return FPasswordHash; }
  TScKey *Key() const { return FKey.get(); }
  void SetKey(TScKey *Value);
  const std::string &OSLogonText() const { return FOSLogonText; }
  void SetOSLogonText(const std::string &Value);
  const std::string &SessionText() const { return FSessionText; }
  void SetSessionText(const std::string &Value);
  const std::string &ExtData() const { return FExtData; }
  void SetExtData(const std::string &Value);
  TScSSHChannelPermissions SSHChannelPermissions() const { return FSSHChannelPermissions; }
  void SetSSHChannelPermissions(TScSSHChannelPermissions Value);

  // Never raise: a wrong password or key gives Accept False. Secrets compare in constant time.
  void CheckUserPass(TScSSHClientInfo *ClientInfo, const std::string &Password, bool &Accept);
  void CheckUserKey(TScSSHClientInfo *ClientInfo, TScKey *Key, bool &Accept);

  // The user record (version 4); DecodeData reads versions 1 to 4. EncodeData leaves the password
  // out when the user's storage does not store passwords; EncodeRecord when told.
  TBytes EncodeData() { return EncodeRecord(StoresPassword()); }
  TBytes EncodeRecord(bool WithPassword);
  // False when the user's storage has StoreUserPassword False.
  bool StoresPassword() const;
  void DecodeData(const TBytes &Payload);
  // The lower-case hex SHA-1 of the password's UTF-8 bytes ('' for '').
  static std::string HashPassword(const std::string &Password);

  // IScKeyReferrer: a change of the owned key saves the user.
  bool IsCertificateReferrer() const override { return false; }
  void KeyChanged(TScKey *Key) override;

private:
  void UpdateKeyObject();
  void ApplyPassword(const std::string &Value);
  TBytes EncodeKeyData();
  void DecodeKeyData(const TBytes &Data);

  std::string FOSLogonText, FSessionText, FExtData;
  TScSSHChannelPermissions FSSHChannelPermissions = AllChannelPermissions;
  TScUserAuthentications FAuthentications = 0;
  std::string FPassword, FPasswordHash;
  std::unique_ptr<TScKey> FKey;
};

class TScUserList : public TScItemList {
  BC_CLASS(TScUserList, TScItemList)
public:
  explicit TScUserList(IScItemStorage *Storage = nullptr) : TScItemList(Storage) {}
  const TClass *GetItemClass() const override { return TScUser::ClassInfo(); }
  std::string GetItemBaseName() const override { return "usr"; }

  TScUser *GetUser(int Index) { return static_cast<TScUser *>(GetItem(Index)); }
  void SetUser(int Index, const TScUser *Value) { SetItem(Index, Value); }
  void CheckUserName(const std::string &Name) { CheckName(Name, true); }
  TScUser *FindUser(const std::string &Name) { return static_cast<TScUser *>(FindItem(Name)); }
  std::shared_ptr<TScUser> FindUserShared(const std::string &Name) {
    return std::static_pointer_cast<TScUser>(FindItemShared(Name));
  }
  TScUser *UserByName(const std::string &Name) { return static_cast<TScUser *>(ItemByName(Name)); }
  void GetUserNames(std::vector<std::string> &Names) const { GetNames(Names); }
};

} // namespace bigcommerce
