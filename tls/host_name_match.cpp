// Host-name and IP-address matching of peer certificates (RFC 6125).
#include "tls/host_name_match.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace bigcommerce {

namespace {

std::string Normalize(const std::string &Name) {
  std::string s = Name;
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return s;
}

// The labels of a name; false when one is empty.
bool Labels(const std::string &Name, std::vector<std::string> &Out) {
  // Splits at each dot: "a.b" gives {"a", "b"}, while a leading dot, "a..b" or a trailing dot
  // yields an empty label and returns false, leaving whatever labels came before it in Out.
  size_t start = 0;
  while (true) {
    size_t dot = Name.find('.', start);
    std::string label = Name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.empty())
      return false;
    Out.push_back(label);
    if (dot == std::string::npos)
      return true;
    start = dot + 1;
  }
}

} // namespace

// Brackets are stripped only when both are present and something lies between them, so "[::1]" is
// tested as "::1"; inet_pton returns 1 only when the whole string parses.
bool IsIPLiteral(const std::string &HostName) {
  std::string h = HostName;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']')
    h = h.substr(1, h.size() - 2);
  uint8_t buffer[16];
  return inet_pton(AF_INET, h.c_str(), buffer) == 1 || inet_pton(AF_INET6, h.c_str(), buffer) == 1;
}

bool MatchHostName(const std::string &HostName, const std::string &Pattern) {
  if (HostName.empty() || Pattern.empty() || IsIPLiteral(HostName))
    return false;
  std::string host = Normalize(HostName), pattern = Normalize(Pattern);
  // An absolute name (trailing dot) matches only an absolute name.
  bool hostAbsolute = host.back() == '.', patternAbsolute = pattern.back() == '.';
  // The trailing dot is dropped from both sides only after this check, so "a.example.com." never
  // matches "*.example.com".
  if (hostAbsolute != patternAbsolute)
    return false;
  if (hostAbsolute) {
    host.pop_back();
    pattern.pop_back();
  }
  std::vector<std::string> hostLabels, patternLabels;
  // Equal label counts make a wildcard stand for exactly one label: "*.example.com" matches
  // "a.example.com" but neither "example.com" nor "a.b.example.com".
  if (!Labels(host, hostLabels) || !Labels(pattern, patternLabels) ||
      hostLabels.size() != patternLabels.size())
    return false;
  for (size_t i = 0; i < patternLabels.size(); ++i) {
    const std::string &p = patternLabels[i];
    // Any label holding '*' takes this path, so "f*" or "*x" fails here rather than being compared
    // literally.
    if (p.find('*') != std::string::npos) {
      // Only a whole left-most label, with at least two fixed labels after it.
      if (i != 0 || p != "*" || patternLabels.size() < 3)
        return false;
      continue;
    }
    if (p != hostLabels[i])
      return false;
  }
  return true;
}

// The address length picks the family and inet_pton yields network byte order, so a 4-byte entry
// never matches an IPv6 literal and a 16-byte entry never matches an IPv4 one.
bool MatchIPAddress(const std::string &HostName, const TBytes &Address) {
  std::string h = HostName;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']')
    h = h.substr(1, h.size() - 2);
  uint8_t buffer[16];
  if (Address.Length() == 4 && inet_pton(AF_INET, h.c_str(), buffer) == 1)
    return std::memcmp(buffer, Address.data(), 4) == 0;
  if (Address.Length() == 16 && inet_pton(AF_INET6, h.c_str(), buffer) == 1)
    return std::memcmp(buffer, Address.data(), 16) == 0;
  return false;
}

} // namespace bigcommerce
