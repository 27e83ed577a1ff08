// The PuTTY key file and IETF SSH2 private key readers over arbitrary bytes: every failure is the
// system's exception, and a key that loads writes a public blob that loads to an equal key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keys/ietf_ssh2_key.h"
#include "keys/putty_key.h"
#include "keys/ssh_public_key.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const TBytes input(data + 1, size - 1);
  try {
    TScKey key;
    if (data[0] & 1) {
      std::string comment;
      ImportPuTTYKeyText(key, std::string(reinterpret_cast<const char *>(input.data()), input.Length()),
                         (data[0] & 2) ? "pw" : "", comment);
    } else {
      ImportIETFPrivateKey(key, input, (data[0] & 2) ? "pw" : "");
    }
    if (!key.Ready())
      return 0;
    TScKey again;
    ImportSSH2PublicKey(again, ExportSSH2PublicKey(key));
    if (!again.IsEqual(&key))
      std::abort();
  } catch (const Exception &) {
  }
  return 0;
}
