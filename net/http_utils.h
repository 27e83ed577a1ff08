// Small value classes and text routines of the HTTP client: protocol versions, credentials, web proxy
// settings, and the parser that splits URLs, header lines, token lists and parameter lists.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/value_lists.h"
#include "net/transport_options.h"
#include "rtl/classes.h"

namespace bigcommerce {

class TScVersion : public TPersistent {
  BC_CLASS(TScVersion, TPersistent)
public:
  TScVersion() = default;
  TScVersion(int32_t major, int32_t minor, int32_t build = -1, int32_t revision = -1)
      : Major(major), Minor(minor), Build(build), Revision(revision) {}
  bool IsEqual(const TScVersion &other) const {
    return Major == other.Major && Minor == other.Minor && Build == other.Build && Revision == other.Revision;
  }
  std::string AsString() const;
  // Two to four decimal numbers separated by dots; EConvertError "Invalid version format" otherwise.
  void Parse(const std::string &text);

  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = -1;
  int32_t Revision = -1;

protected:
  void AssignTo(TPersistent *dest) const override;
};

enum TScWebAuthenticationType { watBasic, watDigest, watBearerToken, watOther };

class TScNetworkCredential : public TPersistent {
  BC_CLASS(TScNetworkCredential, TPersistent)
public:
  TScWebAuthenticationType AuthenticationType = watBasic;
  std::string Domain;
  std::string Password;
  std::string UserName;
  std::string Token;
  // Forgets the user name, password and token (the secrets are zeroed first).
  void Clear();

protected:
  void AssignTo(TPersistent *dest) const override;
};

class TScWebProxy : public TPersistent {
  BC_CLASS(TScWebProxy, TPersistent)
public:
  std::string Address;
  TScNetworkCredential Credentials;
  int32_t Port = 8080;
  TCRSocksVersion SocksVersion = svNoSocks;
  bool UseSystemSettings = false;
  // Set by the request after connecting: the connection's proxy came from the system settings.
  bool UsesSystemProxy = false;

protected:
  void AssignTo(TPersistent *dest) const override;
};

struct TScUrlParts {
  std::string Protocol, User, Password, Host, Port, Path, Document, Params, Query, Fragment;
};

class TScHttpParser {
public:
  // Splits a URL; Protocol keeps its ':', Port its leading ':', Params ';', Query '?', Fragment '#'.
  // A bracketed IPv6 literal host keeps its brackets and is not split at its inner colons.
  static void ParseURL(const std::string &url, std::string &protocol, std::string &user,
                       std::string &password, std::string &host, std::string &port, std::string &path,
                       std::string &document, std::string &params, std::string &query, std::string &fragment);
  static TScUrlParts ParseURL(const std::string &url);
  static void ParseHeaderLine(const std::string &line, std::string &name, std::string &value);
  static std::vector<std::string> Split(const std::string &text, char delimiter);
  static bool HasToken(const std::string &token, const std::string &list);
  static std::string SetToken(const std::string &list, const std::string &token, const std::string &newValue);
  static std::string GetToken(const std::string &text, char delimiter, int32_t index);
  static int32_t CountTokens(const std::string &text, char delimiter);
  static std::unique_ptr<TStrValueStringList> ParseHeaders(const std::string &text);
  // Form encoding of UTF-8 text: space '+', unreserved kept, the rest %XX of its UTF-8 bytes.
  static std::string UrlEncode(const std::string &text);
  // Percent-encodes what may not stand in a request target (controls, space, non-ASCII, '"<>\^`{|}');
  // existing escapes are kept.
  static std::string EncodeRequestTarget(const std::string &target);
  // True when text holds no CR, LF or NUL (text that may go into a header line).
  static bool IsSafeHeaderText(const std::string &text);
};

// Trims characters up to the space at both ends.
std::string HttpTrim(const std::string &s);
bool HttpSameText(const std::string &a, const std::string &b);

} // namespace bigcommerce
