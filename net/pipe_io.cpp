// Blocking reads and flushes over a pipe, the writer stream and pipe pairs.
#include "net/pipe_io.h"

#include <algorithm>
#include <chrono>

#include "foundation/framework_exceptions.h"

namespace bigcommerce {

namespace {

// Waits for a pipe event: a short spin on the side's state first, since the other side usually answers
// within microseconds and putting the thread to sleep and waking it costs more than the data it would
// wait for; then a blocking wait for the rest of the time-out. The state changes under the pipe's lock
// before the event is signalled and only the waiting side itself can make it wait again, so a spin
// that sees it change is done without touching the event (whose own lock the signalling side may
// still hold).
template <class StillWaiting>
TWaitResult WaitForPipeEvent(TEvent &Event, uint32_t Timeout, StillWaiting Waiting) {
  using Clock = std::chrono::steady_clock;
  const auto spinUntil = Clock::now() + std::chrono::microseconds(50);
  do {
    for (int i = 0; i < 64; ++i) {
      if (!Waiting())
        return wrSignaled;
      __builtin_ia32_pause();
    }
  } while (Clock::now() < spinUntil);
  return Event.WaitFor(Timeout);
}

} // namespace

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
  if (WaitForPipeEvent(Pipe->ReaderEvent(), Timeout, [this] { return Pipe->ReaderWouldWait(); }) == wrTimeout)
    throw OperationCanceledException("The reading timed out after %d milliseconds",
                                     {static_cast<int32_t>(Timeout)});
  return Pipe->GetReadResult();
}

TScFlushResult TScPipeWriter::WaitForFlush(TScFlushResult Result, bool MustWait, uint32_t Timeout) {
  if (!MustWait)
    return Result;
  if (WaitForPipeEvent(Pipe->WriterEvent(), Timeout, [this] { return Pipe->WriterWouldWait(); }) == wrTimeout)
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
  if (!Writer)
    throw ArgumentException("PipeWriter");
}

int32_t TScPipeWriterStream::Read(void *, int32_t) {
  throw Exception("The stream is write-only");
}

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
