// The asynchronous event processor, its handler thread, the pump and event delivery.
#include "net/async_events.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "rtl/exceptions.h"
#include "rtl/startup.h"

namespace bigcommerce {

// --- failures of background calls -------------------------------------------------------------------

namespace {

// Guards AppHandler; readers copy it under this lock and call the copy outside it.
std::mutex HandlerLock;
TScApplicationExceptionHandler AppHandler;

} // namespace

void SetApplicationExceptionHandler(TScApplicationExceptionHandler Handler) {
  std::lock_guard<std::mutex> guard(HandlerLock);
  AppHandler = std::move(Handler);
}

// Rethrows once only to test the type: an EAbort is dropped silently. Any other exception goes to
// the application handler if one is set, else it is printed to stderr by kind.
void ReportBackgroundException(std::exception_ptr E) {
  if (!E)
    return;
  try {
    std::rethrow_exception(E);
  } catch (const EAbort &) {
    return;
  } catch (...) {
  }
  TScApplicationExceptionHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock);
    // The copy lets the handler run without HandlerLock held, so a handler may call
    // SetApplicationExceptionHandler without deadlocking.
    handler = AppHandler;
  }
  if (handler) {
    handler(E);
    return;
  }
  try {
    std::rethrow_exception(E);
  } catch (const Exception &e) {
    std::fprintf(stderr, "Exception %s: %s\n", e.ClassName(), e.Message.c_str());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Exception of an unknown kind in a background call\n");
  }
}

// --- the pump ---------------------------------------------------------------------------------------

namespace {

// A call handed from one thread to the pump thread. Run stores any exception in Error and sets
// Finished under M. The caller, woken through Cv, rethrows it. The shared_ptr keeps it alive on
// both sides.
struct HandedCall {
  std::function<void()> Call;
  std::mutex M;
  std::condition_variable Cv;
  bool Finished = false;
  std::exception_ptr Error;

