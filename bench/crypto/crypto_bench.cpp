// Throughput of the system's digests and ciphers, in MB/s (10^6 bytes per second of process CPU time,
// the clock `openssl speed` divides by), one line per algorithm and buffer size:
// "<name> <bytes> <MB/s>". Arguments: buffer sizes (default 1024 16384). BC_CPU_LEVEL=0..3 caps the
// processor extensions (portable, SSE, AVX2, AVX-512); BC_BENCH_ONLY=<name> runs one algorithm. Run through
// run_bench.py, which sets each figure next to openssl's.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "crypto/cipher_rijndael.h"
#include "crypto/cpu_features.h"
#include "crypto/hash_algorithm.h"
#include "crypto/hmac.h"
#include "crypto/stream_ciphers.h"

using namespace bigcommerce;

static double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The clock is read once per batch of steps, a batch lasting about a millisecond: reading the process
// CPU clock is a system call, which would otherwise weigh on the small buffer sizes.
static double Measure(const std::function<void()> &Step, size_t BytesPerStep) {
  for (int i = 0; i < 50; ++i)
    Step();
  size_t batch = 1;
  for (;;) {
    const double start = CpuSeconds();
    for (size_t i = 0; i < batch; ++i)
      Step();
    if (CpuSeconds() - start >= 1e-3)
      break;
    batch *= 2;
  }
  size_t bytes = 0;
  const double start = CpuSeconds();
  double elapsed = 0;
  while (elapsed < 0.5) {
    for (size_t i = 0; i < batch; ++i)
      Step();
    bytes += batch * BytesPerStep;
    elapsed = CpuSeconds() - start;
  }
  return bytes / elapsed / 1e6;
}

int main(int argc, char **argv) {
  if (const char *level = std::getenv("BC_CPU_LEVEL"))
    SetProcessorExtensionsLevel(static_cast<TCpuLevel>(std::atoi(level)));
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty())
    sizes = {1024, 16384};
  for (int size : sizes) {
    TBytes data(static_cast<size_t>(size)), key32(32), iv12(12), iv16(16), tag(16);
    for (int i = 0; i < size; ++i)
      data[i] = static_cast<uint8_t>(i);
    const char *only = std::getenv("BC_BENCH_ONLY"); // one algorithm, for profiling
    auto report = [&](const char *Name, const std::function<void()> &Step) {
      if (only && std::string(only) != Name)
        return;
      std::printf("%s %d %.1f\n", Name, size, Measure(Step, static_cast<size_t>(size)));
      std::fflush(stdout);
    };
    const std::pair<const char *, THashAlgorithmClass> digests[] = {{"md5", THash_MD5::ClassInfo()},
                                                                    {"sha1", THash_SHA1::ClassInfo()},
                                                                    {"sha256", THash_SHA2_256::ClassInfo()},
                                                                    {"sha512", THash_SHA2_512::ClassInfo()}};
    for (const auto &[name, cls] : digests) {
      auto h = NewHashAlgorithm(cls);
      report(name, [&] { h->ComputeHashRange(data, 0, size); });
    }
    THMAC hmac(THash_SHA2_256::ClassInfo(), key32);
    report("hmac-sha256", [&] { hmac.ComputeHashRange(data, 0, size); });

    TCipher_Rijndael cbc;
    cbc.SetKey(key32.Copy(0, 16));
    cbc.SetIV(iv16);
    report("aes-128-cbc", [&] { cbc.EncryptInPlace(data.data(), size); });
    report("aes-128-cbc-decrypt", [&] { cbc.DecryptInPlace(data.data(), size); });

    for (int keyLength : {16, 32}) {
      TCipher_Rijndael gcm;
      gcm.SetMode(cmGCM);
      gcm.SetKey(key32.Copy(0, keyLength));
      gcm.SetAAD(TBytes(13));
      report(keyLength == 16 ? "aes-128-gcm" : "aes-256-gcm", [&] {
        gcm.SetIV(iv12);
        gcm.EncryptInPlace(data.data(), size);
        gcm.GetTag();
      });
    }

    TCipher_Chacha20Poly1305 chacha;
    chacha.SetMode(cmGCM);
    chacha.SetKey(key32);
    chacha.SetAAD(TBytes(13));
    report("chacha20-poly1305", [&] {
      chacha.SetIV(iv12);
      chacha.EncryptInPlace(data.data(), size);
      chacha.GetTag();
    });
    // Decryption of one sealed message per step, tag checked first; the ciphertext is read from its
    // own buffer so that every step gets the same message.
    TBytes sealed = data.Copy(), sealedTag;
    chacha.SetIV(iv12);
    chacha.EncryptInPlace(sealed.data(), size);
    sealedTag = chacha.GetTag();
    report("chacha20-poly1305-decrypt", [&] {
      chacha.SetIV(iv12);
      chacha.SetTag(sealedTag, 0, 16);
      chacha.Decrypt(sealed, data, size);
    });
  }
  return 0;
}
