// The vocabulary an SSH client or server of the library is configured with and reports through:
// preference lists of ciphers, MACs, key exchanges and host-key algorithms that convert to and from
// their SSH wire names, the terminal description, holders for a connection, a channel and an SFTP
// session (filled from outside through the Utils classes), the identification string, and sizes with
// a unit suffix.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/cipher_factory.h"
#include "crypto/sc_types.h"
#include "net/sc_collections.h"
#include "net/tcp_server.h"
#include "rtl/strings.h"

namespace bigcommerce {

enum TScSSHProtocol : uint8_t { pSSH2 };
enum TScChannelType : uint8_t { ctForwardedLocalToRemote, ctForwardedRemoteToLocal, ctSession };
enum TScSSHAuthentication : uint8_t { atPublicKey, atPassword, atKeyboardInteractive };
enum TScSSHChannelPermission : uint8_t {
  cpAllowLocalForwarding,
  cpAllowRemoteForwarding,
  cpAllowShell,
  cpAllowSFTP
};
// A set of TScSSHChannelPermission: bit (1 << value).
using TScSSHChannelPermissions = uint8_t;
constexpr TScSSHChannelPermissions AllChannelPermissions = 0x0F;

// One algorithm of a preference list; its text is the SSH wire name. The property `Algorithm` is
// always streamed, as its wire name.
template <class TAlgorithm, std::string (*ToName)(TAlgorithm), TAlgorithm (*FromName)(const std::string &)>
class TScSSHAlgorithmItem : public TScCollectionItem {
public:
  TAlgorithm Algorithm{};
  std::string GetAsString() const override { return ToName(Algorithm); }
  void SetAsString(const std::string &Value) override { Algorithm = FromName(Trim(Value)); }
  void DefineProperties(TFiler &Filer) override {
    Filer.DefineProperty(
        "Algorithm", [this](const std::string &v) { SetAsString(v); }, [this] { return GetAsString(); },
        true);
  }

protected:
  void AssignTo(TPersistent *Dest) const override {
    if (auto *d = dynamic_cast<TScSSHAlgorithmItem *>(Dest))
      d->Algorithm = Algorithm;
    else
      TScCollectionItem::AssignTo(Dest);
  }
};

#define BC_SSH_ALGORITHM_LIST(ItemName, ListName, Type, ToName, FromName)                                    \
  class ItemName : public TScSSHAlgorithmItem<Type, ToName, FromName> {                                      \
    BC_CLASS(ItemName, TScCollectionItem)                                                                    \
  };                                                                                                         \
  class ListName : public TScCollection {                                                                    \
    BC_CLASS(ListName, TScCollection)                                                                        \
  public:                                                                                                    \
    explicit ListName(TPersistent *AOwner = nullptr) : TScCollection(ItemName::ClassInfo(), AOwner) {}       \
    ItemName *Items(int Index) const { return static_cast<ItemName *>(TCollection::Items(Index)); }          \
    ItemName *Add() { return static_cast<ItemName *>(TCollection::Add()); }                                  \
  };

BC_SSH_ALGORITHM_LIST(TScSSHCipherItem, TScSSHCiphers, TScSymmetricAlgorithm,
                      CipherFactory::SymmetricAlgorithmToSSHName, CipherFactory::SSHNameToSymmetricAlgorithm)
BC_SSH_ALGORITHM_LIST(TScSSHHMacAlgorithmItem, TScSSHHMacAlgorithms, TScHMACAlgorithm,
                      CipherFactory::HMACAlgorithmToSSHName, CipherFactory::SSHNameToHMACAlgorithm)
BC_SSH_ALGORITHM_LIST(TScSSHKeyExchangeAlgorithmItem, TScSSHKeyExchangeAlgorithms, TScKeyExchangeAlgorithm,
                      CipherFactory::KeyExchangeAlgorithmToSSHName,
                      CipherFactory::SSHNameToKeyExchangeAlgorithm)
BC_SSH_ALGORITHM_LIST(TScSSHHostKeyAlgorithmItem, TScSSHHostKeyAlgorithms, TScAsymmetricAlgorithm,
                      CipherFactory::AsymmetricAlgorithmToSSHName,
                      CipherFactory::SSHNameToAsymmetricAlgorithm)
#undef BC_SSH_ALGORITHM_LIST

// The terminal of an interactive session. Streaming writes the sizes that differ from their defaults
// and TerminalType only when it is not "vt100".
class TScTerminalInfo : public TPersistent {
  BC_CLASS(TScTerminalInfo, TPersistent)
public:
  int32_t Cols = 80;
  int32_t Rows = 25;
  int32_t Height = 480;
  int32_t Width = 640;
  std::string TerminalType = "vt100";
  void DefineProperties(TFiler &Filer) override;

protected:
  void AssignTo(TPersistent *Dest) const override;
};

class TCRListItem : public TObject {
  BC_CLASS(TCRListItem, TObject)
public:
  ~TCRListItem() override {
    if (OnDestroy)
      OnDestroy(this);
  }
  TMethodRef<TCRListItem *> OnDestroy;
};

class TScSSHConnectionInfo : public TCRListItem {
  BC_CLASS(TScSSHConnectionInfo, TCRListItem)
public:
  TScSSHConnectionInfo();
  ~TScSSHConnectionInfo() override;
  TScSSHConnectionInfo(const TScSSHConnectionInfo &) = delete;
  TScSSHConnectionInfo &operator=(const TScSSHConnectionInfo &) = delete;

