// Shared helpers of the certs tests: the committed data folder, loading certificates and CRLs, and
// running the openssl and Python oracles on the same files.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "certs/certificate.h"
#include "certs/crl.h"
#include "crypto/sc_errors.h"
#include "testing/oracle.h"

namespace bigcommerce::certstest {

inline std::string DataDir() {
  return std::string(BC_SOURCE_DIR) + "/certs/tests/data";
}

inline std::string DataFile(const std::string &Name) {
  return DataDir() + "/" + Name;
}

inline TBytes ReadAll(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  if (!f)
    throw std::runtime_error("missing file " + Path);
  std::stringstream ss;
  ss << f.rdbuf();
  return BytesOf(ss.str());
}

inline std::unique_ptr<TScCertificate> LoadCert(const std::string &Name) {
  auto c = std::make_unique<TScCertificate>();
  c->ImportFromFile(DataFile(Name));
  return c;
}

inline std::shared_ptr<TScCRL> LoadCRL(const std::string &Name) {
  auto c = std::make_shared<TScCRL>();
  c->ImportFromFile(DataFile(Name));
  return c;
}

// The error code a call raises, -1 when it raises nothing.
inline int ErrorOf(const std::function<void()> &F) {
  try {
    F();
  } catch (const EScError &e) {
    return e.ErrorCode;
  }
  return -1;
}

inline std::string Trimmed(const std::string &S) {
  size_t b = S.find_first_not_of(" \r\n\t");
  size_t e = S.find_last_not_of(" \r\n\t");
  return b == std::string::npos ? std::string() : S.substr(b, e - b + 1);
}

// The text after the first '=' of openssl's "name=value" output line.
inline std::string AfterEquals(const std::string &Line) {
  return Trimmed(Line.substr(Line.find('=') + 1));
}

// A fresh folder under the temporary folder, removed with everything in it; Folder is a path inside it
// that does not exist yet.
class TTempDir {
public:
  TTempDir() {
    std::string t = std::filesystem::temp_directory_path().string() + "/bc_certs_XXXXXX";
    Path = ::mkdtemp(t.data());
    Folder = Path + "/store";
  }
  ~TTempDir() { std::filesystem::remove_all(Path); }
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;
  std::string Path, Folder;
};

inline std::string Openssl(const std::string &Args) {
  return bigcommerce::testing::RunCommand("openssl " + Args + " 2>&1");
}

} // namespace bigcommerce::certstest
