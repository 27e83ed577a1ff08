// Asynchronous events: a process-wide processor whose handler thread runs queued parameterless calls one
// at a time, in order; event objects delivered queued, synchronised or directly; and the pump through
// which an embedder can have those calls run on a thread of its choosing.
//
// A CPython host never services a "main thread" queue, so handed-over calls run on the handler thread
// (or, for a synchronous notification, on the notifier) unless a thread has registered itself as the
// pump with RegisterAsyncEventPump; that thread then runs them in PumpAsyncEvents while the handing
// thread waits.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/method_ref.h"
#include "net/sc_collections.h"
#include "rtl/threads.h"

namespace bigcommerce {

// TScEventCallMode, how a component delivers its events, is declared with the collections.

// A method taking an exception (nil for none): the completion callbacks of pipes.
using TNotifyWithExceptionEvent = TMethodRef<std::exception_ptr>;

// Where failures of background calls go: the installed application handler, or standard error.
using TScApplicationExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(TScApplicationExceptionHandler Handler);
// Reports a failure as above; EAbort is dropped silently.
void ReportBackgroundException(std::exception_ptr E);

// The pump: the calling thread becomes the one that runs handed-over calls (the library's main thread).
void RegisterAsyncEventPump();
// Runs the calls handed over so far (waiting up to Timeout ms for the first); true when any ran. Only
// the registered pump thread may call it.
bool PumpAsyncEvents(uint32_t Timeout = 0);
// The pump thread stops being the pump; calls still handed over run here first.
void UnregisterAsyncEventPump();
// True on the registered pump thread.
bool IsAsyncEventPumpThread();
// Runs Call on the pump thread and waits for it; without a pump, or on the pump thread, runs it here.
void SynchronizeWithPump(const std::function<void()> &Call);

class TScEventHandlerThread;

class TScAsyncEventProcessor {
public:
  TScAsyncEventProcessor();
  ~TScAsyncEventProcessor();
  TScAsyncEventProcessor(const TScAsyncEventProcessor &) = delete;
  TScAsyncEventProcessor &operator=(const TScAsyncEventProcessor &) = delete;

  // Queues Method once (an unassigned Method is ignored).
  void Enqueue(const TMethod &Method);
  // Removes Method from the queue; when it is running, waits until it has finished unless the caller
  // is that call itself or the pump thread that the call was handed to.
  void Remove(const TMethod &Method);
  // Runs the oldest queued call (on the pump when Synchronized and a pump is registered).
  void ProcessNext(bool Synchronized);
  // Runs every queued call on the caller's thread.
  void ProcessAll();

  int32_t QueuedCount();
  size_t QueueCapacity();
  TEvent &QueueEvent() { return FQueueEvent; }

private:
  void RunCurrent();

  std::unique_ptr<TScEventHandlerThread> HandlerThread;
  std::atomic<bool> ProcessingAll{false};
  std::mutex Lock;
  std::condition_variable Done;
  TEvent FQueueEvent{true, false};
  std::vector<TMethod> Queue;
  int32_t Count = 0;
  TMethod CurrentCall;
  uint64_t CurrentSerial = 0;
  TThreadID CurrentThreadId = 0;
  bool Synchronised = false;
};

class TScEventHandlerThread : public TThread {
public:
  explicit TScEventHandlerThread(TScAsyncEventProcessor *Processor);
  ~TScEventHandlerThread() override;

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  TScAsyncEventProcessor *Processor;
};

// The process-wide processor.
void InitAsyncEventProcessor();
void FreeAsyncEventProcessor();
TScAsyncEventProcessor *AsyncEventProcessor();
// Raises "Async event processor must be started" without a processor.
void PostAsyncEvent(const TMethod &Method);
void CancelAsyncEvent(const TMethod &Method);

// An event delivered in one of the three call modes; after Notify the delivery owns and frees it.
class TScAsyncEvent {
public:
  virtual ~TScAsyncEvent();
  static void Notify(std::unique_ptr<TScAsyncEvent> Event, TScEventCallMode CallMode);
  TScEventCallMode CallMode = ecAsynchronous;

protected:
  virtual void Execute() = 0;

private:
  void QueuedRun();
};

class TScExecMethodAsyncEvent : public TScAsyncEvent {
public:
  TScExecMethodAsyncEvent(void *Owner, const TMethod &Method) : Owner(Owner), Method(Method) {}

protected:
  void Execute() override {
    if (Method)
      Method();
  }

private:
  [[maybe_unused]] void *Owner; // who posted the event, kept for debugging
  TMethod Method;
};

class TScExecWithExceptionAsyncEvent : public TScAsyncEvent {
public:
  TScExecWithExceptionAsyncEvent(void *Owner, const TNotifyWithExceptionEvent &Method,
                                 std::exception_ptr Error)
      : Owner(Owner), Method(Method), Error(std::move(Error)) {}

protected:
  void Execute() override {
    if (Method)
      Method(Error);
  }

private:
  [[maybe_unused]] void *Owner; // who posted the event, kept for debugging
  TNotifyWithExceptionEvent Method;
  std::exception_ptr Error;
};

} // namespace bigcommerce
