// The HTTP client's text handling: URL splitting (RFC 3986 hosts), token lists, challenge parameters,
// versions, header collections, status codes, and Digest answers checked against RFC 7616 section 3.9.
#include <gtest/gtest.h>

#include "net/http_request.h"
#include "net/tests/net_test_util.h"

using namespace bigcommerce;

namespace {

TEST(HttpParser, ParseUrl) {
  // Each case gives one URL and the pieces the parser should return, in the field order after url.
  // An empty string means the piece is absent. Port, params, query and fragment keep their leading
  // ':', ';', '?' and '#'.
  struct Case {
    std::string url, protocol, user, password, host, port, path, document, params, query, fragment;
  } cases[] = {
      {"https://u:p@host.example:8443/a/b/doc.html;p=1?q=2#frag", "https:", "u", "p", "host.example", ":8443",
       "/a/b/", "doc.html", ";p=1", "?q=2", "#frag"},
      {"http://h", "http:", "", "", "h", "", "/", "", "", "", ""},
      {"/only/path", "", "", "", "", "", "/only/path", "", "", "", ""},
      {"http://h/dir.d/last", "http:", "", "", "h", "", "/dir.d/", "last", "", "", ""},
      {"http://[::1]:8080/x", "http:", "", "", "[::1]", ":8080", "/x", "", "", "", ""},
      {"http://[2001:db8::7]/", "http:", "", "", "[2001:db8::7]", "", "/", "", "", "", ""},
      {"http://a@b@h:1/", "http:", "a@b", "", "h", ":1", "/", "", "", "", ""},
  };
  // The path runs up to the last '/', and the rest is the document: "/dir.d/last" gives path
  // "/dir.d/" and document "last", so a dot in a directory name does not end the path. A URL with
  // no scheme is all path, and a bare host gets path "/". In "a@b@h:1" the host starts after the
  // last '@', so the user is "a@b" and the password stays empty.
  for (const auto &c : cases) {
    TScUrlParts p = TScHttpParser::ParseURL(c.url);
    // Each expectation streams the URL, so a failure names the case that broke.
    EXPECT_EQ(p.Protocol, c.protocol) << c.url;
    EXPECT_EQ(p.User, c.user) << c.url;
    EXPECT_EQ(p.Password, c.password) << c.url;
    EXPECT_EQ(p.Host, c.host) << c.url;
    EXPECT_EQ(p.Port, c.port) << c.url;
    EXPECT_EQ(p.Path, c.path) << c.url;
    EXPECT_EQ(p.Document, c.document) << c.url;
    EXPECT_EQ(p.Params, c.params) << c.url;
    EXPECT_EQ(p.Query, c.query) << c.url;
    EXPECT_EQ(p.Fragment, c.fragment) << c.url;
  }
}

TEST(HttpParser, TokenLists) {
  // Empty items between separators are kept but the trailing one is not: "a;;b;" yields three
  // items. HasToken ignores case and the spaces around list items.
  EXPECT_EQ(TScHttpParser::Split("a;;b;", ';'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(TScHttpParser::HasToken("chunked", "gzip,  Chunked "));
  // SetToken traced: an empty value removes the token, and a token not in the list is appended
  // after ", ". A token already present is replaced in place, so "close, x" becomes "keep-alive,
  // x" with order kept.
  struct Case {
    std::string list, token, value, expect;
  } cases[] = {{"keep-alive", "keep-alive", "", ""},
               {"Upgrade, keep-alive", "keep-alive", "", "Upgrade"},
               {"Upgrade, keep-alive", "close", "close", "Upgrade, keep-alive, close"},
               {"", "close", "close", "close"},
               {"close, x", "close", "keep-alive", "keep-alive, x"}};
  for (const auto &c : cases)
    EXPECT_EQ(TScHttpParser::SetToken(c.list, c.token, c.value), c.expect) << c.list;
}

TEST(HttpParser, ChallengeParameters) {
  // Quoted values may hold commas ("a, b" stays whole). Key lookup ignores case, as "REALM" shows.
  // A bare quoted word becomes a fourth entry whose key is the word itself.
  auto list = TScHttpParser::ParseHeaders(R"(realm="a, b", qop="auth,auth-int", nonce=xyz, "stale")");
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_EQ(list->GetValueByKey("REALM"), "a, b");
  EXPECT_EQ(list->GetValueByKey("qop"), "auth,auth-int");
  EXPECT_EQ(list->GetValueByKey("nonce"), "xyz");
  EXPECT_EQ(list->GetKey(3), "stale");
  // An unterminated quote drops the unfinished pair and keeps only a=1.
  EXPECT_EQ(TScHttpParser::ParseHeaders(R"(a=1, b="open)")->GetCount(), 1);
}

TEST(HttpParser, EncodingAndVersions) {
  // A space becomes '+', '~' is escaped as %7E, and '*' passes through unchanged.
  EXPECT_EQ(TScHttpParser::UrlEncode("a b~*"), "a+b%7E*");
  TScVersion v;
  // "1." is read as 1.0. A lone number or five parts are refused with EConvertError.
  v.Parse("1.");
  EXPECT_EQ(v.AsString(), "1.0");
  EXPECT_THROW(v.Parse("1"), EConvertError);
  EXPECT_THROW(v.Parse("1.2.3.4.5"), EConvertError);
  // A negative part is left out of the text, so the -1 third part vanishes and "1.2.5" remains.
  EXPECT_EQ(TScVersion(1, 2, -1, 5).AsString(), "1.2.5");
}

TEST(HttpHeaders, CollectionsAndStoredForm) {
  TScWebRequestHeaderCollection h;
  // content-length may not go through Add; the exception text names the header.
  EXPECT_EQ(
      bigcommerce::testing::ClassAndMessageOf([&] { h.Add("content-length", "1"); }),
      "Exception: The 'content-length' header must be modified using the appropriate property or method");
  h.Add("Authorization", "x");
  h.Add("X-A", "1");
  h.Add("X-A", "2");
  // Repeated keys are both stored. Lookup ignores case and returns the first value.
  EXPECT_EQ(h.GetValueByKey("x-a"), "1");
  // Pairs come out in insertion order, each on its own CRLF-ended line.
  EXPECT_EQ(h.GetTextWithSeparator(": "), "Authorization: x\r\nX-A: 1\r\nX-A: 2\r\n");
  TScWebHeaderCollection plain;
  // Traced: lines split on "\n", "\r\n" and a lone "\r", so "B\r=C" gives a key "B" and a key "=C"
  // with empty values. "K=a=b" splits at the first '='. The second "A" entry reads back as 1, the
  // first A's value.
  plain.SetNameValueText("A=1\nA=2\r\nB\r=C\nK=a=b");
  std::vector<std::pair<std::string, std::string>> got;
  for (int32_t i = 0; i < plain.GetCount(); ++i)
    got.emplace_back(plain.GetKey(i), plain.GetValue(i));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"A", "1"}, {"A", "1"}, {"B", ""}, {"=C", ""}, {"K", "a=b"}}));
  // Even with a handler set, a value holding CR LF is refused with HttpException.
  h.OnCheckNewStrValue = [](const std::string &, const std::string &) {};
  h.Add("Host", "allowed by the handler");
  EXPECT_THROW(h.Add("Host", "a\r\nb"), HttpException);
}

