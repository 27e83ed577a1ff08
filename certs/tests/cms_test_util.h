// Helpers of the CMS tests: certificates with their private keys, a scratch folder, files, and the
// openssl cms command line as the reference on the same bytes.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "certs/cms_processor.h"
#include "certs/tests/certs_test_util.h"
#include "crypto/random_generator.h"

namespace bigcommerce::certstest {

// A certificate of data/cms with its private key loaded into the certificate's key.
inline std::unique_ptr<TScCertificate> LoadCmsCert(const std::string &Name, bool WithKey = true) {
  if (!ScRandomGenerator)
    StartRandomGenerators();
  auto c = LoadCert("cms/" + Name + ".pem");
  if (WithKey)
    c->GetKey()->ImportFromFile(DataFile("cms/" + Name + ".key"), "");
  return c;
}

inline std::string CmsFile(const std::string &Name) {
  return DataFile("cms/" + Name);
}

// A folder of its own under /tmp, removed with the object.
class TScratch {
public:
  TScratch() {
    char tmpl[] = "/tmp/cms_test_XXXXXX";
    Dir = mkdtemp(tmpl);
  }
  ~TScratch() { std::system(("rm -rf '" + Dir + "'").c_str()); }
  std::string Path(const std::string &Name) const { return Dir + "/" + Name; }
  void Write(const std::string &Name, const TBytes &B) const {
    std::ofstream f(Path(Name), std::ios::binary);
    f.write(reinterpret_cast<const char *>(B.data()), static_cast<std::streamsize>(B.size()));
  }
  TBytes Read(const std::string &Name) const { return ReadAll(Path(Name)); }
  std::string Dir;
};

// Runs openssl and reports whether it exited with 0 (the output is returned through Out).
inline bool OpensslOk(const std::string &Args, std::string *Out = nullptr) {
  try {
    std::string o = bigcommerce::testing::RunCommand("openssl " + Args + " 2>&1");
    if (Out)
      *Out = o;
    return true;
  } catch (const std::exception &e) {
    if (Out)
      *Out = e.what();
    return false;
  }
}

inline TBytes Flip(const TBytes &B, size_t At) {
  TBytes c(B.data(), B.size());
  c[At] ^= 0x01;
  return c;
}

} // namespace bigcommerce::certstest
