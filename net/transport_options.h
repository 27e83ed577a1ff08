// The four transport option sets: how a transport reaches its server (HTTP tunnel, SOCKS or HTTP
// proxy, TLS and SSH settings). They hold data only; a transport reads them when it connects, and the
// provider connection pool compares them through Equals.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/method_ref.h"
#include "rtl/classes.h"
#include "rtl/lists.h"

namespace bigcommerce {

enum TIPVersion : uint8_t { ivIPv4, ivIPv6, ivIPBoth };
enum TCRSocksVersion : uint8_t { svNoSocks, svSocks4, svSocks5 };
enum TCRProxyType : uint8_t { ptAll, ptHttp, ptHttps, ptFtp, ptSocks };
enum THttpAuthenticationType : uint8_t { atBasic, atBearerToken };

// Asked by GetSystemProxy which scheme's environment variable applies.
using TOnSelectProxyTypeEvent = TMethodRef<TCRProxyType &>;
// The scheme words of the proxy types: "all", "http", "https", "ftp", "socks".
extern const char *const ProxyTypeNames[5];

class TProxyOptions;

class THttpOptions : public TPersistent {
  BC_CLASS(THttpOptions, TPersistent)
public:
  // Url, Username, Password, Token, AuthenticationType and TrustServerCertificate; an absent Other differs.
  bool Equals(const THttpOptions *other) const;
  // Registers the read-only stream values "HttpOptions.ProxyOptions.Hostname" (Port, Username,
  // Password) that older streams hold; they go to the attached proxy options or are dropped.
  void DefineProperties(TFiler &filer) override;

  // The attached proxy options; raises ArgumentException "ProxyOptions" when none is attached.
  TProxyOptions *GetProxyOptions() const;
  // Stores the reference only (not owned, never freed or copied by this object).
  void SetProxyOptions(TProxyOptions *value) { proxyOptions_ = value; }
  bool HasProxyOptions() const { return proxyOptions_ != nullptr; }

  bool Enabled = false;
  std::string Url;
  std::string Username;
  std::string Password;
  std::string Token;
  THttpAuthenticationType AuthenticationType = atBasic;
  bool TrustServerCertificate = false;

protected:
  void AssignTo(TPersistent *dest) const override;

private:
  TProxyOptions *proxyOptions_ = nullptr;
};

class TProxyOptions : public TPersistent {
  BC_CLASS(TProxyOptions, TPersistent)
public:
  // Hostname, Port, Username, Password, SocksVersion, HttpProxyHandled and UseSystemSettings.
  bool Equals(const TProxyOptions *other) const;

  // Fills list with "scheme=value" lines for the proxy variables of the environment ("all_proxy",
  // "http_proxy", ...; the upper-case name when the lower-case one is empty).
  static void LoadFromEnvironment(TStrings &list);
  // The proxy of the environment for the current proxy type (OnSelectProxyType, else socks; then
  // "all"). Accepts "[scheme://][user[:password]@]host[:port]"; sets SystemProxyFound to the result.
  bool GetSystemProxy(std::string &host, int32_t &port);
  // The same, also giving the credentials the variable holds (empty when none).
  bool GetSystemProxy(std::string &host, int32_t &port, std::string &username, std::string &password);

  std::string Hostname;
  int32_t Port = 0;
  std::string Username;
  std::string Password;
  TCRSocksVersion SocksVersion = svNoSocks;
  bool ResolveDNS = true;
  bool HttpProxyHandled = false;
  bool UseSystemSettings = false;
  bool SystemProxyFound = false;
  TOnSelectProxyTypeEvent OnSelectProxyType;

protected:
  void AssignTo(TPersistent *dest) const override;
};

class TSSLOptions : public TPersistent {
  BC_CLASS(TSSLOptions, TPersistent)
public:
  // All ten fields.
  bool Equals(const TSSLOptions *other) const;

  bool Enabled = false;
  std::string CA;
  std::string Cert;
  std::string Key;
  std::string KeyPassword;
  std::string Cipher;
  bool IgnoreServerCertificateValidity = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool TrustServerCertificate = false;

protected:
  void AssignTo(TPersistent *dest) const override;
};

class TSSHOptions : public TPersistent {
  BC_CLASS(TSSHOptions, TPersistent)
public:
  bool Enabled = false;
  std::string Hostname;
  int32_t Port = 0;
  std::string Username;
  std::string Password;
  std::string ClientKey;
  std::string ClientKeyPassword;
  std::string ServerKey;
  std::string Path;

protected:
  void AssignTo(TPersistent *dest) const override;
};

} // namespace bigcommerce
