// Fetches one URL through the library's HTTP client over its TLS client and writes the body to
// standard output.
//   https_get URL [--cafile FILE] [--protocols tls1.0,tls1.1,tls1.2,tls1.3]
// Exit status 0 on success; otherwise 1 with the error on standard error (an untrusted certificate or
// a certificate for another host included), 2 for a wrong command line.
// --cafile replaces the system's trusted roots with the certificates of FILE (PEM); the protocols
// default to TLS 1.2 and 1.3.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "crypto/random_generator.h"
#include "examples/protocol_list.h"
#include "keys/ec_cryptography.h"
#include "net/http_request.h"
#include "net/http_response.h"
#include "rtl/startup.h"
#include "tls/ssl_client.h"

using namespace bigcommerce;

namespace {

[[noreturn]] void Usage(const std::string &Error) {
  std::cerr << "https_get: " << Error << "\n"
            << "usage: https_get URL [--cafile FILE] [--protocols tls1.0,tls1.1,tls1.2,tls1.3]\n";
  std::exit(2);
}

TScSSLProtocols ParseProtocols(const std::string &Text) {
  TScSSLProtocols result;
  std::string error;
  if (!ParseProtocolList(Text, result, error))
    Usage(error);
  return result;
}

// Standard output as a stream to copy the body into.
class StandardOutput : public TStream {
public:
  int32_t Read(void *, int32_t) override { return 0; }
  int32_t Write(const void *buffer, int32_t count) override {
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), stdout) != static_cast<size_t>(count))
      throw Exception("cannot write the body to standard output");
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

} // namespace

int main(int argc, char **argv) {
  std::string url, caFile;
  TScSSLProtocols protocols = DefaultClientProtocols;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cafile" || a == "--protocols") {
      if (i + 1 >= argc)
        Usage("missing value of " + a);
      const std::string v = argv[++i];
      if (a == "--cafile")
        caFile = v;
      else
        protocols = ParseProtocols(v);
    } else if (a.rfind("--", 0) == 0) {
      Usage("unknown option " + a);
    } else if (url.empty()) {
      url = a;
    } else {
      Usage("more than one URL");
    }
  }
  if (url.empty())
    Usage("no URL");
  // The system roots are read from $SSL_CERT_FILE when the library starts.
  if (!caFile.empty())
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
  try {
    RunStartup();
    if (!ScRandomGenerator)
      StartRandomGenerators();
    RegisterECCryptographyClasses();
    TScSSLClient::Register();

    auto options = std::make_shared<TScSSLClientOptions>();
    options->Protocols = protocols;
    TScHttpWebRequest request(url);
    request.SSLOptions = options;
    auto response = request.GetResponse();
    // The body goes to standard output as it arrives: memory use does not grow with its size.
    StandardOutput out;
    response->ReadToStream(&out);
    if (std::fflush(stdout) != 0)
      throw Exception("cannot write the body to standard output");
  } catch (const std::exception &e) {
    std::cerr << "https_get: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
