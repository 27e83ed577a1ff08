// Digest access authentication (RFC 7616) for the HTTP request: MD5, SHA-256 and SHA-512/256 with the
// "auth" quality of protection, and the hashed user name.
#include <memory>

#include "crypto/hash_algorithm.h"
#include "crypto/hash_sha512_256.h"
#include "crypto/os_random.h"
#include "foundation/guid_hex.h"
#include "net/http_request.h"
#include "rtl/strings.h"

namespace bigcommerce {

bool TScHttpWebRequest::TryDigestAuthentication(const std::string &challenge) {
  size_t space = challenge.find(' ');
  std::string scheme = space == std::string::npos ? challenge : challenge.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : challenge.substr(space + 1);
  if (!SameText(scheme, "digest") || rest.empty())
    return false;
  SplitWorkingUri();
  auto params = TScHttpParser::ParseHeaders(rest);
  auto get = [&params](const char *name) {
    std::string v;
    params->TryGetValue(name, v);
    return v;
  };
  std::string qopList = get("qop");
  std::string qop = qopList.substr(0, qopList.find(','));
  if (!SameText(Trim(qop), "auth"))
    return false;
  std::string algorithmText = get("algorithm");
  std::string algorithm = UpperCase(algorithmText);
  std::unique_ptr<THashAlgorithm> hash;
  if (algorithm == "SHA-256")
    hash = std::make_unique<THash_SHA2_256>();
  else if (algorithm == "SHA-512-256")
    hash = std::make_unique<THash_SHA2_512_256>();
  else if (algorithm == "MD5" || algorithm.empty())
    hash = std::make_unique<THash_MD5>();
  else
    return false;
  auto digest = [&hash](const std::string &text) {
    return BytesToHex(hash->ComputeHash(TBytes(reinterpret_cast<const uint8_t *>(text.data()), text.size())));
  };
  std::string realm = get("realm"), nonce = get("nonce"), opaque = get("opaque");
  // The challenge's values are copied into the answer: one that would break the header line is not
  // answered.
  for (const std::string *v : {&realm, &nonce, &opaque, &algorithmText})
    if (!TScHttpParser::IsSafeHeaderText(*v))
      return false;
  bool userhash = SameText(get("userhash"), "true");
  // RFC 7616: the hashed name is only what is sent; HA1 is always built from the name itself.
  std::string userField = userhash ? digest(Credentials.UserName + ":" + realm) : Credentials.UserName;
  std::string ha1 = digest(Credentials.UserName + ":" + realm + ":" + Credentials.Password);
  std::string target = RequestTarget();
  std::string ha2 = digest(std::string(RequestMethodName(method_)) + ":" + target);
  std::string cnonce = DigestCnonce;
  if (cnonce.empty())
    cnonce = digest(BytesToHex(OSRandomBytes(16)));
  const std::string nc = "00000001";
  std::string response = digest(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + Trim(qop) + ":" + ha2);
  std::string value = "Digest username=\"" + userField + "\", realm=\"" + realm + "\", uri=\"" + target +
                      "\", nonce=\"" + nonce + "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce +
                      "\", response=\"" + response + "\", opaque=\"" + opaque + "\"";
  // A server takes a response without "algorithm" for MD5, so the chosen one is named.
  if (!algorithmText.empty())
    value += ", algorithm=" + algorithmText;
  if (userhash)
    value += ", userhash=true";
  Headers.SetValueByKey("Authorization", value);
  Credentials.AuthenticationType = watDigest;
  return true;
}

} // namespace bigcommerce
