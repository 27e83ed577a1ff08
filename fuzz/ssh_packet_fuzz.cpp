// The SSH packet decoder over arbitrary received bytes, under no protection, encrypt-and-MAC,
// encrypt-then-MAC, AES-GCM and ChaCha20-Poly1305: every failure is the system's exception, and a
// payload the encoder protects decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/cipher_factory.h"
#include "keys/ssh_packets.h"

using namespace bigcommerce;

namespace {
// The key bytes are fixed at i * 7 + 1 (1, 8, 15, ...) and the IV is all zero. An encoder and a
// decoder built with the same algorithm and sizes therefore share keys.
TInterfacePtr<ICryptoTransform> Make(TScSymmetricAlgorithm a, int keySize, int ivSize, bool encrypt) {
  TBytes key(keySize), iv(ivSize);
  for (int i = 0; i < keySize; ++i)
    key[i] = static_cast<uint8_t>(i * 7 + 1);
  TSymmetricAlgorithm *raw = CipherFactory::CreateCipher(a, key, iv).release();
  return TInterfacePtr<ICryptoTransform>(encrypt ? raw->CreateEncryptor() : raw->CreateDecryptor());
}

// Mode 0 leaves the packet unprotected. Mode 1 uses AES-128-CTR with HMAC-SHA2-256 and false as
// the last argument, and mode 2 uses the encrypt-then-MAC HMAC with true. Mode 3 uses AES-128-GCM
// with no separate MAC, and mode 4 uses ChaCha20-Poly1305 with two transforms. The MAC key is 32
// zero bytes.
void Configure(TSsh2Packet &p, int mode, bool encrypt) {
  const TBytes macKey(32);
  switch (mode) {
  case 0:
    break;
  case 1:
    p.SetCiphers(Make(saAES128_ctr, 16, 16, encrypt), nullptr,
                 CipherFactory::CreateHMAC(hmacSHA2_256, macKey), false);
    break;
  case 2:
    p.SetCiphers(Make(saAES128_ctr, 16, 16, encrypt), nullptr,
                 CipherFactory::CreateHMAC(hmacSHA2_256_etm, macKey), true);
    break;
  case 3:
    p.SetCiphers(Make(saAES128_gcm, 16, 12, encrypt), nullptr, nullptr, true);
    break;
  default:
    p.SetCiphers(Make(saChacha20Poly1305, 32, 12, encrypt), Make(saChacha20Poly1305, 32, 12, encrypt),
                 nullptr, true);
    break;
  }
}

class Sink : public TSsh2DataHandler {
public:
  TBytes last;
  void HandleError(const std::exception &) override {}
  void ConnectionClosed() override {}

protected:
  // Copies only the first Length bytes of the packet data, the decoded payload.
  void PacketReceived(TSsh2Packet &p) override { last = p.Data.Copy(0, p.Length); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const int mode = data[0] % 5;
  TBytes input(data + 1, size - 1);
  // Arbitrary bytes as received data, fed in two pieces.
  {
    Sink h;
    Configure(h.Packet, mode, false);
    TDataPacket buf;
    // Splits the input into two pieces, so 9 bytes arrive as 4 and then 5.
    const size_t half = input.Length() / 2;
    for (size_t part = 0; part < 2; ++part) {
      const size_t from = part ? half : 0, n = part ? input.Length() - half : half;
      // Grows the buffer before copying at WritePos, so the copy stays inside it.
      buf.EnsureSpace(static_cast<int32_t>(n));
      if (n)
        std::memcpy(buf.Data.data() + buf.WritePos, input.data() + from, n);
      buf.WritePos += static_cast<int32_t>(n);
      int32_t needed = 0;
      try {
        // Each piece is decoded as soon as it arrives, and decoding errors are dropped.
        h.ProcessData(buf, needed);
      } catch (const Exception &) {
      }
    }
  }
  // The same bytes as a payload: encode, then decode.
  TSsh2Packet out;
  Configure(out, mode, true);
  out.Encode(input, 0, static_cast<int32_t>(input.Length()), nullptr);
  Sink h;
  Configure(h.Packet, mode, false);
  TDataPacket buf;
  buf.EnsureSpace(out.TotalLength);
  std::memcpy(buf.Data.data() + 4, out.Data.data() + 4, out.TotalLength - 4);
  buf.WritePos = out.TotalLength;
  int32_t needed = 0;
  // Not wrapped in a try block, so a decoding failure on the encoder's own output escapes the fuzz
  // target.
  h.ProcessData(buf, needed);
  // An empty payload is not compared.
  if (input.Length() > 0 && !h.last.Equals(input))
    std::abort();
  return 0;
}