  // Created empty on first use.
  TScTCPConnection *GetTCPConnection();
  // Copy the given list into the own one (nothing happens for the own list).
  void SetCiphersClient(const TScSSHCiphers *Value);
  void SetCiphersServer(const TScSSHCiphers *Value);
  void SetHMacAlgorithms(const TScSSHHMacAlgorithms *Value);

  std::string ExtData, String2, String3, UserFirstString;
  bool OSAuthentication = false;
  std::string UserSecondString;
  uint8_t Byte1 = 0, Byte2 = 0;
  std::string String4;
  TScSSHCiphers CiphersClient, CiphersServer;
  uint8_t Byte3 = 0, Byte4 = 0;
  TScSSHHMacAlgorithms HMacAlgorithms;
  uint8_t Byte5 = 0, Byte6 = 0, Byte7 = 0, Byte8 = 0;
  TScSSHChannelPermissions ChannelPermissions = AllChannelPermissions;

private:
  friend class TScSSHConnectionInfoUtils;
  TInterfacePtr<IScTCPConnection> TCPConnectionRef;
  TScTCPConnection *TCPConnection = nullptr;
};

class TScSSHClientInfo : public TScSSHConnectionInfo {
  BC_CLASS(TScSSHClientInfo, TScSSHConnectionInfo)
public:
  void *Data = nullptr;
};

class TScSSHChannelInfo : public TCRListItem {
  BC_CLASS(TScSSHChannelInfo, TCRListItem)
public:
  TScSSHChannelInfo() = default;
  explicit TScSSHChannelInfo(TScSSHConnectionInfo *AConnection);

  TScSSHConnectionInfo *Connection = nullptr; // not owned
  std::string UserSecondString;
  int64_t Value1 = 0, Value2 = 0;
  uint8_t Byte1 = 0, Byte2 = 0;
  std::string Text;
  int32_t Value3 = 0;
  int64_t Value4 = 0;
  uint8_t Byte3 = 0, Byte4 = 0;
};

class TScSFTPSessionInfo : public TObject {
  BC_CLASS(TScSFTPSessionInfo, TObject)
public:
  int32_t Value = 0;
};

class TScSSHConnectionInfoUtils {
public:
  TScSSHConnectionInfoUtils() = delete;
  static void SetUserFirstString(TScSSHConnectionInfo &Info, const std::string &Value) {
    Info.UserFirstString = Value;
  }
  static void SetOSAuthentication(TScSSHConnectionInfo &Info, bool Value) { Info.OSAuthentication = Value; }
  static void SetUserSecondString(TScSSHConnectionInfo &Info, const std::string &Value) {
    Info.UserSecondString = Value;
  }
  static void SetExtData(TScSSHConnectionInfo &Info, const std::string &Value) { Info.ExtData = Value; }
  static void SetChannelPermissions(TScSSHConnectionInfo &Info, TScSSHChannelPermissions Value) {
    Info.ChannelPermissions = Value;
  }
  static void SetCiphersClient(TScSSHConnectionInfo &Info, const TScSSHCiphers *Value) {
    Info.SetCiphersClient(Value);
  }
  static void SetCiphersServer(TScSSHConnectionInfo &Info, const TScSSHCiphers *Value) {
    Info.SetCiphersServer(Value);
  }
  static void SetHMacAlgorithms(TScSSHConnectionInfo &Info, const TScSSHHMacAlgorithms *Value) {
    Info.SetHMacAlgorithms(Value);
  }
  // Replaces the info's TCP connection by one over Vio that does not own it.
  static void SetTCPConnection(TScSSHConnectionInfo &Info, TCRVioTcp *Vio);
  static const std::string &GetUserFirstString(const TScSSHConnectionInfo &Info) {
    return Info.UserFirstString;
  }
  static bool GetOSAuthentication(const TScSSHConnectionInfo &Info) { return Info.OSAuthentication; }
  static const std::string &GetUserSecondString(const TScSSHConnectionInfo &Info) {
    return Info.UserSecondString;
  }
  static const std::string &GetExtData(const TScSSHConnectionInfo &Info) { return Info.ExtData; }
  static TScSSHChannelPermissions GetChannelPermissions(const TScSSHConnectionInfo &Info) {
    return Info.ChannelPermissions;
  }
};

class TScSSHChannelInfoUtils {
public:
  TScSSHChannelInfoUtils() = delete;
  static void SetText(TScSSHChannelInfo &Info, const std::string &Value) { Info.Text = Value; }
  static const std::string &GetText(const TScSSHChannelInfo &Info) { return Info.Text; }
};

class TScSFTPSessionInfoUtils {
public:
  TScSFTPSessionInfoUtils() = delete;
  static void SetValue(TScSFTPSessionInfo &Info, int32_t Value) { Info.Value = Value; }
  static int32_t GetValue(const TScSFTPSessionInfo &Info) { return Info.Value; }
};

class TSshUtils {
public:
  TSshUtils() = delete;
  static std::string GetIdentification(bool SSH1);
  static std::string ServerVersion(bool SSH1) { return GetIdentification(SSH1); }
};

// A size with an optional G, M or K suffix (upper case only; a bare number counts in KiB). S is cut
// after the suffix letter. A number text that does not convert raises the conversion error.
int64_t ParseSizeWithSuffix(std::string &S);

} // namespace bigcommerce
