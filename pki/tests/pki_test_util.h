// Shared helpers of the pki tests: hex text, files, and a folder of DER made by the openssl command
// line once per test binary.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <functional>

#include "crypto/sc_errors.h"
#include "rtl/dynarray.h"
#include "testing/oracle.h"

namespace bigcommerce::pkitest {

inline TBytes Hex(const std::string &h) {
  std::string out;
  std::string digits;
  for (char c : h)
    if (isxdigit(static_cast<unsigned char>(c)))
      digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return BytesOf(out);
}

inline std::string ToHex(const TBytes &b) {
  static const char *d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// The library error code a call raises, or -1 when it raises nothing.
inline int ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const EScError &e) {
    return e.ErrorCode;
  }
  return -1;
}

inline TBytes ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f)
    throw std::runtime_error("missing file " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return BytesOf(ss.str());
}

// A temporary folder with a CA and a server certificate (RSA and EC keys), their keys in PKCS #1,
// SEC 1 and PKCS #8 forms, an encrypted PKCS #8 key and a CMS signed message, all in DER.
inline const std::string &OpensslFolder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/bc_pki_XXXXXX";
    std::string d = mkdtemp(tmpl);
    std::string s = "set -e; cd " + d + R"(
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/C=US/ST=Some State/O=Example Org/OU=Unit A/CN=Demo CA" 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
openssl ecparam -name prime256v1 -genkey -noout -out ec.key
openssl req -new -key ec.key -out srv.csr \
  -subj "/C=DE/O=Acme, Inc./CN=server.example.com/emailAddress=admin@example.com" 2>/dev/null
printf 'subjectAltName=DNS:server.example.com,DNS:Www.Example.com,IP:192.168.0.1,email:a@b.org,URI:http://x.example/,dirName:dir_sect\nbasicConstraints=critical,CA:FALSE\n[dir_sect]\nC=UK\nCN=Dir Name\n' > ext.cnf
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -set_serial 0x00ff1234 -days 30 -extfile ext.cnf \
  -outform DER -out srv.der 2>/dev/null
openssl x509 -inform DER -in srv.der -out srv.pem
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -sha256 \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -outform DER -out pss.der 2>/dev/null
openssl rsa -in ca.key -outform DER -out rsa1.der -traditional 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in ca.key -outform DER -out rsa8.der
openssl rsa -in ca.key -pubout -outform DER -out rsapub.der 2>/dev/null
openssl ec -in ec.key -outform DER -out ec1.der 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in ec.key -outform DER -out ec8.der
openssl pkcs8 -topk8 -v2 aes-256-cbc -v2prf hmacWithSHA512 -iter 1000 -passout pass:secret -in ec.key -outform DER -out ec8enc.der
openssl pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -iter 700 -passout pass:secret -in ec.key -outform DER -out ec8enc_sha1.der
openssl pkcs8 -topk8 -v2 des3 -iter 2048 -passout pass:secret -in ca.key -outform DER -out rsa8enc.der
printf 'hello cms' > msg.txt
openssl cms -sign -in msg.txt -signer ca.pem -inkey ca.key -outform DER -out signed.der -nodetach -binary
openssl cms -encrypt -in msg.txt -aes256 -outform DER -out enveloped.der ca.pem
)";
    testing::RunCommand("sh -c '" + [&] {
      std::string q;
      for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      return q;
    }() + "'");
    return d;
  }();
  return dir;
}

inline TBytes OpensslFile(const std::string &name) {
  return ReadFile(OpensslFolder() + "/" + name);
}

} // namespace bigcommerce::pkitest
