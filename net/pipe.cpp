// The byte pipe: segment management, flushing with back-pressure, reading and advancing, completion
// and cancellation on either side.
#include "net/pipe.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "foundation/framework_exceptions.h"
#include "net/pipe_io.h"

namespace bigcommerce {

namespace {

constexpr int32_t MaxSpareSegments = 256;

const char *const WriterCompletedText = "Writing is not allowed after writer was completed";
const char *const ReaderCompletedText = "Reading is not allowed after reader was completed";
const char *const NotCompletedText = "Can not GetResult unless awaiter is completed";

int64_t AbsolutePosition(const TScSequencePosition &p) {
  return p.Segment->RunningIndex + p.Index;
}

// Segments a long write prepares outside the pipe's lock, in order, before it links them into the
// chain; what is left unlinked when something raised is freed with its block.
struct TPendingSegments {
  TScBufferSegment *First = nullptr;
  TScBufferSegment *Last = nullptr;
  int64_t Needed = 0;

  ~TPendingSegments() {
    while (First)
      delete Take();
  }
  void Add(TScBufferSegment *S) {
    S->NextSegment = nullptr;
    (Last ? Last->NextSegment : First) = S;
    Last = S;
  }
  TScBufferSegment *Take() {
    TScBufferSegment *s = First;
    First = s->NextSegment;
    if (!First)
      Last = nullptr;
    s->NextSegment = nullptr;
    return s;
  }
  // Adds fresh segment objects up to Needed and gives every segment a block of Size bytes, renting
  // the blocks in batches.
  void Fill(int32_t Size) {
    int64_t have = 0;
    for (TScBufferSegment *s = First; s; s = s->NextSegment)
      ++have;
    for (; have < Needed; ++have)
      Add(new TScBufferSegment());
    if (!First)
      return;
    TScMemoryPool *pool = TScMemoryPool::Instance();
    if (!pool)
      throw InvalidOperationException("Internal Error");
    TScMemoryPiece pieces[32];
    TScBufferSegment *group[32];
    for (TScBufferSegment *s = First; s;) {
      int n = 0;
      for (; s && n < 32; s = s->NextSegment)
        group[n++] = s;
      pool->RentMany(Size, pieces, n);
      for (int i = 0; i < n; ++i)
        group[i]->SetOwnedMemory(pieces[i]);
    }
  }
};

} // namespace

// The result a side takes after its wait ended: refused while the side must still wait; the token the
// wait registered is let go and checked afterwards, also when taking the result raised.
template <class TResult>
TResult TScPipe::ResultAfterWait(bool (TScPipe::*MustWait)() const,
                                 TScCancellationToken *TScPipe::*TokenField, const TMethod &Cancel,
                                 TResult (TScPipe::*Core)()) {
  TScCancellationToken *token;
  TResult r;
  std::exception_ptr error;
  {
    TLockGuard g(this);
    if ((this->*MustWait)())
      throw InvalidOperationException(NotCompletedText);
    token = this->*TokenField;
    this->*TokenField = nullptr;
    try {
      r = (this->*Core)();
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (token) {
    token->Unregister(Cancel);
    token->ThrowIfCancellationRequested();
  }
  if (error)
    std::rethrow_exception(error);
  return r;
}

// --- signals ----------------------------------------------------------------------------------------

namespace {

#ifdef __linux__
void FutexWait(std::atomic<uint32_t> &Word, uint32_t Expected, const timespec *Relative) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&Word), FUTEX_WAIT_PRIVATE, Expected, Relative, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t> &Word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&Word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}
#endif

constexpr int32_t MinSpinNanoseconds = 1000;
constexpr int32_t MaxSpinNanoseconds = 50000;

} // namespace

TScPipeSignal::TScPipeSignal(bool InitialState)
    : FEvent(true, InitialState), State(InitialState ? Signalled : Clear) {}

void TScPipeSignal::Set() {
  if (SetDeferred())
    Wake();
}

bool TScPipeSignal::SetDeferred() {
  if (State.load() == Signalled)
    return false;
  FEvent.SetEvent();
  return State.exchange(Signalled) == Sleeping;
}

void TScPipeSignal::Wake() {
#ifdef __linux__
  FutexWakeAll(State);
#endif
}

void TScPipeSignal::Reset() {
  if (State.load() == Signalled) {
    FEvent.ResetEvent();
    State.store(Clear);
  }
}

TWaitResult TScPipeSignal::Wait(uint32_t Timeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (State.load() == Signalled)
    return wrSignaled;
  // The spin: the other side usually sets the signal within microseconds, and putting this thread to
  // sleep and waking it costs more than that. Spins that pay off let the next one run longer; spins
  // that end in a sleep (the other side is slow or not running) shorten it.
  const int32_t spin = SpinNanoseconds.load(std::memory_order_relaxed);
  const auto spinUntil = start + std::chrono::nanoseconds(spin);
  do {
    for (int i = 0; i < 64; ++i) {
      if (State.load(std::memory_order_acquire) == Signalled) {
        SpinNanoseconds.store(std::min(MaxSpinNanoseconds, spin * 2), std::memory_order_relaxed);
        return wrSignaled;
      }
      __builtin_ia32_pause();
    }
  } while (Timeout != 0 && Clock::now() < spinUntil);
  if (Timeout != 0)
    SpinNanoseconds.store(std::max(MinSpinNanoseconds, spin / 2), std::memory_order_relaxed);
#ifdef __linux__
  const auto deadline = start + std::chrono::milliseconds(Timeout);
  for (uint32_t v = State.load();;) {
    if (v == Signalled)
      return wrSignaled;
    if (v == Clear && !State.compare_exchange_weak(v, Sleeping))
      continue; // v holds what the word changed to
    timespec relative{}, *limit = nullptr;
    if (Timeout != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return wrTimeout;
      relative.tv_sec = static_cast<time_t>(left / 1000000000);
      relative.tv_nsec = static_cast<long>(left % 1000000000);
      limit = &relative;
    }
    FutexWait(State, Sleeping, limit);
    v = State.load();
  }
#else
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return FEvent.WaitFor(Timeout == INFINITE ? INFINITE
                                            : static_cast<uint32_t>(std::max<int64_t>(0, Timeout - spent)));
#endif
}

// --- the pipe ---------------------------------------------------------------------------------------

TScPipe::TScPipe(const TScPipeOptions &Options) : MinimumSegmentSize(Options.MinimumSegmentSize) {
  if (MinimumSegmentSize <= 0)
    throw ArgumentException("MinimumSegmentSize");
  if (Options.PauseWriterThreshold < -1)
    throw ArgumentException("PauseWriterThreshold");
  if (Options.ResumeWriterThreshold < -1)
    throw ArgumentException("ResumeWriterThreshold");
  PauseWriterThreshold =
      Options.PauseWriterThreshold == -1 ? 64 * int64_t(MinimumSegmentSize) : Options.PauseWriterThreshold;
  ResumeWriterThreshold =
      Options.ResumeWriterThreshold == -1 ? 16 * int64_t(MinimumSegmentSize) : Options.ResumeWriterThreshold;
  // A writer that pauses must be able to resume before the reader has examined everything it may see.
  if (PauseWriterThreshold > 0 &&
      (ResumeWriterThreshold <= 0 || ResumeWriterThreshold > PauseWriterThreshold))
    throw ArgumentException("ResumeWriterThreshold");
  FReader = std::make_unique<TScPipeReader>(this);
  FWriter = std::make_unique<TScPipeWriter>(this);
}

TScPipe::~TScPipe() {
  TScCancellationToken *readToken, *flushToken;
  {
    TLockGuard g(this);
    ReleaseSegments();
    readToken = ReadToken;
    flushToken = FlushToken;
    ReadToken = FlushToken = nullptr;
  }
  // A token that outlives the pipe must not call back into it.
  if (readToken)
    readToken->Unregister(TMethod::Of<&TScPipe::CancelPendingRead>(this));
  if (flushToken)
    flushToken->Unregister(TMethod::Of<&TScPipe::CancelPendingFlush>(this));
  ReaderSignal.Set();
  WriterSignal.Set();
}

bool TScPipe::ReaderMustWait() const {
  uint8_t s = ReaderState.load();
  return (s & sAwaiting) && !(s & sCanceled);
}

bool TScPipe::WriterMustWait() const {
  uint8_t s = WriterState.load();
  return (s & sAwaiting) && !(s & sCanceled);
}

int64_t TScPipe::UnconsumedByteCount() {
  TLockGuard g(this);
  return UnconsumedBytes;
}

// The pipe's lock. A side that was signalled while it slept is woken once the outermost hold ends, so
// that it does not wake only to wait for the lock the signalling thread still holds.
void TScPipe::Unlock() {
  bool wakeReader = false, wakeWriter = false;
  if (--LockDepth == 0) {
    std::swap(wakeReader, ReaderWakeDue);
    std::swap(wakeWriter, WriterWakeDue);
  }
  Lock.Leave();
  if (wakeReader)
    ReaderSignal.Wake();
  if (wakeWriter)
    WriterSignal.Wake();
}

// --- segments ---------------------------------------------------------------------------------------

void TScPipe::AllocateSegment(int32_t SizeHint) {
  TScMemoryPool *pool = TScMemoryPool::Instance();
  if (!pool)
    throw InvalidOperationException("Internal Error");
  TScBufferSegment *spare = nullptr;
  std::unique_ptr<TScBufferSegment> segment(SegmentStack.TryPop(spare) ? spare : new TScBufferSegment());
  segment->SetOwnedMemory(pool->Rent(std::max(SizeHint, MinimumSegmentSize)));
  WritingHeadMemory = segment->AvailableMemory;
  TScBufferSegment *s = segment.release();
  if (!WritingHead) {
    ReadHead = ReadTail = WritingHead = s;
    LastExaminedIndex = 0;
  } else {
    WritingHead->SetNext(s);
    WritingHead = s;
  }
}

void TScPipe::ReturnSegment(TScBufferSegment *S) {
  if (SegmentStack.Count() < MaxSpareSegments)
    SegmentStack.Push(S);
  else
    delete S;
}

void TScPipe::EnsureWritingHead(int32_t SizeHint) {
  // The writer's own fast path: with a write in progress no other thread touches the writing head.
  if ((OperationState.load() & soWriting) && WritingHeadMemory.Count >= 1 &&
      WritingHeadMemory.Count >= SizeHint)
    return;
  TLockGuard g(this);
  OperationState.fetch_or(soWriting);
  if (!WritingHead) {
    AllocateSegment(SizeHint);
  } else if (WritingHeadMemory.Count == 0 || WritingHeadMemory.Count < SizeHint) {
    WritingHead->SetEnd(WritingHead->GetEnd() + WritingHeadBytesBuffered);
    WritingHeadBytesBuffered = 0;
    AllocateSegment(SizeHint);
  }
}

TScMemoryRef TScPipe::GetMemory(int32_t SizeHint) {
  if (WriterCompleted())
    throw InvalidOperationException(WriterCompletedText);
  if (SizeHint < 0)
    throw ArgumentException("SizeHint");
  EnsureWritingHead(SizeHint);
  return WritingHeadMemory;
}

void TScPipe::CommitBytes(int32_t Count) {
  UnflushedBytes += Count;
  WritingHeadBytesBuffered += Count;
  WritingHeadMemory = TScMemoryRefHelper::Slice(WritingHeadMemory, Count);
}

void TScPipe::Advance(int32_t Count) {
  TLockGuard g(this);
  if (static_cast<uint32_t>(Count) > static_cast<uint32_t>(WritingHeadMemory.Count))
    throw ArgumentException("Count");
  CommitBytes(Count);
}

bool TScPipe::Commit() {
  OperationState.fetch_and(static_cast<uint8_t>(~soWriting));
  if (UnflushedBytes == 0)
    return false;
  WritingHead->SetEnd(WritingHead->GetEnd() + WritingHeadBytesBuffered);
  ReadTail = WritingHead;
  ReadTailIndex = WritingHead->GetEnd();
  int64_t old = UnconsumedBytes;
  UnconsumedBytes += UnflushedBytes;
  if (PauseWriterThreshold > 0 && old < PauseWriterThreshold && PauseWriterThreshold <= UnconsumedBytes &&
      !ReaderCompleted()) {
    WriterState.fetch_or(sAwaiting);
    BlockWriter();
  }
  UnflushedBytes = 0;
  WritingHeadBytesBuffered = 0;
  ReaderState.fetch_and(static_cast<uint8_t>(~sAwaiting));
  SignalReader();
  return true;
}

// --- flushing ---------------------------------------------------------------------------------------

TScFlushResult TScPipe::FlushResultCore() {
  TScFlushResult r;
  r.IsCanceled = WriterState.fetch_and(static_cast<uint8_t>(~sCanceled)) & sCanceled;
  r.IsCompleted = ReaderCompleted();
  if (r.IsCompleted && ReaderError) {
    std::exception_ptr e = ReaderError;
    ReaderError = nullptr;
    std::rethrow_exception(e);
  }
  return r;
}

TScFlushResult TScPipe::PrepareFlush(TScCancellationToken *Token, bool &MustWait, bool &WakeReader) {
  WakeReader = Commit();
  if (Token)
    Token->ThrowIfCancellationRequested();
  MustWait = WriterMustWait();
  if (!MustWait)
    return FlushResultCore();
  if (Token && Token->CanBeCanceled()) {
    FlushToken = Token;
    Token->Register(TMethod::Of<&TScPipe::CancelPendingFlush>(this));
  }
  return TScFlushResult{};
}

TScFlushResult TScPipe::BeginFlush(TScCancellationToken *Token, bool &MustWait) {
  bool wake = false;
  try {
    TScFlushResult r;
    {
      TLockGuard g(this);
      r = PrepareFlush(Token, MustWait, wake);
    }
    if (wake)
      RunReadCallback();
    return r;
  } catch (...) {
    if (wake)
      RunReadCallback();
    throw;
  }
}

TScFlushResult TScPipe::WriteAndFlush(const TScMemoryRef &Buffer, TScCancellationToken *Token,
                                      bool &MustWait) {
  if (WriterCompleted())
    throw InvalidOperationException(WriterCompletedText);
  if (Buffer.Count < 0 || (Buffer.Count > 0 && !Buffer.Memory))
    throw ArgumentException("Buffer");
  // A short write that fits the writable window is copied under the lock. A longer one is copied
  // between two short holds of it, so the reader can read and advance meanwhile: the first
  // hold reserves the window and spare segment objects, the copy fills the window and fresh segments
  // that only this writer sees, and the second hold links them and flushes. With soWriting set the
  // reader leaves the writing head and its window alone.
  constexpr int32_t CopyUnderLock = 4096;
  const uint8_t *source = Buffer.Memory ? Buffer.Data() : nullptr;
  TPendingSegments pending;
  bool wake = false;
  try {
    TScFlushResult r;
    int32_t first;
    int64_t rest;
    {
      TLockGuard g(this);
      EnsureWritingHead(0);
      first = std::min(Buffer.Count, WritingHeadMemory.Count);
      rest = Buffer.Count - first;
      if (rest == 0 && first <= CopyUnderLock) {
        std::memcpy(WritingHeadMemory.Data(), source, static_cast<size_t>(first));
        CommitBytes(first);
        r = PrepareFlush(Token, MustWait, wake);
        first = -1;
      } else {
        const int64_t block = TScMemoryPool::RoundSize(MinimumSegmentSize);
        for (int64_t n = (rest + block - 1) / block; n > 0; --n) {
          TScBufferSegment *spare = nullptr;
          if (!SegmentStack.TryPop(spare))
            break;
          pending.Add(spare);
        }
        pending.Needed = (rest + block - 1) / block;
      }
    }
    if (first >= 0) {
      pending.Fill(MinimumSegmentSize);
      std::memcpy(WritingHeadMemory.Data(), source, static_cast<size_t>(first));
      const uint8_t *from = source + first;
      int64_t left = rest;
      for (TScBufferSegment *s = pending.First; s; s = s->NextSegment) {
        int32_t k = static_cast<int32_t>(std::min<int64_t>(left, s->AvailableMemory.Count));
        std::memcpy(s->AvailableMemory.Data(), from, static_cast<size_t>(k));
        from += k;
        left -= k;
      }
      TLockGuard g(this);
      CommitBytes(first);
      left = rest;
      while (pending.First) {
        WritingHead->SetEnd(WritingHead->GetEnd() + WritingHeadBytesBuffered);
        WritingHeadBytesBuffered = 0;
        TScBufferSegment *s = pending.Take();
        WritingHead->SetNext(s);
        WritingHead = s;
        WritingHeadMemory = s->AvailableMemory;
        int32_t k = static_cast<int32_t>(std::min<int64_t>(left, WritingHeadMemory.Count));
        CommitBytes(k);
        left -= k;
      }
      r = PrepareFlush(Token, MustWait, wake);
    }
    if (wake)
      RunReadCallback();
    return r;
  } catch (...) {
    if (wake)
      RunReadCallback();
    throw;
  }
}

TScFlushResult TScPipe::GetFlushResult() {
  return ResultAfterWait(&TScPipe::WriterMustWait, &TScPipe::FlushToken,
                         TMethod::Of<&TScPipe::CancelPendingFlush>(this), &TScPipe::FlushResultCore);
}

void TScPipe::RegisterFlushCallback(const TMethod &Method) {
  RegisterContinuation(&TScPipe::WriterMustWait, FlushCallback, Method);
}

void TScPipe::CancelPendingFlush() {
  CancelPending(WriterState, &TScPipe::SignalWriter, FlushCallback);
}

// --- callbacks --------------------------------------------------------------------------------------

void TScPipe::Deliver(const TMethod &Method) {
  if (!Method)
    return;
  if (CallbackMode == ecDirectly) {
    Method();
    return;
  }
  if (CallbackMode == ecAsynchronous)
    InitAsyncEventProcessor();
  TScAsyncEvent::Notify(std::make_unique<TScExecMethodAsyncEvent>(this, Method), CallbackMode);
}

void TScPipe::DeliverCompleted(const TScOnCompleted &Method, std::exception_ptr E) {
  if (CallbackMode == ecDirectly) {
    Method(E);
    return;
  }
  if (CallbackMode == ecAsynchronous)
    InitAsyncEventProcessor();
  TScAsyncEvent::Notify(std::make_unique<TScExecWithExceptionAsyncEvent>(this, Method, E), CallbackMode);
}

// A side's continuation, taken out under the lock and delivered after it.
void TScPipe::RunCallback(TMethod &Slot) {
  TMethod m;
  {
    TLockGuard g(this);
    std::swap(m, Slot);
  }
  Deliver(m);
}

// While the side must wait, Method becomes its continuation (replacing an earlier one); otherwise it
// runs at once, after the lock.
void TScPipe::RegisterContinuation(bool (TScPipe::*MustWait)() const, TMethod &Slot, const TMethod &Method) {
  {
    TLockGuard g(this);
    if ((this->*MustWait)()) {
      Slot = Method;
      return;
    }
  }
  Deliver(Method);
}

// A cancellation stays pending for the side's current or next operation, wakes a blocked wait and
// runs the side's continuation.
void TScPipe::CancelPending(std::atomic<uint8_t> &State, void (TScPipe::*Signal)(), TMethod &Slot) {
  {
    TLockGuard g(this);
    State.fetch_or(sCanceled);
    (this->*Signal)();
  }
  RunCallback(Slot);
}

// --- reading ----------------------------------------------------------------------------------------

TScReadResult TScPipe::ReadResultCore() {
  // The checks come first, so a refused read leaves a pending cancellation and the writer's error in place.
  if (OperationState.load() & soReading)
    throw InvalidOperationException("Reading is already in progress");
  TScReadResult r;
  r.IsCanceled = ReaderState.load() & sCanceled;
  r.IsCompleted = WriterCompleted();
  ReaderState.fetch_and(static_cast<uint8_t>(~sCanceled));
  if (r.IsCompleted && WriterError) {
    std::exception_ptr e = WriterError;
    WriterError = nullptr;
    std::rethrow_exception(e);
  }
  if (ReadHead)
    r.Sequence = std::make_unique<TScReadOnlySequence>(ReadHead, ReadHeadIndex, ReadTail, ReadTailIndex);
  OperationState.fetch_or(r.IsCanceled ? soTryReading : soReading);
  return r;
}

TScReadResult TScPipe::TryReadCore(TScCancellationToken *Token, bool &MustWait) {
  if (ReaderCompleted())
    throw InvalidOperationException(ReaderCompletedText);
  if (Token)
    Token->ThrowIfCancellationRequested();
  TLockGuard g(this);
  if (ReaderCompleted())
    throw InvalidOperationException(ReaderCompletedText);
  MustWait = ReaderMustWait();
  if (!MustWait)
    return ReadResultCore();
  if (Token && Token->CanBeCanceled()) {
    ReadToken = Token;
    Token->Register(TMethod::Of<&TScPipe::CancelPendingRead>(this));
  }
  return TScReadResult{};
}

TScReadResult TScPipe::GetReadResult() {
  return ResultAfterWait(&TScPipe::ReaderMustWait, &TScPipe::ReadToken,
                         TMethod::Of<&TScPipe::CancelPendingRead>(this), &TScPipe::ReadResultCore);
}

void TScPipe::RegisterReadCallback(const TMethod &Method) {
  RegisterContinuation(&TScPipe::ReaderMustWait, ReadCallback, Method);
}

void TScPipe::CancelPendingRead() {
  CancelPending(ReaderState, &TScPipe::SignalReader, ReadCallback);
}

void TScPipe::EndRead() {
  OperationState.fetch_and(static_cast<uint8_t>(~(soReading | soTryReading)));
}

void TScPipe::AdvanceReader(const TScSequencePosition &Consumed, const TScSequencePosition &Examined) {
  if (ReaderCompleted())
    throw InvalidOperationException(ReaderCompletedText);
  if (Consumed.Segment && Examined.Segment &&
      TScBufferSegment::GetLength(Consumed.Segment, Consumed.Index, Examined.Segment, Examined.Index) < 0)
    throw InvalidOperationException(
        "The examined position must be greater than or equal to the consumed position");
  bool resume = false;
  {
    TLockGuard g(this);
    // Checked before anything changes, so a second advance for one read leaves the pipe as it was.
    if (!(OperationState.load() & (soReading | soTryReading)))
      throw InvalidOperationException("No reading operation to complete");
    bool examinedAll = Examined.Segment == ReadTail && Examined.Index == ReadTailIndex;
    if (Examined.Segment && LastExaminedIndex >= 0) {
      int64_t bytes = AbsolutePosition(Examined) - LastExaminedIndex;
      if (bytes < 0 || bytes > UnconsumedBytes)
        throw InvalidOperationException(
            "The examined position cannot be less than the previously examined position");
      int64_t old = UnconsumedBytes;
      UnconsumedBytes -= bytes;
      LastExaminedIndex = AbsolutePosition(Examined);
      if (old >= ResumeWriterThreshold && UnconsumedBytes < ResumeWriterThreshold) {
        WriterState.fetch_and(static_cast<uint8_t>(~sAwaiting));
        SignalWriter();
        resume = true;
      }
    }
    TScBufferSegment *returnStart = nullptr, *returnEnd = nullptr;
    if (Consumed.Segment) {
      if (!ReadHead)
        throw InvalidOperationException("The PipeReader has already advanced past the provided position");
      returnStart = ReadHead;
      returnEnd = Consumed.Segment;
      auto movePast = [&] {
        TScBufferSegment *next = returnEnd->NextSegment;
        if (ReadTail == returnEnd) {
          ReadTail = next;
          ReadTailIndex = 0;
        }
        ReadHead = next;
        ReadHeadIndex = 0;
        returnEnd = next;
      };
      bool atEnd = Consumed.Index == Consumed.Segment->GetEnd();
      bool writing = OperationState.load() & soWriting;
      if (atEnd && Consumed.Segment != WritingHead) {
        movePast();
      } else if (atEnd && WritingHeadBytesBuffered == 0 && !writing) {
        WritingHead = nullptr;
        WritingHeadMemory = TScMemoryRef{};
        movePast();
      } else if (atEnd && WritingHeadBytesBuffered == 0) {
        LastExaminedIndex = ReadTailIndex;
        WritingHead->RunningIndex = 0;
        ReadHead = Consumed.Segment;
        ReadHeadIndex = Consumed.Index;
      } else {
        ReadHead = Consumed.Segment;
        ReadHeadIndex = Consumed.Index;
      }
    }
    if (examinedAll && !WriterCompleted()) {
      ReaderState.fetch_or(sAwaiting);
      BlockReader();
    }
    // The consumed segments' blocks go back to the pool in chain order, many per round trip, and
    // before a resumed writer is woken (it rents them again at once).
    TScMemoryPool *pool = TScMemoryPool::Instance();
    TScMemoryPiece blocks[64];
    int count = 0;
    for (TScBufferSegment *s = returnStart; s && s != returnEnd;) {
      TScBufferSegment *next = s->NextSegment;
      TScMemoryPiece block = s->DetachMemory();
      ReturnSegment(s);
      if (pool && block.Memory) {
        blocks[count++] = block;
        if (count == 64) {
          pool->ReturnMany(blocks, count);
          count = 0;
        }
      }
      s = next;
    }
    if (count)
      pool->ReturnMany(blocks, count);
    EndRead();
  }
  if (resume)
    RunFlushCallback();
}

// --- completion -------------------------------------------------------------------------------------

// What completing either side does: its error and state are set, the other side is woken, the segments
// are released once both sides have completed, and the completed callback receives the error, after
// which the pipe lets go of it (later results only report completion).
void TScPipe::CompleteSide(std::atomic<uint8_t> &Own, std::atomic<uint8_t> &Other,
                           void (TScPipe::*SignalOther)(), std::exception_ptr &Error,
                           TScOnCompleted &Callback, std::exception_ptr E) {
  TScOnCompleted callback;
  std::exception_ptr error;
  {
    TLockGuard g(this);
    Error = E;
    Own.fetch_or(sComplited);
    Other.fetch_and(static_cast<uint8_t>(~sAwaiting));
    (this->*SignalOther)();
    if (Other.load() & sComplited)
      ReleaseSegments();
    std::swap(callback, Callback);
    error = Error;
  }
  if (callback) {
    struct ClearError {
      TScPipe *Pipe;
      std::exception_ptr &Error;
      ~ClearError() {
        TLockGuard g(Pipe);
        Error = nullptr;
      }
    } clear{this, Error};
    DeliverCompleted(callback, error);
  }
}

void TScPipe::CompleteWriter(std::exception_ptr E) {
  {
    TLockGuard g(this);
    Commit(); // bytes committed but not flushed become readable
  }
  CompleteSide(WriterState, ReaderState, &TScPipe::SignalReader, WriterError, WriterCompletedCallback, E);
  RunReadCallback();
}

void TScPipe::CompleteReader(std::exception_ptr E) {
  {
    TLockGuard g(this);
    if (OperationState.load() & soReading)
      EndRead();
  }
  CompleteSide(ReaderState, WriterState, &TScPipe::SignalWriter, ReaderError, ReaderCompletedCallback, E);
  RunFlushCallback();
}

void TScPipe::RegisterCompletedCallback(const std::atomic<uint8_t> &Side, TScOnCompleted &Slot,
                                        const TScOnCompleted &Method) {
  if (!Method)
    throw ArgumentException("Event");
  {
    TLockGuard g(this);
    if (!(Side.load() & sComplited)) {
      Slot = Method;
      return;
    }
  }
  DeliverCompleted(Method, nullptr);
}

void TScPipe::RegisterWriterCompletedCallback(const TScOnCompleted &Method) {
  RegisterCompletedCallback(WriterState, WriterCompletedCallback, Method);
}

void TScPipe::RegisterReaderCompletedCallback(const TScOnCompleted &Method) {
  RegisterCompletedCallback(ReaderState, ReaderCompletedCallback, Method);
}

void TScPipe::ReleaseSegments() {
  if (Disposed)
    return;
  Disposed = true;
  std::vector<TScBufferSegment *> freed;
  auto release = [&](TScBufferSegment *s) {
    if (!s || std::find(freed.begin(), freed.end(), s) != freed.end())
      return;
    freed.push_back(s);
    s->ResetMemory();
    delete s;
  };
  for (TScBufferSegment *s = ReadHead ? ReadHead : ReadTail; s;) {
    TScBufferSegment *next = s->NextSegment;
    release(s);
    s = next;
  }
  release(ReadTail);
  release(WritingHead);
  ReadHead = ReadTail = WritingHead = nullptr;
  WritingHeadMemory = TScMemoryRef{};
  LastExaminedIndex = -1;
}

void TScPipe::Reset() {
  TLockGuard g(this);
  if (!Disposed)
    throw InvalidOperationException(
        "Both reader and writer has to be completed to be able to reset the pipe");
  Disposed = false;
  ReaderError = WriterError = nullptr;
  ReadToken = FlushToken = nullptr;
  ReadCallback = FlushCallback = TMethod{};
  ReaderState = sAwaiting;
  ReaderSignal.Reset();
  WriterState = 0;
  WriterSignal.Set();
  OperationState = 0;
  ReadHeadIndex = ReadTailIndex = 0;
  LastExaminedIndex = -1;
  UnflushedBytes = UnconsumedBytes = 0;
  WritingHeadBytesBuffered = 0;
}

} // namespace bigcommerce
