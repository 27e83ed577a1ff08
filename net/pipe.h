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

// One side's wake-up: the manual-reset event that anyone may wait on, mirrored in a word that the
// side's own blocking wait spins on and then sleeps on (a futex on Linux). Setting it costs one system
// call when the side sleeps and none otherwise. Set and reset only under the pipe's lock.
class TScPipeSignal {
public:
  explicit TScPipeSignal(bool InitialState);
  TEvent &Event() { return FEvent; }
  bool IsSet() const { return State.load() == Signalled; }
  void Set();
  void Reset();
  // Sets the signal and answers whether the side sleeps on it and must get a Wake (which may come
  // after the pipe's lock is left).
  bool SetDeferred();
  void Wake();
  // Waits up to Timeout ms (INFINITE without limit, 0 only tests) until the signal is set: first a
  // spin whose length follows how often spinning paid off lately (the other side usually answers
  // within microseconds on an idle machine and rarely does on a busy one), then a sleep.
  TWaitResult Wait(uint32_t Timeout);

private:
  static constexpr uint32_t Clear = 0, Signalled = 1, Sleeping = 2;
  TEvent FEvent;
  std::atomic<uint32_t> State;
  std::atomic<int32_t> SpinNanoseconds{16000};
};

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

  // The reader's and the writer's events, set and reset where the pipe's rules say (data, completion,
  // cancellation, pause and resume).
  TEvent &ReaderEvent() { return ReaderSignal.Event(); }
  TEvent &WriterEvent() { return WriterSignal.Event(); }
  // The blocking reader's and writer's waits for their events, outside the pipe's lock.
  TWaitResult WaitForReaderEvent(uint32_t Timeout) { return ReaderSignal.Wait(Timeout); }
  TWaitResult WaitForWriterEvent(uint32_t Timeout) { return WriterSignal.Wait(Timeout); }

  int64_t UnconsumedByteCount();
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
  void SignalReader() { ReaderWakeDue |= ReaderSignal.SetDeferred(); }
  void BlockReader() { ReaderSignal.Reset(); }
  void SignalWriter() { WriterWakeDue |= WriterSignal.SetDeferred(); }
  void BlockWriter() { WriterSignal.Reset(); }
  class TLockGuard {
  public:
    explicit TLockGuard(TScPipe *Pipe) : Pipe(Pipe) {
      Pipe->Lock.Enter();
      ++Pipe->LockDepth;
    }
    ~TLockGuard() { Pipe->Unlock(); }
    TLockGuard(const TLockGuard &) = delete;
    TLockGuard &operator=(const TLockGuard &) = delete;

  private:
    TScPipe *Pipe;
  };
  void Unlock();

  bool Disposed = false;
  TScEventCallMode CallbackMode = ecDirectly;
  TCriticalSection Lock;
  int LockDepth = 0;
  bool ReaderWakeDue = false;
  bool WriterWakeDue = false;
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
  // Each on a cache line of its own: the waiting side spins on it while the other side works.
  alignas(64) TScPipeSignal ReaderSignal{false};
  alignas(64) TScPipeSignal WriterSignal{true};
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
