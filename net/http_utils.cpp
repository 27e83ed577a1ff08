// Versions, credentials, proxy settings and the HTTP text parser.
#include "net/http_utils.h"

#include <cctype>

#include "rtl/exceptions.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

std::string HttpTrim(const std::string &s) {
  return Trim(s);
}
bool HttpSameText(const std::string &a, const std::string &b) {
  return SameText(a, b);
}

// --- TScVersion ---------------------------------------------------------------------------------------

std::string TScVersion::AsString() const {
  // Build and Revision are printed only when not negative, so Major 1 and Minor 2 with Build -1
  // print '1.2'.
  std::string s = std::to_string(Major) + "." + std::to_string(Minor);
  if (Build >= 0)
    s += "." + std::to_string(Build);
  if (Revision >= 0)
    s += "." + std::to_string(Revision);
  return s;
}

// Accepts digits and dots only. Each dot stores the number read so far into Major, Minor and then
// Build, and the last number goes to Minor, Build or Revision by the dot count. '1.2' gives 1, 2,
// -1, -1; '1' and '1.2.3.4.5' throw. Fields set before a throw keep their new values, and an empty
// part reads as 0.
void TScVersion::Parse(const std::string &text) {
  auto fail = [] { throw EConvertError("Invalid version format"); };
  int32_t value = 0, dots = 0;
  for (char c : text) {
    if (c == '.') {
      ++dots;
      if (dots > 3)
        fail();
      (dots == 1 ? Major : dots == 2 ? Minor : Build) = value;
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      // Each number is limited to 0x7FFFFFF, so the next multiplication by 10 plus a digit stays
      // within int32.
      if (value > 0x7FFFFFF)
        fail();
    } else {
      fail();
    }
  }
  switch (dots) {
  // fail always throws, so this case never falls through to case 1.
  case 0:
    fail();
  case 1:
    Minor = value;
    Build = -1;
    Revision = -1;
    break;
  case 2:
    Build = value;
    Revision = -1;
    break;
  default:
    Revision = value;
  }
}

// Copies field by field into another TScVersion; any other destination goes to the base AssignTo.
void TScVersion::AssignTo(TPersistent *dest) const {
  if (auto *d = dynamic_cast<TScVersion *>(dest)) {
    d->Major = Major;
    d->Minor = Minor;
    d->Build = Build;
    d->Revision = Revision;
  } else {
    TPersistent::AssignTo(dest);
  }
}

// --- credentials and proxy ----------------------------------------------------------------------------

void TScNetworkCredential::Clear() {
  // The secret fields are wiped with SecureZero, while the name and domain are only cleared;
  // AuthenticationType is left unchanged.
  SecureZero(Password);
  SecureZero(Token);
  UserName.clear();
  Domain.clear();
}

void TScNetworkCredential::AssignTo(TPersistent *dest) const {
  if (auto *d = dynamic_cast<TScNetworkCredential *>(dest)) {
    d->AuthenticationType = AuthenticationType;
    d->Domain = Domain;
    d->Password = Password;
    d->UserName = UserName;
    d->Token = Token;
  } else {
    TPersistent::AssignTo(dest);
  }
}

void TScWebProxy::AssignTo(TPersistent *dest) const {
  if (auto *d = dynamic_cast<TScWebProxy *>(dest)) {
    d->Address = Address;
    d->Port = Port;
    d->SocksVersion = SocksVersion;
    d->Credentials.Assign(&Credentials);
    d->UseSystemSettings = UseSystemSettings;
  } else {
    TPersistent::AssignTo(dest);
  }
}

// --- TScHttpParser ------------------------------------------------------------------------------------

namespace {

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Cuts s at the first occurrence of ch: returns the part from ch on, s keeps what precedes it.
std::string CutFrom(std::string &s, char ch) {
  size_t p = s.find(ch);
  // Without ch, s is left unchanged and the tail is empty.
  if (p == std::string::npos)
    return {};
  std::string tail = s.substr(p);
  s.resize(p);
  return tail;
}

} // namespace

