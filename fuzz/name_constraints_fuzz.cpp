// Name-constraints extension values from arbitrary bytes: decoding either fills the subtrees or fails
// with the system's exception; a decoded value answers every matching question without a crash, and
// its copy (decoded again from the raw bytes) answers them alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/name_constraints.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<TScCertNameConstraintsExtension> nc;
  try {
    nc = TScCertificateExtension::CreateAs<TScCertNameConstraintsExtension>("2.5.29.30", true,
                                                                            TBytes(data, size));
  } catch (const Exception &) {
    return 0;
  }
  auto copy = CloneAs(*nc);
  if (copy->SubtreeCount() != nc->SubtreeCount() || copy->HasUncheckedForm != nc->HasUncheckedForm)
    std::abort();
  TScDistinguishedName dn;
  dn.AddValue("2.5.4.3", "www.example.test", dtUTF8String);
  for (const auto &s : nc->Permitted) {
    // Each subtree's own base read back as a name of its form.
    const std::string text(reinterpret_cast<const char *>(s.Base.data()), s.Base.size());
    const TBytes half(s.Base.data(), s.Base.size() / 2);
    if (nc->AllowsDNSName(text) != copy->AllowsDNSName(text) ||
        nc->AllowsEmail(text) != copy->AllowsEmail(text) ||
        nc->AllowsIPAddress(half) != copy->AllowsIPAddress(half))
      std::abort();
    if (s.DirectoryName)
      nc->AllowsDirectoryName(*s.DirectoryName);
  }
  nc->AllowsDNSName("www.example.test");
  nc->AllowsEmail("someone@example.test");
  nc->AllowsIPAddress(TBytes{10, 0, 0, 1});
  nc->AllowsDirectoryName(dn);
  return 0;
}
