// The two faces of a pipe (the reader and the writer, with blocking reads and flushes that wait with a
// time-out), a write-only stream into a pipe, and the duplex pipe: two pipes forming a two-way
// connection between two endpoints.
#pragma once
#include <cstdint>
#include <memory>

#include "net/pipe.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TScPipeReader {
public:
  explicit TScPipeReader(TScPipe *Pipe) : Pipe(Pipe) {}

  // True when a result was there without waiting; a true result that is not cancelled starts a read
  // that AdvanceTo or AdvanceToExamined ends.
  bool TryRead(TScReadResult &Result);
  // Waits up to Timeout ms (INFINITE waits without limit); a time-out raises OperationCanceledException.
  TScReadResult Read(uint32_t Timeout = INFINITE, TScCancellationToken *Token = nullptr);
  TScReadResult GetReadResult() { return Pipe->GetReadResult(); }
  void AdvanceTo(const TScSequencePosition &Consumed) { Pipe->AdvanceTo(Consumed); }
  void AdvanceToExamined(const TScSequencePosition &Consumed, const TScSequencePosition &Examined) {
    Pipe->AdvanceReader(Consumed, Examined);
  }
  void CancelPendingRead() { Pipe->CancelPendingRead(); }
  void Complete(std::exception_ptr E = nullptr) { Pipe->CompleteReader(E); }
  void RegisterReadCallback(const TMethod &Method) { Pipe->RegisterReadCallback(Method); }
  void RegisterWriterCompletedCallback(const TScOnCompleted &Method) {
    Pipe->RegisterWriterCompletedCallback(Method);
  }

private:
  TScPipe *Pipe;
};

class TScPipeWriter {
public:
  explicit TScPipeWriter(TScPipe *Pipe) : Pipe(Pipe) {}

  TScMemoryRef GetMemory(int32_t SizeHint = 0) { return Pipe->GetMemory(SizeHint); }
  void Advance(int32_t Count) { Pipe->Advance(Count); }
  // Flushes and, while the writer is paused, waits up to Timeout ms.
  TScFlushResult Flush(uint32_t Timeout = INFINITE, TScCancellationToken *Token = nullptr);
  TScFlushResult Write(const TScMemoryRef &Buffer, uint32_t Timeout = INFINITE,
                       TScCancellationToken *Token = nullptr);
  TScFlushResult GetFlushResult() { return Pipe->GetFlushResult(); }
  void CancelPendingFlush() { Pipe->CancelPendingFlush(); }
  void Complete(std::exception_ptr E = nullptr) { Pipe->CompleteWriter(E); }
  void RegisterFlushCallback(const TMethod &Method) { Pipe->RegisterFlushCallback(Method); }
  void RegisterReaderCompletedCallback(const TScOnCompleted &Method) {
    Pipe->RegisterReaderCompletedCallback(Method);
  }

private:
  TScFlushResult WaitForFlush(TScFlushResult Result, bool MustWait, uint32_t Timeout);
  TScPipe *Pipe;
};

// Writes into a pipe's writer without flushing: the writer's owner flushes when its message is whole.
class TScPipeWriterStream : public TStream {
public:
  explicit TScPipeWriterStream(TScPipeWriter *Writer);
  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *Buffer, int32_t Count) override;
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  int64_t Size() override { return 0; }

private:
  TScPipeWriter *Writer;
};

// One endpoint: the reader of the pipe it owns and the writer of its peer's pipe.
class TScDuplexPipe {
public:
  TScDuplexPipe(std::unique_ptr<TScPipe> Pipe, TScPipeReader *Input, TScPipeWriter *Output)
      : Pipe(std::move(Pipe)), Input(Input), Output(Output) {}
  std::unique_ptr<TScPipe> Pipe;
  TScPipeReader *Input;
  TScPipeWriter *Output;
};

// Each endpoint writes into the pipe the other reads; free both together.
struct TScDuplexPipePair {
  std::unique_ptr<TScDuplexPipe> First;
  std::unique_ptr<TScDuplexPipe> Second;
};

TScDuplexPipePair CreatePipePair(const TScPipeOptions &Options = TScPipeOptions());

} // namespace bigcommerce