void TScHttpParser::ParseURL(const std::string &url, std::string &protocol, std::string &user,
                             std::string &password, std::string &host, std::string &port, std::string &path,
                             std::string &document, std::string &params, std::string &query,
                             std::string &fragment) {
  protocol = user = password = host = port = document = params = query = fragment = {};
  path = url;
  // Scheme: letters, digits, '+', '-', '.' up to a ':' that a '/' follows.
  if (path.size() > 2) {
    size_t i = 0;
    // A scheme needs a ':' with a '/' right after it, so 'h:80/x' has no scheme, since '8' follows
    // its ':'.
    while (i < path.size() - 2 && IsSchemeChar(path[i]))
      ++i;
    if (path[i] == ':' && i + 1 < path.size() && path[i + 1] == '/') {
      protocol = path.substr(0, i + 1);
      path.erase(0, i + 1);
    }
  }
  fragment = CutFrom(path, '#');
  query = CutFrom(path, '?');
  std::string authority;
  bool hasAuthority = false;
  if (path.compare(0, 2, "//") == 0) {
    size_t slash = path.find('/', 2);
    authority = path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
    hasAuthority = true;
  } else if (!path.empty() && path[0] != '/') {
    size_t slash = path.find('/');
    if (slash == std::string::npos) {
      authority = path;
      path.clear();
    } else {
      authority = path.substr(0, slash);
      path.erase(0, slash);
    }
    hasAuthority = true;
  }
  params = CutFrom(path, ';');
  // A '.' anywhere in the path splits off the part after the last '/' as the document, so '/a.b/c'
  // gives document 'c', while '/a/b' stays whole.
  if (path.find('.') != std::string::npos) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      document = path.substr(slash + 1);
      path.resize(slash + 1);
    }
  }
  if (path.empty())
    path = "/";
  if (!hasAuthority)
    return;
  // RFC 3986 authority: the user information ends at the last '@'; a host in brackets is an IP literal
  // whose colons belong to it, and the port follows the closing bracket.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string userInfo = authority.substr(0, at);
    authority.erase(0, at + 1);
    // The password starts after the first ':' of the user information, so it may contain further
    // colons.
    size_t colon = userInfo.find(':');
    if (colon == std::string::npos) {
      user = userInfo;
    } else {
      user = userInfo.substr(0, colon);
      password = userInfo.substr(colon + 1);
    }
  }
  size_t portAt;
  // '[::1]:8080' gives host '[::1]', brackets kept, and port ':8080'; with no closing bracket the
  // whole authority becomes the host.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    portAt = close == std::string::npos ? std::string::npos : authority.find(':', close);
  } else {
    portAt = authority.find(':');
  }
  if (portAt == std::string::npos) {
    host = authority;
  } else {
    host = authority.substr(0, portAt);
    port = authority.substr(portAt);
  }
}

TScUrlParts TScHttpParser::ParseURL(const std::string &url) {
  TScUrlParts p;
  ParseURL(url, p.Protocol, p.User, p.Password, p.Host, p.Port, p.Path, p.Document, p.Params, p.Query,
           p.Fragment);
  return p;
}

// The name is kept untrimmed and the value trimmed; a line without ':' is all name.
void TScHttpParser::ParseHeaderLine(const std::string &line, std::string &name, std::string &value) {
  size_t p = line.find(':');
  if (p == std::string::npos) {
    name = line;
    value.clear();
  } else {
    name = line.substr(0, p);
    value = Trim(line.substr(p + 1));
  }
}

// Pieces are trimmed, and a trailing delimiter adds no empty last piece: 'a, b,' gives 'a' and
// 'b', 'a,,b' keeps an empty middle piece, and an empty text gives none.
std::vector<std::string> TScHttpParser::Split(const std::string &text, char delimiter) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t p = text.find(delimiter, start);
    if (p == std::string::npos) {
      out.push_back(Trim(text.substr(start)));
      break;
    }
    out.push_back(Trim(text.substr(start, p - start)));
    start = p + 1;
  }
  return out;
}

// Matches token case-insensitively against each trimmed comma-separated piece.
bool TScHttpParser::HasToken(const std::string &token, const std::string &list) {
  for (const auto &piece : Split(list, ','))
    if (SameText(piece, token))
      return true;
  return false;
}

// Replaces the first piece that matches token, ignoring case and surrounding spaces, with
// newValue, or removes that piece when newValue is empty; when no piece matches, appends ',
// newValue'. SetToken('a, b, c', 'b', 'x') gives 'a, x, c', with '' it gives 'a, c', and
// SetToken('a', 'z', 'y') gives 'a, y'.
std::string TScHttpParser::SetToken(const std::string &list, const std::string &token,
                                    const std::string &newValue) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    size_t end = comma == std::string::npos ? list.size() : comma;
    if (SameText(Trim(list.substr(start, end - start)), token)) {
      std::string before = list.substr(0, start);
      if (comma != std::string::npos) {
        std::string rest = list.substr(comma + 1);
        if (newValue.empty())
          return before + (before.empty() ? Trim(rest) : rest);
        if (start == 0)
          return newValue + "," + rest;
        return before + " " + newValue + "," + rest;
      }
      if (start == 0)
        return newValue;
      if (newValue.empty()) {
        before.pop_back(); // the comma before the last piece
        return before;
      }
      return before + " " + newValue;
    }
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  if (list.empty())
    return newValue;
  if (newValue.empty())
    return list;
  return list + ", " + newValue;
}

