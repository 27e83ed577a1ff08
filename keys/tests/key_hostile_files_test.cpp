// Hostile key files (keys/tests/data/hostile, made by make_hostile.py there): work factors far above
// what the tools write, SSH public keys that are no keys, and EC keys at the point at infinity. Each
// must end quickly with an error that names its cause.
#include <gtest/gtest.h>

#include <chrono>

#include "key_test_support.h"
#include "keys/sc_key.h"
#include "keys/ssh_public_key.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

std::string HostilePath(const std::string &Name) {
  return std::string(BC_SOURCE_DIR) + "/keys/tests/data/hostile/" + Name;
}

TEST(KeyHostileFiles, EndWithinASecondWithAnErrorNamingTheCause) {
  EnsureRandom();
  RegisterSSHPublicKeyCodec();
  struct Case {
    const char *File;
    const char *Password;
    const char *Cause;
  };
  const Case cases[] = {
      // Work factors: the setting that caps them is named.
      {"pbkdf2_iterations.pem", "pw", "MaxPBKDF2Iterations"},
      {"pkcs12_iterations.pem", "pw", "MaxPKCS12Iterations"},
      {"bcrypt_rounds.key", "pw", "MaxBcryptRounds"},
      {"argon2_memory.ppk", "pw", "MaxArgon2MemoryKiB"},
      {"argon2_passes.ppk", "pw", "MaxArgon2Passes"},
      {"argon2_lanes.ppk", "pw", "MaxArgon2Lanes"},
      // Public values that are no key.
      {"rsa_n_zero.pub", "", "Key is broken"},
      {"rsa_e_zero.pub", "", "Key is broken"},
      {"rsa_65536_bits.pub", "", "Key is broken"},
      {"rsa_65536_bits_rfc4716.pub", "", "Key is broken"},
      {"dsa_q_over_p.pub", "", "Key is broken"},
      {"rsa_n_zero.ppk", "", "Key is broken"},
      {"ec_infinity_spki.pem", "", "Key is broken"},
      {"ecdsa_infinity.pub", "", "Key is broken"},
      {"ec_private_order.pem", "", "Key is broken"},
      {"rsa_exponent_4095_bits.pem", "", "RSA public exponent of 4095 bits with a modulus of 4096 bits"},
      {"rsa_exponent_65_bits.pem", "", "RSA public exponent of 65 bits with a modulus of 16384 bits"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.File);
    TScKey key;
    const auto start = std::chrono::steady_clock::now();
    const std::string message = ErrorMessageOf([&] { key.ImportFromFile(HostilePath(c.File), c.Password); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(message.find(c.Cause), std::string::npos) << message;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    EXPECT_FALSE(key.Ready());
  }
}

// Long exponents that stay cheap: at most 64 bits above a 3072-bit modulus, any below it.
TEST(KeyHostileFiles, BoundedRSAExponentsImport) {
  EnsureRandom();
  for (const char *file : {"rsa_exponent_64_bits_ok.pem", "rsa_exponent_3000_bits_ok.pem"}) {
    SCOPED_TRACE(file);
    TScKey key;
    key.ImportFromFile(HostilePath(file), "");
    EXPECT_TRUE(key.Ready());
    EXPECT_EQ(key.GetAlgorithm(), aaRSA);
  }
}

} // namespace
} // namespace bigcommerce
