// The four transport option sets that every provider connection carries and the pool compares:
// HTTP tunnel, proxy, TLS and SSH settings. They hold data only; a transport reads them when it
// connects.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/classes.h"

namespace bigcommerce {

enum TCRSocksVersion : uint8_t { svNoSocks, svSocks4, svSocks5 };
enum THttpAuthenticationType : uint8_t { atBasic, atBearerToken };

class TProxyOptions;

class THttpOptions : public TPersistent {
  BC_CLASS(THttpOptions, TPersistent)
public:
  // Url, Username, Password, Token, AuthenticationType and TrustServerCertificate; an absent Other differs.
  bool Equals(const THttpOptions *other) const;

  bool Enabled = false;
  std::string Url;
  std::string Username;
  std::string Password;
  std::string Token;
  THttpAuthenticationType AuthenticationType = atBasic;
  bool TrustServerCertificate = false;
  TProxyOptions *ProxyOptions = nullptr; // not owned, never copied

protected:
  void AssignTo(TPersistent *dest) const override;
};

class TProxyOptions : public TPersistent {
  BC_CLASS(TProxyOptions, TPersistent)
public:
  // Hostname, Port, Username, Password, SocksVersion, HttpProxyHandled and UseSystemSettings.
  bool Equals(const TProxyOptions *other) const;

  std::string Hostname;
  int32_t Port = 0;
  std::string Username;
  std::string Password;
  TCRSocksVersion SocksVersion = svNoSocks;
  bool ResolveDNS = true;
  bool HttpProxyHandled = false;
  bool UseSystemSettings = false;
  bool SystemProxyFound = false;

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

// A pluggable transport that a connection may use instead of its own socket; not owned by the
// connections that refer to it.
class TCRIOHandler;

} // namespace bigcommerce

namespace bigcommerce {

class Variant;

// The option sets that property ids 50 to 82 reach; a set may be absent when its ids are not used.
struct TTransportOptionSets {
  THttpOptions *Http = nullptr;
  TProxyOptions *Proxy = nullptr;
  TSSLOptions *SSL = nullptr;
  TSSHOptions *SSH = nullptr;
};

// True when prop names a transport option (ids 50 to 82); stores value into the field it names.
bool SetTransportOption(const TTransportOptionSets &sets, int32_t prop, const Variant &value);
// True when prop names a transport option; reads the field it names.
bool GetTransportOption(const TTransportOptionSets &sets, int32_t prop, Variant &value);

} // namespace bigcommerce
