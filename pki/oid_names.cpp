// Lookups in the object identifier name table. The OID index is built once, on first use, and is
// read-only afterwards.
#include "pki/oid_names.h"

#include <algorithm>
#include <vector>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

const std::vector<const TOIDNameRow *> &OidIndex() {
  static const std::vector<const TOIDNameRow *> index = [] {
    std::vector<const TOIDNameRow *> v;
    for (size_t i = 0; i < OIDNameCount; ++i)
      v.push_back(&OIDNames[i]);
    std::stable_sort(v.begin(), v.end(), [](auto *a, auto *b) { return std::string_view(a->OID) < b->OID; });
    return v;
  }();
  return index;
}

} // namespace

std::string OIDToName(const std::string &OID) {
  const auto &index = OidIndex();
  auto it = std::lower_bound(index.begin(), index.end(), OID, [](const TOIDNameRow *r, const std::string &k) {
    return std::string_view(r->OID) < k;
  });
  if (it != index.end() && OID == (*it)->OID)
    return (*it)->Name;
  return std::string();
}

std::string NameToOID(const std::string &Name) {
  if (Name.empty())
    return std::string();
  for (size_t i = 0; i < OIDNameCount; ++i)
    if (SameText(Name, OIDNames[i].Name))
      return OIDNames[i].OID;
  return std::string();
}

} // namespace bigcommerce
