// Host names against certificate names: our matcher and `openssl verify -verify_hostname` /
// `-verify_ip` agree on a table of names, except that we refuse partial-label wildcards (RFC 6125's
// whole left-most label only), which openssl's default accepts.
#include <gtest/gtest.h>

#include "testing/oracle.h"
#include "tls/host_name_match.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

// One row of the table: a certificate file and the single name it carries, which is a DNS name
// when IP is false and an IP address when true.
struct TEntry {
  const char *File; // under tls/tests/data/hostnames
  const char *Name; // the certificate's entry
  bool IP;
};

// Asks openssl whether the certificate in E.File is valid for Host, using the same file both as
// the CA file and as the certificate checked; any exception from RunCommand counts as a refusal.
bool OpensslAccepts(const TEntry &E, const std::string &Host) {
  std::string file = std::string(BC_SOURCE_DIR) + "/tls/tests/data/hostnames/" + E.File;
  // IP literals go through -verify_ip so openssl compares them with iPAddress entries rather than
  // DNS names.
  std::string option = IsIPLiteral(Host) ? " -verify_ip '" : " -verify_hostname '";
  try {
    testing::RunCommand("openssl verify -CAfile " + file + option + Host + "' " + file + " 2>&1");
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Runs our matcher on the same pair, turning an IP entry's text into the raw address bytes
// MatchIPAddress compares.
bool WeAccept(const TEntry &E, const std::string &Host) {
  if (!E.IP)
    return MatchHostName(Host, E.Name);
  TBytes address = std::string(E.Name) == "127.0.0.1" ? TBytes{127, 0, 0, 1} : TBytes(16);
  if (address.Length() == 16)
    address[15] = 1;
  return MatchIPAddress(Host, address);
}

TEST(HostNameMatch, AgreesWithOpensslOnTheTable) {
  const TEntry entries[] = {
      {"DNS_example-com.pem", "example.com", false},
      {"DNS_w-example-com.pem", "*.example.com", false},
      {"DNS_fw-example-com.pem", "f*.example.com", false},
      {"DNS_a-w-example-com.pem", "a.*.example.com", false},
      {"DNS_w-com.pem", "*.com", false},
      {"DNS_xn--bcher-kva-example.pem", "xn--bcher-kva.example", false},
      {"DNS_example-org-.pem", "example.org.", false},
      {"IP_127-0-0-1.pem", "127.0.0.1", true},
      {"IP___1.pem", "::1", true},
  };
  const char *hosts[] = {"example.com",           "EXAMPLE.Com",  "www.example.com", "foo.example.com",
                         "a.b.example.com",       "example.com.", "www.com",         "xn--bcher-kva.example",
                         "XN--BCHER-KVA.example", "example.org.", "127.0.0.1",       "::1",
                         "0:0:0:0:0:0:0:1",       "127.0.0.2"};
  int accepted = 0;
  // Every entry is checked against every host: 9 × 14 = 126 comparisons.
  for (const TEntry &e : entries)
    for (const char *host : hosts) {
      SCOPED_TRACE(std::string(e.Name) + " / " + host);
      bool ours = WeAccept(e, host);
      // The bool adds 0 or 1, counting the pairs we accept.
      accepted += ours;
      // This is the one pair where the two sides are expected to differ, so it skips the equality
      // check below.
      if (std::string(e.Name) == "f*.example.com" && std::string(host) == "foo.example.com") {
        EXPECT_FALSE(ours); // a partial-label wildcard: openssl's default says yes, RFC 6125 strict says no
        EXPECT_TRUE(OpensslAccepts(e, host));
        continue;
      }
      EXPECT_EQ(ours, OpensslAccepts(e, host));
    }
  // This guards against a vacuous pass, since both sides refusing everything would still agree.
  EXPECT_GE(accepted, 10);
}

TEST(HostNameMatch, WildcardRulesAndIPLiterals) {
  EXPECT_TRUE(MatchHostName("www.example.com", "*.example.com"));
  EXPECT_FALSE(MatchHostName("example.com", "*.example.com"));
  // A wildcard stands for exactly one label.
  EXPECT_FALSE(MatchHostName("a.b.example.com", "*.example.com"));
  EXPECT_FALSE(MatchHostName("www.example.com", "*.*.com"));
  EXPECT_FALSE(MatchHostName("www.example.com", "w?w.example.com"));
  EXPECT_FALSE(MatchHostName("www.example.com", "[w]ww.example.com"));
  EXPECT_FALSE(MatchHostName("127.0.0.1", "127.0.0.1")); // an IP literal matches iPAddress entries only
  EXPECT_FALSE(MatchHostName("example..com", "example..com"));
  EXPECT_FALSE(MatchHostName("", ""));
  EXPECT_TRUE(MatchIPAddress("[::1]", TBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(MatchIPAddress("localhost", TBytes{127, 0, 0, 1}));
  // A three-byte address is refused even though it begins like 127.0.0.1.
  EXPECT_FALSE(MatchIPAddress("127.0.0.1", TBytes{127, 0, 0}));
}

} // namespace
} // namespace bigcommerce
