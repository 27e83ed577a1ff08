// Stream mode of the lexer: the source is read in 64 KB blocks, earlier blocks are kept while a lexem
// may still reach back into them, and positions stay absolute across dropped blocks.
#include <algorithm>
#include <climits>

#include "dataaccess/lexer.h"
#include "foundation/encoding.h"
#include "rtl/streams.h"

namespace bigcommerce {

namespace {

constexpr int64_t kBlockSize = 65536;

bool IsRawEncoding(Encoding *e) {
  return e == nullptr || e == Encoding::GetDefault() || e == Encoding::GetUTF8();
}

bool IsLittleEndianUnicode(Encoding *e) {
  return e == Encoding::GetUnicode();
}

} // namespace

// Without a size, the rest of the stream is taken, never less than zero. The character count is
// first estimated from the byte count: 1000 bytes in little-endian UTF-16 give 500 characters, and
// any other encoding gives one per byte. FTextLength is capped at INT_MAX, and the base InitParser
// is called directly.
TParser::TParser(TStream *stream, int64_t size, Encoding *encoding) : FStream(stream) {
  FEncoding = encoding ? encoding : Encoding::GetDefault();
  FBytesLeft = size < 0 ? std::max<int64_t>(0, stream->Size() - stream->Position()) : size;
  FTotalChars = IsLittleEndianUnicode(FEncoding) ? FBytesLeft / 2 : FBytesLeft;
  FTextLength = std::min<int64_t>(FTotalChars, INT_MAX);
  FBuffer.resize(kBlockSize);
  TParser::InitParser();
}

// The current block moves to the stored list, and FBlockStart moves past it, so a second
// 65536-character block starts at 65537. A read that yields nothing sets FBytesLeft to 0, which
// ends the source.
void TParser::ReadNextBlock() const {
  if (FBlockLength > 0) {
    FStoredBlocks.push_back(std::move(FBlock));
    FBlockStart += FBlockLength;
  }
  FBlock.clear();
  FBlockLength = 0;
  int32_t want = static_cast<int32_t>(std::min(kBlockSize, FBytesLeft));
  if (want <= 0)
    return;
  int32_t got = FStream->Read(FBuffer.data(), want);
  if (got <= 0) {
    FBytesLeft = 0;
    return;
  }
  FBytesLeft -= got;
  if (IsRawEncoding(FEncoding)) {
    FBlock.assign(reinterpret_cast<const char *>(FBuffer.data()), static_cast<size_t>(got));
  } else {
    // Bytes held back from the previous block go in front of the new ones.
    std::vector<uint8_t> bytes(FCarry);
    bytes.insert(bytes.end(), FBuffer.begin(), FBuffer.begin() + got);
    FCarry.clear();
    // A UTF-16 surrogate pair cut by the block boundary waits for its second half.
    if (dynamic_cast<UnicodeEncoding *>(FEncoding) && bytes.size() >= 2 && FBytesLeft > 0) {
      // An odd trailing byte falls outside n and is carried over. The last full code unit is also
      // held back when it is a high surrogate (0xD800–0xDBFF), so both halves are decoded
      // together.
      size_t n = bytes.size() & ~size_t(1);
      bool bigEndian = !IsLittleEndianUnicode(FEncoding);
      uint16_t last =
          bigEndian ? uint16_t(bytes[n - 2] << 8 | bytes[n - 1]) : uint16_t(bytes[n - 1] << 8 | bytes[n - 2]);
      size_t keep = (last >= 0xD800 && last <= 0xDBFF) ? n - 2 : n;
      FCarry.assign(bytes.begin() + keep, bytes.end());
      bytes.resize(keep);
    }
    TBytes data(bytes.data(), bytes.size());
    FBlock = FEncoding->GetAnsiString(data);
    // The character count was estimated from the byte count; the decoded text decides.
    int64_t expected = IsLittleEndianUnicode(FEncoding) ? got / 2 : got;
    // The decoded size replaces the estimate. When a surrogate half is held back, expected is
    // 32768 but 32767 characters arrive, so the total drops by 1 until the next block brings it
    // back.
    int64_t diff = static_cast<int64_t>(FBlock.size()) - expected;
    if (diff != 0) {
      FTotalChars += diff;
      FTextLength = std::min<int64_t>(FTotalChars - FDropped, INT_MAX);
    }
  }
  FBlockLength = static_cast<int64_t>(FBlock.size());
}

// Blocks are read until pos falls inside the current one. The result is '\0' once a read adds
// nothing and no bytes remain, and earlier positions are served from the stored blocks.
char TParser::GetStreamChar(int64_t pos) const {
  while (pos >= FBlockStart + FBlockLength) {
    int64_t before = FBlockStart + FBlockLength;
    ReadNextBlock();
    if (FBlockLength == 0 && FBlockStart + FBlockLength == before && FBytesLeft <= 0)
      return '\0';
  }
  if (pos >= FBlockStart)
    return FBlock[static_cast<size_t>(pos - FBlockStart)];
  return GetStoredChar(pos);
}

// Starts walking back from the current block's start, one stored block at a time. A position
// before every stored block has been dropped, and this throws.
char TParser::GetStoredChar(int64_t pos) const {
  int64_t start = FBlockStart;
  for (size_t i = FStoredBlocks.size(); i-- > 0;) {
    start -= static_cast<int64_t>(FStoredBlocks[i].size());
    if (pos >= start)
      return FStoredBlocks[i][static_cast<size_t>(pos - start)];
  }
  throw Exception("Parser cannot get the stored char");
}

// Drops only the leading stored blocks that end before FScanStart, keeping the block that holds
// it. Every relative position then shifts down, while FDropped grows so that CurrPos stays
// absolute. With one 65536-character stored block and FScanStart at 70000, FScanStart becomes 4464
// and FDropped becomes 65536.
void TParser::DropStoredBlocks() {
  int64_t dropped = 0;
  while (!FStoredBlocks.empty()) {
    int64_t len = static_cast<int64_t>(FStoredBlocks.front().size());
    if (FScanStart - dropped <= len)
      break;
    dropped += len;
    FStoredBlocks.erase(FStoredBlocks.begin());
  }
  if (dropped == 0)
    return;
  FScanStart -= dropped;
  FPos -= dropped;
  FLineStart -= dropped;
  FSavedLineStart -= dropped;
  // A FSpanStart of -1 means no span, so it is left unshifted.
  if (FSpanStart > 0)
    FSpanStart -= dropped;
  FBlockStart -= dropped;
  FDropped += dropped;
  FTextLength = std::min<int64_t>(FTotalChars - FDropped, INT_MAX);
}

std::string TParser::GetText(int64_t start, int64_t length) const {
  if (start < 1 || length <= 0)
    return std::string();
  if (!FStream)
    return FText.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
  // Make sure the text up to the end of the span has been read.
  GetChar(start + length - 1);
  // A span that starts in the current block is cut from it directly, and it comes back shorter if
  // the text ends first.
  if (start >= FBlockStart)
    return FBlock.substr(static_cast<size_t>(start - FBlockStart), static_cast<size_t>(length));
  // Find the stored block that holds start, then join the pieces up to the current block.
  GetStoredChar(start);
  // Walks back through the stored blocks to the one whose start lies at or before start.
  size_t i = FStoredBlocks.size();
  int64_t blockStart = FBlockStart;
  while (i > 0 && blockStart > start)
    blockStart -= static_cast<int64_t>(FStoredBlocks[--i].size());
  std::string result;
  result.reserve(static_cast<size_t>(length));
  size_t offset = static_cast<size_t>(start - blockStart);
  // The first piece begins at the offset and later pieces at 0, until length is reached. Whatever
  // is still missing comes from the current block.
  for (; i < FStoredBlocks.size() && static_cast<int64_t>(result.size()) < length; ++i, offset = 0)
    result.append(FStoredBlocks[i], offset, static_cast<size_t>(length) - result.size());
  if (static_cast<int64_t>(result.size()) < length)
    result.append(FBlock, 0, static_cast<size_t>(length) - result.size());
  return result;
}

} // namespace bigcommerce
