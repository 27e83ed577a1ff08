// The SSH public-key blob, the one-line public key and the OpenSSH private key blob over arbitrary
// bytes: every failure is the system's exception, and a key that loads writes a blob that loads to
// an equal key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keys/openssh_private_key.h"
#include "keys/ssh_public_key.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const TBytes input(data + 1, size - 1);
  try {
    TScKey key;
    switch (data[0] % 3) {
    case 0:
      ImportSSH2PublicKey(key, input);
      break;
    case 1: {
      TBytes blob;
      std::string comment;
      ParseOpenSSHPublicKeyLine(
          blob, std::string(reinterpret_cast<const char *>(input.data()), input.Length()), comment);
      ImportSSH2PublicKey(key, blob);
      break;
    }
    default:
      ImportOpenSSHPrivateKey(key, input, "pw");
      break;
    }
    TScKey again;
    ImportSSH2PublicKey(again, ExportSSH2PublicKey(key));
    if (!again.IsEqual(&key))
      std::abort();
  } catch (const Exception &) {
  }
  return 0;
}
