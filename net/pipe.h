// A byte pipe from one producer to one consumer: the writer fills pooled segments and flushes, the
// reader sees every flushed byte it has not consumed as a read-only sequence, then says how far it
// consumed (those segments are recycled) and how far it examined (having examined everything, it waits
// for more). Back-pressure pauses the writer while too many flushed bytes wait unexamined. Either side
// can complete, optionally with an exception that the other side then receives once.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "foundation/thread_utils.h"
#include "net/async_events.h"
#include "net/memory_pool.h"
#include "net/read_only_sequence.h"

namespace bigcommerce {

struct TScPipeOptions {
  int32_t MinimumSegmentSize = 4096;
  // Unexamined bytes at which a flush pauses the writer: -1 for 64 x MinimumSegmentSize, 0 or less
  // never pauses.
  int64_t PauseWriterThreshold = -1;
  // A paused writer resumes when fewer unexamined bytes remain: -1 for 16 x MinimumSegmentSize.
  int64_t ResumeWriterThreshold = -1;
};

struct TScReadResult {
  bool IsCanceled = false;
  bool IsCompleted = false;
  // The receiver owns it.
  std::unique_ptr<TScReadOnlySequence> Sequence;
};

struct TScFlushResult {
  bool IsCanceled = false;
  bool IsCompleted = false;
};

using TScOnCompleted = TNotifyWithExceptionEvent;

enum TScPipeState : uint8_t { sAwaiting = 1, sCanceled = 2, sComplited = 4 };
enum TScPipeStateOperation : uint8_t { soReading = 1, soTryReading = 2, soWriting = 4 };

class TScPipeReader;
class TScPipeWriter;

class TScPipe {
public:
  explicit TScPipe(const TScPipeOptions &Options = TScPipeOptions());
  ~TScPipe();
  TScPipe(const TScPipe &) = delete;
  TScPipe &operator=(const TScPipe &) = delete;

  TScPipeReader &Reader() { return *FReader; }
  TScPipeWriter &Writer() { return *FWriter; }

  // Writer side.
  TScMemoryRef GetMemory(int32_t SizeHint);
  void Advance(int32_t Count);
  TScFlushResult BeginFlush(TScCancellationToken *Token, bool &MustWait);
  TScFlushResult WriteAndFlush(const TScMemoryRef &Buffer, TScCancellationToken *Token, bool &MustWait);
  TScFlushResult GetFlushResult();
  void RegisterFlushCallback(const TMethod &Method);
  void CancelPendingFlush();
  void CompleteWriter(std::exception_ptr E = nullptr);
  void RegisterReaderCompletedCallback(const TScOnCompleted &Method);

  // Reader side.
  TScReadResult TryReadCore(TScCancellationToken *Token, bool &MustWait);
  TScReadResult GetReadResult();
  void RegisterReadCallback(const TMethod &Method);
  void AdvanceReader(const TScSequencePosition &Consumed, const TScSequencePosition &Examined);
  void AdvanceTo(const TScSequencePosition &Consumed) { AdvanceReader(Consumed, Consumed); }
  void CancelPendingRead();
  void CompleteReader(std::exception_ptr E = nullptr);
  void RegisterWriterCompletedCallback(const TScOnCompleted &Method);

  // Back to the state after construction; both sides must have completed.
  void Reset();

  // The events the blocking reader and writer wait on, outside the pipe's lock.
  TEvent &ReaderEvent() { return FReaderEvent; }
  TEvent &WriterEvent() { return FWriterEvent; }

