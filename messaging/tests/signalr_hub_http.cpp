// The HTTP exchanges of the hub tests (negotiation and long polling) through our HTTP client.
#include <string>

#include "net/http_request.h"

namespace bigcommerce::testing {

std::string HttpExchange(const std::string &Method, const std::string &Url, const std::string &Body,
                         int32_t TimeoutSeconds, bool *NoContent) {
  TScHttpWebRequest req(Url);
  req.SetMethod(Method == "POST" ? rmPOST : Method == "DELETE" ? rmDELETE : rmGET);
  req.ReadWriteTimeout = TimeoutSeconds;
  if (Method == "POST") {
    req.SetContentLength(static_cast<int64_t>(Body.size()));
    if (!Body.empty())
      req.WriteString(Body);
  }
  auto resp = req.GetResponse();
  std::string body = resp->ReadAsString();
  if (NoContent)
    *NoContent = resp->StatusCode() == scNoContent;
  return body;
}

} // namespace bigcommerce::testing
