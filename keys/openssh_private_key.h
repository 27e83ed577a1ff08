// The OpenSSH private key blob ("openssh-key-v1", optionally encrypted under a key derived by
// bcrypt-pbkdf) for RSA, ECDSA and Ed25519 keys. The Base64 armour around it belongs to the text
// formats; this unit reads and writes the binary blob.
#pragma once
#include <string>

#include "keys/sc_key.h"

namespace bigcommerce {

// Loads the key of Data into Key (freed first) and marks it loaded. The public key stored beside the
// private section must be the one the private values give (seBrokenKey otherwise).
void ImportOpenSSHPrivateKey(TScKey &Key, const TBytes &Data, const std::string &Password);
// The blob of a private RSA, ECDSA or Ed25519 key; encrypted with Cipher (key and IV of the cipher's
// own sizes, bcrypt-pbkdf with a 16-byte salt and 16 rounds) when Password is not empty.
TBytes ExportOpenSSHPrivateKey(TScKey &Key, const std::string &Password,
                               TScSymmetricAlgorithm Cipher = saAES256_ctr);

} // namespace bigcommerce
