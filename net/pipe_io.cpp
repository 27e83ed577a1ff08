// Blocking reads and flushes over a pipe, the writer stream and pipe pairs.
#include "net/pipe_io.h"

#include <algorithm>

#include "foundation/framework_exceptions.h"

namespace bigcommerce {

// Passes no cancellation token. The answer is the opposite of TryReadCore's MustWait, and Result
// is overwritten even when the answer is false.
bool TScPipeReader::TryRead(TScReadResult &Result) {
  bool mustWait = false;
  Result = Pipe->TryReadCore(nullptr, mustWait);
  return !mustWait;
}

TScReadResult TScPipeReader::Read(uint32_t Timeout, TScCancellationToken *Token) {
  bool mustWait = false;
  TScReadResult result = Pipe->TryReadCore(Token, mustWait);
  if (!mustWait)
    return result;
  // The wait happens outside the pipe's lock, on the reader's signal. Only after that signal is
  // set does GetReadResult fetch what the wake-up made ready. A time-out raises rather than
  // returning a partial result.
  if (Pipe->WaitForReaderEvent(Timeout) == wrTimeout)
    throw OperationCanceledException("The reading timed out after %d milliseconds",
                                     {static_cast<int32_t>(Timeout)});
  return Pipe->GetReadResult();
}

// This is the shared tail of Flush and Write. A flush that did not pause the writer returns its
// own result at once. Otherwise it waits up to Timeout ms on the writer's signal and then asks the
// pipe for the flush result.
TScFlushResult TScPipeWriter::WaitForFlush(TScFlushResult Result, bool MustWait, uint32_t Timeout) {
  if (!MustWait)
    return Result;
  if (Pipe->WaitForWriterEvent(Timeout) == wrTimeout)
    throw OperationCanceledException("The writing timed out after %d milliseconds",
                                     {static_cast<int32_t>(Timeout)});
  return Pipe->GetFlushResult();
}

TScFlushResult TScPipeWriter::Flush(uint32_t Timeout, TScCancellationToken *Token) {
  bool mustWait = false;
  TScFlushResult result = Pipe->BeginFlush(Token, mustWait);
  return WaitForFlush(result, mustWait, Timeout);
}

TScFlushResult TScPipeWriter::Write(const TScMemoryRef &Buffer, uint32_t Timeout,
                                    TScCancellationToken *Token) {
  bool mustWait = false;
  TScFlushResult result = Pipe->WriteAndFlush(Buffer, Token, mustWait);
  return WaitForFlush(result, mustWait, Timeout);
}

TScPipeWriterStream::TScPipeWriterStream(TScPipeWriter *Writer_) : Writer(Writer_) {
  // A null writer is refused here, so Write can call through Writer without testing it.
  if (!Writer)
    throw ArgumentException("PipeWriter");
}

int32_t TScPipeWriterStream::Read(void *, int32_t) {
  throw Exception("The stream is write-only");
}

// Copies in pieces no larger than the memory each GetMemory(0) hands out, advancing after each
// piece. If every piece were 4096 bytes, Count 10000 would go as 4096, 4096 and 1808. Nothing is
// flushed, and Count 0 returns 0 without touching the writer.
int32_t TScPipeWriterStream::Write(const void *Buffer, int32_t Count) {
  if (Count < 0)
    throw ArgumentException("Count");
  const auto *from = static_cast<const uint8_t *>(Buffer);
  int32_t left = Count;
  while (left > 0) {
    TScMemoryRef m = Writer->GetMemory(0);
    int32_t n = std::min(left, m.Count);
    TScMemoryRefHelper::CopyFrom(from, n, m);
    Writer->Advance(n);
    from += n;
    left -= n;
  }
  return Count;
}

// Crosses two pipes. Each endpoint reads the pipe it owns and writes into the other's, so First's
// writes reach Second's reader. The reader and writer pointers point at the pipes, not at the
// unique_ptrs, so moving the unique_ptrs into the endpoints leaves them valid.
TScDuplexPipePair CreatePipePair(const TScPipeOptions &Options) {
  auto a = std::make_unique<TScPipe>(Options);
  auto b = std::make_unique<TScPipe>(Options);
  TScPipeReader *readerA = &a->Reader(), *readerB = &b->Reader();
  TScPipeWriter *writerA = &a->Writer(), *writerB = &b->Writer();
  TScDuplexPipePair pair;
  pair.First = std::make_unique<TScDuplexPipe>(std::move(a), readerA, writerB);
  pair.Second = std::make_unique<TScDuplexPipe>(std::move(b), readerB, writerA);
  return pair;
}

} // namespace bigcommerce
