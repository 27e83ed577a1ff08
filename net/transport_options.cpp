// Copying, comparing and streaming the transport option sets, and the system proxy of the environment.
#include "net/transport_options.h"

#include "foundation/framework_exceptions.h"
#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

// Indexed by TCRProxyType, so ProxyTypeNames[type] is that type's scheme word and prefix of its
// environment variable.
const char *const ProxyTypeNames[5] = {"all", "http", "https", "ftp", "socks"};

// Enabled and the attached proxy options are left out of the comparison.
bool THttpOptions::Equals(const THttpOptions *other) const {
  return other && Url == other->Url && Username == other->Username && Password == other->Password &&
         Token == other->Token && AuthenticationType == other->AuthenticationType &&
         TrustServerCertificate == other->TrustServerCertificate;
}

TProxyOptions *THttpOptions::GetProxyOptions() const {
  if (!proxyOptions_)
    throw ArgumentException("ProxyOptions");
  return proxyOptions_;
}

void THttpOptions::DefineProperties(TFiler &filer) {
  TPersistent::DefineProperties(filer);
  // Builds a setter for one string member of the attached proxy options. When none are attached,
  // the streamed value is read and dropped.
  auto text = [this](std::string TProxyOptions::*field) {
    return [this, field](const std::string &v) {
      if (proxyOptions_)
        proxyOptions_->*field = v;
    };
  };
  // The getter yields an empty string, and with the false flag passed below nothing is written
  // back when streaming out.
  auto never = [] { return std::string(); };
  filer.DefineProperty("HttpOptions.ProxyOptions.Hostname", text(&TProxyOptions::Hostname), never, false);
  filer.DefineProperty(
      "HttpOptions.ProxyOptions.Port",
      [this](const std::string &v) {
        // StrToIntDef turns a non-numeric port into 0.
        if (proxyOptions_)
          proxyOptions_->Port = StrToIntDef(v, 0);
      },
      never, false);
  filer.DefineProperty("HttpOptions.ProxyOptions.Username", text(&TProxyOptions::Username), never, false);
  filer.DefineProperty("HttpOptions.ProxyOptions.Password", text(&TProxyOptions::Password), never, false);
}

void THttpOptions::AssignTo(TPersistent *dest) const {
  // dynamic_cast accepts THttpOptions descendants; any other target goes to the base class.
  auto *d = dest ? dynamic_cast<THttpOptions *>(dest) : nullptr;
  if (!d) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->Enabled = Enabled;
  d->Url = Url;
  d->Username = Username;
  d->Password = Password;
  d->Token = Token;
  d->AuthenticationType = AuthenticationType;
  d->TrustServerCertificate = TrustServerCertificate;
  // Proxy values are copied into the destination's own attached object, not shared. If either side
  // has none, nothing is copied and the destination's pointer stays as it was.
  if (d->proxyOptions_ && proxyOptions_)
    d->proxyOptions_->Assign(proxyOptions_);
}

bool TProxyOptions::Equals(const TProxyOptions *other) const {
  return other && Hostname == other->Hostname && Port == other->Port && Username == other->Username &&
         Password == other->Password && SocksVersion == other->SocksVersion &&
         HttpProxyHandled == other->HttpProxyHandled && UseSystemSettings == other->UseSystemSettings;
}

void TProxyOptions::AssignTo(TPersistent *dest) const {
  // Only the class itself is a target (not a descendant).
  if (!dest || dest->ClassType() != ClassInfo()) {
    TPersistent::AssignTo(dest);
    return;
  }
  auto *d = static_cast<TProxyOptions *>(dest);
  d->Hostname = Hostname;
  d->Port = Port;
  d->Username = Username;
  d->Password = Password;
  d->SocksVersion = SocksVersion;
  d->ResolveDNS = ResolveDNS;
  d->HttpProxyHandled = HttpProxyHandled;
  d->UseSystemSettings = UseSystemSettings;
  // The selector event is copied along with the data fields.
  d->OnSelectProxyType = OnSelectProxyType;
}

// Lines follow ProxyTypeNames order. An empty variable counts as unset, which is what lets the
// upper-case name be tried.
void TProxyOptions::LoadFromEnvironment(TStrings &list) {
  list.Clear();
  for (const char *scheme : ProxyTypeNames) {
    std::string name = std::string(scheme) + "_proxy";
    std::string value = GetEnvironmentVariable(name);
    if (value.empty())
      value = GetEnvironmentVariable(UpperCase(name));
    if (!value.empty())
      list.Add(std::string(scheme) + "=" + value);
  }
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The user-info part of a URL may carry %XX escapes.
std::string PercentDecode(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after '%'. An incomplete or non-hex "%4" or "%zz" is kept as
    // is.
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}
} // namespace

