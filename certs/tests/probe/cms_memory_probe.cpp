// Reads one file of many certificates in a process of its own and prints what it read and the
// process's resident sizes, so that a test can hold the readers' memory use to a bound of the file's
// size. Forms: "signed" (a CMS signed message, PEM, S/MIME or DER, read whole into memory), "signed-stream"
// (the same read from the file as a stream) and "pkcs12" (a PKCS #12 container; the password follows).
// Output: the number of certificates read, the peak resident size in KiB before the file was read and
// the peak after it.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "certs/cms_signed.h"
#include "certs/pkcs12.h"

using namespace bigcommerce;

namespace {

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cms_memory_probe signed|signed-stream|pkcs12 FILE [PASSWORD]\n");
    return 2;
  }
  const std::string form = argv[1], file = argv[2];
  const long before = PeakKiB();
  long count = -1;
  try {
    if (form == "signed") {
      TBytes data;
      {
        TFileStream in(file, fmOpenRead);
        data.SetLength(static_cast<size_t>(in.Size()));
        in.ReadBuffer(data.data(), static_cast<int64_t>(data.Length()));
      }
      TScCMSEncoding encoding;
      TScCMSSignedData message;
      message.Decode(TScCMSData::DecodeData(data, encoding));
      count = message.Certificates.Count();
    } else if (form == "signed-stream") {
      TFileStream in(file, fmOpenRead);
      TMemoryStream converted;
      TScCMSEncoding encoding;
      TScCMSData::DecodeStream(&in, &converted, encoding);
      TScCMSSignedData message;
      if (encoding == ceDER) {
        message.Decode(&in);
      } else {
        converted.SetPosition(0);
        message.Decode(&converted);
      }
      count = message.Certificates.Count();
    } else if (form == "pkcs12") {
      TScPKCS12Processor p12;
      p12.ImportFromFile(file, argc > 3 ? argv[3] : "");
      count = static_cast<long>(p12.Certificates.size());
    } else {
      std::fprintf(stderr, "unknown form %s\n", form.c_str());
      return 2;
    }
  } catch (const Exception &e) {
    std::printf("%s: %s\n", e.ClassName(), e.Message.c_str());
    return 1;
  }
  std::printf("%ld %ld %ld\n", count, before, PeakKiB());
  return 0;
}
