// The stored item reader over arbitrary bytes: the first byte picks the item (a user named "alice" or a
// key) and whether a storage password is given; the rest is the stored form ("QLE2"/"QLP2" records, or
// any key text for keys). A read either fills the item or fails with the system's exception; a user
// that was read is written and read back to the same record. Mode 4 feeds the user record itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/sc_user.h"
#include "certs/storage.h"
#include "crypto/random_generator.h"
#include "pki/kdf.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!ScRandomGenerator) {
    StartRandomGenerators();
    InstallStoredKeyDecoder();
    TKdfLimits limits;
    limits.MaxPBKDF2Iterations = 4096;
    limits.MaxPKCS12Iterations = 4096;
    limits.MaxBcryptRounds = 16;
    limits.MaxArgon2MemoryKiB = 8192;
    limits.MaxArgon2Passes = 4;
    SetKdfLimits(limits);
  }
  if (size < 1)
    return 0;
  const uint8_t mode = (data[0] & 0x7F) % 5;
  const std::string password = data[0] & 0x80 ? "pw" : "";
  TBytes rest(data + 1, size - 1);
  if (mode == 4) {
    TScUser user;
    user.SetItemName("alice");
    try {
      user.DecodeData(rest);
    } catch (const Exception &) {
      return 0;
    }
    TBytes again;
    try {
      again = user.EncodeRecord(true);
    } catch (const Exception &) {
      return 0; // a key without an SSH form (X25519) is read but cannot be written back
    }
    TScUser back;
    back.SetItemName("alice");
    back.DecodeData(again);
    if (!back.EncodeRecord(true).Equals(again))
      std::abort();
    return 0;
  }
  if (mode >= 2) {
    TScKey key;
    try {
      TBytesStream in(rest);
      TScStorage::DecodeItemData(in, &key, saTripleDES_cbc, password);
    } catch (const Exception &) {
    }
    return 0;
  }
  TScUser user;
  user.SetItemName("alice");
  try {
    TBytesStream in(rest);
    TScStorage::DecodeItemData(in, &user, mode ? saAES128_cbc : saTripleDES_cbc, password);
  } catch (const Exception &) {
    return 0;
  }
  if (!user.Ready())
    return 0;
  TMemoryStream out;
  try {
    TScStorage::EncodeItemData(out, &user, saTripleDES_cbc, "pw");
  } catch (const Exception &) {
    return 0;
  }
  out.SetPosition(0);
  TScUser back;
  back.SetItemName("alice");
  TScStorage::DecodeItemData(out, &back, saTripleDES_cbc, "pw");
  if (!back.EncodeRecord(true).Equals(user.EncodeRecord(true)))
    std::abort();
  return 0;
}
