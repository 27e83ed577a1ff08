// Fork handling of the engine: see process_fork.h.
#include "engine/process_fork.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>

#include "engine/adonet_errors.h"

namespace bigcommerce {

namespace {
std::atomic<uint32_t> Generation{0};
std::atomic<bool> CodeShared{false};
std::atomic<bool> ForkedWithSharedCode{false};
// A reader-preferring lock: an engine call inside another one never waits behind a fork.
pthread_rwlock_t CallGate = PTHREAD_RWLOCK_INITIALIZER;

// The signals whose handlers the runtime takes over to pass them to threads of its own, which a fork
// does not copy: a child would never act on them (a pool's SIGTERM would not end its worker). The
// child gets back the handlers the process had before the runtime started. The runtime's handlers of
// faults (SIGSEGV and the like) stay: managed code run by the child needs them.
constexpr int ForwardedSignals[] = {SIGTERM, SIGINT,  SIGQUIT, SIGHUP,  SIGCHLD, SIGCONT,
                                    SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2, SIGPIPE};
constexpr size_t ForwardedCount = sizeof(ForwardedSignals) / sizeof(ForwardedSignals[0]);
struct sigaction SavedActions[ForwardedCount];
std::atomic<bool> ActionsSaved{false};

void BeforeFork() {
  pthread_rwlock_wrlock(&CallGate);
}

void AfterForkInParent() {
  pthread_rwlock_unlock(&CallGate);
}

void AfterForkInChild() {
  // The lock is a fresh copy owned by this (the only) thread: it is made anew, not unlocked.
  pthread_rwlock_t fresh = PTHREAD_RWLOCK_INITIALIZER;
  CallGate = fresh;
  Generation.fetch_add(1, std::memory_order_relaxed);
  if (CodeShared.load(std::memory_order_relaxed))
    ForkedWithSharedCode.store(true, std::memory_order_relaxed);
  if (ActionsSaved.load(std::memory_order_acquire))
    for (size_t i = 0; i < ForwardedCount; ++i)
      ::sigaction(ForwardedSignals[i], &SavedActions[i], nullptr);
}
} // namespace

uint32_t EngineProcessGeneration() noexcept {
  return Generation.load(std::memory_order_relaxed);
}

bool EngineCodeSharedWithForks() noexcept {
  return CodeShared.load(std::memory_order_relaxed);
}

void SetEngineCodeSharedWithForks(bool shared) noexcept {
  CodeShared.store(shared, std::memory_order_relaxed);
}

void SaveSignalActionsBeforeRuntime() noexcept {
  if (ActionsSaved.load(std::memory_order_acquire))
    return;
  for (size_t i = 0; i < ForwardedCount; ++i)
    ::sigaction(ForwardedSignals[i], nullptr, &SavedActions[i]);
  ActionsSaved.store(true, std::memory_order_release);
}

void InstallEngineForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); });
}

void CheckEngineUsable() {
  if (ForkedWithSharedCode.load(std::memory_order_relaxed))
    throw EAdoNetError(0, "The engine can't be used in a process made by fork while the runtime's code memory "
                          "is shared with the parent (DOTNET_EnableWriteXorExecute is on): start the process "
                          "with the \"spawn\" or \"forkserver\" method, or set DOTNET_EnableWriteXorExecute=0");
}

void RaiseForeignEngineObject() {
  CheckEngineUsable();
  throw EAdoNetError(0, "The connection was opened in another process (before a fork): a process made by "
                        "fork opens connections of its own");
}

TEngineCallScope::TEngineCallScope() {
  pthread_rwlock_rdlock(&CallGate);
}

TEngineCallScope::~TEngineCallScope() {
  pthread_rwlock_unlock(&CallGate);
}

} // namespace bigcommerce