  int64_t UnconsumedByteCount();
  // Whether a read or a flush would wait now (lock-free; for spinning before a blocking wait).
  bool ReaderWouldWait() const { return ReaderMustWait(); }
  bool WriterWouldWait() const { return WriterMustWait(); }
  int64_t PauseThreshold() const { return PauseWriterThreshold; }
  int64_t ResumeThreshold() const { return ResumeWriterThreshold; }

private:
  bool ReaderMustWait() const;
  bool WriterMustWait() const;
  bool ReaderCompleted() const { return ReaderState.load() & sComplited; }
  bool WriterCompleted() const { return WriterState.load() & sComplited; }
  void AllocateSegment(int32_t SizeHint);
  void ReturnSegment(TScBufferSegment *S);
  void EnsureWritingHead(int32_t SizeHint);
  void CommitBytes(int32_t Count);
  bool Commit();
  TScFlushResult PrepareFlush(TScCancellationToken *Token, bool &MustWait, bool &WakeReader);
  TScFlushResult FlushResultCore();
  template <class TResult>
  TResult ResultAfterWait(bool (TScPipe::*MustWait)() const, TScCancellationToken *TScPipe::*TokenField,
                          const TMethod &Cancel, TResult (TScPipe::*Core)());
  TScReadResult ReadResultCore();
  void RunReadCallback() { RunCallback(ReadCallback); }
  void RunFlushCallback() { RunCallback(FlushCallback); }
  void RunCallback(TMethod &Slot);
  void RegisterContinuation(bool (TScPipe::*MustWait)() const, TMethod &Slot, const TMethod &Method);
  void CancelPending(std::atomic<uint8_t> &State, void (TScPipe::*Signal)(), TMethod &Slot);
  void Deliver(const TMethod &Method);
  void DeliverCompleted(const TScOnCompleted &Method, std::exception_ptr E);
  void ReleaseSegments();
  void CompleteSide(std::atomic<uint8_t> &Own, std::atomic<uint8_t> &Other, void (TScPipe::*SignalOther)(),
                    std::exception_ptr &Error, TScOnCompleted &Callback, std::exception_ptr E);
  void RegisterCompletedCallback(const std::atomic<uint8_t> &Side, TScOnCompleted &Slot,
                                 const TScOnCompleted &Method);
  void EndRead();
  // The events change only under the lock, and only when their state changes: a flush into a pipe
  // whose reader was already woken, or an advance that leaves a waiting reader waiting, costs nothing.
  void ChangeEvent(TEvent &Event, bool &IsSet, bool Set);
  void SignalReader() { ChangeEvent(FReaderEvent, ReaderEventSet, true); }
  void BlockReader() { ChangeEvent(FReaderEvent, ReaderEventSet, false); }
  void SignalWriter() { ChangeEvent(FWriterEvent, WriterEventSet, true); }
  void BlockWriter() { ChangeEvent(FWriterEvent, WriterEventSet, false); }

  bool Disposed = false;
  TScEventCallMode CallbackMode = ecDirectly;
  TCriticalSection Lock;
  int32_t MinimumSegmentSize;
  int64_t PauseWriterThreshold;
  int64_t ResumeWriterThreshold;
  TScCancellationToken *ReadToken = nullptr;
  TScCancellationToken *FlushToken = nullptr;
  // Read by either side outside the lock, so kept atomically.
  std::atomic<uint8_t> ReaderState{sAwaiting};
  std::atomic<uint8_t> WriterState{0};
  std::atomic<uint8_t> OperationState{0};
  TMethod ReadCallback;
  TMethod FlushCallback;
  TEvent FReaderEvent{true, false};
  TEvent FWriterEvent{true, true};
  bool ReaderEventSet = false;
  bool WriterEventSet = true;
  TScOnCompleted ReaderCompletedCallback;
  TScOnCompleted WriterCompletedCallback;
  std::exception_ptr ReaderError;
  std::exception_ptr WriterError;
  std::unique_ptr<TScPipeReader> FReader;
  std::unique_ptr<TScPipeWriter> FWriter;
  int64_t UnconsumedBytes = 0;
  int64_t UnflushedBytes = 0;
  int64_t LastExaminedIndex = -1;
  TScBufferSegmentStack SegmentStack{16};
  TScBufferSegment *ReadHead = nullptr;
  int32_t ReadHeadIndex = 0;
  TScBufferSegment *ReadTail = nullptr;
  int32_t ReadTailIndex = 0;
  TScBufferSegment *WritingHead = nullptr;
  TScMemoryRef WritingHeadMemory;
  int32_t WritingHeadBytesBuffered = 0;
};

} // namespace bigcommerce
