// Blob transfer from and to streams and files.
#include <algorithm>
#include <vector>

#include "datamodel/blob.h"
#include "rtl/streams.h"

namespace bigcommerce {

// Clears first, rewinds the stream only when it has content, then copies its whole size in chunks
// of PieceSize bytes, and at least 1 byte.
void TBlob::LoadFromStream(TStream &stream) {
  Clear();
  const int64_t size = stream.Size();
  if (size > 0)
    stream.SetPosition(0);
  std::vector<uint8_t> buffer(size_t(std::max(GetPieceSize(), 1)));
  int64_t position = 0;
  while (position < size) {
    const int32_t n = int32_t(std::min<int64_t>(int64_t(buffer.size()), size - position));
    stream.ReadBuffer(buffer.data(), n);
    Write(uint32_t(position), uint32_t(n), buffer.data());
    position += n;
  }
}

// The stream is emptied first, so shorter content leaves no old bytes; copying stops when Read
// returns 0.
void TBlob::SaveToStream(TStream &stream) {
  stream.SetSize(0);
  stream.SetPosition(0);
  std::vector<uint8_t> buffer(size_t(std::max(GetPieceSize(), 1)));
  uint32_t position = 0;
  while (uint32_t n = Read(position, uint32_t(buffer.size()), buffer.data())) {
    stream.WriteBuffer(buffer.data(), n);
    position += n;
  }
}

void TBlob::LoadFromFile(const std::string &fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TBlob::SaveToFile(const std::string &fileName) {
  // fmCreate makes a new file or empties an existing one before saving.
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

} // namespace bigcommerce
