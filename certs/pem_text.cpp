// PEM armour of certificates and CRLs.
#include "certs/pem_text.h"

#include "foundation/base64.h"

namespace bigcommerce {

// Reads the whole rest of the stream, then tries each label in turn with GetPEMBody. A positive
// endPos marks a found block, and the stream is moved to start + endPos - 1, capped at its size.
// For example, with start 100 and endPos 60 the stream stands at 159. A rest of 0 gives an empty
// buffer and skips the read.
TBytes ReadPEMOrDER(TStream &Stream, const char *const *Labels, int LabelCount, int64_t MaxSize) {
  const int64_t start = Stream.Position();
  const int64_t rest = Stream.Size() - start;
  if (rest < 0 || rest > MaxSize)
    throw EScError(seWrongDataFormat);
  TBytes data(static_cast<size_t>(rest));
  if (rest > 0)
    Stream.ReadBuffer(data, rest);
  const std::string text = StringOf(data);
  for (int i = 0; i < LabelCount; ++i) {
    int32_t endPos = 0;
    const std::string body = TScStorageItem::GetPEMBody(text, Labels[i], endPos);
    if (endPos > 0) {
      Stream.SetPosition(start + endPos - 1 > Stream.Size() ? Stream.Size() : start + endPos - 1);
      return TBase64::Decode(BytesOf(body));
    }
  }
  return data;
}

namespace {
void WriteLine(TStream &Stream, const std::string &Line) {
  // The line feed is appended first so that each line reaches the stream in a single WriteBuffer
  // call.
  const std::string s = Line + "\n";
  Stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}
} // namespace

void WritePEM(TScStorageItem &Item, TStream &Stream, const std::string &Label, const TBytes &Der) {
  WriteLine(Stream, "-----BEGIN " + Label + "-----");
  // Base64 of the DER, wrapped at 64 characters between the two armour lines.
  Item.WriteWrappedText(Stream, TBase64::Encode(Der), 64, false);
  WriteLine(Stream, "-----END " + Label + "-----");
}

} // namespace bigcommerce
