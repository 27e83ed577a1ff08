// The transport option sets: the system proxy of the environment, Equals as the pool key, Assign
// and the old streamed proxy values.
#include <cstdlib>
#include <gtest/gtest.h>

#include "foundation/framework_exceptions.h"
#include "net/transport_options.h"

using namespace bigcommerce;

namespace {
// Sets the proxy variables for one test and removes every one of them afterwards.
struct ProxyEnv {
  // Clears all ten names before setting the given ones, so a proxy variable left in the process
  // environment cannot win over the case's own value; setenv is called with overwrite 1.
  ProxyEnv(std::initializer_list<std::pair<const char *, const char *>> vars) {
    Clear();
    for (auto &v : vars)
      setenv(v.first, v.second, 1);
  }
  // Clearing again on destruction means each loop iteration and each later test starts with no
  // proxy variables set.
  ~ProxyEnv() { Clear(); }
  static void Clear() {
    for (const char *n : {"all_proxy", "http_proxy", "https_proxy", "ftp_proxy", "socks_proxy", "ALL_PROXY",
                          "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "SOCKS_PROXY"})
      unsetenv(n);
  }
};

// A handler for OnSelectProxyType that switches the lookup from the default socks scheme to https.
struct HttpsSelector {
  void Select(TCRProxyType &t) { t = ptHttps; }
};
} // namespace

TEST(TransportOptions, SystemProxyFromTheEnvironment) {
  struct Case {
    const char *value;
    const char *host;
    int port;
    const char *user;
    const char *password;
  } cases[] = {
      {"http://proxy.example:3128", "proxy.example", 3128, "", ""},
      {"proxy.example:3128", "proxy.example", 3128, "", ""},
      {"proxy.example", "proxy.example", 0, "", ""},
      {"proxy.example:abc", "proxy.example", 0, "", ""},
      {"http://u:p@h:3128", "h", 3128, "u", "p"},
      {"socks5://us%40er:p%3Ass@h:1080/", "h", 1080, "us@er", "p:ss"},
      {"http://[::1]:8080", "::1", 8080, "", ""},
  };
  for (const auto &c : cases) {
    ProxyEnv env({{"socks_proxy", c.value}});
    TProxyOptions o;
    std::string host, user, password;
    // Starting at -1 shows the call always overwrites the port, with 0 or the parsed number.
    int32_t port = -1;
    EXPECT_TRUE(o.GetSystemProxy(host, port, user, password)) << c.value;
    EXPECT_EQ(host, c.host) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
    EXPECT_EQ(user, c.user) << c.value;
    EXPECT_EQ(password, c.password) << c.value;
    EXPECT_TRUE(o.SystemProxyFound);
  }
}

TEST(TransportOptions, SystemProxyVariableChoice) {
  TProxyOptions o;
  std::string host;
  // Starts at 5 so the first block can check that a miss resets the port to 0.
  int32_t port = 5;
  {
    ProxyEnv env({});
    EXPECT_FALSE(o.GetSystemProxy(host, port));
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(o.SystemProxyFound);
  }
  {
    // Only the upper-case name is set, so LoadFromEnvironment falls back to it.
    ProxyEnv env({{"SOCKS_PROXY", "upper:1"}});
    o.GetSystemProxy(host, port);
    EXPECT_EQ(host, "upper");
  }
  {
    // The lower-case value wins, because the upper-case name is read only when the lower-case one
    // is empty.
    ProxyEnv env({{"SOCKS_PROXY", "upper:1"}, {"socks_proxy", "lower:2"}});
    o.GetSystemProxy(host, port);
    EXPECT_EQ(host, "lower");
  }
  {
    // The selector asks for https. No https variable exists, so the lookup falls back to "all" and
    // never to http_proxy.
    ProxyEnv env({{"all_proxy", "all:3"}, {"http_proxy", "http:4"}});
    HttpsSelector sel;
    o.OnSelectProxyType = TOnSelectProxyTypeEvent::Of<&HttpsSelector::Select>(&sel);
    o.GetSystemProxy(host, port);
    EXPECT_EQ(host, "all");
    EXPECT_EQ(port, 3);
  }
}

// ResolveDNS is not part of the pool key, so changing it keeps the two equal, while
// HttpProxyHandled is part of it.
TEST(TransportOptions, EqualsComparesThePoolKeyFields) {
  TProxyOptions a, b;
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(nullptr));
  b.ResolveDNS = false;
  EXPECT_TRUE(a.Equals(&b));
  b.HttpProxyHandled = true;
  EXPECT_FALSE(a.Equals(&b));

  // THttpOptions::Equals ignores Enabled and the attached proxy options, but Token counts.
  THttpOptions h1, h2;
  TProxyOptions p;
  h2.Enabled = true;
  h2.SetProxyOptions(&p);
  EXPECT_TRUE(h1.Equals(&h2));
  h2.Token = "t";
  EXPECT_FALSE(h1.Equals(&h2));

  // Unlike THttpOptions, TSSLOptions compares Enabled.
  TSSLOptions s1, s2;
  s2.Enabled = true;
  EXPECT_FALSE(s1.Equals(&s2));
}

// Assign copies the plain fields. Proxy values go only into proxy options already attached to the
// destination, and a destination without them stays without.
TEST(TransportOptions, AssignCopiesAttachedProxyOptionsOnly) {
  THttpOptions src, dst;
  TProxyOptions srcProxy, dstProxy;
  srcProxy.Hostname = "proxy";
  srcProxy.Port = 8080;
  src.SetProxyOptions(&srcProxy);
  src.Url = "https://tunnel";
  dst.Assign(&src);
  EXPECT_EQ(dst.Url, "https://tunnel");
  EXPECT_FALSE(dst.HasProxyOptions());
  EXPECT_THROW(dst.GetProxyOptions(), ArgumentException);
  dst.SetProxyOptions(&dstProxy);
  dst.Assign(&src);
  EXPECT_EQ(dstProxy.Hostname, "proxy");
  EXPECT_EQ(dstProxy.Port, 8080);

  TSSHOptions ssh;
  // A TSSHOptions is not a THttpOptions, so the copy is refused and Exception is expected.
  EXPECT_THROW(ssh.Assign(&src), Exception);
}

TEST(TransportOptions, OldStreamedProxyValuesReachAttachedOptions) {
  TPropertyMapFiler reader(TPropertyMapFiler::Reading);
  reader.Values = {{"HttpOptions.ProxyOptions.Hostname", "h"}, {"HttpOptions.ProxyOptions.Port", "3128"}};
  THttpOptions without;
  // No proxy options are attached here, so the setters find nothing to write into.
  without.DefineProperties(reader); // read and dropped
  THttpOptions with;
  TProxyOptions p;
  with.SetProxyOptions(&p);
  with.DefineProperties(reader);
  EXPECT_EQ(p.Hostname, "h");
  EXPECT_EQ(p.Port, 3128);
  // The registrations are read-only, so writing streams out no values.
  TPropertyMapFiler writer(TPropertyMapFiler::Writing);
  with.DefineProperties(writer);
  EXPECT_TRUE(writer.Values.empty());
}
