// The IETF SSH2 private key blob (magic 0x3F6FF9EB; RSA or DSA; optionally 3DES-CBC under an MD5 key
// of the password). The four-dash armour around it belongs to the text formats.
#pragma once
#include <string>

#include "keys/sc_key.h"

namespace bigcommerce {

// Loads the key of Data into Key (freed first) and marks it loaded; a blob of another format, key type
// or cipher leaves the key not ready without raising.
void ImportIETFPrivateKey(TScKey &Key, const TBytes &Data, const std::string &Password);
// The blob of a DSA or RSA private key, encrypted when Password is not empty.
TBytes ExportIETFPrivateKey(TScKey &Key, const std::string &Password);

} // namespace bigcommerce
