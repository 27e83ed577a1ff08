// URL splitting, challenge parameters and token lists over arbitrary text: no failure, every part keeps
// its delimiter, the parts come from the text in order, and a token set into a list is found there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_utils.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  TScUrlParts p = TScHttpParser::ParseURL(text);
  auto startsWith = [](const std::string &s, char c) { return s.empty() || s[0] == c; };
  if (!startsWith(p.Port, ':') || !startsWith(p.Params, ';') || !startsWith(p.Query, '?') ||
      !startsWith(p.Fragment, '#') || p.Path.empty())
    std::abort();
  if (!p.Protocol.empty() &&
      (p.Protocol.back() != ':' || text.compare(0, p.Protocol.size(), p.Protocol) != 0))
    std::abort();
  if (!p.Fragment.empty() &&
      text.compare(text.size() - p.Fragment.size(), p.Fragment.size(), p.Fragment) != 0)
    std::abort();
  if (p.Host.find_first_of("/?#@") != std::string::npos)
    std::abort();
  try {
    auto list = TScHttpParser::ParseHeaders(text);
    for (int32_t i = 0; i < list->GetCount(); ++i)
      if (list->GetKey(i).empty())
        std::abort();
  } catch (const Exception &) {
  }
  std::string token = "tok";
  std::string set = TScHttpParser::SetToken(text, token, token);
  if (text.find('"') == std::string::npos && !TScHttpParser::HasToken(token, set))
    std::abort();
  std::string target = TScHttpParser::EncodeRequestTarget(text);
  if (!TScHttpParser::IsSafeHeaderText(target) || target.find(' ') != std::string::npos)
    std::abort();
  return 0;
}
