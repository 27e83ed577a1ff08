// The outer forms of a CMS message (PEM armour, S/MIME entity, DER) from arbitrary bytes: the byte and
// the stream readers give the same form and DER, a multipart/signed entity splits into its parts, and
// any bytes written as PEM read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "certs/cms_data.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TBytes in(data, size);
  TScCMSEncoding f1 = ceDER, f2 = ceDER;
  TBytes d1;
  bool ok1 = true, ok2 = true;
  try {
    d1 = TScCMSData::DecodeData(in, f1);
  } catch (const Exception &) {
    ok1 = false;
  }
  TBytesStream src(in);
  TMemoryStream dst;
  try {
    TScCMSData::DecodeStream(&src, &dst, f2);
  } catch (const Exception &) {
    ok2 = false;
  }
  if (size > 0 && ok1 != ok2)
    std::abort();
  if (ok1 && ok2) {
    if (f1 != f2)
      std::abort();
    if (f1 != ceDER &&
        !TBytes(static_cast<const uint8_t *>(dst.Memory()), static_cast<size_t>(dst.Size())).Equals(d1))
      std::abort();
  }
  // A multipart/signed entity: the signed part lies inside the input.
  try {
    TBytes sig, part;
    if (TScCMSData::DecodeMultipartSigned(in, sig, part) && (part.size() > size || sig.empty()))
      std::abort();
  } catch (const Exception &) {
  }
  // Any bytes written as PEM read back as themselves.
  if (size > 40) {
    TScCMSData w;
    w.Encoding = cePEM;
    TMemoryStream m;
    w.WriteHeader(m);
    int rest = 0;
    w.WriteBody(data, static_cast<int64_t>(size), m, true, rest);
    w.WriteFooter(m);
    TScCMSEncoding f;
    TBytes back = TScCMSData::DecodeData(
        TBytes(static_cast<const uint8_t *>(m.Memory()), static_cast<size_t>(m.Size())), f);
    if (f != cePEM || !back.Equals(in))
      std::abort();
  }
  return 0;
}
