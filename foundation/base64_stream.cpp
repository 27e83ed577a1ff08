// Base64 over whole streams, in chunks of 65535 input bytes.
#include <vector>

#include "foundation/base64.h"
#include "rtl/streams.h"

namespace bigcommerce {

namespace {

constexpr int32_t kChunk = 65535; // a multiple of 3: only the last chunk of an encoding is padded

void CheckStreams(TStream *source, TStream *dest) {
  if (!source || !dest || source == dest)
    throw Exception("Invalid input arguments");
}

bool InAlphabet(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

void TBase64::EncodeStream(TStream *source, TStream *dest) {
  CheckStreams(source, dest);
  std::vector<uint8_t> in(kChunk), out(87380);
  int64_t remaining = source->Size() - source->Position();
  while (remaining > 0) {
    int32_t n = static_cast<int32_t>(remaining < kChunk ? remaining : kChunk);
    source->ReadBuffer(in.data(), n);
    int32_t outCount = 0;
    EncodeBlock(in.data(), n, out.data(), outCount);
    dest->WriteBuffer(out.data(), outCount);
    remaining -= n;
  }
}

// An incomplete group at the end of a chunk is carried into the next one (at most three alphabet
// characters), so every chunk makes progress even when it holds no complete group.
void TBase64::DecodeStream(TStream *source, TStream *dest) {
  CheckStreams(source, dest);
  std::vector<uint8_t> in(size_t(kChunk) + 3), out(in.size() * 3 / 4 + 1);
  int64_t remaining = source->Size() - source->Position();
  int32_t carried = 0;
  while (true) {
    int32_t n = static_cast<int32_t>(remaining < kChunk ? remaining : kChunk);
    bool finished = n < kChunk;
    if (n == 0 && carried == 0)
      break;
    source->ReadBuffer(in.data() + carried, n);
    remaining -= n;
    int32_t total = carried + n, outCount = 0, rest = 0;
    DecodeBlock(in.data(), total, out.data(), outCount, rest, finished);
    dest->WriteBuffer(out.data(), outCount);
    if (finished)
      break;
    carried = 0;
    for (int32_t i = total - rest; i < total; ++i)
      if (InAlphabet(in[size_t(i)]))
        in[size_t(carried++)] = in[size_t(i)];
  }
  dest->SetSize(dest->Position());
}

} // namespace bigcommerce
