// Friendly names of object identifiers, and identifiers by name: one read-only table for the text forms
// of identifiers, distinguished-name attribute types and certificate extensions.
#pragma once
#include <cstddef>
#include <string>

namespace bigcommerce {

struct TOIDNameRow {
  const char *OID;
  const char *Name;
};

extern const TOIDNameRow OIDNames[];
extern const size_t OIDNameCount;

// The name of the row whose OID equals the text exactly; empty when none.
std::string OIDToName(const std::string &OID);
// The OID of the first row, in table order, whose name equals the text ignoring ASCII case; empty when
// none.
std::string NameToOID(const std::string &Name);

} // namespace bigcommerce