bool TProxyOptions::GetSystemProxy(std::string &host, int32_t &port) {
  std::string user, password;
  return GetSystemProxy(host, port, user, password);
}

bool TProxyOptions::GetSystemProxy(std::string &host, int32_t &port, std::string &username,
                                   std::string &password) {
  // Outputs are reset first, so a miss returns an empty host and port 0.
  host.clear();
  port = 0;
  username.clear();
  password.clear();
  // Socks is the default unless the selector changes it.
  TCRProxyType type = ptSocks;
  if (OnSelectProxyType)
    OnSelectProxyType(type);

  TStringList list;
  LoadFromEnvironment(list);
  // IndexOfName matches the scheme before '='. If the chosen scheme is missing, "all" is tried.
  int index = list.IndexOfName(ProxyTypeNames[type]);
  if (index < 0)
    index = list.IndexOfName("all");
  if (index >= 0) {
    std::string line = list.Get(index);
    size_t eq = line.find('=');
    // Splitting at the first '=' keeps any '=' inside the value.
    std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    size_t p = value.find("://");
    std::string rest = p == std::string::npos ? value : value.substr(p + 3);
    // Anything after the authority (a path such as "/") is not part of the proxy address.
    size_t slash = rest.find('/');
    if (slash != std::string::npos)
      rest.resize(slash);
    // The last '@' ends the user info, so an unescaped '@' inside the credentials stays in it.
    size_t at = rest.rfind('@');
    if (at != std::string::npos) {
      std::string userInfo = rest.substr(0, at);
      rest = rest.substr(at + 1);
      // The first colon separates username from password. Without a colon, the password stays
      // empty.
      size_t colon = userInfo.find(':');
      username = PercentDecode(userInfo.substr(0, colon));
      if (colon != std::string::npos)
        password = PercentDecode(userInfo.substr(colon + 1));
    }
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
      // A bracketed IPv6 literal: the port colon follows the closing bracket.
      size_t close = rest.find(']');
      if (close == std::string::npos) {
        // Without a closing bracket, the whole text including '[' becomes the host, and no port is
        // read.
        host = rest;
      } else {
        // "[::1]:8080" gives close 4, host "::1" and port text "8080".
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':')
          portText = rest.substr(close + 2);
      }
    } else {
      size_t colon = rest.find(':');
      // With no colon, substr up to npos takes the whole rest as host.
      host = rest.substr(0, colon);
      if (colon != std::string::npos)
        portText = rest.substr(colon + 1);
    }
    int32_t value32 = 0;
    // Only numeric text within 0..65535 is used, so "abc" or "70000" leaves the port at 0.
    if (!portText.empty() && TryStrToInt(portText, value32) && value32 >= 0 && value32 <= 65535)
      port = value32;
  }
  // A found proxy depends on the host alone; a missing port still counts.
  SystemProxyFound = !host.empty();
  return SystemProxyFound;
}

bool TSSLOptions::Equals(const TSSLOptions *other) const {
  return other && Enabled == other->Enabled && CA == other->CA && Cert == other->Cert && Key == other->Key &&
         KeyPassword == other->KeyPassword && Cipher == other->Cipher &&
         IgnoreServerCertificateValidity == other->IgnoreServerCertificateValidity &&
         IgnoreServerCertificateConstraints == other->IgnoreServerCertificateConstraints &&
         IgnoreServerCertificateInsecurity == other->IgnoreServerCertificateInsecurity &&
         TrustServerCertificate == other->TrustServerCertificate;
}

void TSSLOptions::AssignTo(TPersistent *dest) const {
  if (!dest || dest->ClassType() != ClassInfo()) {
    TPersistent::AssignTo(dest);
    return;
  }
  *static_cast<TSSLOptions *>(dest) = *this;
}

void TSSHOptions::AssignTo(TPersistent *dest) const {
  if (!dest || dest->ClassType() != ClassInfo()) {
    TPersistent::AssignTo(dest);
    return;
  }
  *static_cast<TSSHOptions *>(dest) = *this;
}

} // namespace bigcommerce
