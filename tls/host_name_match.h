// Matching a peer's host name against the names of its certificate (RFC 6125): a DNS name pattern
// may hold one wildcard, a whole left-most "*" that stands for exactly one label; an IP-literal host
// matches only iPAddress entries.
#pragma once
#include <string>

#include "rtl/dynarray.h"

namespace bigcommerce {

// True when HostName (a DNS name; IDNs as A-labels) matches the certificate's DNS-name Pattern.
// Case is ignored for ASCII letters; a trailing dot (an absolute name) matches only a trailing dot on
// the other side, as openssl's check does (a client names the server without one); an IP literal never
// matches a DNS name; a pattern like "*.com" (wildcard over fewer than two fixed labels), "f*.example.com"
// (partial label) or "a.*.example.com" (not left-most) matches nothing.
bool MatchHostName(const std::string &HostName, const std::string &Pattern);
// True when HostName is an IPv4 or IPv6 literal.
bool IsIPLiteral(const std::string &HostName);
// True when HostName is an IP literal whose address bytes equal an iPAddress entry (4 or 16 bytes).
bool MatchIPAddress(const std::string &HostName, const TBytes &Address);

} // namespace bigcommerce
