// The buffered connection: write collection, read buffer management and line reading.
#include "net/buffered_connection.h"

#include <cstring>

#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

// Only the read buffer is allocated here; the write buffer waits for the first
// BeginWriteBuffering.
TCRWebHandler::TCRWebHandler() : readBuffer_(ReadBufferSize) {}

void TCRWebHandler::Release(TCRWebHandler *handler) {
  if (!handler)
    return;
  int32_t count = handler->refCount_;
  if (count < 1)
    throw EAssertionFailed(std::string(handler->ClassName()) + ".Free RefCount = " + IntToStr(count));
  // fetch_sub returns the count before the decrement, so 1 means this caller held the last
  // reference.
  if (handler->refCount_.fetch_sub(1) == 1)
    delete handler;
}

void TCRWebHandler::BeginWriteBuffering() {
  if (writeBuffer_.empty())
    writeBuffer_.SetLength(WriteBufferSize);
  writeBuffering_ = true;
}

void TCRWebHandler::SendAll(TByteSpan buffer, int32_t offset, int32_t count) {
  if (DoWrite(buffer, offset, count) < count) {
    // Collected bytes are dropped before raising, so a later EndWriteBuffering does not send them
    // again.
    writeCount_ = 0;
    RaiseLastError();
  }
}

void TCRWebHandler::EndWriteBuffering() {
  writeBuffering_ = false;
  if (writeCount_ >= 1) {
    int32_t n = writeCount_;
    // Cleared before sending, so a failing send leaves nothing pending.
    writeCount_ = 0;
    SendAll(SpanOf(writeBuffer_), 0, n);
  }
}

int32_t TCRWebHandler::Write(TByteSpan buffer, int32_t offset, int32_t count) {
  CheckBufferRange(buffer, offset, count);
  if (!writeBuffering_)
    return DoWrite(buffer, offset, count);
  // With nothing collected, a piece of at least one full buffer goes out directly instead of being
  // copied.
  if (writeCount_ == 0 && count >= WriteBufferSize) {
    SendAll(buffer, offset, count);
    return count;
  }
  // Copies only what fits. With 10000 bytes collected and 10000 more written, 6384 fill the
  // buffer, it is sent, and the other 3616 are copied to its start.
  int32_t n = writeCount_ + count <= WriteBufferSize ? count : WriteBufferSize - writeCount_;
  std::memcpy(writeBuffer_.data() + writeCount_, buffer.data() + offset, static_cast<size_t>(n));
  writeCount_ += n;
  offset += n;
  if (writeCount_ >= WriteBufferSize) {
    writeCount_ = 0;
    SendAll(SpanOf(writeBuffer_), 0, WriteBufferSize);
    int32_t rest = count - n;
    // A remainder of 14336 bytes or more is sent directly; a smaller one starts the next buffer.
    if (rest >= WriteBufferSize - 2048) {
      SendAll(buffer, offset, rest);
    } else if (rest > 0) {
      std::memcpy(writeBuffer_.data(), buffer.data() + offset, static_cast<size_t>(rest));
      writeCount_ = rest;
    }
  }
  return count;
}

void TCRWebHandler::WriteLine(const std::string &text, Encoding *encoding) {
  if (!encoding)
    encoding = Encoding::GetDefault();
  TBytes bytes = encoding->GetAnsiBytes(text + "\r\n");
  Write(SpanOf(bytes), 0, static_cast<int32_t>(bytes.Length()));
}

void TCRWebHandler::ResetReadBuffer() {
  readBuffer_.SetLength(ReadBufferSize);
  readPos_ = readEnd_ = 0;
}

void TCRWebHandler::CompactReadBuffer() {
  if (readPos_ == readEnd_) {
    readPos_ = readEnd_ = 0;
  } else if (readPos_ >= ReadBufferSize) {
    std::memmove(readBuffer_.data(), readBuffer_.data() + readPos_, static_cast<size_t>(readEnd_ - readPos_));
    readEnd_ -= readPos_;
    readPos_ = 0;
  }
}

bool TCRWebHandler::WaitForData(int32_t) {
  return readEnd_ > readPos_;
}

int32_t TCRWebHandler::FillReadBuffer(int32_t minCount, int32_t timeout) {
  if (BufferedCount() >= minCount)
    return BufferedCount();
  // A negative time-out reads without asking WaitForData.
  if (timeout >= 0 && !WaitForData(timeout))
    return BufferedCount();
  // The buffer grows by one block when minCount more bytes would not fit after readEnd_.
  if (static_cast<size_t>(readEnd_) + minCount > readBuffer_.Length())
    readBuffer_.SetLength(readBuffer_.Length() + ReadBufferSize);
  // One DoRead into the free tail; a result of zero or less leaves the buffer as it was.
  int32_t n = DoRead(SpanOf(readBuffer_), readEnd_, static_cast<int32_t>(readBuffer_.Length()) - readEnd_);
  if (n > 0)
    readEnd_ += n;
  return BufferedCount();
}

int32_t TCRWebHandler::ReadFromBuffer(uint8_t *buffer, int32_t offset, int32_t count) {
  if (count < 1 || readEnd_ == readPos_)
    return 0;
  int32_t n = std::min(BufferedCount(), count);
  if (buffer)
    std::memcpy(buffer + offset, readBuffer_.data() + readPos_, static_cast<size_t>(n));
  readPos_ += n;
  CompactReadBuffer();
  return n;
}

