// PuTTY private key files (PPK versions 2 and 3): the name/value lines are read, the private blob
// decrypted (SHA-1 keyed AES in version 2, Argon2 in version 3), the file's MAC checked, and the key
// loaded. The library writes no PPK files.
#pragma once
#include <string>
#include <vector>

#include "keys/sc_key.h"

namespace bigcommerce {

// Loads the key of a PPK file's lines into Key (freed first); Comment receives the file's comment.
void ImportPuTTYKey(TScKey &Key, const std::vector<std::string> &Lines, const std::string &Password,
                    std::string &Comment);
// The same over the whole text of a file (lines ended by LF or CR LF).
void ImportPuTTYKeyText(TScKey &Key, const std::string &Text, const std::string &Password,
                        std::string &Comment);

} // namespace bigcommerce
