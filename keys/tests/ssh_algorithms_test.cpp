// SSH algorithm lists and session information: wire names both ways, list order through copies,
// terminal streaming, the identification string and sizes with a unit suffix.
#include <gtest/gtest.h>

#include "keys/ssh_algorithms.h"

namespace bigcommerce {
namespace {

TEST(SSHAlgorithms, ListsConvertToAndFromWireNames) {
  TScSSHCiphers ciphers;
  // Spaces around each comma are trimmed on parsing, and GetAsString writes the names back without
  // them. Index 1 is the second name.
  ciphers.SetAsString("aes128-ctr, 3des-cbc ,chacha20-poly1305@openssh.com");
  ASSERT_EQ(ciphers.Count(), 3);
  EXPECT_EQ(ciphers.Items(1)->Algorithm, saTripleDES_cbc);
  EXPECT_EQ(ciphers.GetAsString(), "aes128-ctr,3des-cbc,chacha20-poly1305@openssh.com");

  TScSSHHMacAlgorithms macs;
  macs.SetAsString("hmac-sha2-512,hmac-sha2-256-etm@openssh.com");
  EXPECT_EQ(macs.Items(1)->Algorithm, hmacSHA2_256_etm);
  TScSSHKeyExchangeAlgorithms kex;
  kex.SetAsString("curve25519-sha256,diffie-hellman-group14-sha256");
  EXPECT_EQ(kex.Items(1)->Algorithm, keDHGroup14Sha256);
  // The registry names curve25519 by both of its wire names.
  EXPECT_EQ(kex.GetAsString(),
            "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group14-sha256");
  TScSSHHostKeyAlgorithms hostKeys;
  hostKeys.SetAsString("ssh-rsa,ssh-dss");
  EXPECT_EQ(hostKeys.Items(0)->Algorithm, aaRSA);
  EXPECT_EQ(hostKeys.GetAsString(), "ssh-rsa,ssh-dss");
}

// A freshly added item holds a fixed starting algorithm of its list type, as checked here for each
// of the four lists.
TEST(SSHAlgorithms, NewItemsHoldTheFirstValueAndUnknownNamesFail) {
  TScSSHCiphers ciphers;
  EXPECT_EQ(ciphers.Add()->Algorithm, saAES256_ctr);
  TScSSHHMacAlgorithms macs;
  EXPECT_EQ(macs.Add()->Algorithm, hmacSHA2_256);
  TScSSHKeyExchangeAlgorithms kex;
  EXPECT_EQ(kex.Add()->Algorithm, keCurve25519Sha256);
  TScSSHHostKeyAlgorithms hostKeys;
  EXPECT_EQ(hostKeys.Add()->Algorithm, aaDSA);
  try {
    // An unknown cipher name throws EScError carrying seInvalidCipherAlgorithm. For host keys only
    // the exception type is checked.
    ciphers.Items(0)->SetAsString("rot13");
    ADD_FAILURE();
  } catch (const EScError &e) {
    EXPECT_EQ(e.ErrorCode, seInvalidCipherAlgorithm);
  }
  EXPECT_THROW(hostKeys.Items(0)->SetAsString("ssh-nothing"), EScError);
}

TEST(SSHAlgorithms, ConnectionInfoCopiesListsInOrder) {
  TScSSHCiphers mine;
  mine.SetAsString("3des-cbc,aes256-gcm@openssh.com,aes128-ctr");
  TScSSHConnectionInfo info;
  // A new connection info allows every channel permission.
  EXPECT_EQ(info.ChannelPermissions, AllChannelPermissions);
  // The utility setter and the member setter both copy the given list in its order. Passing the
  // info's own list leaves it as it was.
  TScSSHConnectionInfoUtils::SetCiphersClient(info, &mine);
  info.SetCiphersServer(&mine);
  info.SetCiphersClient(&info.CiphersClient); // the own list: nothing happens
  EXPECT_EQ(info.CiphersClient.GetAsString(), "3des-cbc,aes256-gcm@openssh.com,aes128-ctr");
  EXPECT_EQ(info.CiphersServer.GetAsString(), mine.GetAsString());
  TScSSHConnectionInfoUtils::SetUserSecondString(info, "second");
  // Permissions form a bit mask with one bit for each cp value; here only the shell bit is set.
  TScSSHConnectionInfoUtils::SetChannelPermissions(info, 1 << cpAllowShell);
  // A channel built from the connection info takes over its second string.
  TScSSHChannelInfo channel(&info);
  EXPECT_EQ(channel.UserSecondString, "second");
  EXPECT_EQ(TScSSHConnectionInfoUtils::GetChannelPermissions(info), 1 << cpAllowShell);
  // The TCP connection is present and is the same object on every call.
  EXPECT_NE(info.GetTCPConnection(), nullptr);
  EXPECT_EQ(info.GetTCPConnection(), info.GetTCPConnection());
}

// The destroy event must be raised with the item's own address. The address is only compared after
// the scope, never dereferenced.
TEST(SSHAlgorithms, ListItemTellsItsDestruction) {
  struct Watcher {
    TCRListItem *seen = nullptr;
    void OnDestroy(TCRListItem *item) { seen = item; }
  } watcher;
  TCRListItem *address;
  {
    TScSSHChannelInfo channel;
    address = &channel;
    channel.OnDestroy = TMethodRef<TCRListItem *>::Of<&Watcher::OnDestroy>(&watcher);
  }
  EXPECT_EQ(watcher.seen, address);
}

TEST(SSHAlgorithms, TerminalTypeIsStreamedOnlyWhenNotVt100) {
  TScTerminalInfo t;
  TPropertyMapFiler w(TPropertyMapFiler::Writing);
  // With the default terminal type, vt100, the writer stores no TerminalType entry at all.
  t.DefineProperties(w);
  EXPECT_EQ(w.Values.count("TerminalType"), 0u);
  t.TerminalType = "xterm";
  t.Cols = 132;
  TPropertyMapFiler w2(TPropertyMapFiler::Writing);
  t.DefineProperties(w2);
  EXPECT_EQ(w2.Values.at("TerminalType"), "xterm");
  TScTerminalInfo back;
  TPropertyMapFiler r(TPropertyMapFiler::Reading);
  // Reading from the written map must restore the changed values. Rows, which was never changed,
  // stays at 25.
  r.Values = w2.Values;
  back.DefineProperties(r);
  EXPECT_EQ(back.TerminalType, "xterm");
  EXPECT_EQ(back.Cols, 132);
  EXPECT_EQ(back.Rows, 25);
}

TEST(SSHAlgorithms, IdentificationStrings) {
  // Passing true gives the protocol 1.5 identification string. ServerVersion(false) matches the
  // protocol 2.0 one.
  EXPECT_EQ(TSshUtils::GetIdentification(false), "SSH-2.0-Velmar_10.5");
  EXPECT_EQ(TSshUtils::GetIdentification(true), "SSH-1.5-Velmar-1.0");
  EXPECT_EQ(TSshUtils::ServerVersion(false), "SSH-2.0-Velmar_10.5");
}

TEST(SSHAlgorithms, SizesWithSuffix) {
  struct Case {
    const char *in;
    int64_t value;
    const char *left;
  } cases[] = {{"10M", 10485760, "10M"},    {"1.5G", 1610612736, "1.5G"}, {"64", 65536, "64"}, {"", 0, ""},
               {"2GB", 2147483648LL, "2G"}, {" 3 K", 3072, " 3 K"},       {"1M5G", 0, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    if (std::string(c.in) == "1M5G") {
      EXPECT_THROW(ParseSizeWithSuffix(s), Exception); // "1M5" before the G is no number
      continue;
    }
    EXPECT_EQ(ParseSizeWithSuffix(s), c.value);
    EXPECT_EQ(s, c.left);
  }
  std::string lower = "10m";
  // Lower-case suffixes are refused with EConvertError.
  EXPECT_THROW(ParseSizeWithSuffix(lower), EConvertError);
}

} // namespace
} // namespace bigcommerce
