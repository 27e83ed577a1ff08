// Header collections and the cache policy.
#include "net/http_headers.h"

#include "net/http_request.h"
#include "net/http_response.h"
#include "net/http_utils.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

std::string TScWebHeaderCollection::GetTextWithSeparator(const std::string &separator) const {
  std::string text;
  text.reserve(1024);
  for (int32_t i = 0; i < GetCount(); ++i)
    text += GetKey(i) + separator + GetValue(i) + "\r\n";
  return text;
}

// Splits the text at CR, at LF or at a CR LF pair, which counts as one break; text that does not
// end in a break still gives a final line, and a trailing break adds no empty line.
void TScWebHeaderCollection::SetNameValueText(const std::string &text) {
  Clear();
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) {
      lines.push_back(text.substr(i));
      break;
    }
    lines.push_back(text.substr(i, e - i));
    i = e + 1;
    if (text[e] == '\r' && i < text.size() && text[i] == '\n')
      ++i;
  }
  // Each line is looked up again by its name, case-insensitively, and takes the value of the first
  // line with that name, so "a=1", "A=2" adds a=1 and then A=1.
  for (const auto &line : lines) {
    size_t eq = line.find('=');
    // A line with no '=' or starting with '=' is added whole as a key with an empty value.
    if (eq != std::string::npos && eq > 0) {
      std::string name = line.substr(0, eq);
      std::string value;
      for (const auto &other : lines) {
        size_t e2 = other.find('=');
        if (e2 != std::string::npos && e2 > 0 && SameText(other.substr(0, e2), name)) {
          value = other.substr(e2 + 1);
          break;
        }
      }
      Add(name, value);
    } else {
      Add(line, "");
    }
  }
}

namespace {
// Compared case-insensitively by IsProtectedRequestHeader.
const char *const kProtected[] = {
    "Accept",    "Cache-Control",    "Connection", "Content-Length", "Content-Type",      "Cookie",
    "Date",      "Expect",           "From",       "Host",           "If-Modified-Since", "Port",
    "Pragma",    "Proxy-Connection", "Range",      "Referer",        "Transfer-Encoding", "Upgrade",
    "User-Agent"};
} // namespace

bool IsProtectedRequestHeader(const std::string &name) {
  for (const char *p : kProtected)
    if (SameText(name, p))
      return true;
  return false;
}

// The CR, LF and NUL check runs before the handler, so no handler can let such text in; a set
// OnCheckNewStrValue takes the place of the protected-name check.
void TScWebRequestHeaderCollection::CheckItem(const std::string &key, const std::string &value) {
  if (!TScHttpParser::IsSafeHeaderText(key) || !TScHttpParser::IsSafeHeaderText(value))
    throw HttpException("The '%s' header contains a line break or a NUL character", {FormatArg(key)});
  if (OnCheckNewStrValue) {
    OnCheckNewStrValue(key, value);
    return;
  }
  if (IsProtectedRequestHeader(key))
    throw Exception(
        Format("The '%s' header must be modified using the appropriate property or method", {key}));
}

// Bound to a request, the text is the full block the request would send, not just the stored
// pairs.
std::string TScWebRequestHeaderCollection::GetText() const {
  return request_ ? request_->BuildHeaderBlock() : TScWebHeaderCollection::GetText();
}

// Only clDefault adds nothing; any value outside the three levels throws.
std::string TScRequestCachePolicy::HeaderLines() const {
  switch (Level) {
  case clDefault:
    return {};
  case clNoCacheNoStore:
    return "Cache-Control: no-store,no-cache\r\nPragma: no-cache\r\n";
  case clReload:
    return "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
  }
  throw EAssertionFailed("Invalid cache level");
}

// Only Level is copied, and only onto another cache policy; any other target goes to the base
// class.
void TScRequestCachePolicy::AssignTo(TPersistent *dest) const {
  if (auto *d = dynamic_cast<TScRequestCachePolicy *>(dest))
    d->Level = Level;
  else
    TPersistent::AssignTo(dest);
}

} // namespace bigcommerce
