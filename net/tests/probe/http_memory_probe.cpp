// Runs one GET against the address it is given (and reads the body when asked) and prints what the
// exchange raised and the process's peak resident size, so that a test can hold the client's memory
// use to a bound in a process of its own. Output: the outcome line, the peak in KiB, the server
// message size.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "net/http_request.h"

using namespace bigcommerce;

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: http_memory_probe URL [bytes|stream]\n");
    return 2;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A client that runs away fails here instead of taking the machine's memory (the shadow memory of
  // AddressSanitizer and ThreadSanitizer needs more address space than this, so their builds go
  // without the bound).
  rlimit limit{1ull << 30, 1ull << 30};
  setrlimit(RLIMIT_AS, &limit);
#endif
  std::string outcome = "no exception";
  size_t serverMessage = 0;
  try {
    TScHttpWebRequest req(argv[1]);
    auto resp = req.GetResponse();
    outcome = "status " + std::to_string(resp->StatusCodeValue);
    // With a reader named, the body is read too: whole into memory, or copied into a stream that
    // keeps nothing.
    std::string reader = argc > 2 ? argv[2] : "";
    if (reader == "bytes") {
      outcome += ", " + std::to_string(resp->ReadAsBytes().Length()) + " bytes";
    } else if (reader == "stream") {
      struct Sink : TStream {
        int32_t Read(void *, int32_t) override { return 0; }
        int32_t Write(const void *, int32_t count) override { return count; }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
      } sink;
      outcome += ", " + std::to_string(resp->ReadToStream(&sink)) + " bytes";
    }
  } catch (const HttpException &e) {
    outcome = "HttpException " + std::to_string(e.StatusCodeValue) + ": " + e.Message;
    serverMessage = e.ServerMessage.size();
  } catch (const Exception &e) {
    outcome = std::string(e.ClassName()) + ": " + e.Message;
  } catch (const std::exception &e) {
    outcome = std::string("std: ") + e.what();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s\n%ld\n%zu\n", outcome.c_str(), usage.ru_maxrss, serverMessage);
  return 0;
}