  void Run() {
    try {
      Call();
    } catch (...) {
      Error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(M);
    Finished = true;
    Cv.notify_all();
  }
};

struct PumpState {
  std::mutex M;
  std::condition_variable Cv;
  TThreadID Thread = 0;
  std::deque<std::shared_ptr<HandedCall>> Calls;
};

PumpState &Pump() {
  static PumpState pump;
  return pump;
}

} // namespace

void RegisterAsyncEventPump() {
  std::lock_guard<std::mutex> guard(Pump().M);
  Pump().Thread = GetCurrentThreadId();
}

bool IsAsyncEventPumpThread() {
  std::lock_guard<std::mutex> guard(Pump().M);
  // Thread 0 means no pump is registered.
  return Pump().Thread != 0 && Pump().Thread == GetCurrentThreadId();
}

// Only the registered thread pumps; any other thread gets false at once. It waits up to Timeout ms
// only when the queue is empty, and a Timeout of 0 never waits. The whole batch is swapped out
// under the lock and run outside it, so calls handed during the run wait for the next pump.
// Returns true when any call ran.
bool PumpAsyncEvents(uint32_t Timeout) {
  std::deque<std::shared_ptr<HandedCall>> batch;
  {
    std::unique_lock<std::mutex> guard(Pump().M);
    if (Pump().Thread != GetCurrentThreadId())
      return false;
    if (Pump().Calls.empty() && Timeout)
      Pump().Cv.wait_for(guard, std::chrono::milliseconds(Timeout), [] { return !Pump().Calls.empty(); });
    batch.swap(Pump().Calls);
  }
  for (auto &call : batch)
    call->Run();
  return !batch.empty();
}

void UnregisterAsyncEventPump() {
  std::deque<std::shared_ptr<HandedCall>> rest;
  {
    std::lock_guard<std::mutex> guard(Pump().M);
    if (Pump().Thread != GetCurrentThreadId())
      return;
    // The registration is cleared before the leftover calls run. Their callers are released, and
    // later SynchronizeWithPump calls run inline on their own threads.
    Pump().Thread = 0;
    rest.swap(Pump().Calls);
  }
  for (auto &call : rest)
    call->Run();
}

void SynchronizeWithPump(const std::function<void()> &Call) {
  auto handed = std::make_shared<HandedCall>();
  {
    std::lock_guard<std::mutex> guard(Pump().M);
    // With no pump registered, or when called on the pump thread itself, the call runs inline.
    // Otherwise it is queued, and the caller blocks until the pump finishes it, then rethrows its
    // exception on the caller's thread.
    if (Pump().Thread == 0 || Pump().Thread == GetCurrentThreadId()) {
      handed.reset();
    } else {
      handed->Call = Call;
      Pump().Calls.push_back(handed);
    }
  }
  if (!handed) {
    Call();
    return;
  }
  Pump().Cv.notify_all();
  std::unique_lock<std::mutex> wait(handed->M);
  handed->Cv.wait(wait, [&] { return handed->Finished; });
  if (handed->Error)
    std::rethrow_exception(handed->Error);
}

namespace {

bool PumpRegistered() {
  std::lock_guard<std::mutex> guard(Pump().M);
  return Pump().Thread != 0;
}

} // namespace

// --- the processor ----------------------------------------------------------------------------------

TScAsyncEventProcessor::TScAsyncEventProcessor() : Queue(32) {
  HandlerThread = std::make_unique<TScEventHandlerThread>(this);
  HandlerThread->Start();
}

TScAsyncEventProcessor::~TScAsyncEventProcessor() {
  HandlerThread.reset();
}

void TScAsyncEventProcessor::Enqueue(const TMethod &Method) {
  // An empty method is ignored, and so is a method already queued. Posting the same method twice
  // before it runs therefore runs it once. The queue starts at 32 slots and doubles when full.
  if (!Method)
    return;
  std::lock_guard<std::mutex> guard(Lock);
  for (int32_t i = 0; i < Count; ++i)
    if (Queue[i] == Method)
      return;
  if (Count == static_cast<int32_t>(Queue.size()))
    Queue.resize(Queue.size() * 2);
  Queue[Count++] = Method;
  FQueueEvent.SetEvent();
}

// Removes a queued copy while keeping the order of the rest. If the method is the one currently
// running, it either clears it, returns when called from inside that call, or waits for it to
// finish.
void TScAsyncEventProcessor::Remove(const TMethod &Method) {
  std::unique_lock<std::mutex> guard(Lock);
  for (int32_t i = 0; i < Count; ++i)
    if (Queue[i] == Method) {
      std::move(Queue.begin() + i + 1, Queue.begin() + Count, Queue.begin() + i);
      Queue[--Count] = TMethod{};
      break;
    }
  if (!(CurrentCall == Method))
    return;
  if (Synchronised && IsAsyncEventPumpThread()) {
    // Handed to this thread: either still waiting for the pump, which now skips it, or running further
    // up this thread's own stack.
    CurrentCall = TMethod{};
    return;
  }
  // This case arises when TScAsyncEvent::QueuedRun deletes its event: the destructor cancels the
  // running method from within it.
  if (CurrentThreadId != 0 && CurrentThreadId == GetCurrentThreadId())
    return; // the call cancels itself
  // Wait without holding the lock, so the running call can still post and cancel.
  uint64_t serial = CurrentSerial;
  Done.wait(guard, [&] { return CurrentSerial != serial || !(CurrentCall == Method); });
}

void TScAsyncEventProcessor::RunCurrent() {
  TMethod call;
  {
    std::lock_guard<std::mutex> guard(Lock);
    // A null CurrentCall means Remove cleared it while the call waited for the pump. Recording the
    // thread id lets Remove detect a call that cancels itself.
    call = CurrentCall;
    if (!call)
      return; // cancelled while it waited for the pump
    CurrentThreadId = GetCurrentThreadId();
  }
  call();
}

void TScAsyncEventProcessor::ProcessNext(bool Synchronized) {
  bool handOver = false;
  {
    std::lock_guard<std::mutex> guard(Lock);
    // Resetting the event on an empty queue makes the handler thread sleep until the next Enqueue.
    // Calls are taken first in, first out.
    if (Count == 0) {
      FQueueEvent.ResetEvent();
      return;
    }
    CurrentCall = Queue[0];
    std::move(Queue.begin() + 1, Queue.begin() + Count, Queue.begin());
    Queue[--Count] = TMethod{};
    CurrentThreadId = 0;
    ++CurrentSerial;
    // The call is handed to the pump only when requested, when a pump exists and when this is not
    // the pump thread; otherwise it runs here.
    handOver = Synchronized && PumpRegistered() && !IsAsyncEventPumpThread();
    if (handOver)
      Synchronised = true;
  }
  try {
    if (handOver)
      SynchronizeWithPump([this] { RunCurrent(); });
    else
      RunCurrent();
  } catch (...) {
    // A failing call is reported and does not stop the caller. CurrentCall is then cleared and
    // Remove waiters are woken.
    ReportBackgroundException(std::current_exception());
  }
  {
    std::lock_guard<std::mutex> guard(Lock);
    CurrentCall = TMethod{};
    CurrentThreadId = 0;
  }
  Done.notify_all();
}

void TScAsyncEventProcessor::ProcessAll() {
  // A nested or concurrent ProcessAll returns at once. Clear resets the flag even when a call
  // throws. The calls run on the calling thread, never handed to the pump.
  if (ProcessingAll.exchange(true))
    return;
  struct Clear {
    std::atomic<bool> &Flag;
    ~Clear() { Flag = false; }
  } clear{ProcessingAll};
  while (QueuedCount() > 0)
    ProcessNext(false);
}

int32_t TScAsyncEventProcessor::QueuedCount() {
  std::lock_guard<std::mutex> guard(Lock);
  return Count;
}

size_t TScAsyncEventProcessor::QueueCapacity() {
  std::lock_guard<std::mutex> guard(Lock);
  return Queue.size();
}

TScEventHandlerThread::TScEventHandlerThread(TScAsyncEventProcessor *Processor_) : Processor(Processor_) {}

TScEventHandlerThread::~TScEventHandlerThread() {
  TerminateAndWait();
}

void TScEventHandlerThread::TerminatedSet() {
  // Wakes the handler thread from its infinite wait so that it sees Terminated.
  Processor->QueueEvent().SetEvent();
}

void TScEventHandlerThread::Execute() {
  while (!Terminated()) {
    // The event stays set until ProcessNext finds the queue empty, so each loop pass runs one
    // call.
    Processor->QueueEvent().WaitFor(INFINITE);
    if (Terminated())
      break;
    try {
      Processor->ProcessNext(true);
    } catch (...) {
    }
  }
}

// --- the process-wide processor ------------------------------------------------------------------------

namespace {

std::mutex ProcessorLock;
std::unique_ptr<TScAsyncEventProcessor> Processor;

} // namespace

void InitAsyncEventProcessor() {
  std::lock_guard<std::mutex> guard(ProcessorLock);
  if (!Processor)
    Processor = std::make_unique<TScAsyncEventProcessor>();
}

void FreeAsyncEventProcessor() {
  // The processor is moved out under the lock but destroyed after the lock is released. Joining
  // its handler thread thus never holds ProcessorLock while running events may call
  // AsyncEventProcessor.
  std::unique_ptr<TScAsyncEventProcessor> gone;
  {
    std::lock_guard<std::mutex> guard(ProcessorLock);
    gone = std::move(Processor);
  }
}

TScAsyncEventProcessor *AsyncEventProcessor() {
  std::lock_guard<std::mutex> guard(ProcessorLock);
  return Processor.get();
}

void PostAsyncEvent(const TMethod &Method) {
  TScAsyncEventProcessor *p = AsyncEventProcessor();
  // Raises when InitAsyncEventProcessor has not run, or after FreeAsyncEventProcessor.
  if (!p)
    throw Exception("Async event processor must be started");
  p->Enqueue(Method);
}

void CancelAsyncEvent(const TMethod &Method) {
  if (TScAsyncEventProcessor *p = AsyncEventProcessor())
    p->Remove(Method);
}

BC_STARTUP(ScAsyncEventProcessor, sbMessaging + 10, nullptr, FreeAsyncEventProcessor);

// --- events -------------------------------------------------------------------------------------------

TScAsyncEvent::~TScAsyncEvent() {
  // Cancels a queued run of this event. When QueuedRun itself deletes the event, Remove sees that
  // the call is cancelling itself and returns.
  if (CallMode == ecAsynchronous)
    CancelAsyncEvent(TMethod::Of<&TScAsyncEvent::QueuedRun>(this));
}

void TScAsyncEvent::QueuedRun() {
  // Takes ownership, so the event is deleted after Execute even when it throws.
  std::unique_ptr<TScAsyncEvent> self(this);
  Execute();
}

void TScAsyncEvent::Notify(std::unique_ptr<TScAsyncEvent> Event, TScEventCallMode CallMode) {
  Event->CallMode = CallMode;
  switch (CallMode) {
  case ecAsynchronous: {
    TScAsyncEvent *raw = Event.get();
    // Ownership is released only after posting succeeds; if PostAsyncEvent throws, the unique_ptr
    // still deletes the event.
    PostAsyncEvent(TMethod::Of<&TScAsyncEvent::QueuedRun>(raw));
    Event.release();
    break;
  }
  case ecSynchronous:
    // Blocks until the pump thread has run the event, or runs it inline when there is no pump or
    // this is the pump thread.
    SynchronizeWithPump([&] { Event->Execute(); });
    break;
  case ecDirectly:
    Event->Execute();
    break;
  }
}

} // namespace bigcommerce