// index counts from 1, and 0 or an index past the last piece gives an empty string; pieces are not
// trimmed. GetToken('a;b;c', ';', 2) gives 'b'.
std::string TScHttpParser::GetToken(const std::string &text, char delimiter, int32_t index) {
  int32_t n = 1;
  size_t start = 0;
  while (true) {
    size_t p = text.find(delimiter, start);
    if (n == index)
      return text.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (p == std::string::npos)
      return {};
    start = p + 1;
    ++n;
  }
}

// One more than the number of delimiters, so 'a,,' counts 3; only an empty text counts 0.
int32_t TScHttpParser::CountTokens(const std::string &text, char delimiter) {
  if (text.empty())
    return 0;
  int32_t n = 1;
  for (char c : text)
    n += c == delimiter;
  return n;
}

// Reads 'name=value' or 'name: value' items separated by commas, optionally inside braces. '{a=1,
// "b":"x,y"}' gives a=1 and b=x,y. Quoted runs may hold commas, one outer quote on each side is
// stripped, an item without a name is skipped, and an unclosed quote ends parsing, dropping that
// item.
std::unique_ptr<TStrValueStringList> TScHttpParser::ParseHeaders(const std::string &input) {
  auto isWs = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto trimWs = [&](std::string s) {
    size_t a = 0, b = s.size();
    while (a < b && isWs(s[a]))
      ++a;
    while (b > a && isWs(s[b - 1]))
      --b;
    return s.substr(a, b - a);
  };
  auto unquote = [](std::string s) {
    if (!s.empty() && s.front() == '"')
      s.erase(0, 1);
    if (!s.empty() && s.back() == '"')
      s.pop_back();
    return s;
  };
  auto list = std::make_unique<TStrValueStringList>();
  std::string text = trimWs(input);
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
    text = trimWs(text.substr(1, text.size() - 2));
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t itemStart = i, valueStart = std::string::npos, nameEnd = std::string::npos;
    bool unclosed = false;
    while (i < n && text[i] != ',') {
      if (text[i] == '"') {
        size_t close = text.find('"', i + 1);
        if (close == std::string::npos) {
          unclosed = true;
          break;
        }
        i = close + 1;
        continue;
      }
      // Only the first '=' or ':' ends the name; a later one moves the value start past itself, so
      // 'a=b=c' gives value 'c'.
      if (text[i] == '=' || text[i] == ':') {
        if (nameEnd == std::string::npos)
          nameEnd = i;
        ++i;
        while (i < n && isWs(text[i]))
          ++i;
        valueStart = i;
        continue;
      }
      ++i;
    }
    if (unclosed)
      break;
    std::string name, value;
    if (nameEnd == std::string::npos) {
      name = text.substr(itemStart, i - itemStart);
    } else {
      name = text.substr(itemStart, nameEnd - itemStart);
      value = text.substr(valueStart, i - valueStart);
    }
    name = unquote(name);
    value = unquote(value);
    if (!name.empty())
      list->Add(name, value);
    if (i < n)
      ++i; // the comma
    while (i < n && isWs(text[i]))
      ++i;
  }
  return list;
}

// Form-style encoding: a space becomes '+', letters, digits and '*-._' are kept, and every other
// byte becomes '%' with two uppercase hex digits, so 'a b&c' gives 'a+b%26c'.
std::string TScHttpParser::UrlEncode(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ')
      out += '+';
    else if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Keeps reserved characters such as '/', '?' and '&' as well as well-formed '%XX' escapes. It
// escapes control bytes, space, bytes from 0x7F up, the listed characters and any '%' not followed
// by two hex digits, so 'a b%zz' gives 'a%20b%25zz'.
std::string TScHttpParser::EncodeRequestTarget(const std::string &target) {
  static const char *hex = "0123456789ABCDEF";
  static const std::string unsafe = "\"<>\\^`{|}";
  std::string out;
  for (size_t i = 0; i < target.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(target[i]);
    bool badEscape =
        c == '%' && !(i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
                      std::isxdigit(static_cast<unsigned char>(target[i + 2])));
    if (c <= ' ' || c >= 0x7F || unsafe.find(static_cast<char>(c)) != std::string::npos || badEscape) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// False when the text holds CR, LF or NUL, any of which would end or split a header line.
bool TScHttpParser::IsSafeHeaderText(const std::string &text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace bigcommerce
