// Throughput of the system's digests and ciphers on 16 KiB buffers, in MB/s (10^6 bytes per second),
// one line per algorithm: "<name> <MB/s>". Run through run_bench.py, which sets it next to openssl.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "crypto/cipher_rijndael.h"
#include "crypto/hash_algorithm.h"
#include "crypto/stream_ciphers.h"

using namespace bigcommerce;

static double Measure(const std::function<void()> &Step, size_t BytesPerStep) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 20; ++i)
    Step();
  size_t bytes = 0;
  auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < 1.0) {
    for (int i = 0; i < 16; ++i)
      Step();
    bytes += 16 * BytesPerStep;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return bytes / elapsed / 1e6;
}

int main() {
  const int size = 16384;
  TBytes data(size), key32(32), iv12(12), iv16(16);
  for (int i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(i);

  THash_SHA2_256 sha256;
  std::printf("sha256 %.1f\n", Measure([&] { sha256.ComputeHashRange(data, 0, size); }, size));
  THash_SHA2_512 sha512;
  std::printf("sha512 %.1f\n", Measure([&] { sha512.ComputeHashRange(data, 0, size); }, size));

  TCipher_Rijndael gcm;
  gcm.SetMode(cmGCM);
  gcm.SetKey(key32.Copy(0, 16));
  std::printf("aes-128-gcm %.1f\n", Measure(
                                        [&] {
                                          gcm.SetIV(iv12);
                                          gcm.EncryptInPlace(data.data(), size);
                                          gcm.GetTag();
                                        },
                                        size));

  TCipher_Rijndael cbc;
  cbc.SetKey(key32);
  cbc.SetIV(iv16);
  std::printf("aes-256-cbc %.1f\n", Measure([&] { cbc.EncryptInPlace(data.data(), size); }, size));

  TCipher_Chacha20Poly1305 chacha;
  chacha.SetMode(cmGCM);
  chacha.SetKey(key32);
  chacha.SetAAD(TBytes(13));
  std::printf("chacha20-poly1305 %.1f\n", Measure(
                                              [&] {
                                                chacha.SetIV(iv12);
                                                chacha.EncryptInPlace(data.data(), size);
                                                chacha.GetTag();
                                              },
                                              size));
  return 0;
}
