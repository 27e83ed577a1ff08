// AES-GCM and ChaCha20-Poly1305 decryption with arbitrary keys, nonces, associated data, messages
// and tags: the message encrypted under the input's parameters decrypts with its own tag to the
// message again, and the input's tag, unless it happens to be that tag, never authenticates and
// leaves the buffer as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "crypto/cipher_rijndael.h"
#include "crypto/stream_ciphers.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

// Both ciphers authenticate in the GCM mode of the cipher interface.
std::unique_ptr<TSymmetricAlgorithm> MakeCipher(bool chacha) {
  std::unique_ptr<TSymmetricAlgorithm> c;
  if (chacha)
    c = std::make_unique<TCipher_Chacha20Poly1305>();
  else
    c = std::make_unique<TCipher_Rijndael>();
  c->SetMode(cmGCM);
  return c;
}

void Setup(TSymmetricAlgorithm &c, const TBytes &key, const TBytes &iv, const TBytes &aad) {
  c.SetKey(key);
  c.SetIVRange(iv.data(), 0, static_cast<int>(iv.Length()));
  c.SetAAD(aad);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Layout: selector, 32 key bytes, 12 nonce bytes, 16 tag bytes, an AAD length, then AAD and message.
  if (size < 62)
    return 0;
  const bool chacha = data[0] & 1;
  const size_t keyLength = chacha ? 32 : (data[0] & 2) ? 32 : 16;
  const TBytes key(data + 1, keyLength), iv(data + 33, 12), tag(data + 45, 16);
  const size_t rest = size - 62, aadLength = std::min<size_t>(data[61], rest);
  const TBytes aad(data + 62, aadLength), msg(data + 62 + aadLength, rest - aadLength);

  TBytes ct = msg.Copy(), realTag;
  try {
    auto enc = MakeCipher(chacha);
    Setup(*enc, key, iv, aad);
    enc->EncryptInPlace(ct.data(), static_cast<int>(ct.Length()));
    realTag = enc->GetTag();
  } catch (const Exception &) {
    std::abort(); // every key, nonce and message here is a valid input
  }
  // The genuine tag authenticates and gives the message back.
  {
    auto dec = MakeCipher(chacha);
    Setup(*dec, key, iv, aad);
    dec->SetTag(realTag, 0, 16);
    TBytes back = ct.Copy();
    dec->DecryptInPlace(back.data(), static_cast<int>(back.Length()));
    if (!back.Equals(msg))
      std::abort();
  }
  // The input's tag is refused unless it is the genuine one, and nothing is deciphered.
  if (tag.Equals(realTag))
    return 0;
  auto dec = MakeCipher(chacha);
  Setup(*dec, key, iv, aad);
  dec->SetTag(tag, 0, 16);
  TBytes forged = ct.Copy();
  try {
    dec->DecryptInPlace(forged.data(), static_cast<int>(forged.Length()));
  } catch (const Exception &) {
    if (!forged.Equals(ct))
      std::abort();
    return 0;
  }
  std::abort();
}
