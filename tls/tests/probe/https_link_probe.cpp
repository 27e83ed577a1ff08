// A program as an embedder writes one: it links the libraries, runs the start-up list and fetches an
// https address through the HTTP client, and never names anything of the TLS engine (no header of
// tls/ is included). It prints the body, or "error: " and the failure, and exits 0 or 1.
//   https_link_probe URL CAFILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/http_request.h"
#include "net/http_response.h"
#include "rtl/startup.h"

using namespace bigcommerce;

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: https_link_probe URL CAFILE\n");
    return 2;
  }
  // The trusted roots are read from $SSL_CERT_FILE at start-up.
  setenv("SSL_CERT_FILE", argv[2], 1);
  try {
    RunStartup();
    TScHttpWebRequest request(argv[1]);
    auto response = request.GetResponse();
    std::string body = response->ReadAsString();
    std::printf("%s", body.c_str());
  } catch (const Exception &e) {
    std::printf("error: %s\n", e.Message.c_str());
    return 1;
  }
  RunShutdown();
  return 0;
}
