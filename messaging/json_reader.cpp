// The reader base, the stream reader and the JSON lexer.
#include "messaging/json_reader.h"

#include "foundation/framework_exceptions.h"
#include "rtl/format.h"
#include "rtl/streams.h"

namespace bigcommerce {

namespace {
// Every base reading method below ends here, so a descendant reader must override each call its
// format is asked for; any call left to the base raises EAbstractError at once instead of
// answering a default.
[[noreturn]] void Abstract() {
  throw EAbstractError("Abstract Error");
}

// The reader's own memory stream, filled with its bytes in one copy (a memory stream written through
// Write would first clear the whole size and then copy over it).
class TOwnedBytesStream : public TMemoryStream {
public:
  // The vector is filled straight from the caller's bytes, so `count` bytes are copied exactly
  // once; a count of 0 gives an empty stream.
  TOwnedBytesStream(const void *bytes, size_t count) {
    auto *b = static_cast<const uint8_t *>(bytes);
    data_.assign(b, b + count);
  }
};
} // namespace

// The base answers no reading call: BeginRead and EndRead raise too, so a scope opened on a bare
// TCustomJSONReader fails on entry.
void TCustomJSONReader::BeginRead() {
  Abstract();
}
void TCustomJSONReader::EndRead() {
  Abstract();
}
TCRJSONTag TCustomJSONReader::ReadTag() {
  Abstract();
}
TCRJSONTag TCustomJSONReader::ReadValueTag(TCRJSONTag) {
  Abstract();
}
int32_t TCustomJSONReader::ReadObjectSize() {
  Abstract();
}
int32_t TCustomJSONReader::ReadArraySize() {
  Abstract();
}
void TCustomJSONReader::ReadElementName(std::string &) {
  Abstract();
}
void TCustomJSONReader::ReadAnsiString(std::string &, bool, bool, int32_t &) {
  Abstract();
}
void TCustomJSONReader::ReadWideString(std::u16string &, bool, bool, int32_t &) {
  Abstract();
}
bool TCustomJSONReader::ReadColon() {
  Abstract();
}
bool TCustomJSONReader::ReadComma() {
  Abstract();
}
void TCustomJSONReader::ReadNumber(std::string &, TCRJSONTag &) {
  Abstract();
}
bool TCustomJSONReader::ReadBoolean() {
  Abstract();
}
void TCustomJSONReader::ReadObjectId(TObjectIdBytes &) {
  Abstract();
}
void TCustomJSONReader::ReadUndefined() {
  Abstract();
}
int32_t TCustomJSONReader::ReadInt32() {
  Abstract();
}
int64_t TCustomJSONReader::ReadInt64() {
  Abstract();
}
TDateTime TCustomJSONReader::ReadDateTime() {
  Abstract();
}
int32_t TCustomJSONReader::ReadTimestampTime() {
  Abstract();
}
int32_t TCustomJSONReader::ReadTimestampIncrement() {
  Abstract();
}
void TCustomJSONReader::ReadKeyValue() {
  Abstract();
}
void TCustomJSONReader::ReadDBPointerId(TObjectIdBytes &) {
  Abstract();
}
void TCustomJSONReader::ReadRegexOptionsKey() {
  Abstract();
}
void TCustomJSONReader::ReadRegexEnd() {
  Abstract();
}
int32_t TCustomJSONReader::ReadJavaScopeCodeSize() {
  Abstract();
}
void TCustomJSONReader::ReadJavaCode(std::string &, bool &, int32_t &) {
  Abstract();
}
void TCustomJSONReader::ReadJavaCodeEnd() {
  Abstract();
}
int32_t TCustomJSONReader::ReadBinary(TBytes &, int32_t &) {
  Abstract();
}
double TCustomJSONReader::ReadDouble() {
  Abstract();
}
void TCustomJSONReader::ReadDecimal128(std::string &) {
  Abstract();
}
int64_t TCustomJSONReader::GetPosition() {
  Abstract();
}

void TCustomJSONReader::RaiseError(bool condition, const char *message) {
  if (!condition)
    throw JSONException(message);
}

// The count is raised first so the limit check sees the new level.
TJSONNestingGuard::TJSONNestingGuard(int &depth) : Depth(depth) {
  // The increment is undone before throwing because a constructor that throws gets no destructor
  // call; without it each refused level would leave Depth one higher. With Depth at 512, entering
  // again makes 513, which is refused and restored to 512.
  if (++Depth > MaxJSONDepth) {
    --Depth;
    throw JSONException(Format("JSON nesting is deeper than %d levels", {MaxJSONDepth}));
  }
}

// ---- TJSONStreamReader ----

TJSONStreamReader::~TJSONStreamReader() {
  // Called from the destructor, FreeStream runs this class's own version, since descendants are
  // already destroyed by this point.
  FreeStream();
}

void TJSONStreamReader::FreeStream() {
  // Stream is cleared after the owned stream is freed so the reader is never left pointing at it.
  OwnedStream.reset();
  Stream = nullptr;
}

// The old source is dropped only when a different stream is bound, so binding the current one
// again keeps an owned stream alive. Reading starts from the stream's present position, recorded
// as StartPosition; nullptr gives 0.
void TJSONStreamReader::SetStream(TStream *stream, int64_t size) {
  if (stream != Stream)
    FreeStream();
  Stream = stream;
  StartPosition = stream ? stream->Position() : 0;
  Size = size;
}

void TJSONStreamReader::SetText(const std::string &text) {
  SetOwnBytes(text.data(), text.size());
}

void TJSONStreamReader::SetBytes(const TBytes &bytes) {
  SetOwnBytes(bytes.data(), bytes.size());
}

// Any previous source, owned or not, is let go before the copy is made. Size -1 reads the whole
// copy, which starts at 0.
void TJSONStreamReader::SetOwnBytes(const void *bytes, size_t count) {
  FreeStream();
  auto m = std::make_unique<TOwnedBytesStream>(bytes, count);
  Stream = m.get();
  Size = -1;
  StartPosition = 0;
  OwnedStream = std::move(m);
}

// ---- TJSONParser ----

TJSONParser::TJSONParser(TStream *stream, int64_t size, Encoding *encoding)
    : TParser(stream, size, encoding) {}

TJSONParser::TJSONParser(const std::string &text) : TParser(text) {}

// The base lexer stops at the next quote; this loop counts the backslashes before it and, when
// their number is odd, steps past the quote and searches again. In a"b preceded by one backslash
// the quote is skipped; preceded by two it closes the string.
void TJSONParser::ToRightQuote(char quote) {
  for (;;) {
    TParser::ToRightQuote(quote);
    // A position past the text length means no closing quote remained, so the search ends there.
    if (FPos > FTextLength)
      return;
    int64_t backslashes = 0;
    for (int64_t p = FPos - 1; p >= 1 && GetChar(p) == '\\'; --p)
      ++backslashes;
    if (backslashes % 2 == 0)
      return;
    ++FPos;
  }
}

} // namespace bigcommerce