int32_t TCRWebHandler::ReadFromBufferToStream(TStream *stream, int32_t count) {
  Assert(stream != nullptr, "Stream", __FILE__, __LINE__);
  if (count < 1 || readEnd_ == readPos_)
    return 0;
  int32_t n = std::min(BufferedCount(), count);
  stream->WriteBuffer(readBuffer_.data() + readPos_, n);
  readPos_ += n;
  CompactReadBuffer();
  return n;
}

int32_t TCRWebHandler::Read(TBytes &buffer, int32_t offset, int32_t count) {
  CheckBufferRange(SpanOf(buffer), offset, count);
  return Read(buffer.data(), offset, count);
}

int32_t TCRWebHandler::Read(uint8_t *buffer, int32_t offset, int32_t count) {
  int32_t result = ReadFromBuffer(buffer, offset, count);
  offset += result;
  count -= result;
  if (count <= 0)
    return result;
  // Reaching here means every buffered byte was taken, and CompactReadBuffer then reset both
  // positions to zero.
  if (readPos_ != 0 || readEnd_ != 0)
    throw Exception("ReadNoWait internal error");
  int32_t n;
  // Small or discarding reads go through the read buffer so the surplus stays buffered: asking for
  // 100 bytes when DoRead brings 500 leaves 400 buffered. Larger reads go straight into the
  // caller's memory.
  if (!buffer || count < 2048) {
    n = DoRead(SpanOf(readBuffer_), 0, static_cast<int32_t>(readBuffer_.Length()));
    if (n <= 0)
      return result;
    readEnd_ = n;
    n = ReadFromBuffer(buffer, offset, count);
  } else {
    n = DoRead(TByteSpan(buffer + offset, static_cast<size_t>(count)), 0, count);
  }
  if (n > 0)
    result += n;
  return result;
}

int32_t TCRWebHandler::ReadToStream(TStream *stream, int32_t count) {
  int32_t result = ReadFromBufferToStream(stream, count);
  count -= result;
  if (count > 0) {
    if (readPos_ != 0 || readEnd_ != 0)
      throw Exception("ReadNoWait internal error");
    // This path always reads through the buffer, so bytes beyond count stay buffered.
    int32_t n = DoRead(SpanOf(readBuffer_), 0, static_cast<int32_t>(readBuffer_.Length()));
    if (n > 0) {
      readEnd_ = n;
      result += ReadFromBufferToStream(stream, count);
    }
  }
  return result;
}

void TCRWebHandler::ReadLine(std::string &line, Encoding *encoding, TScCancellationToken *cancellationToken) {
  if (!ReadLineUpTo(line, encoding, MaxLineBuffer, cancellationToken))
    throw Exception("Read string is too large to process");
}

bool TCRWebHandler::TryReadLine(std::string &line, int32_t maxBytes,
                                TScCancellationToken *cancellationToken) {
  return ReadLineUpTo(line, nullptr, maxBytes, cancellationToken);
}

bool TCRWebHandler::ReadLineUpTo(std::string &line, Encoding *encoding, int32_t maxBytes,
                                 TScCancellationToken *cancellationToken) {
  line.clear();
  // Without a connection the result is an empty line and success, with nothing read.
  if (!GetConnected())
    return true;
  uint8_t previous = 0;
  int32_t scan = readPos_;
  int32_t lineEnd = -1;
  for (;;) {
    // scan and previous survive across reads, so the search resumes at the new bytes and a CR
    // ending one read still pairs with an LF starting the next. A lone LF does not end a line.
    for (; scan < readEnd_ && scan - readPos_ < maxBytes; ++scan) {
      uint8_t c = readBuffer_[scan];
      if (c == 10 && previous == 13) {
        lineEnd = scan;
        break;
      }
      previous = c;
    }
    if (lineEnd >= 0)
      break;
    // Nothing is consumed when the line is refused; the buffered bytes stay for a later read.
    if (readEnd_ - readPos_ >= maxBytes)
      return false;
    if (static_cast<size_t>(readEnd_) >= readBuffer_.Length())
      readBuffer_.SetLength(readBuffer_.Length() + ReadBufferSize);
    int32_t n = DoRead(SpanOf(readBuffer_), readEnd_, static_cast<int32_t>(readBuffer_.Length()) - readEnd_);
    if (n > 0)
      readEnd_ += n;
    else
      RaiseLastError();
    // Cancellation is checked after each read, not before the first.
    if (cancellationToken)
      cancellationToken->ThrowIfCancellationRequested();
  }
  int32_t len = lineEnd - readPos_ + 1;
  if (!encoding)
    encoding = Encoding::GetDefault();
  // Buffered "AB\r\n" from readPos_ 0 gives lineEnd 3 and len 4; two bytes are decoded and
  // readPos_ advances by 4, past the CR LF.
  line = encoding->GetAnsiStringRange(readBuffer_, readPos_, len - 2);
  readPos_ += len;
  CompactReadBuffer();
  return true;
}

} // namespace bigcommerce
