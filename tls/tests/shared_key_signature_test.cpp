// One certificate key signs for many connections at once: RSA-PSS signatures with different hashes
// on several threads, each with its own parameters, must all verify, and the key's own parameters
// stay as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tls/handshake_protocol.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

TEST(SharedKeySignature, ConcurrentPssSchemesOnOneKey) {
  testing::EnsureTlsStartup();
  auto cert = testing::LoadCertificateWithKey("rsa");
  const TScPSSParams before = cert->GetKey()->PSSParams();
  const TScSSLSignatureScheme schemes[] = {ssRSA_PSS_RSAE_SHA256, ssRSA_PSS_RSAE_SHA512, ssRSA_PSS_RSAE_SHA384,
                                           ssRSA_PSS_RSAE_SHA512};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (TScSSLSignatureScheme scheme : schemes)
    threads.emplace_back([&, scheme] {
      const TScPSSParams pss = SchemePSSParams(scheme);
      const TScHashAlgorithm hash = SignatureSchemeInfo(scheme).Hash;
      for (int i = 0; i < 25; ++i) {
        const std::string text = "transcript " + std::to_string(i);
        const TBytes data(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        try {
          const TBytes signature = cert->Sign(data, hash, TScPaddingMode::pmPSS, &pss);
          if (!cert->VerifySign(data, signature, hash, TScPaddingMode::pmPSS, &pss))
            ++failures;
        } catch (const std::exception &) {
          ++failures;
        }
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  const TScPSSParams &after = cert->GetKey()->PSSParams();
  EXPECT_EQ(after.HashAlgorithm, before.HashAlgorithm);
  EXPECT_EQ(after.MGFHashAlgorithm, before.MGFHashAlgorithm);
  EXPECT_EQ(after.SaltLength, before.SaltLength);
}

} // namespace
} // namespace bigcommerce