TEST(HttpStatus, CodesAndException) {
  // Codes without a matching enum value, such as 299 or 0, map to scUnknown.
  EXPECT_EQ(IntToHttpStatusCode(302), scFound);
  EXPECT_EQ(IntToHttpStatusCode(307), scRedirectKeepVerb);
  EXPECT_EQ(IntToHttpStatusCode(299), scUnknown);
  EXPECT_EQ(IntToHttpStatusCode(0), scUnknown);
  // The exception keeps the number 303. StatusCode() maps it back to scRedirectMethod, which here
  // is the same code as scSeeOther.
  HttpException e = HttpException::CreateWithStatusCode(scSeeOther, "x");
  EXPECT_EQ(e.StatusCodeValue, 303);
  EXPECT_EQ(e.StatusCode(), scRedirectMethod);
}

// RFC 7616 section 3.9.1, typed from the document: user Mufasa, password "Circle of Life".
TEST(HttpDigest, Rfc7616Examples) {
  struct Case {
    std::string algorithm, response;
  } cases[] = {{"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
               {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}};
  for (const auto &c : cases) {
    TScHttpWebRequest req("http://www.example.org/dir/index.html");
    req.Credentials.UserName = "Mufasa";
    req.Credentials.Password = "Circle of Life";
    // Fixing the client nonce makes the response hash repeatable, so it can be compared with the
    // expected hex string for each algorithm.
    req.DigestCnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    ASSERT_TRUE(req.TryDigestAuthentication(
        "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=" + c.algorithm +
        ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""));
    std::string value = req.Headers.GetValueByKey("Authorization");
    EXPECT_NE(value.find("response=\"" + c.response + "\""), std::string::npos) << value;
    // The uri sent is the request path alone, without scheme or host.
    EXPECT_NE(value.find("uri=\"/dir/index.html\""), std::string::npos);
    EXPECT_EQ(req.Credentials.AuthenticationType, watDigest);
  }
}

TEST(HttpDigest, ChallengesNotAnswered) {
  TScHttpWebRequest req("http://h/");
  // Refused: a non-Digest scheme, no qop, only auth-int, SHA-1, and a bare "Digest" with no
  // parameters.
  for (const char *challenge : {"Basic realm=\"x\"", "Digest realm=\"r\", nonce=\"n\"",
                                "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"",
                                "Digest realm=\"r\", nonce=\"n\", qop=auth, algorithm=SHA-1", "Digest"})
    EXPECT_FALSE(req.TryDigestAuthentication(challenge)) << challenge;
  // A refused challenge adds no header at all.
  EXPECT_EQ(req.Headers.GetCount(), 0);
  // Two answers to one nonce carry different client nonces.
  ASSERT_TRUE(req.TryDigestAuthentication("Digest realm=\"r\", nonce=\"n\", qop=auth"));
  std::string first = req.Headers.GetValueByKey("Authorization");
  ASSERT_TRUE(req.TryDigestAuthentication("Digest realm=\"r\", nonce=\"n\", qop=auth"));
  EXPECT_NE(req.Headers.GetValueByKey("Authorization"), first);
  // A challenge without opaque still yields an opaque parameter, sent as an empty quoted string.
  EXPECT_NE(first.find("opaque=\"\""), std::string::npos);
}

} // namespace
