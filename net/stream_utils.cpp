// Reading a line in chunks and giving back what was read past its end.
#include "net/stream_utils.h"

#include "rtl/system.h"

namespace bigcommerce {

void TStreamUtils::WriteLine(TStream *stream, const std::string &text) {
  Assert(stream != nullptr, "Stream", __FILE__, __LINE__);
  if (!text.empty())
    stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Ends the line with one LF byte and no CR.
  const uint8_t lf = 10;
  stream->WriteBuffer(&lf, 1);
}

bool TStreamUtils::ReadLine(TStream *stream, std::string &line, int32_t maxLength, Encoding *encoding) {
  Assert(stream != nullptr, "Stream", __FILE__, __LINE__);
  line.clear();
  if (maxLength < 0)
    maxLength = 0x7FFFFFFF;
  // Returns false without reading when the stream is already at its end.
  int64_t start = stream->Position();
  if (start >= stream->Size())
    return false;
  int32_t used = 0;     // bytes of the line in buffer_
  int32_t consumed = 0; // bytes taken from the stream, line end included
  bool ended = false;
  while (!ended && maxLength > 0) {
    // Reads at most 16384 bytes per pass and at most maxLength for the whole line. The buffer
    // grows so that 16384 free bytes always follow the part of the line read so far.
    int32_t chunk = std::min<int32_t>(maxLength, 16384);
    if (buffer_.Length() < static_cast<size_t>(used) + 16384)
      buffer_.SetLength(static_cast<size_t>(used) + 16384);
    int32_t n = stream->Read(buffer_.data() + used, chunk);
    if (n <= 0)
      break;
    int32_t i = 0;
    for (; i < n; ++i) {
      uint8_t c = buffer_[static_cast<size_t>(used + i)];
      if (c == 10 || c == 13) {
        ended = true;
        int32_t endLen = 1;
        // CR LF counts as one line end only when both bytes fall in the same chunk.
        if (c == 13 && i + 1 < n && buffer_[static_cast<size_t>(used + i + 1)] == 10)
          endLen = 2;
        // consumed counts the line end and used does not. For "ab\r\ncd", consumed is 4 and used
        // is 2.
        consumed += i + endLen;
        used += i;
        break;
      }
    }
    if (!ended) {
      used += n;
      consumed += n;
      maxLength -= n;
    }
  }
  // Moves back over the bytes read past the line end, so the next read starts on the following
  // line.
  stream->SetPosition(start + consumed);
  // An empty line returns false even though its line end was consumed.
  if (used == 0)
    return false;
  if (!encoding)
    encoding = Encoding::GetDefault();
  line = encoding->GetAnsiStringRange(buffer_, 0, used);
  return true;
}

} // namespace bigcommerce
